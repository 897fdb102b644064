#!/usr/bin/env bash
# pak_certify_test.sh: a root key that certifies signing keys, and the
# sequence number of update.sig. pak keygen --root, pak certify, pak sign
# --cert and pak check --key ROOT round trip; openssl checks the certificate
# with the root's public key and update.sig with the signing key, as the
# publisher's guide shows; what certify and sign refuse, named, with
# nothing written; check's word for a certificate that has expired, holds
# only from a later day, comes from another root, or an update.sig not
# signed by the certified key; the sequence by default and by --sequence,
# and across signing on another machine; check --against with the
# updater's record in the installed product's folder. With KV_PEER_PAK set
# (the other system's build of pak, run by KV_PEER_RUNNER when given) each
# pak verifies the certificates and signatures the other made.
#
# usage: pak_certify_test.sh [--runner CMD | --emulator CMD] [--ascii] PAK FIXTURE
# Exit code 0 when every check passed.
set -u

here=$(cd "$(dirname "$0")" && pwd)
source "$here/cli_common.sh" pak_certify "$@"

# json FILE PYTHON: check's JSON report, parsed; s is its signature member,
# a its against member, d the whole.
json() {
  python3 - "$1" "$2" <<'EOF' || fail "$1: JSON check failed: $2: $(head -c 1500 "$1")"
import json, sys
d = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))
s, a = d['signature'], d['against']
assert eval(sys.argv[2]), sys.argv[2]
EOF
}
update() {
  mkdir -p "$1/data"
  printf '[update]\r\nGUID=Product-1\r\nTitle=Tool\r\nVersion=2.1\r\nfile=app.exe;data\r\n' >"$1/update.ini"
  printf 'MZ app' >"$1/app.exe"
  printf 'alpha' >"$1/data/a.txt"
}
fpr() { openssl pkey -pubin -in "$1" -outform DER | sha256sum | cut -c1-64; }
# The guide's recipe: the signed part and the DER signature of a file whose
# last line is "signature DER-HEX".
split_signed() { head -n -1 "$1" >"$2"; tail -n 1 "$1" | cut -d' ' -f2 | xxd -r -p >"$3"; }

today=$(date -u +%F)
# --- keys: a root pair and signing pairs, all in pak keygen's formats
run root.out 0 pak keygen --root root.pem root.pub
has root.out "wrote the root key root.pem (private: keep it offline, for pak certify) and root.pub (public: build the updater with it), key fingerprint $(fpr root.pub)"
has root.pem "-----BEGIN PRIVATE KEY-----"
[ "$(openssl pkey -in root.pem -pubout)" = "$(tr -d '\r' <root.pub)" ] || fail "the root's public key is not its private key's"
for k in root2 sk sk2; do pak keygen "$k.pem" "$k.pub" >/dev/null 2>&1 || fail "keygen $k"; done
run help.out 0 pak help keygen
has help.out "--root"

# --- certify: today by default, a serial of 16 random hex digits, the
# signing key as the guide's openssl commands read it, the root's signature
run cert.out 0 pak certify --root root.pem --expires 2099-12-31 sk.pub sk.cert
has cert.out "wrote sk.cert: key $(fpr sk.pub) certified by the root key $(fpr root.pub), serial " \
  "valid from $today until 2099-12-31"
tr -d '\r' <sk.cert >sk.cert.lf
cmp -s sk.cert sk.cert.lf || fail "the certificate has CR bytes"
[ "$(sed -n 1p sk.cert)" = "update.cert 1" ] || fail "format line: $(sed -n 1p sk.cert)"
[ "$(sed -n 's/^key //p' sk.cert)" = "$(openssl pkey -pubin -in sk.pub -outform DER | xxd -p | tr -d '\n')" ] ||
  fail "the key line is not sk.pub's SubjectPublicKeyInfo"
grep -qxE 'serial [0-9a-f]{16}' sk.cert || fail "serial: $(grep serial sk.cert)"
grep -qx "valid-from $today" sk.cert || fail "valid-from is not today: $(grep valid-from sk.cert)"
split_signed sk.cert cert.txt cert.der
openssl dgst -sha256 -verify root.pub -signature cert.der cert.txt >/dev/null ||
  fail "openssl does not verify the certificate with root.pub"
