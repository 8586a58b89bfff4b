#!/usr/bin/env bash
# Makes the PKCS#12 test files with the `openssl` command.
#
#   test/support/make-cert-fixtures.sh [OUTDIR]
#
# OUTDIR defaults to test/support/fixtures/generated (git-ignored). P12_ITER,
# when set, is the PBE iteration count of the files openssl writes (seed
# files for fuzzing take 1, so that each run is cheap). The run is
# skipped when OUTDIR already holds files made by this version of the script,
# and concurrent runs wait for each other, so every test may call it.
# Prints OUTDIR.
#
# Customer: national ID A123456789, subject
#   C=TW, O=Tellsar Test, OU=Retail, CN=A123456789   (subject text
#   "CN=A123456789,OU=Retail,O=Tellsar Test,C=TW"), serial 1A2B3C4D,
#   issued by C=TW, O=Tellsar Test CA, CN=Tellsar Test Root.
#
# File                      password       content
# a123456789-3des.p12       tellsar-3des   customer key and certificate; key and
#                                          certificates under SHA-1/3DES
# a123456789-rc2.p12        tellsar-rc2    the same, key and certificates under
#                                          SHA-1/RC2-40
# customer-then-ca.p12      tellsar-3des   customer certificate, then the CA's
# ca-then-customer.p12      tellsar-3des   CA certificate, then the customer's
# plain-certs.p12           tellsar-3des   certificates unencrypted, key 3DES
# pbes2-aes.p12             tellsar-3des   key and certificates under PBES2/AES-256
# pbes2-key-only.p12        tellsar-3des   certificates unencrypted, key PBES2/AES
# ec-key.p12                tellsar-3des   an EC key (P-256)
# ec-then-rsa.p12           tellsar-3des   EC key bag, then the customer's RSA key bag
# two-passwords.p12         tellsar-3des   a key bag under "other-pass" (another
#                                          key), then the customer's key bag
# orphan-key.p12            tellsar-3des   a key no certificate holds; the customer
#                                          certificate, then a certificate bag that
#                                          is not DER
# high-serial.p12           tellsar-3des   customer key, serial 8F00112233445566
# e3.p12                    tellsar-3des   RSA key with public exponent 3
# rsa-4096.p12              tellsar-3des   4096-bit key (committed key)
# rsa-4098.p12              tellsar-3des   4098-bit key (committed key)
# bmp-subject.p12           tellsar-3des   subject O and CN=A123456789 as BMPString
# utf8-subject.p12          tellsar-3des   customer key, CN=Ä123456789 (a UTF8String
#                                          outside ASCII), serial 0x100A
# unnamed-attribute.p12     tellsar-3des   CN=Someone plus 1.3.6.1.4.1.55555.1=A123456789
# expired.p12               tellsar-3des   customer key, certificate expired in 2001
# tampered-mac.p12          tellsar-3des   a123456789-3des.p12 with a wrong MAC
# broken-version.p12        tellsar-3des   the customer's key; its one certificate has a
#                                          version element (A0 82 7F FF) longer than
#                                          the TBSCertificate around it
# broken-then-customer.p12  tellsar-3des   the customer's key; that broken certificate,
#                                          then the customer's
# customer.pem, ca.pem, customer.key: the customer's certificate and key (PEM).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/fixtures/generated}
committed=$here/fixtures
mkdir -p "$out"
out=$(cd "$out" && pwd)

stamp=$({ cat "${BASH_SOURCE[0]}" "$committed"/rsa-4096.key "$committed"/rsa-4098.key; echo "${P12_ITER:-}"; } |
    sha256sum | cut -d' ' -f1)

exec 9>"$out/.lock"
flock 9
if [[ -f $out/.stamp && $(cat "$out/.stamp") == "$stamp" ]]; then
    echo "$out"
    exit 0
fi
rm -f "$out/.stamp"

