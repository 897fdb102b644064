#!/usr/bin/env bash
# pak_manual_test.sh PAK PAGE: pak's manual page (the one pak writes from its
# command table) says what pak does. mandoc's lint finds nothing above
# STYLE; the temporary names under FILES are the ones create, extract, sign,
# sign --manifest-only --output and certify really make (each run traced with
# strace: every name made and then renamed or removed); and every command
# line under EXAMPLES runs, in the page's order, on the files its text
# describes, with status 0.
set -uo pipefail
pak=$(realpath "${1:?usage: pak_manual_test.sh PAK PAGE}")
page=$(realpath "${2:?usage: pak_manual_test.sh PAK PAGE}")
for tool in mandoc strace; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/pak-manual.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# --- mandoc's lint: warnings and errors, no style notes
if lint=$(mandoc -Tlint -W warning "$page" 2>&1) && [ -z "$lint" ]; then :; else
  fail "mandoc -Tlint finds more than style in pak.1: $lint"
fi

# The page as text (no hyphenation, no line breaks within a paragraph).
text=$(mandoc -Tascii -O width=1000 "$page" | sed 's/.\x08//g')
section() { awk -v want="$1" '/^[A-Z]/ { inside = ($0 == want); next } inside' <<< "$text"; }

# --- FILES: the temporary names, as runs of pak make them
cd "$work" || exit 1
mkdir -p data/sub update/items
printf 'alpha' >data/a.txt
printf 'beta' >data/sub/b.txt
printf '[update]\r\nGUID=x\r\nfile=items\r\n' >update/update.ini
printf 'item' >update/items/c.txt

# traced LOG ARGS...: runs pak ARGS under strace, each thread's calls that
# make, rename and remove names in LOG.PID. LeakSanitizer cannot work in a
# traced process; everything else is as in every other run.
traced() {
  local log=$1
  shift
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -ff -qq -e signal=none \
    -e trace=open,openat,creat,link,linkat,rename,renameat,renameat2,unlink,unlinkat \
    -o "$work/trace/$log" "$pak" "$@" >"$work/trace/$log.out" 2>&1 ||
    fail "pak $*: status $?: $(head -c 400 "$work/trace/$log.out")"
}
mkdir trace
traced create create --compress -q x.pak data
traced extract extract -q -C out x.pak
traced replace extract -q -C out x.pak   # every file is there: each one is replaced
traced keygen keygen k.key k.pub
traced sign sign --key k.key update
traced manifest sign -q --manifest-only --output m.txt update
traced certify certify -q --root k.key --expires 2099-12-31 k.pub c.cert
# A name is temporary when a call made it (created, or linked to) and a
# later one renamed it or removed it. Its form as the page gives it: the
# archive's name as ARCHIVE, the manifest's (--output m.txt) as FILE, a
# number as N, certify's (c.cert) as CERT.
made=$(cat trace/* | awk -F'"' '
  / = [0-9]+$/ && /^(open|openat|creat)\(/ && /O_CREAT|^creat/ { made[$2] = 1 }
  / = 0$/ && /^(link|linkat)\(/ { made[$4] = 1 }
  / = 0$/ && /^(rename|renameat|renameat2|unlink|unlinkat)\(/ { gone[$2] = 1 }
  END { for (n in made) if (n in gone) print n }' |
  sed 's|.*/||; s|^x\.pak\.|ARCHIVE.|; s|^m\.txt\.|FILE.|; s|^c\.cert\.|CERT.|; s|[0-9][0-9]*$|N|' | LC_ALL=C sort -u | paste -sd' ')
[ -n "$made" ] || fail "the traced runs made no temporary name: $(cat trace/*.out | head -c 400)"
files=$(section FILES)
given=$(grep -oE '[A-Za-z.]*\.(pak-[a-z]+|pak[0-9]+|tmp)\b' <<< "$files" | sed 's|[0-9][0-9]*$|N|' |
  LC_ALL=C sort -u | paste -sd' ')
[ "$given" = "$made" ] ||
  fail "pak.1 FILES gives the temporary names '$given'; create, extract and sign make '$made'"

# --- EXAMPLES: each command line runs, in order, on the files the text names
examples=$(section EXAMPLES)
mapfile -t lines < <(sed -n 's/^ *\(pak .*\)$/\1/p' <<< "$examples")
joined=$(printf '%s\n' "${lines[@]}")
for want in 'pak create' 'pak list' 'pak extract' 'pak check [^-]' 'pak check --against' 'pak keygen' \
  'pak sign' 'pak check --key' 'pak certify' 'pak sign --key signing.key --cert'; do
  grep -q "^$want" <<< "$joined" || fail "pak.1 EXAMPLES has no '${want% \[*}' example"
done
mkdir "$work/examples"
cd "$work/examples" || exit 1
mkdir -p data/sub update/data installed/Data/data
printf '[update]\r\nGUID=ExampleProduct\r\nSubDir=Data\r\nfile=data;readme.txt\r\n' | tee update.ini >update/update.ini
printf 'alpha' | tee data/a.txt >update/data/a.txt
printf 'beta' >data/sub/b.txt
printf 'read me' >update/readme.txt
printf 'old alpha' >installed/Data/data/a.txt
for line in "${lines[@]}"; do
  read -ra words <<< "$line"
  "$pak" "${words[@]:1}" >out 2>&1 || fail "EXAMPLES: $line: status $?: $(head -c 600 out)"
done
[ -f unpacked/data/sub/b.txt ] || fail "EXAMPLES: the extract example wrote no unpacked/data/sub/b.txt"
[ -f update/update.sig ] || fail "EXAMPLES: the sign example wrote no update/update.sig"
grep -q '^certificate update.cert 1$' update/update.sig || fail "EXAMPLES: the last signing carries no certificate"

if [ "$failures" -ne 0 ]; then
  echo "pak_manual_test: $failures failures" >&2
  exit 1
fi
echo "pak_manual_test: ok (${#lines[@]} example lines, temporary names $made)"