openssl dgst -sha256 -verify root2.pub -signature cert.der cert.txt >/dev/null 2>&1 &&
  fail "openssl verifies the certificate with another root"
pak certify --root root.pem --expires 2099-12-31 sk.pub again.cert >/dev/null 2>&1
[ "$(grep serial sk.cert)" != "$(grep serial again.cert)" ] || fail "two certificates with one serial"
# An encrypted root, and certificates for the days the checks below need.
openssl pkcs8 -topk8 -in root.pem -v2 aes-256-cbc -passout pass:rootpass -out root-enc.pem
printf 'rootpass\n' >pass.txt
run enc.out 0 pak certify --root root-enc.pem --passphrase-file pass.txt --valid-from 2030-01-01 --expires 2030-12-31 sk.pub future.cert
has enc.out "valid from 2030-01-01 until 2030-12-31"
run old.out 0 pak certify --root root.pem --valid-from 2020-01-01 --expires 2020-12-31 sk.pub old.cert
has old.out.err "warning: old.cert expired after 2020-12-31: an updater refuses an update that carries it"
pak certify --root root2.pem --expires 2099-12-31 sk.pub other-root.cert >/dev/null 2>&1 || fail "certify by root2"
pak certify --root root.pem --expires 2099-12-31 sk2.pub sk2.cert >/dev/null 2>&1 || fail "certify sk2"
printf 'update.cert 1\nkey 00\n' >broken.cert