work=$(mktemp -d "$out/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

pw=tellsar-3des
ossl() { openssl "$@" 2>/dev/null; }
rsa_key() { ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 "$@"; }
p12() { ossl pkcs12 -export -passout "pass:${P12_PASS:-$pw}" ${P12_ITER:+-iter "$P12_ITER"} "$@"; }
p12_3des() { p12 -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 "$@"; }

# A key bag under another password is, by chance, not always refused by its
# padding: about one salt in a hundred leaves a valid one, and the garbage goes
# on as a key. The tests that pass a wrong password expect the refusal.
# refused P12 PASS: the key bags P12 holds fail to decrypt under PASS.
refused() { [[ $(openssl pkcs12 -in "$1" -passin "pass:$2" -nomacver -nocerts -nodes 2>&1 >/dev/null) == *'bad decrypt'* ]]; }
# until_refused P12 PASS CMD...: CMD makes P12 anew until `refused` holds.
until_refused() {
    local file=$1 pass=$2 try
    shift 2
    for try in 1 2 3 4 5 6 7 8 9 10; do
        "$@"
        if refused "$file" "$pass"; then return 0; fi
    done
    echo "$file: a key bag still decrypts under $pass after $try salts" >&2
    return 1
}

# Certificates issued by the test CA: issue NAME KEY SUBJECT SERIAL [extra x509 args]
issue() {
    local name=$1 key=$2 subj=$3 serial=$4
    shift 4
    ossl req -new -key "$key" -subj "$subj" -out "$name.csr" "$@"
    ossl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -set_serial "$serial" -days 3650 \
        -sha256 -out "$name.pem"
}

rsa_key -out ca.key
ossl req -x509 -new -key ca.key -subj "/C=TW/O=Tellsar Test CA/CN=Tellsar Test Root" -days 3650 \
    -sha256 -out ca.pem
rsa_key -out customer.key
rsa_key -out other.key
ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key
ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_keygen_pubexp:3 -out e3.key
cp "$committed"/rsa-4096.key "$committed"/rsa-4098.key .

customer_subj="/C=TW/O=Tellsar Test/OU=Retail/CN=A123456789"
issue customer customer.key "$customer_subj" 0x1A2B3C4D
issue high-serial customer.key "$customer_subj" 0x8F00112233445566
issue ec ec.key "$customer_subj" 0x1001
issue e3 e3.key "$customer_subj" 0x1002
issue rsa-4096 rsa-4096.key "$customer_subj" 0x1003
issue rsa-4098 rsa-4098.key "$customer_subj" 0x1004
issue other other.key "/C=TW/O=Tellsar Test/CN=B987654321" 0x1005
issue unnamed-attribute customer.key "/O=Tellsar Test/CN=Someone/1.3.6.1.4.1.55555.1=A123456789" 0x1006
# Every string of this subject is a BMPString.
cat > bmp.cnf <<'EOF'
[req]
distinguished_name = dn
string_mask = MASK:0x800
[dn]
EOF
issue bmp-subject customer.key "/O=Tellsar Test/CN=A123456789" 0x1007 -config bmp.cnf
issue utf8-subject customer.key "/C=TW/O=Tellsar Test/OU=Retail/CN=Ä123456789" 0x100A -utf8

# An expired certificate needs explicit dates, which only `openssl ca` takes.
mkdir -p ca-db
: > ca-db/index.txt
echo 1008 > ca-db/serial
cat > ca.cnf <<EOF
[ca]
default_ca = test_ca
[test_ca]
database = $work/ca-db/index.txt
new_certs_dir = $work/ca-db
default_md = sha256
policy = anything
unique_subject = no
serial = $work/ca-db/serial
[anything]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
EOF
ossl req -new -key customer.key -subj "$customer_subj" -out expired.csr
ossl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem -notext \
    -startdate 000101000000Z -enddate 010101000000Z

p12_3des -inkey customer.key -in customer.pem -out a123456789-3des.p12
P12_PASS=tellsar-rc2 p12 -legacy -keypbe PBE-SHA1-RC2-40 -certpbe PBE-SHA1-RC2-40 \
    -inkey customer.key -in customer.pem -out a123456789-rc2.p12
p12_3des -inkey customer.key -in customer.pem -certfile ca.pem -out customer-then-ca.p12
until_refused plain-certs.p12 wrong \
    p12 -keypbe PBE-SHA1-3DES -certpbe NONE -inkey customer.key -in customer.pem -out plain-certs.p12
p12 -keypbe AES-256-CBC -certpbe AES-256-CBC -inkey customer.key -in customer.pem -out pbes2-aes.p12
p12 -keypbe AES-256-CBC -certpbe NONE -inkey customer.key -in customer.pem -out pbes2-key-only.p12
for name in ec high-serial e3 rsa-4096 rsa-4098 bmp-subject utf8-subject unnamed-attribute; do
    key=customer.key
    case $name in ec | e3 | rsa-4096 | rsa-4098) key=$name.key ;; esac
    out_name=$name.p12
    [[ $name == ec ]] && out_name=ec-key.p12
    p12_3des -inkey "$key" -in "$name.pem" -out "$out_name"
done
p12_3des -inkey customer.key -in expired.pem -out expired.p12

# --- Files openssl does not lay out itself: spliced from the parts of others.

