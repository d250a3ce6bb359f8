#!/usr/bin/env bash
# Runs a command while the real node peers of the interop tests listen on loopback ports of the
# Linux host. Meant for Windows test binaries under Wine: they cannot start Linux programs, but Wine
# processes share the host's loopback and Wine hands the Unix environment to Windows processes.
#
#   scripts/with-test-nodes.sh scripts/wine-run.sh build/win64/tests/dataplane/dataplane_wine_tests.exe
#
# Exported to the command (all peers listen on 127.0.0.1 only):
#   TALVEX_TEST_SOCKS_PORT          microsocks without authentication
#   TALVEX_TEST_SOCKS_AUTH_PORT     microsocks that requires TALVEX_TEST_SOCKS_USER / _PASSWORD
#   TALVEX_TEST_SOCKS_USER          "talvex"
#   TALVEX_TEST_SOCKS_PASSWORD      random for each run
#   TALVEX_TEST_SS_METHODS          the Shadowsocks methods started, separated by spaces; one
#                                   ss-server each. Set it beforehand to start another set.
#   TALVEX_TEST_SS_<METHOD>_PORT    that method's ss-server; METHOD upper-cased with '-' as '_'
#                                   (TALVEX_TEST_SS_AES_128_GCM_PORT, TALVEX_TEST_SS_CHACHA20_IETF_POLY1305_PORT)
#   TALVEX_TEST_SS_PASSWORD         shared by every ss-server, random for each run
# A peer whose program is not installed is left out with a note on stderr, and its variables stay
# unset (TALVEX_TEST_SS_METHODS then is empty), so tests can skip what they cannot run.
#
# Exit status: the command's; 1 when a peer did not come up; 128+N when the wrapper got signal N
# (scripts/peer-wrapper.sh, which both wrappers share).
set -euo pipefail

MICROSOCKS=${TALVEX_MICROSOCKS:-/usr/bin/microsocks}
SS_SERVER=${TALVEX_SS_SERVER:-/usr/bin/ss-server}

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

WRAPPER_NAME=with-test-nodes
source "$(dirname "${BASH_SOURCE[0]}")/peer-wrapper.sh"

random_secret() {
  od -An -N12 -tx1 /dev/urandom | tr -d ' \n'
}

if [ -x "$MICROSOCKS" ]; then
  export TALVEX_TEST_SOCKS_USER=talvex
  export TALVEX_TEST_SOCKS_PASSWORD
  TALVEX_TEST_SOCKS_PASSWORD=$(random_secret)
  start_peer microsocks TALVEX_TEST_SOCKS_PORT "$MICROSOCKS" -i 127.0.0.1 -p '{port}'
  start_peer microsocks-auth TALVEX_TEST_SOCKS_AUTH_PORT "$MICROSOCKS" -i 127.0.0.1 -p '{port}' \
    -u "$TALVEX_TEST_SOCKS_USER" -P "$TALVEX_TEST_SOCKS_PASSWORD"
else
  unset TALVEX_TEST_SOCKS_PORT TALVEX_TEST_SOCKS_AUTH_PORT TALVEX_TEST_SOCKS_USER TALVEX_TEST_SOCKS_PASSWORD
  echo "with-test-nodes: $MICROSOCKS is not installed; no SOCKS5 nodes" >&2
fi

methods=${TALVEX_TEST_SS_METHODS-aes-128-gcm aes-192-gcm aes-256-gcm chacha20-ietf-poly1305 xchacha20-ietf-poly1305}
if [ -x "$SS_SERVER" ]; then
  export TALVEX_TEST_SS_PASSWORD
  TALVEX_TEST_SS_PASSWORD=$(random_secret)
  for method in $methods; do
    variable="TALVEX_TEST_SS_$(echo "$method" | tr 'a-z-' 'A-Z_')_PORT"
    start_peer "ss-server-$method" "$variable" "$SS_SERVER" -s 127.0.0.1 -p '{port}' \
      -k "$TALVEX_TEST_SS_PASSWORD" -m "$method" -t 30
  done
  export TALVEX_TEST_SS_METHODS=$methods
else
  unset TALVEX_TEST_SS_PASSWORD
  export TALVEX_TEST_SS_METHODS=""
  echo "with-test-nodes: $SS_SERVER is not installed; no Shadowsocks nodes" >&2
fi

run_command "$@"
