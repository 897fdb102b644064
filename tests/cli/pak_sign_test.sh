#!/usr/bin/env bash
# pak_sign_test.sh: pak keygen, pak sign and pak check's signature on update
# folders made here: the round trip; keys and signatures that openssl makes
# and checks (the format as the publisher's guide documents it); each change
# to a signed update that check must name; an update check finds errors in,
# which sign refuses; update.sig inside an archive. With KV_PEER_PAK set (the
# other system's build of pak, run by KV_PEER_RUNNER when given) each pak
# verifies what the other signed.
#
# Check and sign share one rule: an item the updater does not deliver (a
# link or junction in it) or one update.sig cannot sign (update.sig or
# update.ini itself) is an error in check and refused by sign in the same
# words. check --json gives update.sig's status, the key's fingerprint and
# each difference.
#
# usage: pak_sign_test.sh [--runner CMD | --emulator CMD] [--ascii] PAK FIXTURE
# Exit code 0 when every check passed.
set -u

source "$(dirname "$0")/cli_common.sh" pak_sign "$@"

to_utf8() { if [ "$wine" = 1 ]; then iconv -f CP932 -t UTF-8 | tr -d '\r'; else cat; fi; }

# run OUT EXPECTED PROGRAM-AND-ARGS...: runs in the current folder; the output
# (UTF-8) in OUT, standard error in OUT.err.
run() {
  local out=$1 expected=$2; shift 2
  "$@" >"$out.raw" 2>"$out.err"
  local status=$?
  to_utf8 <"$out.raw" >"$out"
  [ "$status" -eq "$expected" ] ||
    fail "$out: $*: status $status, expected $expected: $(head -c 300 "$out.err") $(head -c 600 "$out")"
}
pak() { "${runner[@]}" "$PAK" "$@"; }
has() {
  local file=$1; shift
  for t in "$@"; do grep -qF -- "$t" "$file" || fail "$file lacks '$t': $(cat "$file" "$file.err" 2>/dev/null | head -c 800)"; done
}

# sig_json FILE PYTHON: check's JSON report in FILE, parsed, checked by the
# Python expression (s is its signature member, d the whole object).
sig_json() {
  python3 - "$1" "$2" <<'EOF' || fail "$1: JSON check failed: $2: $(head -c 1200 "$1")"
import json, sys
d = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))
s = d['signature']
assert eval(sys.argv[2]), sys.argv[2]
EOF
}

# update FOLDER: a small update, a file item and a folder item.
update() {
  mkdir -p "$1/data/sub"
  printf '[update]\r\nGUID=x\r\nfile=app.exe;data\r\n' >"$1/update.ini"
  printf 'MZ app' >"$1/app.exe"
  printf 'alpha' >"$1/data/a.txt"
  printf 'beta' >"$1/data/sub/b.txt"
}

# --- keys
run keygen.out 0 pak keygen priv.pem pub.pem
has priv.pem "-----BEGIN PRIVATE KEY-----"
has pub.pem "-----BEGIN PUBLIC KEY-----"
if [ "$wine" = 0 ]; then
  [ "$(stat -c %a priv.pem)" = 600 ] || fail "private key mode $(stat -c %a priv.pem), expected 600"
fi
openssl pkey -in priv.pem -noout 2>/dev/null || fail "openssl does not take the private key"
[ "$(openssl pkey -in priv.pem -pubout)" = "$(cat pub.pem | tr -d '\r')" ] || fail "the public key is not the private key's"
cp priv.pem priv.before
run keygen2.out 1 pak keygen priv.pem other.pem
has keygen2.out.err "never overwrites"
cmp -s priv.pem priv.before || fail "keygen changed an existing file"
[ ! -e other.pem ] || fail "keygen left other.pem behind after refusing"
run help.out 0 pak help keygen
has help.out "Keep PRIVATE"
pak keygen other.pem otherpub.pem >/dev/null 2>&1 || fail "second keygen"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ossl.pem 2>/dev/null
openssl pkey -in ossl.pem -pubout -out osslpub.pem 2>/dev/null
# The key's fingerprint as the guide says openssl computes it.
fp=$(openssl pkey -pubin -in pub.pem -outform DER | sha256sum | cut -c1-64)
otherfp=$(openssl pkey -pubin -in otherpub.pem -outform DER | sha256sum | cut -c1-64)
has keygen.out "key fingerprint $fp"

