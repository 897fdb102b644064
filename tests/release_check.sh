#!/usr/bin/env bash
# release_check.sh: scripts/release.sh twice, each in a build folder of its
# own, both branded and signed as a publisher would (a throwaway certificate,
# as tests/brand_sign_check.sh makes), and the two bundles compared byte for
# byte; then what the bundle holds: the names in each archive and the
# package, SHA256SUMS, the signatures and the brand, the
# version in pak --version, the manual page and the Windows programs'
# version resources, the shipped programs' checks (tests/pe_check.sh), no
# link time in the PE headers, and that the Linux pak needs only the C
# library: its dynamic needs read from the file, then a create, list, test
# and extract of Japanese names run in a chroot that holds nothing but pak
# and the C library's files (as root; without root that step is skipped
# and said so).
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

run_release() {  # run_release NAME: a bundle in $work/NAME from build/release-check-NAME
  local t0
  t0=$(date +%s)
  if ! KV_RELEASE_BUILD="build/release-check-$1" KV_RELEASE_DIST="$work/$1" \
      bash scripts/release.sh "$version" -DKV_PRODUCT_NAME="$product" -DKV_SIGN_PKCS12="$work/cert.p12" \
      >"$work/$1.log" 2>&1; then
    cat "$work/$1.log" >&2
    fail "release.sh ($1) failed"
    exit 1
  fi
  echo "release_check: release.sh ($1) took $(( $(date +%s) - t0 )) s"
}