# What certify refuses: NAME|options and operands|a part of the error
refusals=(
  "before|--root root.pem --valid-from 2030-01-02 --expires 2030-01-01 sk.pub x.cert|--expires 2030-01-01 is before the first day the certificate holds, 2030-01-02; nothing written"
  "past|--root root.pem --expires 2020-01-01 sk.pub x.cert|--expires 2020-01-01 is before the first day the certificate holds, $today"
  "bad-date|--root root.pem --expires 2030-02-30 sk.pub x.cert|bad --expires: 2030-02-30 (a day as YYYY-MM-DD"
  "bad-from|--root root.pem --valid-from 30-01-01 --expires 2030-02-01 sk.pub x.cert|bad --valid-from: 30-01-01"
  "no-root|--expires 2030-01-01 sk.pub x.cert|pak certify needs --root KEY"
  "no-expiry|--root root.pem sk.pub x.cert|pak certify needs --expires DATE"
  "over-key|--root root.pem --expires 2030-01-01 sk.pub sk.pub|CERT must be a file of its own"
  "public-root|--root root.pub --expires 2030-01-01 sk.pub x.cert|cannot use root.pub as a private key: it holds a public key"
  "private-signing|--root root.pem --expires 2030-01-01 sk.pem x.cert|cannot use sk.pem as a public key: it holds a private key"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name options expect <<<"$row"
  run "certify-$name.out" 1 pak certify $options
  has "certify-$name.out.err" "$expect"
  [ ! -e x.cert ] || { fail "certify-$name: x.cert written"; rm -f x.cert; }
done
has sk.pub "-----BEGIN PUBLIC KEY-----"

# --- sign --cert, check --key ROOT, and openssl as the guide shows
update good
before=$(date +%s)
(cd good && run ../sign.out 0 pak sign --key ../sk.pem --cert ../sk.cert)
after=$(date +%s)
serial=$(sed -n 's/^serial //p' sk.cert)
has sign.out "signed update.sig: update.ini from update.ini, 2 files, 11 bytes, sequence " ", certificate $serial"
seq=$(sed -n 2p good/update.sig)
[[ "$seq" =~ ^sequence\ ([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -ge "$before" ] && [ "${BASH_REMATCH[1]}" -le "$after" ] ||
  fail "the default sequence is not the signing time ($before to $after): $seq"
sed -n 's/^certificate //p' good/update.sig >carried.cert
cmp -s carried.cert sk.cert || fail "update.sig does not carry sk.cert as it is"
split_signed carried.cert c.txt c.der
openssl dgst -sha256 -verify root.pub -signature c.der c.txt >/dev/null || fail "openssl: the carried certificate is not root's"
grep '^key ' carried.cert | cut -d' ' -f2 | xxd -r -p | openssl pkey -pubin -inform DER -out carried.pub
split_signed good/update.sig manifest.txt sig.der
openssl dgst -sha256 -verify carried.pub -signature sig.der manifest.txt >/dev/null ||
  fail "openssl: update.sig is not signed by the certified key"
(cd good && run ../check.out 0 pak check --key ../root.pub)
has check.out "  valid: signed by a key that ../root.pub certified; the update is the one it signed" \
  "  key fingerprint: $(fpr root.pub)" \
  "  certificate: serial $serial, key fingerprint $(fpr sk.pub), valid from $today until 2099-12-31" \
  "  ${seq/ /: }"
# Signed directly, the sequence given.
update direct
(cd direct && run ../direct.out 0 pak sign --key ../root.pem --sequence 42)
[ "$(sed -n 2p direct/update.sig)" = "sequence 42" ] || fail "--sequence 42: $(sed -n 2p direct/update.sig)"
grep -q '^certificate' direct/update.sig && fail "a certificate without --cert"
(cd direct && run ../direct-check.out 0 pak check --key ../root.pub)
has direct-check.out "  valid: signed by ../root.pub;" "  certificate: none (signed directly)" "  sequence: 42"

# What sign refuses, writing nothing: NAME|options|a part of the error
refusals=(
  "other-key|--key ../sk.pem --cert ../sk2.cert|../sk2.cert certifies the key $(fpr sk2.pub), not ../sk.pem ($(fpr sk.pub)); nothing signed"
  "expired|--key ../sk.pem --cert ../old.cert|../old.cert expired after 2020-12-31: an updater refuses an update that carries it; certify the key again (pak certify)"
  "broken|--key ../sk.pem --cert ../broken.cert|../broken.cert is no certificate as pak certify writes it: "
  "not-a-cert|--key ../sk.pem --cert ../sk.pub|../sk.pub is no certificate as pak certify writes it"
  "bad-sequence|--key ../sk.pem --sequence 12x|bad --sequence: 12x (a decimal number"
  "negative-sequence|--key ../sk.pem --sequence -1|bad --sequence: -1"
  "huge-sequence|--key ../sk.pem --sequence 18446744073709551616|bad --sequence: 18446744073709551616"
)
update refused
for row in "${refusals[@]}"; do
  IFS='|' read -r name options expect <<<"$row"
  (cd refused && run "../sign-$name.out" 1 pak sign $options)
  has "sign-$name.out.err" "$expect"
  [ ! -e refused/update.sig ] || { fail "sign-$name: update.sig written"; rm -f refused/update.sig; }
done
(cd refused && run ../max.out 0 pak sign --key ../sk.pem --sequence 18446744073709551615)
has max.out "sequence 18446744073709551615"

# --- check's word for each certificate: a table of update folders. The
# expired one is made as a publisher could only make it by hand: the
# manifest with old.cert's lines, signed by openssl with the certified key.
update future
(cd future && run ../future.out 0 pak sign --key ../sk.pem --cert ../future.cert)
has future.out.err "warning: ../future.cert holds only from 2030-01-01: until then an updater refuses the update"
update foreign
(cd foreign && pak sign --key ../sk.pem --cert ../other-root.cert >/dev/null 2>&1) || fail "sign with other-root.cert"
update wrong-signer
(cd wrong-signer && pak sign --key ../sk.pem --cert ../sk.cert >/dev/null 2>&1) || fail "sign wrong-signer"
cp -r wrong-signer expired
python3 - expired/update.sig old.cert sk.cert <<'EOF'
import sys
sig, old, new = (open(f, 'rb').read() for f in sys.argv[1:])
cert = lambda c: b''.join(b'certificate ' + l + b'\n' for l in c.splitlines())
open(sys.argv[1], 'wb').write(sig.replace(cert(new), cert(old)))
EOF
head -n -1 expired/update.sig >e.txt
openssl dgst -sha256 -sign sk.pem -out e.der e.txt
{ cat e.txt; echo "signature $(xxd -p e.der | tr -d '\n')"; } >expired/update.sig
# the certified key's certificate, the signature another key's
head -n -1 wrong-signer/update.sig >w.txt
openssl dgst -sha256 -sign sk2.pem -out w.der w.txt
{ cat w.txt; echo "signature $(xxd -p w.der | tr -d '\n')"; } >wrong-signer/update.sig
old_serial=$(sed -n 's/^serial //p' old.cert)
# FOLDER|the error|status|the JSON's certificate member, checked
rows=(
  "expired|error: update.sig's certificate expired after 2020-12-31: the updater refuses the update; certify the signing key again and sign again|expired|s['certificate'] == {'serial': '$old_serial', 'fingerprint': '$(fpr sk.pub)', 'valid_from': '2020-01-01', 'valid_until': '2020-12-31'}"
  "future|error: update.sig's certificate holds only from 2030-01-01: the updater refuses the update before that day|not-yet-valid|s['certificate']['valid_from'] == '2030-01-01'"
  "foreign|error: update.sig carries a certificate that ../root.pub did not make: an updater built with it refuses the update|foreign-key|s['certificate']['fingerprint'] == '$(fpr sk.pub)'"
  "wrong-signer|error: update.sig is not signed by the key its certificate certifies|foreign-key|s['certificate']['serial'] == '$serial'"
)
for row in "${rows[@]}"; do
  IFS='|' read -r dir expect status expr <<<"$row"
  (cd "$dir" && run "../$dir-check.out" 1 pak check --key ../root.pub)
  has "$dir-check.out" "$expect" "  $status: "
  [ "$(grep -c '^error:' "$dir-check.out")" = 1 ] || fail "$dir: not one error: $(cat "$dir-check.out")"
  (cd "$dir" && run "../$dir.json" 1 pak check --json --key ../root.pub)
  json "$dir.json.raw" "s['status'] == '$status' and s['fingerprint'] == '$(fpr root.pub)' and $expr and not d['ok']"
done
(cd good && run ../good.json 0 pak check --json --key ../root.pub)
json good.json.raw "s['status'] == 'valid' and s['sequence'] == ${seq#sequence } and s['certificate'] == {'serial': '$serial', 'fingerprint': '$(fpr sk.pub)', 'valid_from': '$today', 'valid_until': '2099-12-31'}"
(cd good && run ../good-sk.out 1 pak check --key ../sk.pub)
has good-sk.out "error: update.sig carries a certificate that ../sk.pub did not make"
(cd good && run ../nokey.json 0 pak check --json)
json nokey.json.raw "s['status'] == 'unchecked' and s['certificate']['serial'] == '$serial'"

# --- signing on another machine with a certified key: both runs take the
# same --cert and --sequence; the signature checks with the signing key.
update far
run far-m.out 0 pak sign --manifest-only --cert sk.cert --sequence 5 --output far.manifest far
has far-m.out "sequence 5, certificate $serial"
openssl dgst -sha256 -sign sk.pem -out far.sig far.manifest
cp -r far far-root
(cd far && run ../far.out 0 pak sign --signature ../far.sig --key ../sk.pub --cert ../sk.cert --sequence 5)
(cd far && run ../far-check.out 0 pak check --key ../root.pub)
has far-check.out "certified; the update is the one it signed" "  sequence: 5"
(cd far-root && run ../far-root.out 1 pak sign --signature ../far.sig --key ../root.pub --cert ../sk.cert --sequence 5)
has far-root.out.err "../sk.cert certifies the key $(fpr sk.pub), not ../root.pub"
(cd far-root && run ../far-nocert.out 1 pak sign --signature ../far.sig --key ../sk.pub --sequence 5)
has far-nocert.out.err "or --sequence or --cert is not the manifest's; nothing written"
[ ! -e far-root/update.sig ] || fail "update.sig written for a signature that does not check"

# --- check --against: the updater's record in the installed product's
# folder. Each row: the record (none: no file), the error or the line
# check prints, and the JSON's record member.
# (state's lines are joined by \n, which printf makes line feeds of)
state() { echo "kvupd.state 1\nproduct $1\nsequence $2\ntitle $3\nversion $4\n"; }
n=${seq#sequence }
rows=(
  "none||  installed: nothing recorded (no ~kvupd.state): an updater takes any sequence|a['record'] is None"
  "higher|$(state product-1 $((n + 1)) 'Tool' '2.0')|error: an updater refuses this update: its sequence $n is not greater than the installed $((n + 1)) (Tool 2.0)|a['record'] == {'status': 'recorded', 'product': 'product-1', 'sequence': $((n + 1)), 'title': 'Tool', 'version': '2.0', 'same_product': True, 'refused': True}"
  "same|$(state Product-1 $n 'Tool' '2.1')|error: an updater refuses this update: its sequence $n is not greater than the installed $n (Tool 2.1)|a['record']['refused']"
  "lower|$(state Product-1 $((n - 1)) 'Tool' '2.0')|  installed: product Product-1, sequence $((n - 1)), Tool 2.0 (this update's sequence is greater)|not a['record']['refused'] and d['ok']"
  "other|$(state Other-9 $((n + 1)) 'Other' '9')|  installed: product Other-9, sequence $((n + 1)), Other 9 (another product: the record does not hold for this update)|a['record']['same_product'] is False and d['ok']"
  "broken|kvupd.state 1\nproduct x\n|warning: installed/~kvupd.state is not a record as the updater writes it|a['record'] == {'status': 'unreadable'}"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name record expect expr <<<"$row"
  mkdir -p "inst-$name/installed"
  [ "$name" = none ] || printf "$record" >"inst-$name/installed/~kvupd.state"
  expected=0
  case "$expect" in error:*) expected=1 ;; esac
  (cd "inst-$name" && run "../against-$name.out" "$expected" pak check --against installed --key ../root.pub ../good)
  has "against-$name.out" "$expect"
  (cd "inst-$name" && run "../against-$name.json" "$expected" pak check --json --against installed --key ../root.pub ../good)
  json "against-$name.json.raw" "$expr"
done

# --- the other system's pak: each verifies the certificates and
# signatures the other made
if [ -n "${KV_PEER_PAK:-}" ] && [ -x "$KV_PEER_PAK" ]; then
  peer=(${KV_PEER_RUNNER:-} "$KV_PEER_PAK")
  "${peer[@]}" certify --root root.pem --expires 2099-12-31 sk2.pub peer.cert >peer-cert.out 2>&1 ||
    fail "peer pak certify: $(cat peer-cert.out)"
  update peer
  (cd peer && run ../peer-sign.out 0 pak sign --key ../sk2.pem --cert ../peer.cert &&
    run ../peer-check.out 0 pak check --key ../root.pub)
  cp -r good peer-good
  (cd peer-good && "${peer[@]}" check --key ../root.pub >../peer-good.out 2>&1) ||
    fail "peer pak does not verify this pak's certified signature: $(cat peer-good.out)"
  update peer2
  (cd peer2 && "${peer[@]}" sign --key ../sk.pem --cert ../sk.cert --sequence 9 >../peer2-sign.out 2>&1) ||
    fail "peer pak sign --cert: $(cat peer2-sign.out)"
  (cd peer2 && run ../peer2.out 0 pak check --key ../root.pub)
  has peer2.out "certified; the update is the one it signed" "  sequence: 9"
  (cd expired && "${peer[@]}" check --key ../root.pub >../peer-expired.out 2>&1) &&
    fail "peer pak takes an expired certificate"
  grep -qF "expired after 2020-12-31" peer-expired.out || fail "peer pak on the expired certificate: $(cat peer-expired.out)"
else
  echo "note: KV_PEER_PAK not set or not built: no cross check with the other system's pak" >&2
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "pak certify: all checks passed"
