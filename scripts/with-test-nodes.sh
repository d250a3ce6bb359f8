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
# Exit status: the command's; 1 when a peer did not come up; 128+N when the wrapper got signal N.
# The peers are stopped on every way out, and die with the wrapper even when it is killed outright.
set -euo pipefail

MICROSOCKS=${TALVEX_MICROSOCKS:-/usr/bin/microsocks}
SS_SERVER=${TALVEX_SS_SERVER:-/usr/bin/ss-server}
READY_TIMEOUT_TENTHS=50  # per attempt, until the port accepts
ATTEMPTS=5               # fresh ports tried per peer

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

logdir=$(mktemp -d "${TMPDIR:-/tmp}/talvex-test-nodes.XXXXXX")
peer_pids=()
command_pid=""

stop_peers() {
  local pid
  for pid in "${peer_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${peer_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  peer_pids=()
  rm -rf "$logdir"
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

trap stop_peers EXIT
trap 'on_signal HUP 1' HUP
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM

# The peer gets SIGTERM when this shell goes, however it goes.
if setpriv --pdeathsig TERM true 2>/dev/null; then
  tie=(setpriv --pdeathsig TERM)
else
  tie=()
fi

accepts() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

port_lock="${TMPDIR:-/tmp}/talvex-test-nodes.lock"

# Outside the kernel's ephemeral range, so outgoing connections do not hold the port.
pick_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    accepts "$port" || break
  done
  echo "$port"
}

# start_peer NAME VARIABLE PROGRAM ARG...: starts the peer with "{port}" in its arguments replaced by
# a free port, waits until that port accepts, and exports the port as VARIABLE.
start_peer() {
  local name=$1 variable=$2
  shift 2
  local attempt port pid tick log="$logdir/$name.log"
  # Wrappers running side by side pick from one range: each holds the lock from its pick until its
  # peer listens, so none takes a port another is still binding, nor mistakes that one's peer for
  # its own. The peer itself must not inherit the lock.
  exec 9>>"$port_lock"
  flock 9
  for ((attempt = 1; attempt <= ATTEMPTS; attempt++)); do
    port=$(pick_port)
    "${tie[@]}" "${@//\{port\}/$port}" </dev/null >"$log" 2>&1 9>&- &
    pid=$!
    for ((tick = 0; tick < READY_TIMEOUT_TENTHS; tick++)); do
      kill -0 "$pid" 2>/dev/null || break
      if accepts "$port"; then
        exec 9>&-
        peer_pids+=("$pid")
        export "$variable=$port"
        return 0
      fi
      sleep 0.1
    done
    # Another process took the port, or the peer is stuck: try a fresh one.
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "with-test-nodes: $name did not come up after $ATTEMPTS attempts; its output:" >&2
  cat "$log" >&2 || true
  exit 1
}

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

# In the background, so a signal reaches the traps at once instead of after the command ends.
"$@" <&0 &
command_pid=$!
rc=0
wait "$command_pid" || rc=$?
command_pid=""
exit "$rc"