# --- sign, and verify with openssl as the guide shows
update good
(cd good && run ../sign.out 0 pak sign --key ../priv.pem)
has sign.out "3 files"
[ "$(head -n 1 good/update.sig)" = "update.sig 1" ] || fail "format line: $(head -n 1 good/update.sig)"
head -n -1 good/update.sig >manifest.txt
tail -n 1 good/update.sig | cut -d' ' -f2 | xxd -r -p >sig.der
openssl dgst -sha256 -verify pub.pem -signature sig.der manifest.txt >/dev/null ||
  fail "openssl does not verify update.sig"
grep -qF "file 5 $(printf 'alpha' | sha256sum | cut -c1-64) data\\a.txt" manifest.txt ||
  fail "manifest lacks data\\a.txt's line: $(cat manifest.txt)"
(cd good && run ../check.out 0 pak check --key ../pub.pem)
has check.out "update.sig: the loose file" "  valid: signed by ../pub.pem; the update is the one it signed" \
  "  key fingerprint: $fp"
run outside.out 0 pak check --key pub.pem good
has outside.out "  valid: signed by pub.pem; the update is the one it signed"
run outside-sign.out 0 pak sign --key priv.pem good
(cd good && run ../other.out 1 pak check --key ../otherpub.pem)
has other.out "update.sig is not signed by ../otherpub.pem" "  foreign-key: not signed by ../otherpub.pem" \
  "  key fingerprint: $otherfp"
(cd good && run ../nokey.out 0 pak check)
has nokey.out "  unchecked: the update is the one it lists; its signature is checked only with --key"
grep -q "fingerprint" nokey.out && fail "a fingerprint without a key: $(cat nokey.out)"
# JSON: update.sig's status, the key's fingerprint, where it was read and
# each difference, in every state a signed or unsigned update can be in.
update unsigned
json_rows=(
  "good|--key ../pub.pem|0|s == {'status': 'valid', 'fingerprint': '$fp', 'source': {'kind': 'loose', 'archive': None, 'entry': None}, 'shadowed': [], 'differences': []}"
  "good|--key ../otherpub.pem|1|s['status'] == 'foreign-key' and s['fingerprint'] == '$otherfp' and s['differences'] == []"
  "good||0|s['status'] == 'unchecked' and s['fingerprint'] is None and s['source']['kind'] == 'loose'"
  "unsigned||0|s == {'status': 'missing', 'fingerprint': None, 'source': None, 'shadowed': [], 'differences': []} and d['ok']"
  "unsigned|--key ../pub.pem|1|s['status'] == 'missing' and s['fingerprint'] == '$fp' and not d['ok']"
)
for row in "${json_rows[@]}"; do
  IFS='|' read -r dir key status expr <<<"$row"
  (cd "$dir" && run ../json.out "$status" pak check --json $key)
  sig_json json.out.raw "$expr"
done

# A key that openssl made; a signature that openssl made.
update ossl
(cd ossl && run ../ossl.out 0 pak sign --key ../ossl.pem && run ../osslcheck.out 0 pak check --key ../osslpub.pem)
head -n -1 ossl/update.sig >m2.txt
openssl dgst -sha256 -sign priv.pem -out s2.der m2.txt
{ cat m2.txt; echo "signature $(xxd -p s2.der | tr -d '\n')"; } >ossl/update.sig
(cd ossl && run ../osslsig.out 0 pak check --key ../pub.pem)

