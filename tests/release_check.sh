#!/usr/bin/env bash
# release_check.sh: scripts/release.sh twice, both branded and signed as a
# publisher would (a throwaway certificate, as tests/brand_sign_check.sh
# makes): once from these sources, once from a clone of the same commit in
# a folder whose path has a space, each with a build folder of its own; the
# two bundles are compared byte for byte, and no byte of any file they hold
# (unpacked, and decompressed) names either source folder. Then what the
# bundle holds: the names in each archive and the package, SHA256SUMS, the
# signatures and the brand, the version in pak --version, the manual page
# and the Windows programs' version resources, the shipped programs' checks
# (tests/pe_check.sh), no link time in the PE headers, the licences of what
# is linked in, both Linux programs hardened as Debian hardens its own;
# the .deb on Debian's own libraries with a Depends that names them, and
# lintian's checks passed without an error or a warning; and that the
# tar.gz's pak needs only the C library: its dynamic needs read from the
# file, then a create, list, test and extract of Japanese names run in a
# chroot that holds nothing but pak and the C library's files (as root;
# without root that step is skipped and said so). The first run signs
# SHA256SUMS with a passphrase-protected P-256 key (KV_RELEASE_SUMS_KEY)
# and openssl checks SHA256SUMS.sig with its public key; the second signs
# nothing and says so, and holds the same bytes but for that signature.
#
# KV_RELEASE_CHECK_ONCE=1 builds once and checks the contents only.
set -uo pipefail
cd "$(dirname "$0")/.."
version=9.8.7
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "release_check: FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "release_check: ok: $*"; }

export KV_SIGN_PASSWORD="release check"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Example Publisher/O=Example" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passout env:KV_SIGN_PASSWORD
product='サンプル製品'
# The publisher's key for SHA256SUMS, as pak sign --key takes it.
printf 'sums pass phrase\n' >"$work/sums-pass.txt"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -aes-256-cbc -pass "file:$work/sums-pass.txt" \
  -out "$work/sums.key" 2>/dev/null
openssl pkey -in "$work/sums.key" -passin "file:$work/sums-pass.txt" -pubout -out "$work/sums.pub" 2>/dev/null
# The updater of a release takes its publisher's updates for its products only.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/root.key" 2>/dev/null
openssl pkey -in "$work/root.key" -pubout -out "$work/root.pub"
guid='{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}'

# run_release NAME SOURCES [VAR=VALUE...]: a bundle in $work/NAME from
# SOURCES/build/release-check-NAME, with the variables given.
run_release() {
  local t0
  t0=$(date +%s)
  if ! env KV_RELEASE_BUILD="build/release-check-$1" KV_RELEASE_DIST="$work/$1" "${@:3}" \
      bash "$2/scripts/release.sh" "$version" -DKV_PRODUCT_NAME="$product" -DKV_SIGN_PKCS12="$work/cert.p12" \
      -DKV_UPDATE_PUBLIC_KEY="$work/root.pub" -DKV_PRODUCT_GUID="$guid" >"$work/$1.log" 2>&1; then
    cat "$work/$1.log" >&2
    fail "release.sh ($1) failed"
    exit 1
  fi
  echo "release_check: release.sh ($1) took $(( $(date +%s) - t0 )) s"
}

here=$PWD
# Without the key and the GUID release.sh builds nothing; with --unsigned it
# builds, says so on its output and in dist/.
if KV_RELEASE_BUILD="build/release-check-none" KV_RELEASE_DIST="$work/none" \
    bash scripts/release.sh "$version" -DKV_PRODUCT_GUID="$guid" >"$work/none.log" 2>&1 ||
   ! grep -q "needs your public key and your products' GUIDs" "$work/none.log" || [ -e "$work/none" ]; then
  cat "$work/none.log" >&2
  fail "release.sh without a public key did not refuse"
else
  ok "release.sh without a public key refuses and builds nothing"