run_release a
dist=$work/a
if [ "${KV_RELEASE_CHECK_ONCE:-}" != 1 ]; then
  run_release b
  if diff <(cd "$work/a" && ls -l --time-style=+ | awk '{print $5, $NF}') \
          <(cd "$work/b" && ls -l --time-style=+ | awk '{print $5, $NF}') >/dev/null &&
     (cd "$work/a" && for f in *; do cmp -s "$f" "../b/$f" || exit 1; done); then
    ok "two runs gave the same bytes: $(cd "$work/a" && echo *)"
  else
    fail "two runs differ:"
    (cd "$work" && sha256sum a/* b/* >&2)
  fi
  rm -rf "build/release-check-b"
fi

win=updater-$version-windows-x86
lin=pak-$version-linux-$(uname -m)
deb=pak_${version}_$(dpkg --print-architecture).deb
expect_names() {  # expect_names WHAT ACTUAL EXPECTED...
  local what=$1 actual=$2
  shift 2
  if [ "$actual" = "$(printf '%s\n' "$@" | sort)" ]; then ok "$what holds what it should"; else
    fail "$what holds other names:"
    diff <(printf '%s\n' "$@" | sort) <(echo "$actual") >&2
  fi
}
expect_names dist/ "$(cd "$dist" && ls | sort)" "$win.zip" "$lin.tar.gz" "$deb" SHA256SUMS
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) && ok "SHA256SUMS checks" || fail "SHA256SUMS does not check"

licences_win=(zlib.txt mingw-w64.txt gcc-runtime.txt GPL-3.txt)
licences_lin=(zlib.txt gcc-runtime.txt GPL-3.txt)
expect_names "$win.zip" "$(unzip -Z1 "$dist/$win.zip" | sort)" \
  "$win/updater.exe" "$win/pak.exe" "$win/publisher-guide.md" "${licences_win[@]/#/$win/licenses/}"
in_tree=(bin/pak share/man/man1/pak.1 share/bash-completion/completions/pak
         share/doc/pak/publisher-guide.md "${licences_lin[@]/#/share/doc/pak/licenses/}")
expect_names "$lin.tar.gz" "$(tar -tzf "$dist/$lin.tar.gz" | grep -v '/$' | sort)" "${in_tree[@]/#/$lin/}"
expect_names "$deb" "$(dpkg-deb -c "$dist/$deb" | awk '{print $6}' | grep -v '/$' | sort)" "${in_tree[@]/#/./usr/}"
tar -tvzf "$dist/$lin.tar.gz" | awk '$2 != "0/0" { bad = 1 } END { exit bad }' &&
  ok "$lin.tar.gz: every name owned by 0/0" || fail "$lin.tar.gz: owners other than 0/0"
depends=$(dpkg-deb -f "$dist/$deb" Depends)
grep -q '^libc6 (>= [0-9.]*)$' <<< "$depends" && ok "$deb depends on the C library alone: $depends" ||
  fail "$deb depends on: $depends"
[ "$(dpkg-deb -f "$dist/$deb" Version)" = "$version" ] || fail "$deb: version $(dpkg-deb -f "$dist/$deb" Version)"

# The unpacked bundle.
mkdir -p "$work/x"
unzip -q "$dist/$win.zip" -d "$work/x"
tar -C "$work/x" -xzf "$dist/$lin.tar.gz"
for guide in "$work/x/$win/publisher-guide.md" "$work/x/$lin/share/doc/pak/publisher-guide.md"; do
  cmp -s "$guide" docs/publisher-guide.md || fail "${guide#"$work"/x/}: not the guide of the sources"
done
grep -q 'Permission is granted to anyone to use this software' "$work/x/$win/licenses/zlib.txt" \
  "$work/x/$lin/share/doc/pak/licenses/zlib.txt" && ok "zlib's licence text is in both" || fail "zlib's licence text"

# The Windows programs: the shipped programs' checks, both version
# resources, and no link time in either PE header.
bash tests/pe_check.sh "$work/x/$win" >"$work/pe.log" 2>&1 && ok "pe_check.sh on the zip's programs" ||
  { cat "$work/pe.log" >&2; fail "pe_check.sh on the zip's programs"; }
four=$version.0
python3 tests/pe_check.py version "$work/x/$win/updater.exe" "FILEVERSION=$four" "FileVersion=$four" \
  "ProductName=$product" >"$work/v.log" 2>&1 || { cat "$work/v.log" >&2; fail "updater.exe's version resource"; }
python3 tests/pe_check.py version "$work/x/$win/pak.exe" "FILEVERSION=$four" "FileVersion=$version" \
  "ProductVersion=$version" "OriginalFilename=pak.exe" >"$work/v.log" 2>&1 &&
  ok "pak.exe and updater.exe carry version $version" || { cat "$work/v.log" >&2; fail "pak.exe's version resource"; }
pe_time() {  # the COFF header's TimeDateStamp
  python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read()
print(struct.unpack_from("<I", d, struct.unpack_from("<I", d, 0x3C)[0] + 8)[0])' "$1"
}
for exe in updater.exe pak.exe; do
  stamp=$(pe_time "$work/x/$win/$exe")
  [ "$stamp" = 0 ] && ok "$exe: no link time in the PE header" || fail "$exe: PE time stamp $stamp"
  if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/x/$win/$exe" >"$work/verify.log" 2>&1 &&
      grep -q 'Signature verification: ok' "$work/verify.log"; then
    ok "$exe is signed and its signature verifies"
  else
    cat "$work/verify.log" >&2
    fail "$exe: signature"
  fi
done

# The Linux pak: its version, its manual page's, and what it needs.
lpak=$work/x/$lin/bin/pak
[ "$("$lpak" --version)" = "pak $version" ] || fail "pak --version: $("$lpak" --version 2>&1)"
grep -q "^\.TH PAK 1 \"[0-9-]*\" \"pak $version\"" "$work/x/$lin/share/man/man1/pak.1" ||
  fail "pak.1 does not document version $version"
needed=$(readelf -d "$lpak" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
[[ "${needed% }" =~ ^(ld-linux[-a-z0-9_]*\.so\.[0-9]|libc\.so\.6|libm\.so\.6| )+$ ]] && ok "the Linux pak needs only: ${needed% }" ||
  fail "the Linux pak needs: ${needed% }"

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
    ok "the Linux pak creates, lists, tests and extracts Japanese names in a chroot of $files files"
  else
    cat "$work/chroot.log" "$work/list.txt" >&2
    fail "the Linux pak in a bare chroot"
  fi
fi

rm -rf "build/release-check-a"
if [ "$failures" -ne 0 ]; then
  echo "release_check: $failures failures" >&2
  exit 1
fi
echo "release_check: ok"