# --- every change is named; nothing else is. Each row: the change, the
# error, and update.sig's status and differences (KIND:PATH) in the JSON.
cases=(
  "file-changed|printf 'alphA' >data/a.txt|data\\a.txt is not the file update.sig signed|invalid|changed:data\\a.txt"
  "file-added|printf x >data/sub/new.dll|data\\sub\\new.dll is not in update.sig|invalid|not-signed:data\\sub\\new.dll"
  "file-removed|rm data/sub/b.txt|data\\sub\\b.txt is in update.sig but not in the update|invalid|missing:data\\sub\\b.txt"
  "item-changed|printf 'MZ apq' >app.exe|app.exe is not the file update.sig signed|invalid|changed:app.exe"
  "profile-changed|printf '[update]\\r\\nGUID=y\\r\\nfile=app.exe;data\\r\\n' >update.ini|update.ini (update.ini) is not the one update.sig signed|invalid|changed:update.ini"
  "sig-cut|head -c 200 update.sig >s && mv s update.sig|update.sig is broken|invalid|"
  "sig-missing|rm update.sig|there is no update.sig|missing|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name change expect status differences <<<"$row"
  cp -r good "$name"
  (cd "$name" && eval "$change")
  (cd "$name" && run "../$name.out" 1 pak check --key ../pub.pem)
  has "$name.out" "$expect" "  $status"
  n=$(grep -c '^error:' "$name.out")
  [ "$n" = 1 ] || fail "$name: $n errors, expected 1: $(cat "$name.out")"
  (cd "$name" && run "../$name.json" 1 pak check --json --key ../pub.pem)
  sig_json "$name.json.raw" "s['status'] == '$status' and s['fingerprint'] == '$fp' and \
    sorted(x['kind'] + ':' + x['path'] for x in s['differences']) == sorted(filter(None, r'$differences'.split(',')))"
done

# --- one rule for check and sign: what the updater does not deliver (a link
# or junction at or below an item: it follows none) and what update.sig
# cannot sign (update.sig, update.ini) is an error in check, with the
# item's status in the JSON, and sign refuses it in the same words and
# writes nothing. Each row: the change to a fresh update, its file list, the
# item and its status, the error, and where it runs (Wine shows a Unix link
# to a file as a plain file).
printf 'not the update' >outside.txt
mkdir -p outside && printf 'secret' >outside/secret.txt
rules=(
  "link-file|ln -s ../../outside.txt data/link.txt|app.exe;data|data|link|item \"data\" holds a link or junction (data\\link.txt), which the updater never follows|native"
  "link-folder|ln -s ../../../outside data/sub/out|app.exe;data|data|link|item \"data\" holds a link or junction (data\\sub\\out), which the updater never follows|any"
  "item-link-file|ln -s ../outside.txt l.txt|app.exe;l.txt|l.txt|link|item \"l.txt\" is a link or junction, which the updater never follows|native"
  "item-link-folder|ln -s ../outside lnk|app.exe;lnk\\|lnk\\|link|item \"lnk\\\" is a link or junction, which the updater never follows|any"
  "dot|:|app.exe;.|.|not-plain|item \".\" is no plain path below the update folder|any"
  "sig-item|pak sign --key ../priv.pem >/dev/null|app.exe;data;update.sig|update.sig|own-file|item \"update.sig\" is the update's own signature, which cannot sign itself|any"
  "sig-item-case|printf x >UPDATE.SIG|app.exe;UPDATE.SIG|UPDATE.SIG|own-file|item \"UPDATE.SIG\" is the update's own signature|any"
  "ini-item|:|Update.Ini;app.exe|Update.Ini|own-file|item \"Update.Ini\" is the update's own settings, which update.sig signs on a line of its own|any"
)
for row in "${rules[@]}"; do
  IFS='|' read -r name change list item status expect where <<<"$row"
  [ "$wine" = 1 ] && [ "$where" = native ] && continue
  update "$name"
  (cd "$name" && eval "$change")
  printf '[update]\r\nGUID=x\r\nfile=%s\r\n' "$list" >"$name/update.ini"
  (cd "$name" && run "../$name.check" 1 pak check)
  has "$name.check" "error: $expect"
  (cd "$name" && run "../$name.json" 1 pak check --json)
  python3 - "$name.json.raw" "$item" "$status" <<'EOF' || fail "$name: item status in JSON: $(head -c 800 "$name.json.raw")"
import json, sys
d = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))
assert [i['status'] for i in d['items'] if i['item'] == sys.argv[2]] == [sys.argv[3]], d['items']
EOF
  before=$(cat "$name/update.sig" 2>/dev/null)
  (cd "$name" && run "../$name.sign" 1 pak sign --key ../priv.pem)
  line=$(grep -F "error: $expect" "$name.check")
  tr -d '\r' <"$name.sign.err" | grep -qxF "pak: $line" ||
    fail "$name: sign does not refuse in check's words ($line): $(cat "$name.sign.err")"
  [ "$(cat "$name/update.sig" 2>/dev/null)" = "$before" ] || fail "$name: sign wrote update.sig"
done

