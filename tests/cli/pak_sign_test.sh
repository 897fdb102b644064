#!/usr/bin/env bash
# pak_sign_test.sh: pak keygen, pak sign and pak check's signature on update
# folders made here: the round trip; keys and signatures that openssl makes
# and checks (the format as the publisher's guide documents it); private
# keys as publishers keep them (passphrase-protected, SEC1, DER), made by
# openssl here, and the keys pak must refuse, named; the passphrase from a
# file, standard input and the terminal; signing on another machine (the
# manifest out, its signature in); each change to a signed update that check
# must name; an update check finds errors in, which sign refuses; update.sig
# inside an archive; the progress line of sign and check on a large update,
# on a terminal only. With KV_PEER_PAK set (the other system's build of pak,
# run by KV_PEER_RUNNER when given) each pak verifies what the other signed.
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

here=$(cd "$(dirname "$0")" && pwd)
source "$here/cli_common.sh" pak_sign "$@"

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
[ "$(head -n 1 good/update.sig)" = "update.sig 2" ] || fail "format line: $(head -n 1 good/update.sig)"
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
goodseq=$(sed -n 's/^sequence //p' good/update.sig)
json_rows=(
  "good|--key ../pub.pem|0|s == {'status': 'valid', 'fingerprint': '$fp', 'source': {'kind': 'loose', 'archive': None, 'entry': None}, 'shadowed': [], 'sequence': $goodseq, 'certificate': None, 'differences': []}"
  "good|--key ../otherpub.pem|1|s['status'] == 'foreign-key' and s['fingerprint'] == '$otherfp' and s['differences'] == []"
  "good||0|s['status'] == 'unchecked' and s['fingerprint'] is None and s['source']['kind'] == 'loose'"
  "unsigned||0|s == {'status': 'missing', 'fingerprint': None, 'source': None, 'shadowed': [], 'sequence': None, 'certificate': None, 'differences': []} and d['ok']"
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

# --- private keys as publishers keep them: each row's key is made by openssl
# (K is its file); pak sign then signs with it and pak check verifies with
# its public key as openssl derives it, or sign refuses it naming what it
# found and writes nothing. Every run is without a terminal (setsid), so
# an encrypted key without --passphrase-file is refused, never asked for.
pass='Pa55 phrase-x'
printf '%s\n' "$pass" >pass.txt
printf '%s\r\nsecond line\r\n' "$pass" >pass-crlf.txt
printf 'wrong\n' >wrong.txt
: >empty.txt
pak_noterm() { setsid -w "${runner[@]}" "$PAK" "$@"; }
p256='-algorithm EC -pkeyopt ec_paramgen_curve:P-256'
# NAME|openssl command writing K|pak sign's options|standard input|ok, or a part of the error
keys=(
  "enc-aes256-sha256|openssl genpkey $p256 -aes-256-cbc -pass \"pass:\$pass\" -out K|--passphrase-file ../pass.txt||ok"
  "enc-crlf|cp enc-aes256-sha256.key K|--passphrase-file ../pass-crlf.txt||ok"
  "enc-stdin|cp enc-aes256-sha256.key K|--passphrase-file -|../pass.txt|ok"
  "enc-aes128-sha1|openssl pkcs8 -topk8 -in ossl.pem -v2 aes-128-cbc -v2prf hmacWithSHA1 -passout \"pass:\$pass\" -out K|--passphrase-file ../pass.txt||ok"
  "enc-aes192-sha512|openssl pkcs8 -topk8 -in ossl.pem -v2 aes-192-cbc -v2prf hmacWithSHA512 -passout \"pass:\$pass\" -out K|--passphrase-file ../pass.txt||ok"
  "enc-sha384|openssl pkcs8 -topk8 -in ossl.pem -v2 aes-256-cbc -v2prf hmacWithSHA384 -passout \"pass:\$pass\" -out K|--passphrase-file ../pass.txt||ok"
  "enc-der|openssl pkcs8 -topk8 -in ossl.pem -v2 aes-256-cbc -passout \"pass:\$pass\" -outform DER -out K|--passphrase-file ../pass.txt||ok"
  "sec1|openssl ecparam -name prime256v1 -genkey -noout -out K|||ok"
  "sec1-params|openssl ecparam -name prime256v1 -genkey -out K|||ok"
  "sec1-der|openssl ec -in sec1.key -outform DER -out K|||ok"
  "pkcs8-der|openssl pkey -in ossl.pem -outform DER -out K|||ok"
  "plain-with-passfile|cp ossl.pem K|--passphrase-file ../pass.txt||ok"
  "wrong|cp enc-aes256-sha256.key K|--passphrase-file ../wrong.txt||the passphrase is wrong"
  "empty-passfile|cp enc-aes256-sha256.key K|--passphrase-file ../empty.txt||is empty: it holds no passphrase"
  "no-terminal|cp enc-aes256-sha256.key K|||needs its passphrase"
  "pbes1|openssl pkcs8 -topk8 -in ossl.pem -v1 PBE-SHA1-3DES -passout \"pass:\$pass\" -out K|--passphrase-file ../pass.txt||encrypted with pbeWithSHAAnd3-KeyTripleDES-CBC"
  "des3|openssl pkcs8 -topk8 -in ossl.pem -v2 des3 -passout \"pass:\$pass\" -out K|--passphrase-file ../pass.txt||(hmacWithSHA256) and des-ede3-cbc"
  "scrypt|openssl pkcs8 -topk8 -in ossl.pem -scrypt -passout \"pass:\$pass\" -out K|--passphrase-file ../pass.txt||encrypted with PBES2 with scrypt"
  "old-pem|openssl ec -in sec1.key -aes256 -passout \"pass:\$pass\" -out K|--passphrase-file ../pass.txt||the old PEM encryption (AES-256-CBC)"
  "ed25519|openssl genpkey -algorithm ed25519 -out K|||it holds an Ed25519 key"
  "ed25519-enc|openssl genpkey -algorithm ed25519 -aes-256-cbc -pass \"pass:\$pass\" -out K|--passphrase-file ../pass.txt||it holds an Ed25519 key"
  "rsa|openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out K|||it holds an RSA key"
  "rsa-pkcs1|openssl rsa -in rsa.key -traditional -out K|||it holds an RSA key"
  "p384|openssl ecparam -name secp384r1 -genkey -noout -out K|||an EC key on secp384r1 (P-384)"
  "p384-pkcs8|openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out K|||an EC key on secp384r1 (P-384)"
  "k256|openssl ecparam -name secp256k1 -genkey -noout -out K|||an EC key on secp256k1"
  "public|openssl pkey -in ossl.pem -pubout -out K|||it holds a public key, not a private one"
)
for row in "${keys[@]}"; do
  IFS='|' read -r name make options input expect <<<"$row"
  key=$name.key
  eval "${make//K/$key}" 2>"$name.openssl" || { fail "$name: openssl: $(head -c 300 "$name.openssl")"; continue; }
  update "k-$name"
  (cd "k-$name" && run "../$name.out" "$([ "$expect" = ok ] && echo 0 || echo 1)" \
    pak_noterm sign --key "../$key" $options <"${input:-/dev/null}")
  grep -qF -- "$pass" "$name.out" "$name.out.err" && fail "$name: the passphrase was shown"
  if [ "$expect" = ok ]; then
    has "$name.out" "signed update.sig: update.ini from update.ini, 3 files"
    openssl pkey -in "$key" -passin "pass:$pass" -pubout -out "$name.pub" 2>/dev/null || fail "$name: no public key"
    (cd "k-$name" && run "../$name-check.out" 0 pak check --key "../$name.pub")
    has "$name-check.out" "the update is the one it signed" \
      "key fingerprint: $(openssl pkey -pubin -in "$name.pub" -outform DER | sha256sum | cut -c1-64)"
  else
    has "$name.out.err" "$expect"
    [ "$(grep -c . "$name.out.err")" = 1 ] || fail "$name: more than one line: $(cat "$name.out.err")"
    [ ! -e "k-$name/update.sig" ] || fail "$name: update.sig written with a refused key"
  fi
done

# A key whose public point is another key's: signed with, it would give
# update.sig that its own public key does not verify.
python3 - ossl.pem other.pem mixed.pem <<'PY' || fail "mixed key: $(cat mixed.err 2>/dev/null)"
import base64, sys
der = lambda f: base64.b64decode("".join(l for l in open(f) if not l.startswith("-----")))
a, b = der(sys.argv[1]), der(sys.argv[2])
mixed = a[:-64] + b[-64:]  # the point, X and Y, ends the key
body = base64.b64encode(mixed).decode()
open(sys.argv[3], "w").write("-----BEGIN PRIVATE KEY-----\n" + "\n".join(body[i:i + 64] for i in range(0, len(body), 64)) + "\n-----END PRIVATE KEY-----\n")
PY
update mixed
(cd mixed && run ../mixed.out 1 pak_noterm sign --key ../mixed.pem)
has mixed.out.err "mixed.pem"
[ ! -e mixed/update.sig ] || fail "update.sig written with a key whose public key is another's"

# --- the passphrase typed at the terminal: echo off while it is asked for,
# on again afterwards, also after Ctrl-C; a passphrase beyond ASCII typed in
# UTF-8 opens a key that openssl encrypted with it. Under the Wine runner
# the program's output comes only when it ends, so the line is typed again
# every few seconds until it does (the console keeps what is typed ahead).
ja_pass='鍵のパス phrase'
openssl genpkey $p256 -aes-256-cbc -pass "pass:$ja_pass" -out ja.key 2>/dev/null
openssl pkey -in ja.key -passin "pass:$ja_pass" -pubout -out ja.pub 2>/dev/null
if [ "$wine" = 1 ]; then typing=(--every 3); else typing=(--prompt "passphrase for"); fi
on_terminal() { python3 "$here/terminal_run.py" "$@"; }
update typed
(cd typed && run ../typed.out 0 on_terminal "${typing[@]}" "$ja_pass" "${runner[@]}" "$PAK" sign --key ../ja.key)
has typed.out "passphrase for ../ja.key: " "signed update.sig"
grep -qF -- "$ja_pass" typed.out && fail "the typed passphrase was shown: $(cat typed.out)"
(cd typed && run ../typed-check.out 0 pak check --key ../ja.pub)
update typed-wrong
(cd typed-wrong && run ../typed-wrong.out 1 on_terminal "${typing[@]}" "nope" "${runner[@]}" "$PAK" sign --key ../ja.key)
has typed-wrong.out "the passphrase is wrong"
if [ "$wine" = 0 ]; then
  has typed.out.err "echo at prompt: off; echo after: on"
  update typed-interrupt
  (cd typed-interrupt &&
    run ../typed-interrupt.out 130 on_terminal --interrupt "${typing[@]}" "" "$PAK" sign --key ../ja.key)
  has typed-interrupt.out "interrupted"
  has typed-interrupt.out.err "echo at prompt: off; echo after: on"
  [ ! -e typed-interrupt/update.sig ] || fail "update.sig written after Ctrl-C at the passphrase"
fi
# The same passphrase from a file, as its UTF-8 bytes.
printf '%s\n' "$ja_pass" >ja-pass.txt
update ja-file
(cd ja-file && run ../ja-file.out 0 pak sign --key ../ja.key --passphrase-file ../ja-pass.txt)

# --- signing on another machine: the manifest out (standard output, or a
# file whole), signed there by openssl with the encrypted key, the signature
# in (DER, or r and s), checked with the public key before update.sig is
# written; what does not check is refused and nothing is written.
update far
(cd far && run ../manifest.out 0 pak sign --manifest-only --sequence 7)
run manifest-file.out 0 pak sign --manifest-only --sequence 7 --output far.manifest far
has manifest-file.out "wrote the manifest to far.manifest: update.ini from update.ini, 3 files, 15 bytes, sequence 7"
[ -e far.manifest ] && [ ! -e far/far.manifest ] || fail "--output is not taken from where pak started"
cmp -s manifest.out.raw far.manifest || fail "the manifest on standard output is not the one in the file"
cp -r far far-local
(cd far-local && pak sign --sequence 7 --key ../priv.pem >/dev/null 2>&1)
head -n -1 far-local/update.sig | cmp -s - far.manifest || fail "the manifest is not update.sig's signed part"
openssl dgst -sha256 -sign enc-aes256-sha256.key -passin "pass:$pass" -out far.sig far.manifest
python3 - far.sig far.raw <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
def integer(at):
    n = d[at + 1]
    return d[at + 2:at + 2 + n].lstrip(b"\0").rjust(32, b"\0"), at + 2 + n
r, at = integer(2)
s, _ = integer(at)
open(sys.argv[2], "wb").write(r + s)
PY
cp -r far far-raw
cp -r far far-changed
cp -r far far-seq
printf 'alphA' >far-changed/data/a.txt
openssl dgst -sha256 -sign ossl.pem -out far-other.sig far.manifest
head -c 20 far.sig >far-cut.sig
pub=enc-aes256-sha256.pub
(cd far && run ../far.out 0 pak sign --sequence 7 --signature ../far.sig --key ../$pub)
has far.out "signed update.sig with ../far.sig, checked with ../$pub: update.ini from update.ini, 3 files"
(cd far && run ../far-check.out 0 pak check --key ../$pub)
head -n -1 far/update.sig | cmp -s - far.manifest || fail "update.sig does not hold the manifest that was signed"
(cd far-raw && run ../far-raw.out 0 pak sign --sequence 7 --signature ../far.raw --key ../$pub &&
  run ../far-raw-check.out 0 pak check --key ../$pub)
# NAME|FOLDER|pak sign's options|a part of the error
refusals=(
  "changed|far-changed|--sequence 7 --signature ../far.sig --key ../$pub|the update has changed since the manifest was written"
  "other-key|far-changed|--sequence 7 --signature ../far-other.sig --key ../$pub|is not ../$pub's signature"
  "cut|far-changed|--sequence 7 --signature ../far-cut.sig --key ../$pub|is no ECDSA P-256 signature"
  "private-for-public|far-changed|--sequence 7 --signature ../far.sig --key ../ossl.pem|cannot use ../ossl.pem as a public key: it holds a private key"
  "no-key|far-changed|--sequence 7 --signature ../far.sig|needs --key PUBLIC"
  "no-sequence|far-seq|--signature ../far.sig --key ../$pub|needs --sequence N, the N of the line \"sequence N\" in the manifest"
  "other-sequence|far-seq|--sequence 8 --signature ../far.sig --key ../$pub|or --sequence or --cert is not the manifest's"
  "manifest-and-key|far-changed|--manifest-only --key ../priv.pem|--manifest-only signs nothing"
  "output-alone|far-changed|--output x.txt --key ../priv.pem|--output goes with --manifest-only"
  "signature-passphrase|far-changed|--sequence 7 --signature ../far.sig --key ../$pub --passphrase-file ../pass.txt|no passphrase"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name folder options expect <<<"$row"
  (cd "$folder" && run "../far-$name.out" 1 pak sign $options)
  has "far-$name.out.err" "$expect"
  [ ! -e "$folder/update.sig" ] || fail "far-$name: update.sig written"
  [ ! -e "$folder/x.txt" ] || fail "far-$name: x.txt written"
done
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

# --- a progress line while sign and check read a large update (a sparse
# file of 2 GiB: nothing written, seconds to read), on a terminal only: the
# bytes done of the total, cleared before anything else is printed; none
# with --quiet or --json, and none at all when standard error is no
# terminal. check --against shows one while it compares with the product.
if [ ${#runner[@]} -eq 0 ]; then
  update big
  truncate -s 2G big/data/big.bin
  mkdir -p big-installed && cp -r --sparse=always big/app.exe big/data big-installed/
  # progress_shown OUT VERB: OUT holds VERB's line of 4 files, and the
  # clearing blanks (\r, 70 spaces, \r) right after the last one.
  progress_shown() {
    python3 - "$1" "$2" <<'PY' || fail "$1: no $2 line cleared before the rest: $(tr '\r' '\n' <"$1" | head -c 600)"
import re, sys
t = open(sys.argv[1], "rb").read()
verb = sys.argv[2].encode()
assert re.search(rb"\r" + verb + rb" [0-4]/4 files, [0-9.]+ [kMG]?B of 2\.15 GB \([0-9]+%\) *\r", t)
last = t.rindex(b"\r" + verb + b" ")
end = t.index(b"\r", last + 1)
assert t[end:end + 72] == b"\r" + b" " * 70 + b"\r"
PY
  }
  no_progress() {
    if tr '\r' '\n' <"$1" | grep -a -q -E '^(hashing|comparing) [0-9]'; then
      fail "$1: a progress line: $(tr '\r' '\n' <"$1" | head -c 400)"
    fi
  }
  (cd big && run ../big-against.out 0 on_terminal "" "$PAK" check --against ../big-installed)
  progress_shown big-against.out comparing
  has big-against.out "4 files: 0 new, 0 changed, 4 same"
  (cd big && run ../big-sign.out 0 pak sign --key ../priv.pem)
  [ ! -s big-sign.out.err ] || fail "sign not on a terminal wrote to standard error: $(cat big-sign.out.err)"
  (cd big && run ../big-sign-term.out 0 on_terminal "" "$PAK" sign --key ../priv.pem)
  progress_shown big-sign-term.out hashing
  has big-sign-term.out "signed update.sig: update.ini from update.ini, 4 files, 2.15 GB"
  (cd big && run ../big-check.out 0 on_terminal "" "$PAK" check --key ../pub.pem)
  progress_shown big-check.out hashing
  has big-check.out "valid: signed by ../pub.pem"
  for options in "--quiet" "--json"; do
    (cd big && run "../big-check$options.out" 0 on_terminal "" "$PAK" check $options --key ../pub.pem)
    no_progress "big-check$options.out"
  done
  sig_json big-check--json.out.raw "s['status'] == 'valid'"
  (cd big && run ../big-check-pipe.out 0 pak check --key ../pub.pem)
  no_progress big-check-pipe.out
  [ ! -s big-check-pipe.out.err ] || fail "check not on a terminal wrote to standard error: $(cat big-check-pipe.out.err)"
  rm -rf big big-installed
fi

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
