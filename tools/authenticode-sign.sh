#!/usr/bin/env bash
# Signs one Windows file (a program or an MSI package) in place with Authenticode, SHA-256, using Debian's
# osslsigncode. The release pipeline (tools/release.sh) names this script to the build, which calls it
# for corvan.exe after each link, for the NSIS uninstaller and installer (makensis's finalize hooks) and
# for the MSI package; the certificate comes from the environment the pipeline sets, never from the build:
#
#   CORVAN_AUTHENTICODE_PKCS12         a PKCS#12 file holding the key and its certificate chain, or
#   CORVAN_AUTHENTICODE_KEY and        a PEM private key and
#   CORVAN_AUTHENTICODE_CERTS          its PEM certificate chain (the signing certificate first);
#   CORVAN_AUTHENTICODE_PASSWORD_FILE  optional: a file whose first line is the password of either;
#   CORVAN_AUTHENTICODE_TIMESTAMP      optional: the URL of an RFC 3161 timestamp server.
set -euo pipefail
file=${1:?usage: authenticode-sign.sh <file>}
options=(sign -h sha256 -n "Corvan")
if [ -n "${CORVAN_AUTHENTICODE_PKCS12:-}" ]; then
  options+=(-pkcs12 "$CORVAN_AUTHENTICODE_PKCS12")
elif [ -n "${CORVAN_AUTHENTICODE_KEY:-}" ] && [ -n "${CORVAN_AUTHENTICODE_CERTS:-}" ]; then
  options+=(-certs "$CORVAN_AUTHENTICODE_CERTS" -key "$CORVAN_AUTHENTICODE_KEY")
else
  echo "authenticode-sign: no certificate in the environment (CORVAN_AUTHENTICODE_PKCS12, or CORVAN_AUTHENTICODE_KEY and CORVAN_AUTHENTICODE_CERTS)" >&2
  exit 2
fi
if [ -n "${CORVAN_AUTHENTICODE_PASSWORD_FILE:-}" ]; then
  options+=(-readpass "$CORVAN_AUTHENTICODE_PASSWORD_FILE")
fi
if [ -n "${CORVAN_AUTHENTICODE_TIMESTAMP:-}" ]; then
  options+=(-ts "$CORVAN_AUTHENTICODE_TIMESTAMP")
fi
signed="$file.authenticode.$$"
trap 'rm -f "$signed"' EXIT
osslsigncode "${options[@]}" -in "$file" -out "$signed" >/dev/null
mv -f "$signed" "$file"
