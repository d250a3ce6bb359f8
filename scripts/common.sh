# Sourced by the build, test, run and bench scripts: paths, compiler cache, timed stages.
TALVEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$TALVEX_ROOT"
JOBS=${TALVEX_JOBS:-$(nproc)}

# The compiler cache lives outside the checkout, so fresh clones (as CI makes them) still hit it.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/talvex-ccache}
export CCACHE_BASEDIR=$TALVEX_ROOT
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

STAGE_REPORT=()
# stage NAME COMMAND...: runs one step, prints its name first and keeps its duration for the summary.
stage() {
  local name=$1
  shift
  local start=$SECONDS
  echo "==> [$name] $(date +%H:%M:%S)"
  if "$@"; then
    STAGE_REPORT+=("$(printf '%-22s %5ds  ok' "$name" $((SECONDS - start)))")
  else
    local rc=$?
    STAGE_REPORT+=("$(printf '%-22s %5ds  FAILED (exit %d)' "$name" $((SECONDS - start)) "$rc")")
    stage_summary
    return $rc
  fi
}

stage_summary() {
  echo "==> stages"
  printf '    %s\n' "${STAGE_REPORT[@]}"
}

build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$JOBS"
}
