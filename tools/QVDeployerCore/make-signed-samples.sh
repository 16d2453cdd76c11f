#!/usr/bin/env bash
# Makes the signed samples the deployer core's tests judge: two test CAs, each with a code-signing
# vendor certificate, a small portable executable (MinGW) and a cabinet (gcab), signed with
# osslsigncode. Everything, keys included, is made afresh in the output folder; nothing is kept in
# the repository.
set -euo pipefail
out=$1
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"

cat > extensions.cnf <<'CNF'
[intermediate]
basicConstraints=critical,CA:TRUE,pathlen:0
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[vendor]
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
CNF

for ca in a b; do
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "ca-$ca.key" -out "ca-$ca.pem" -days 3650 \
        -subj "/CN=QV Test Root $ca/O=QV Test" -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout "vendor-$ca.key" -out "vendor-$ca.csr" \
        -subj "/CN=QV Test Vendor $ca/O=QV Test" 2>/dev/null
    openssl x509 -req -in "vendor-$ca.csr" -CA "ca-$ca.pem" -CAkey "ca-$ca.key" -CAcreateserial \
        -out "vendor-$ca.pem" -days 3650 -extfile extensions.cnf -extensions vendor 2>/dev/null
done

# A vendor certified by an intermediate of CA a: the signature carries the intermediate.
openssl req -newkey rsa:2048 -nodes -keyout intermediate-a.key -out intermediate-a.csr \
    -subj "/CN=QV Test Intermediate a/O=QV Test" 2>/dev/null
openssl x509 -req -in intermediate-a.csr -CA ca-a.pem -CAkey ca-a.key -CAcreateserial -out intermediate-a.pem \
    -days 3650 -extfile extensions.cnf -extensions intermediate 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout vendor-i.key -out vendor-i.csr -subj "/CN=QV Test Vendor i/O=QV Test" \
    2>/dev/null
openssl x509 -req -in vendor-i.csr -CA intermediate-a.pem -CAkey intermediate-a.key -CAcreateserial \
    -out vendor-i-only.pem -days 3650 -extfile extensions.cnf -extensions vendor 2>/dev/null
cat vendor-i-only.pem intermediate-a.pem > vendor-i.pem

printf 'int main(void) { return 0; }\n' > sample.c
x86_64-w64-mingw32-gcc -O2 -s -o sample.exe sample.c
gcab -c sample.cab sample.c extensions.cnf

sign() { # vendor digest input output
    osslsigncode sign -certs "vendor-$1.pem" -key "vendor-$1.key" -h "$2" -in "$3" -out "$4" >/dev/null
}
sign a sha256 sample.exe a-signed.exe
sign a sha1 sample.exe a-sha1.exe
sign b sha256 sample.exe b-signed.exe
sign i sha256 sample.exe i-signed.exe
sign a sha256 sample.cab a-signed.cab
sign b sha256 sample.cab b-signed.cab
cp sample.cab sample.msu
sign a sha256 sample.msu a-signed.msu

rm -f ./*.key ./*.csr ./*.srl
cd ..
rm -rf "$out"
mv "$out.tmp" "$out"