# DER length octets of $1, as printf escapes.
der_len() {
    local n=$1
    if ((n < 0x80)); then
        printf '\\x%02x' "$n"
    elif ((n < 0x100)); then
        printf '\\x81\\x%02x' "$n"
    elif ((n < 0x10000)); then
        printf '\\x82\\x%02x\\x%02x' $((n >> 8)) $((n & 255))
    else
        printf '\\x83\\x%02x\\x%02x\\x%02x' $((n >> 16)) $(((n >> 8) & 255)) $((n & 255))
    fi
}
# wrap TAG FILE: FILE's octets as the content of a TAG (hex) element.
wrap() {
    # shellcheck disable=SC2059
    printf "\\x$1$(der_len "$(stat -c %s "$2")")"
    cat "$2"
}
# parts P12 PREFIX: the ContentInfos of P12's AuthenticatedSafe as PREFIX.1, PREFIX.2, ...
parts() {
    local p12=$1 prefix=$2 off
    off=$(openssl asn1parse -inform DER -in "$p12" | awk '/d=3/ && /OCTET STRING/ { sub(":.*", "", $1); print $1; exit }')
    openssl asn1parse -inform DER -in "$p12" -strparse "$off" -noout -out "$prefix.safe"
    local i=0
    while read -r o h l; do
        i=$((i + 1))
        tail -c +$((o + 1)) "$prefix.safe" | head -c $((h + l)) > "$prefix.$i"
    done < <(openssl asn1parse -inform DER -in "$prefix.safe" |
        sed -n 's/^ *\([0-9]*\):d=1 *hl= *\([0-9]*\) *l= *\([0-9]*\).*/\1 \2 \3/p')
}
# pfx OUT CONTENTINFO...: a PFX (no MAC) whose AuthenticatedSafe holds the given ContentInfos.
pfx() {
    local out=$1
    shift
    cat "$@" > "$out.seq"
    wrap 30 "$out.seq" > "$out.as"
    wrap 04 "$out.as" > "$out.oct"
    wrap a0 "$out.oct" > "$out.c0"
    { printf '\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01'; cat "$out.c0"; } > "$out.ci.body"
    wrap 30 "$out.ci.body" > "$out.ci"
    { printf '\x02\x01\x03'; cat "$out.ci"; } > "$out.body"
    wrap 30 "$out.body" > "$out"
}

# Each part file: .1 is the encrypted certificate SafeContents, .2 the key's.
p12_3des -inkey customer.key -in customer.pem -out s-customer.bin && parts s-customer.bin cust
p12_3des -nokeys -in ca.pem -out s-ca.bin && parts s-ca.bin ca
p12_3des -inkey ec.key -in ec.pem -out s-ec.bin && parts s-ec.bin ec
other_pass() {
    P12_PASS=other-pass p12_3des -inkey other.key -in other.pem -out s-other-pass.bin && parts s-other-pass.bin otherpass &&
        pfx otherpass-key.bin otherpass.2
}
until_refused otherpass-key.bin "$pw" other_pass
p12_3des -inkey other.key -in other.pem -out s-other.bin && parts s-other.bin other

pfx ca-then-customer.p12 ca.1 cust.1 cust.2
pfx ec-then-rsa.p12 ec.2 cust.2 cust.1
pfx two-passwords.p12 otherpass.2 cust.2 cust.1

# A plain SafeContents with one x509 certificate bag whose octets are not DER.
cat > junk-bag.cnf <<'EOF'
asn1 = SEQUENCE:ci
[ci]
type = OID:1.2.840.113549.1.7.1
content = EXPLICIT:0,OCTWRAP,SEQUENCE:safes
[safes]
bag = SEQUENCE:certbag
[certbag]
id = OID:1.2.840.113549.1.12.10.1.3
value = EXPLICIT:0,SEQUENCE:certvalue
[certvalue]
type = OID:1.2.840.113549.1.9.22.1
cert = EXPLICIT:0,OCTETSTRING:not a certificate
EOF
openssl asn1parse -genconf junk-bag.cnf -noout -out junk-bag.der >/dev/null
pfx orphan-key.p12 other.2 cust.1 junk-bag.der

# The customer's certificate (version 1, so without a version element) with a
# version element whose length, 7FFF, runs past the TBSCertificate put in front.
ossl x509 -in customer.pem -outform DER -out customer.der
cert_hex=$(od -An -v -tx1 customer.der | tr -d ' \n')
if [[ ${cert_hex:0:4} != 3082 || ${cert_hex:8:4} != 3082 || ${cert_hex:16:2} != 02 ]]; then
    echo "unexpected layout of customer.der" >&2
    exit 1
fi
broken_hex=$(printf '3082%04x3082%04xa0827fff020102%s' $((16#${cert_hex:4:4} + 7)) \
    $((16#${cert_hex:12:4} + 7)) "${cert_hex:16}")
sed "s/^cert = .*/cert = EXPLICIT:0,FORMAT:HEX,OCTETSTRING:$broken_hex/" junk-bag.cnf > broken-bag.cnf
openssl asn1parse -genconf broken-bag.cnf -noout -out broken-bag.der >/dev/null
pfx broken-version.p12 cust.2 broken-bag.der
pfx broken-then-customer.p12 cust.2 broken-bag.der cust.1

# The MAC's digest with its first octet inverted.
cp a123456789-3des.p12 tampered-mac.p12
mac=$(openssl asn1parse -inform DER -in tampered-mac.p12 |
    awk '/d=3/ && /OCTET STRING/ { sub(":.*", "", $1); o = $1; h = $2 } END { sub("hl=", "", h); print o + h }')
byte=$(od -An -tu1 -j "$mac" -N1 tampered-mac.p12 | tr -d ' ')
printf "\\x$(printf '%02x' $((byte ^ 0xff)))" | dd of=tampered-mac.p12 bs=1 seek="$mac" conv=notrunc status=none

mv -f ./*.p12 customer.pem ca.pem customer.key "$out"/
echo "$stamp" > "$out/.stamp"
echo "$out"