fi
run_release a "$here" KV_RELEASE_SUMS_KEY="$work/sums.key" KV_RELEASE_SUMS_PASSPHRASE_FILE="$work/sums-pass.txt"
dist=$work/a
runs=(a)
if [ "${KV_RELEASE_CHECK_ONCE:-}" != 1 ]; then
  # What someone else rebuilds: a clone of this commit at another path, one
  # with a space in it (git gives it the commit's time, SOURCE_DATE_EPOCH).
  copy="$work/release copy/src"
  if ! git clone --quiet --no-hardlinks "$here" "$copy" >"$work/clone.log" 2>&1 ||
     ! git -C "$copy" checkout --quiet --detach "$(git rev-parse HEAD)" >>"$work/clone.log" 2>&1; then
    cat "$work/clone.log" >&2
    fail "no clone of this commit in $copy"
    exit 1
  fi
  if [ -n "$(git status --porcelain 2>/dev/null)" ]; then
    echo "release_check: note: the work tree has changes not committed; the copy holds the commit alone"
  fi
  run_release b "$copy" KV_RELEASE_SUMS_KEY=
  runs+=(b)
  [ ! -e "$work/b/SHA256SUMS.sig" ] && grep -q 'release.sh: no SHA256SUMS.sig written' "$work/b.log" &&
    ok "without KV_RELEASE_SUMS_KEY no SHA256SUMS.sig, and release.sh says so" ||
    fail "without KV_RELEASE_SUMS_KEY: $(ls "$work/b") $(tail -3 "$work/b.log")"
  # All but the signature, which ECDSA's random number makes anew each run
  # (ls's "total" left out too: the signature's blocks are in it).
  sizes() { (cd "$1" && ls -l --time-style=+ | awk 'NR > 1 && $NF != "SHA256SUMS.sig" {print $5, $NF}'); }
  if diff <(sizes "$work/a") <(sizes "$work/b") >/dev/null &&
     (cd "$work/a" && for f in *; do [ "$f" = SHA256SUMS.sig ] || cmp -s "$f" "../b/$f" || exit 1; done); then
    ok "two runs gave the same bytes: $(cd "$work/b" && echo *)"
  else
    fail "two runs differ:"
    (cd "$work" && sha256sum a/* b/* >&2)
  fi
  rm -rf "$copy/build"
fi

win=updater-$version-windows-x86
lin=pak-$version-linux-$(uname -m)
deb=pak_${version}-1_$(dpkg --print-architecture).deb
expect_names() {  # expect_names WHAT ACTUAL EXPECTED...
  local what=$1 actual=$2
  shift 2
  if [ "$actual" = "$(printf '%s\n' "$@" | sort)" ]; then ok "$what holds what it should"; else
    fail "$what holds other names:"
    diff <(printf '%s\n' "$@" | sort) <(echo "$actual") >&2
  fi
}
expect_names dist/ "$(cd "$dist" && ls | sort)" "$win.zip" "$lin.tar.gz" "$deb" SHA256SUMS SHA256SUMS.sig
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) && ok "SHA256SUMS checks" || fail "SHA256SUMS does not check"
if openssl dgst -sha256 -verify "$work/sums.pub" -signature "$dist/SHA256SUMS.sig" "$dist/SHA256SUMS" \
    >"$work/sums-verify.log" 2>&1 && grep -q "release.sh: SHA256SUMS signed with $work/sums.key" "$work/a.log"; then
  ok "SHA256SUMS.sig verifies with the publisher's public key (openssl dgst -verify)"
else
  cat "$work/sums-verify.log" >&2
  fail "SHA256SUMS.sig does not verify with the publisher's public key"
fi

licences_win=(zlib.txt mingw-w64.txt gcc-runtime.txt GPL-3.txt)
licences_lin=(zlib.txt openssl.txt Apache-2.0.txt gcc-runtime.txt GPL-3.txt)
expect_names "$win.zip" "$(unzip -Z1 "$dist/$win.zip" | sort)" \
  "$win/updater.exe" "$win/pak.exe" "$win/publisher-guide.md" "${licences_win[@]/#/$win/licenses/}"
in_tree=(bin/pak share/bash-completion/completions/pak share/doc/pak/publisher-guide.md share/doc/pak/copyright)
expect_names "$lin.tar.gz" "$(tar -tzf "$dist/$lin.tar.gz" | grep -v '/$' | sort)" "${in_tree[@]/#/$lin/}" \
  "$lin/share/man/man1/pak.1" "${licences_lin[@]/#/$lin/share/doc/pak/licenses/}"
# Debian's layout: the page compressed, Debian's changelog, lintian's
# overrides, no licence texts of libraries the package does not hold.
expect_names "$deb" "$(dpkg-deb -c "$dist/$deb" | awk '{print $6}' | grep -v '/$' | sort)" "${in_tree[@]/#/./usr/}" \
  ./usr/share/man/man1/pak.1.gz ./usr/share/doc/pak/changelog.Debian.gz ./usr/share/lintian/overrides/pak
tar -tvzf "$dist/$lin.tar.gz" | awk '$2 != "0/0" { bad = 1 } END { exit bad }' &&
  ok "$lin.tar.gz: every name owned by 0/0" || fail "$lin.tar.gz: owners other than 0/0"
[ "$(dpkg-deb -f "$dist/$deb" Version)" = "$version-1" ] || fail "$deb: version $(dpkg-deb -f "$dist/$deb" Version)"

# The unpacked bundle: the zip, the tar.gz, the package (its files and
# DEBIAN/), and every .gz in them decompressed beside it.
for run in "${runs[@]}"; do
  x=$work/x-$run
  mkdir -p "$x"
  unzip -q "$work/$run/$win.zip" -d "$x"
  tar -C "$x" -xzf "$work/$run/$lin.tar.gz"
  dpkg-deb -R "$work/$run/$deb" "$x/deb"
  find "$x" -name '*.gz' -exec gzip -dkf {} +
done
x=$work/x-a

# No folder of either build is named in any byte shipped: not the sources'
# (which hold the build folders), as given or with links resolved.
folders=("$here" "$(pwd -P)")
[ -n "${copy:-}" ] && folders+=("$copy")
if named=$(grep -r -a -l -F "${folders[@]/#/-e}" "${runs[@]/#/$work/x-}"); then
  fail "the bundle names a build's folder (${folders[*]}) in: ${named//$'\n'/ }"
  while read -r f; do grep -a -o -F "${folders[@]/#/-e}" "$f" | sort | uniq -c >&2; done <<< "$named"
else
  ok "no shipped byte names a source or build folder (${#folders[@]} paths, ${#runs[@]} bundles)"
fi
for guide in "$x/$win/publisher-guide.md" "$x/$lin/share/doc/pak/publisher-guide.md"; do
  cmp -s "$guide" docs/publisher-guide.md || fail "${guide#"$x"/}: not the guide of the sources"
done
grep -q 'Permission is granted to anyone to use this software' "$x/$win/licenses/zlib.txt" \
  "$x/$lin/share/doc/pak/licenses/zlib.txt" && ok "zlib's licence text is in both" || fail "zlib's licence text"
grep -q 'OpenSSL' "$x/$lin/share/doc/pak/licenses/openssl.txt" &&
  grep -q 'Apache License' "$x/$lin/share/doc/pak/licenses/Apache-2.0.txt" &&
  ok "the tar.gz holds OpenSSL's licence and the Apache License" || fail "OpenSSL's licence in the tar.gz"

# Each Linux layout has a copyright file in Debian's machine-readable
# format: each licence its Files paragraphs name is stated in a paragraph
# of its own, each file it refers to lies beside it, and it states the
# licences of what is linked in: the libraries in the tar.gz's pak, none in
# the .deb's, whose libraries come with their own packages.
dep5_stated() {  # the names of FILE's standalone License paragraphs
  awk 'blank && /^License: / { sub(/^License: /, ""); print } { blank = ($0 == "") }' "$1" | sort -u
}
dep5_named() {  # the licences FILE's Files paragraphs name
  awk '/^Files: / { files = 1 } /^$/ { files = 0 }
       files && /^License: / { sub(/^License: /, ""); gsub(/ (and|or) /, "\n"); print }' "$1" | sort -u
}
static_licences=$'Apache-2.0\nGPL-3+ with GCC-exception-3.1\nZlib'
for c in "$x/$lin/share/doc/pak/copyright" "$x/deb/usr/share/doc/pak/copyright"; do
  what=${c#"$x"/}
  head -1 "$c" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$what: not in Debian's machine-readable format"
  unstated=$(comm -23 <(dep5_named "$c") <(dep5_stated "$c"))
  [ -z "$unstated" ] || fail "$what names licences it does not state: $unstated"
  for ref in $(grep -o 'licenses/[A-Za-z0-9.-]*\.txt' "$c" | sort -u); do
    [ -f "$(dirname "$c")/$ref" ] || fail "$what refers to $ref, which is not beside it"
  done
  linked=$(comm -12 <(dep5_stated "$c") <(echo "$static_licences"))
  if [[ $what == deb/* ]]; then
    [ -z "$linked" ] || fail "$what states licences of libraries the package does not hold: $linked"
  else
    [ "$linked" = "$static_licences" ] || fail "$what does not state the licences of zlib, OpenSSL and GCC's runtime"
  fi
done
ok "both copyright files state what they name, of what is linked in"

# The Windows programs: the shipped programs' checks, both version
# resources, and no link time in either PE header.
bash tests/pe_check.sh "$x/$win" >"$work/pe.log" 2>&1 && ok "pe_check.sh on the zip's programs" ||
  { cat "$work/pe.log" >&2; fail "pe_check.sh on the zip's programs"; }
four=$version.0
python3 tests/pe_check.py version "$x/$win/updater.exe" "FILEVERSION=$four" "FileVersion=$four" \
  "ProductName=$product" >"$work/v.log" 2>&1 || { cat "$work/v.log" >&2; fail "updater.exe's version resource"; }
python3 tests/pe_check.py version "$x/$win/pak.exe" "FILEVERSION=$four" "FileVersion=$version" \
  "ProductVersion=$version" "OriginalFilename=pak.exe" >"$work/v.log" 2>&1 &&
  ok "pak.exe and updater.exe carry version $version" || { cat "$work/v.log" >&2; fail "pak.exe's version resource"; }
pe_time() {  # the COFF header's TimeDateStamp
  python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read()
print(struct.unpack_from("<I", d, struct.unpack_from("<I", d, 0x3C)[0] + 8)[0])' "$1"
}
for exe in updater.exe pak.exe; do
  stamp=$(pe_time "$x/$win/$exe")
  [ "$stamp" = 0 ] && ok "$exe: no link time in the PE header" || fail "$exe: PE time stamp $stamp"
  if osslsigncode verify -CAfile "$work/cert.pem" -in "$x/$win/$exe" >"$work/verify.log" 2>&1 &&
      grep -q 'Signature verification: ok' "$work/verify.log"; then
    ok "$exe is signed and its signature verifies"
  else
    cat "$work/verify.log" >&2
    fail "$exe: signature"
  fi
done

# The tar.gz's pak: its version, its manual page's, and what it needs.
lpak=$x/$lin/bin/pak
[ "$("$lpak" --version)" = "pak $version" ] || fail "pak --version: $("$lpak" --version 2>&1)"
grep -q "^\.TH PAK 1 \"[0-9-]*\" \"pak $version\"" "$x/$lin/share/man/man1/pak.1" ||
  fail "pak.1 does not document version $version"
needed=$(readelf -d "$lpak" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[[ "${needed% }" =~ ^(ld-linux[-a-z0-9_]*\.so\.[0-9]|libc\.so\.6|libm\.so\.6| )+$ ]] && ok "the tar.gz's pak needs only: ${needed% }" ||
  fail "the tar.gz's pak needs: ${needed% }"

# Both Linux programs hardened as Debian's build flags harden a package's.
unhardened() {  # what of the hardening the ELF program FILE lacks
  local lacks=() symbols
  # (grep reads all of readelf's output: grep -q would stop early, and
  # pipefail would count readelf's SIGPIPE as no match.)
  readelf -hW "$1" | grep 'Type: *DYN' >/dev/null || lacks+=(PIE)
  readelf -lW "$1" | grep 'GNU_RELRO' >/dev/null || lacks+=(RELRO)
  readelf -dW "$1" | grep -E '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' >/dev/null || lacks+=(BIND_NOW)
  symbols=$(readelf --dyn-syms -W "$1")
  grep ' __stack_chk_fail' <<< "$symbols" >/dev/null || lacks+=(stack-protector)
  grep -v ' __stack_chk_fail' <<< "$symbols" | grep -E ' __[a-z0-9_]+_chk(@|$)' >/dev/null || lacks+=(fortify)
  echo "${lacks[*]}"
}
for elf in "$lpak" "$x/deb/usr/bin/pak"; do
  lacks=$(unhardened "$elf")
  [ -z "$lacks" ] && ok "${elf#"$x"/}: PIE, full RELRO, stack protector, fortified calls" ||
    fail "${elf#"$x"/} is not hardened: no $lacks"
done

# The .deb: pak on Debian's own zlib, libcrypto and C++ runtime (security
# updates reach it), each library's package in Depends at a version.
dpak=$x/deb/usr/bin/pak
[ "$("$dpak" --version)" = "pak $version" ] || fail "the .deb's pak --version: $("$dpak" --version 2>&1)"
needed=$(readelf -d "$dpak" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for lib in libcrypto.so.3 libz.so.1 libstdc++.so.6; do
  [[ " $needed" == *" $lib "* ]] || fail "the .deb's pak does not load Debian's $lib: it needs ${needed% }"
done
depends=$(dpkg-deb -f "$dist/$deb" Depends)
# Each entry "package (>= version)": the names of those, and of the rest.
versioned=$(sed 's/, /\n/g' <<< "$depends" | sed -n 's/^\([^ ]*\) (>= [^)]*)$/\1/p' | sort | tr '\n' ' ')
[ "$versioned" = "libc6 libgcc-s1 libssl3 libstdc++6 zlib1g " ] &&
  [ "$(sed 's/, /\n/g' <<< "$depends" | wc -l)" -eq 5 ] &&
  ok "$deb loads Debian's libraries and depends on them: $depends" ||
  fail "$deb: Depends is not each of its libraries at a version: $depends"
changelog_version=$(dpkg-parsechangelog -l "$x/deb/usr/share/doc/pak/changelog.Debian" -S Version 2>&1)
[ "$changelog_version" = "$version-1" ] && ok "$deb: its changelog is of version $version-1" ||
  fail "$deb: the changelog's version is $changelog_version"
# lintian with every check it has: an error or a warning fails, the rest
# is shown. The package's overrides (cmake/pak.lintian-overrides) are shown
# too, and silence nothing but the tags that file explains. (--fail-on
# would count a shown override as its tag: the lines are read instead, and
# the status tells only lintian's own failure.)
overridable=(initial-upload-closes-no-bugs)
if ! command -v lintian >/dev/null; then
  fail "no lintian (scripts/install-deps.sh installs it)"
else
  lintian -I -E --pedantic --show-overrides --fail-on none "$dist/$deb" >"$work/lintian.log" 2>&1
  status=$?
  grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/release_check: lintian: /'
  overridden=$(sed -n 's/^O: [^:]*: \([^ ]*\).*/\1/p' "$work/lintian.log" | grep -vxF "${overridable[@]/#/-e}")
  if [ "$status" -eq 0 ] && ! grep -q '^[EW]: ' "$work/lintian.log" && [ -z "$overridden" ]; then
    ok "lintian -I -E --pedantic: no error or warning on $deb"
  else
    fail "lintian on $deb: errors or warnings (exit $status)${overridden:+, overridden: $overridden}"
  fi
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "release_check: skipped: the run in a bare chroot needs root"
else
  # A root with pak and what the C library's package puts on every system:
  # the loader, libc, and the converters pak's names go through (code page 932).
  root=$work/root
  mkdir -p "$root/bin" "$root/tmp"
  cp "$lpak" "$root/bin/pak"
  for lib in $(ldd "$lpak" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
  gconv=$(dirname "$(dpkg -L "libc6:$(dpkg --print-architecture)" | grep '/gconv/CP932.so$')")
  mkdir -p "$root$gconv"
  cp -r "$gconv/gconv-modules" "$gconv/gconv-modules.d" "$gconv/CP932.so" "$root$gconv/" 2>/dev/null
  cp "$gconv/gconv-modules.cache" "$root$gconv/" 2>/dev/null || true
  files=$(find "$root" -type f | wc -l)
  mkdir -p "$root/tmp/in/データ"
  printf 'GUID=x\n' > "$root/tmp/in/データ/表.txt"
  if chroot "$root" /bin/pak create --quiet --compress /tmp/a.pak /tmp/in/データ >"$work/chroot.log" 2>&1 &&
     chroot "$root" /bin/pak test /tmp/a.pak >>"$work/chroot.log" 2>&1 &&
     chroot "$root" /bin/pak list /tmp/a.pak >"$work/list.txt" 2>>"$work/chroot.log" &&
     chroot "$root" /bin/pak extract --quiet /tmp/a.pak /tmp/out >>"$work/chroot.log" 2>&1 &&
     grep -q '^データ\\表.txt	7	compressed$' "$work/list.txt" &&
     cmp -s "$root/tmp/in/データ/表.txt" "$root/tmp/out/データ/表.txt"; then
    ok "the tar.gz's pak creates, lists, tests and extracts Japanese names in a chroot of $files files"
  else
    cat "$work/chroot.log" "$work/list.txt" >&2
    fail "the tar.gz's pak in a bare chroot"
  fi
fi

# The key and the product are in the release's updater.exe.
if grep -qa -- "-----BEGIN PUBLIC KEY-----" "$x/$win/updater.exe" && grep -qaF "$guid" "$x/$win/updater.exe"; then
  ok "updater.exe holds the public key and the product's GUID"
else
  fail "updater.exe lacks the public key or the product's GUID"
fi
# --unsigned builds, and says so in its output and in dist/.
if KV_RELEASE_BUILD="build/release-check-u" KV_RELEASE_DIST="$work/u" \
    bash scripts/release.sh "$version" --unsigned >"$work/u.log" 2>&1 &&
   grep -q "WARNING: --unsigned" "$work/u.log" && grep -q "never sign it" "$work/u/UNSIGNED-UPDATER.txt"; then
  ok "release.sh --unsigned builds, and says so on its output and in UNSIGNED-UPDATER.txt"
else
  cat "$work/u.log" >&2
  fail "release.sh --unsigned"
fi

rm -rf "build/release-check-a" "build/release-check-u"
if [ "$failures" -ne 0 ]; then
  echo "release_check: $failures failures" >&2
  exit 1
fi
echo "release_check: ok"
