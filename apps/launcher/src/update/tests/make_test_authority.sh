#!/bin/sh
# Makes a certificate authority for the updater's tests and a server certificate for 127.0.0.1
# that it signed: <folder>/ca.pem, server.pem and server.key. With a third argument, also
# <folder>/bundle.pem: that certificate bundle with the authority added (what Wine is shown in
# place of the host's bundle, so that its programs trust the authority too).
# Usage: make_test_authority.sh <folder> <name> [<system bundle>]
set -eu
folder="$1"
name="$2"
mkdir -p "$folder"
cd "$folder"
curve=ec_paramgen_curve:prime256v1
# The address is named as an IP address and as a DNS name: Wine matches only the latter.
printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  >server.ext
openssl req -x509 -newkey ec -pkeyopt "$curve" -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Larkspur Test $name" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey ec -pkeyopt "$curve" -nodes -keyout server.key -out server.csr \
  -subj /CN=127.0.0.1 2>/dev/null
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
  -days 2 -extfile server.ext 2>/dev/null
if [ $# -ge 3 ]; then
  cat "$3" ca.pem >bundle.pem.part
  mv bundle.pem.part bundle.pem
fi
