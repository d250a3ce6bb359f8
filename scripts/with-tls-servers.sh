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
# Exit status: the command's; 1 when a server did not come up; 128+N on signal N. The servers are
# stopped on every way out.
set -euo pipefail

OPENSSL=${TALVEX_OPENSSL:-$(command -v openssl || true)}
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

workdir=$(mktemp -d "${TMPDIR:-/tmp}/talvex-tls-servers.XXXXXX")
server_pids=()
command_pid=""

stop_servers() {
  local pid
  for pid in "${server_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  server_pids=()
  rm -rf "$workdir"
}

on_signal() {
  local name=$1 number=$2
  trap - "$name"
  if [ -n "$command_pid" ]; then
    kill -"$name" "$command_pid" 2>/dev/null || true
    wait "$command_pid" 2>/dev/null || true
  fi
  exit $((128 + number))
}

trap stop_servers EXIT
trap 'on_signal HUP 1' HUP
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM

if setpriv --pdeathsig TERM true 2>/dev/null; then
  tie=(setpriv --pdeathsig TERM)
else
  tie=()
fi

accepts() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

pick_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    accepts "$port" || break
  done
  echo "$port"
}

run_quietly() {
  "$@" >"$workdir/openssl.log" 2>&1 || { cat "$workdir/openssl.log" >&2; exit 1; }
}

make_certificates() {
  local pki=$workdir/pki
  mkdir -p "$pki"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n' \
    >"$pki/server.ext"
  run_quietly "$OPENSSL" req -x509 -newkey rsa:2048 -nodes -keyout "$pki/ca.key" -subj "/CN=TALVEX HTTPS Test CA" \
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

port_lock="${TMPDIR:-/tmp}/talvex-test-nodes.lock"

# start_server VARIABLE ARG...: s_server on a fresh port with the extra arguments; exports
# https://localhost:<port>/ as VARIABLE once the port accepts.
start_server() {
  local variable=$1
  shift
  local attempt port pid tick log="$workdir/$variable.log"
  exec 9>>"$port_lock"
  flock 9
  for ((attempt = 1; attempt <= 5; attempt++)); do
    port=$(pick_port)
    (cd "$workdir/docs" && exec "${tie[@]}" "$OPENSSL" s_server -quiet -HTTP -accept "127.0.0.1:$port" \
      -cert "$workdir/pki/server.pem" -key "$workdir/pki/server.key" "$@" </dev/null >"$log" 2>&1 9>&-) &
    pid=$!
    for ((tick = 0; tick < 50; tick++)); do
      kill -0 "$pid" 2>/dev/null || break
      if accepts "$port"; then
        exec 9>&-
        server_pids+=("$pid")
        export "$variable=https://localhost:$port/"
        return 0
      fi
      sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "with-tls-servers: s_server for $variable did not come up; its output:" >&2
  cat "$log" >&2 || true
  exit 1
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

"$@" <&0 &
command_pid=$!
rc=0
wait "$command_pid" || rc=$?
command_pid=""
exit "$rc"
