#!/usr/bin/env bash
# Runs a command while openssl s_server answers HTTPS on loopback ports of the Linux host, for the
# Windows test binaries under Wine (Schannel has no server side there, and a Windows binary cannot
# start Linux programs itself). The certificates are made for this run: a test CA and a server
# certificate for "localhost" only (so https://127.0.0.1:... fails the name check).
#
#   scripts/with-tls-servers.sh scripts/wine-run.sh build/win64/tests/platform/tls/platform_tls_http_tests.exe
#
# Each server is `openssl s_server -HTTP`: a request for /NAME is answered with the file NAME of
# TALVEX_TEST_TLS_DOCS sent as it stands, so a file holds a whole answer (status line, fields, empty
# line, body). Files written there while the command runs are served too.
#
# Exported to the command:
#   TALVEX_TEST_TLS_CA_FILE      the test CA (PEM, host path), for HttpGetRequest::caFile
#   TALVEX_TEST_TLS_URL          https://localhost:<port>/ of a server offering TLS 1.2 and up
#   TALVEX_TEST_TLS11_URL        https://localhost:<port>/ of a server offering TLS 1.1 only
#   TALVEX_TEST_TLS_CLOSED_PORT  a loopback port nobody listens on
#   TALVEX_TEST_TLS_DOCS         the folder served by both (host path)
# Files ready in it: "ok" (200, body "hello"), "missing" (404), "redirect" (302 to /ok) and "feed"
# (200 with the body in TALVEX_TEST_TLS_FEED_BODY, set beforehand; "v: 3.3.0" without it).
# Without openssl nothing is exported and a note goes to stderr, so tests can skip.
#
# Exit status: the command's; 1 when a server did not come up; 128+N on signal N (scripts/
# peer-wrapper.sh, which both wrappers share). The servers are stopped on every way out.
set -euo pipefail

OPENSSL=${TALVEX_OPENSSL:-$(command -v openssl || true)}
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

WRAPPER_NAME=with-tls-servers
source "$(dirname "${BASH_SOURCE[0]}")/peer-wrapper.sh"
workdir=$peer_workdir

run_quietly() {
  "$@" >"$workdir/openssl.log" 2>&1 || { cat "$workdir/openssl.log" >&2; exit 1; }
}

make_certificates() {
  local pki=$workdir/pki
  mkdir -p "$pki"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n' \
    >"$pki/server.ext"
  # The CA's name is this run's own: a test may put the CA in its Wine prefix's root store for a
  # while, and the servers of runs beside it must not find it there as their issuer.
  run_quietly "$OPENSSL" req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca.key" \
    -subj "/CN=TALVEX HTTPS Test CA ${workdir##*.}" \
    -days 2 -out "$pki/ca.pem" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  run_quietly "$OPENSSL" req -newkey rsa:2048 -nodes -keyout "$pki/server.key" -subj /CN=localhost -out "$pki/server.csr"
  run_quietly "$OPENSSL" x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -set_serial 2 -days 2 \
    -extfile "$pki/server.ext" -out "$pki/server.pem"
}

write_docs() {
  # Content-Length counts bytes, which ${#body} does only in the C locale.
  local docs=$workdir/docs body LC_ALL=C
  mkdir -p "$docs"
  printf 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello' >"$docs/ok"
  printf 'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n' >"$docs/missing"
  printf 'HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 0\r\nConnection: close\r\n\r\n' >"$docs/redirect"
  body=${TALVEX_TEST_TLS_FEED_BODY-v: 3.3.0}
  printf 'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' "${#body}" "$body" >"$docs/feed"
}

# start_server VARIABLE ARG...: s_server on a fresh port with the extra arguments, serving the docs
# folder; exports https://localhost:<port>/ as VARIABLE once the port accepts.
start_server() {
  local variable=$1 port_variable=${1}_PORT
  shift
  start_peer "s_server-$variable" "$port_variable" env -C "$workdir/docs" "$OPENSSL" s_server -quiet -HTTP \
    -accept '127.0.0.1:{port}' -cert "$workdir/pki/server.pem" -key "$workdir/pki/server.key" "$@"
  export "$variable=https://localhost:${!port_variable}/"
  unset "$port_variable"
}

if [ -n "$OPENSSL" ] && [ -x "$OPENSSL" ]; then
  make_certificates
  write_docs
  export TALVEX_TEST_TLS_CA_FILE=$workdir/pki/ca.pem
  export TALVEX_TEST_TLS_DOCS=$workdir/docs
  start_server TALVEX_TEST_TLS_URL
  start_server TALVEX_TEST_TLS11_URL -tls1_1 -cipher DEFAULT@SECLEVEL=0
  export TALVEX_TEST_TLS_CLOSED_PORT
  TALVEX_TEST_TLS_CLOSED_PORT=$(pick_port)
else
  unset TALVEX_TEST_TLS_CA_FILE TALVEX_TEST_TLS_URL TALVEX_TEST_TLS11_URL TALVEX_TEST_TLS_CLOSED_PORT TALVEX_TEST_TLS_DOCS
  echo "with-tls-servers: openssl is not installed; no HTTPS servers" >&2
fi

run_command "$@"
