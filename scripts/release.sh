#!/usr/bin/env bash
# release.sh VERSION [--unsigned] [CMAKE_OPTION...]: builds the release
# bundle in dist/:
#
#   updater-VERSION-windows-x86.zip    updater.exe and pak.exe (the shipped
#                                      i686 builds), the publisher's guide,
#                                      the licences of what they link in
#   pak-VERSION-linux-ARCH.tar.gz      pak installed as by cmake --install
#                                      (bin/, share/man/, share/bash-completion/,
#                                      share/doc/pak/ with guide, copyright and
#                                      licences); zlib, libcrypto and the C++
#                                      runtime linked in: it needs only libc
#   pak_VERSION-REV_DEBARCH.deb        the same pak as a Debian package (CPack),
#                                      built on Debian's own zlib, libcrypto and
#                                      C++ runtime, which its Depends names
#   SHA256SUMS                         sha256sum -c checks the three
#   SHA256SUMS.sig                     with KV_RELEASE_SUMS_KEY only: the
#                                      publisher's signature of SHA256SUMS
#
# KV_RELEASE_SUMS_KEY=KEY signs SHA256SUMS with the publisher's pak signing
# key, the ECDSA P-256 private key of pak keygen and pak sign --key (PKCS#8
# or EC PRIVATE KEY, PEM or DER, passphrase-protected or not): SHA256SUMS.sig
# is a detached DER ECDSA-SHA256 signature that
#   openssl dgst -sha256 -verify PUBLIC.pem -signature SHA256SUMS.sig SHA256SUMS
# accepts. openssl makes it (pak signs update manifests alone). An encrypted
# key's passphrase comes from the first line of KV_RELEASE_SUMS_PASSPHRASE_FILE,
# else openssl asks for it on the terminal: once when the key is checked
# before the build, once to sign. Without KV_RELEASE_SUMS_KEY no .sig is
# written, and the script says so.
#
# VERSION is one to four numbers (1.2.0): pak --version, pak's manual page
# and package, and the version resources of both Windows programs (padded to
# four numbers; updater.exe's unless KV_FILE_VERSION is given).
# CMAKE_OPTIONs go to the Windows build: the publisher's brand and
# signature, as README describes (-DKV_PRODUCT_NAME=..., -DKV_SIGN_PKCS12=...,
# the password in KV_SIGN_PASSWORD).
#
# The updater.exe of a release takes only its publisher's updates for its
# publisher's products: -DKV_UPDATE_PUBLIC_KEY=ROOT.pub and
# -DKV_PRODUCT_GUID={...} are both required. An updater without them,
# signed with the publisher's certificate, would write anyone's files into
# any registered product's folder with administrator rights; --unsigned
# builds one all the same (for a trial, never to ship), says so, and leaves
# dist/UNSIGNED-UPDATER.txt beside the bundle.
#
# Two runs from the same commit give the same bytes, wherever the sources
# and the build folder lie: everything is built afresh with the commit's
# time as SOURCE_DATE_EPOCH, no folder's path in any program (the presets'
# KV_REPRODUCIBLE: -ffile-prefix-map), the PE headers carry no link time,
# the archives hold their names in sorted order with that time, owner 0 and
# fixed modes, and gzip stores no name or time. (A signature with a
# time-stamp server's answer differs from run to run by nature, and so does
# SHA256SUMS.sig: ECDSA signs with a random number.)
#
# KV_RELEASE_BUILD (default build/release) and KV_RELEASE_DIST (default dist)
# move the build and the bundle elsewhere; tests/release_check.sh uses them.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/release.sh VERSION [--unsigned] [CMAKE_OPTION...]   (VERSION as 1.2.0)" >&2; exit 2; }
[ $# -ge 1 ] || usage
version=$1
shift
unsigned=0
key=
products=
options=()
for option in "$@"; do
  case $option in
    --unsigned) unsigned=1; continue ;;
    -DKV_UPDATE_PUBLIC_KEY=*|-DKV_UPDATE_PUBLIC_KEY:*=*)
      key=${option#*=}
      # A path as the caller gave it, from the folder the script was started in.
      case $key in /*|'') ;; *) key=$caller/$key; option=-DKV_UPDATE_PUBLIC_KEY=$key ;; esac ;;
    -DKV_PRODUCT_GUID=*|-DKV_PRODUCT_GUID:*=*) products=${option#*=} ;;
  esac
  options+=("$option")
done
set -- "${options[@]+"${options[@]}"}"
if [ "$unsigned" = 0 ] && { [ -z "$key" ] || [ -z "$products" ]; }; then
  echo "release.sh: updater.exe needs your public key and your products' GUIDs:" >&2
  echo "  scripts/release.sh $version -DKV_UPDATE_PUBLIC_KEY=ROOT.pub -DKV_PRODUCT_GUID={...} ..." >&2
  echo "  (an updater without them delivers anyone's update into any product; --unsigned builds one for a trial)" >&2
  exit 2
fi
[ -z "$key" ] || [ -f "$key" ] || { echo "release.sh: no public key at $key" >&2; exit 2; }
[[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || { echo "release.sh: bad version: $version" >&2; usage; }
IFS=. read -ra numbers <<< "$version"
for n in "${numbers[@]}"; do
  [ "$((10#$n))" -le 65535 ] || { echo "release.sh: each number of the version is at most 65535: $version" >&2; exit 2; }
done
while [ "${#numbers[@]}" -lt 4 ]; do numbers+=(0); done
file_version=$(IFS=.; echo "${numbers[*]}")

build=${KV_RELEASE_BUILD:-build/release}
dist=${KV_RELEASE_DIST:-dist}
# The commit's time, unless the caller sets SOURCE_DATE_EPOCH itself (a
# source tree without git, a rebuild of an older bundle).
commit=$(git rev-parse --short HEAD 2>/dev/null || echo "(no git)")
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "release.sh: warning: the work tree has changes not committed: this bundle is not commit $commit's" >&2
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || { echo "release.sh: no commit time; set SOURCE_DATE_EPOCH" >&2; exit 2; }
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
jobs=${KV_JOBS:-2}

log() { echo "release.sh: $*"; }
rm -rf "$build"
mkdir -p "$build"

# The key that signs SHA256SUMS is checked before minutes of building: it
# opens (with its passphrase) and it is a P-256 key, as pak's are.
sums_key=${KV_RELEASE_SUMS_KEY:-}
sums_pass=()
if [ -n "$sums_key" ]; then
  [ -r "$sums_key" ] || { echo "release.sh: KV_RELEASE_SUMS_KEY: cannot read $sums_key" >&2; exit 2; }
  if [ -n "${KV_RELEASE_SUMS_PASSPHRASE_FILE:-}" ]; then
    [ -r "$KV_RELEASE_SUMS_PASSPHRASE_FILE" ] ||
      { echo "release.sh: KV_RELEASE_SUMS_PASSPHRASE_FILE: cannot read $KV_RELEASE_SUMS_PASSPHRASE_FILE" >&2; exit 2; }
    sums_pass=(-passin "file:$KV_RELEASE_SUMS_PASSPHRASE_FILE")
  fi
  sums_public=$build/sums-key.pub
  openssl pkey -in "$sums_key" "${sums_pass[@]}" -pubout -out "$sums_public" ||
    { echo "release.sh: KV_RELEASE_SUMS_KEY: cannot open $sums_key as a private key (no key, or the passphrase is wrong)" >&2; exit 2; }
  openssl pkey -pubin -in "$sums_public" -noout -text | grep -q 'ASN1 OID: prime256v1' ||
    { echo "release.sh: KV_RELEASE_SUMS_KEY: $sums_key is no ECDSA P-256 key (pak keygen makes one)" >&2; exit 2; }
fi

if [ "$unsigned" = 1 ]; then
  log "WARNING: --unsigned: updater.exe takes ANY update for ANY product; for a trial only, never to ship"
else
  log "updater.exe takes only updates signed with $key (or a key it certified), for $products"
fi
log "building the Windows programs (i686, preset windows)"
nice -n 10 cmake --preset windows -B "$build/windows" -DKV_TESTS=OFF \
  -DKV_PAK_VERSION="$version" -DKV_FILE_VERSION="$file_version" "$@" >"$build/windows.log"
nice -n 10 cmake --build "$build/windows" -j "$jobs" --target updater pak >>"$build/windows.log"

log "building pak for Linux with its libraries linked in (preset release-linux)"
nice -n 10 cmake --preset release-linux -B "$build/linux" -DKV_PAK_VERSION="$version" >"$build/linux.log"
nice -n 10 cmake --build "$build/linux" -j "$jobs" >>"$build/linux.log"

log "building pak for Debian on its own libraries (preset release-deb)"
nice -n 10 cmake --preset release-deb -B "$build/deb" -DKV_PAK_VERSION="$version" >"$build/deb.log"
nice -n 10 cmake --build "$build/deb" -j "$jobs" >>"$build/deb.log"

stage=$build/stage
out=$build/dist
mkdir -p "$stage" "$out"

# Windows: the programs, the guide, and the licences of what the static
# link put in them (zlib, the MinGW-w64 runtime and threads, GCC's runtime).
win=updater-$version-windows-x86
mkdir -p "$stage/$win/licenses"
cp "$build/windows/bin/updater.exe" "$build/windows/bin/pak.exe" docs/publisher-guide.md "$stage/$win/"
while read -r name source; do
  [ -f "$source" ] || { echo "release.sh: the licence text $source is missing (its package's documentation)" >&2; exit 1; }
  cp "$source" "$stage/$win/licenses/$name"
done <<'EOF'
zlib.txt /usr/share/doc/libz-mingw-w64/copyright
mingw-w64.txt /usr/share/doc/mingw-w64-common/copyright
gcc-runtime.txt /usr/share/doc/gcc-mingw-w64-i686-posix-runtime/copyright
GPL-3.txt /usr/share/common-licenses/GPL-3
EOF

# Linux: the installed tree of the self-contained build, and the Debian
# package of the other.
lin=pak-$version-linux-$(uname -m)
cmake --install "$build/linux" --prefix "$stage/$lin" --strip >>"$build/linux.log"
(cd "$build/deb" && cpack -G DEB >>"../deb.log")
deb=$(find "$build/deb/package" -maxdepth 1 -name '*.deb')
[ "$(wc -l <<< "$deb")" -eq 1 ] && [ -n "$deb" ] || { echo "release.sh: cpack made no single .deb: $deb" >&2; exit 1; }
cp "$deb" "$out/"

# Same names, modes and times whatever the umask, clock and user of the run.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/$win/updater.exe" "$stage/$win/pak.exe" "$stage/$lin/bin/pak"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

tar -C "$stage" --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --format=gnu -cf - "$lin" | gzip -9n > "$out/$lin.tar.gz"
# zip: names in sorted order, no folder entries, no extra fields (owners,
# extended times); the times are the files' own, set above, in UTC.
(cd "$stage" && find "$win" -type f | sort | zip -q -X -D -9 "../dist/$win.zip" -@)
(cd "$out" && sha256sum -- *.zip *.tar.gz *.deb > SHA256SUMS)
if [ -n "$sums_key" ]; then
  openssl dgst -sha256 -sign "$sums_key" "${sums_pass[@]}" -out "$out/SHA256SUMS.sig" "$out/SHA256SUMS" ||
    { echo "release.sh: cannot sign SHA256SUMS with $sums_key" >&2; exit 1; }
  openssl dgst -sha256 -verify "$sums_public" -signature "$out/SHA256SUMS.sig" "$out/SHA256SUMS" >/dev/null ||
    { echo "release.sh: the signature of SHA256SUMS does not verify with $sums_key's public key" >&2; exit 1; }
  sums_note="SHA256SUMS signed with $sums_key in SHA256SUMS.sig"
else
  sums_note="no SHA256SUMS.sig written: KV_RELEASE_SUMS_KEY names no key to sign SHA256SUMS with"
fi

if [ "$unsigned" = 1 ]; then
  cat > "$out/UNSIGNED-UPDATER.txt" <<'EOF'
This bundle's updater.exe was built with --unsigned: without a public key and
product GUIDs. It delivers any update, signed or not, into the folder of any
product registered on the machine, with administrator rights. It is for a
trial only: never sign it with your certificate or ship it. Build a release
with -DKV_UPDATE_PUBLIC_KEY=ROOT.pub -DKV_PRODUCT_GUID={...} instead.
EOF
  touch -d "@$SOURCE_DATE_EPOCH" "$out/UNSIGNED-UPDATER.txt"
fi

rm -rf "$dist"
mkdir -p "$(dirname "$dist")"
mv "$out" "$dist"
log "wrote $dist/ (commit $commit, SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH):"
(cd "$dist" && cat SHA256SUMS)
log "$sums_note"