# --- sign and check take the update's folder: an archive named instead is
# told as such.
update named-file
(cd named-file && pak create u.pak update.ini >/dev/null)
run sign-file.out 1 pak sign --key priv.pem named-file/u.pak
has sign-file.out.err "named-file/u.pak is a file: pak sign takes the update's folder"
run check-file.out 2 pak check named-file/u.pak
has check-file.out.err "named-file/u.pak is a file: pak check takes the update's folder"

# --- sign refuses what check calls an error, and writes nothing
update broken
printf '[update]\r\nfile=app.exe;gone.dll\r\n' >broken/update.ini
(cd broken && run ../broken.out 1 pak sign --key ../priv.pem)
has broken.out.err 'item "gone.dll" does not exist' "nothing signed"
[ ! -e broken/update.sig ] || fail "sign wrote update.sig for an update with errors"
ls broken | grep -q tmp && fail "sign left a temporary file"

# --- update.ini and update.sig inside an archive, read as the updater reads them
update packed
(cd packed && pak create u.pak update.ini >/dev/null && rm update.ini &&
  run ../packed-sign.out 0 pak sign --key ../priv.pem && pak create s.pak update.sig >/dev/null && rm update.sig &&
  run ../packed.out 0 pak check --key ../pub.pem)
has packed-sign.out "update.ini from u.pak>update.ini"
has packed.out "update.sig: entry update.sig of s.pak" "  valid: signed by ../pub.pem; the update is the one it signed"
# A loose update.sig is read before the archived one: check names the copy
# it passes over, and warns when that one says something else.
cp -r packed shadow
(cd shadow && pak extract s.pak update.sig >/dev/null && run ../shadow.out 0 pak check --key ../pub.pem)
has shadow.out "update.sig: the loose file" "  also (not read): entry update.sig of s.pak" "ok: 0 errors, 0 warnings"
(cd shadow && pak sign --key ../priv.pem >/dev/null && run ../shadow2.out 0 pak check --key ../pub.pem)
has shadow2.out "warning: entry update.sig of s.pak differs from the update.sig read (the loose file): the updater never reads it"
(cd shadow && run ../shadow.json 0 pak check --json --key ../pub.pem)
sig_json shadow.json.raw "s['source']['kind'] == 'loose' and s['shadowed'] == [{'archive': 's.pak', 'entry': 'update.sig'}]"
(cd packed && run ../packed.json 0 pak check --json --key ../pub.pem)
sig_json packed.json.raw "s['source'] == {'kind': 'archive', 'archive': 's.pak', 'entry': 'update.sig'} and s['shadowed'] == []"
# The archive that holds update.ini renamed after signing: update.sig names
# the archive, and the updater refuses it; check says what happened.
cp -r packed renamed
mv renamed/u.pak renamed/v.pak
(cd renamed && run ../renamed.out 1 pak check --key ../pub.pem)
has renamed.out "error: archive v.pak holds the update.ini that update.sig signed in u.pak: it was renamed after signing"
(cd renamed && run ../renamed.json 1 pak check --json --key ../pub.pem)
sig_json renamed.json.raw "s['status'] == 'invalid' and s['differences'] == [{'path': 'update.ini', 'kind': 'changed'}]"

# --- the other system's pak verifies what this one signed, and the other way round
if [ -n "${KV_PEER_PAK:-}" ] && [ -x "$KV_PEER_PAK" ]; then
  peer=(${KV_PEER_RUNNER:-} "$KV_PEER_PAK")
  update peer
  (cd peer && run ../peer0.out 0 pak sign --key ../priv.pem && "${peer[@]}" check --key ../pub.pem >../peer1.out 2>&1) ||
    fail "peer pak does not verify this pak's signature: $(cat peer1.out)"
  cp -r good peer2
  (cd peer2 && "${peer[@]}" sign --key ../other.pem >/dev/null 2>&1 && run ../peer2.out 0 pak check --key ../otherpub.pem)
  has peer2.out "the update is the one it signed"
  (cd good && "${peer[@]}" check --key ../pub.pem >../peer3.out 2>&1) ||
    fail "peer pak does not verify this pak's signature: $(cat peer3.out)"
else
  echo "note: KV_PEER_PAK not set or not built: no cross check with the other system's pak" >&2
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "pak sign: all checks passed"
