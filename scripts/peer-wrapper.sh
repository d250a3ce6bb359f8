# Sourced by the wrappers that run a command beside peers they start on loopback ports of the Linux
# host (with-test-nodes.sh, with-tls-servers.sh), before any peer starts: the peers' life cycle, the
# pick of a free port shared by every wrapper running side by side, and the run of the command. The
# wrapper sets WRAPPER_NAME first (for its folder and its messages); files it keeps in $peer_workdir
# are removed with the peers.
#
# Exit status of a wrapper: the command's; 1 when a peer did not come up; 128+N when the wrapper got
# signal N. The peers are stopped on every way out, and die with the wrapper even when it is killed
# outright.

READY_TIMEOUT_TENTHS=50  # per attempt, until the port accepts
ATTEMPTS=5               # fresh ports tried per peer

peer_workdir=$(mktemp -d "${TMPDIR:-/tmp}/$WRAPPER_NAME.XXXXXX")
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
  rm -rf "$peer_workdir"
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
  local attempt port pid tick log="$peer_workdir/$name.log"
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
  echo "$WRAPPER_NAME: $name did not come up after $ATTEMPTS attempts; its output:" >&2
  cat "$log" >&2 || true
  exit 1
}

# run_command COMMAND [ARG...]: runs it with the peers' variables and ends the wrapper with its
# status. In the background, so a signal reaches the traps at once instead of after the command ends.
run_command() {
  "$@" <&0 &
  command_pid=$!
  local rc=0
  wait "$command_pid" || rc=$?
  command_pid=""
  exit "$rc"
}
