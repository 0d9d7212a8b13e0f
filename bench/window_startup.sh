#!/usr/bin/env bash
# The window's start-up time (process start to the page's first bridge message) and the
# memory of the idle window after load (PSS summed over the process and its web processes),
# each as a ratio against a bare GTK + WebKitGTK window showing a static page
# (baseline_webview), measured in the same run under Xvfb. Runs alternate between the two
# programs; medians are compared.
#   bench/window_startup.sh [ROUNDS]     (build dir: $CORVO_BUILD_DIR, default build/)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${CORVO_BUILD_DIR:-$ROOT/build}
ROUNDS=${1:-5}
IDLE_SECONDS=${CORVO_BENCH_IDLE:-5}
PRODUCT=$BUILD/src/corvo-chat
BASELINE=$BUILD/bench/baseline_webview
for program in "$PRODUCT" "$BASELINE"; do
  [ -x "$program" ] || { echo "window_startup: $program not built" >&2; exit 1; }
done

WORK=$(mktemp -d)
XVFB=""
cleanup() {
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB=$!
read -r -t 10 -u "$fd" display || { echo "window_startup: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GTK_A11Y=none
export XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/share" XDG_CONFIG_HOME="$WORK/config"
export CORVO_DATA_DIR="$WORK/data" CORVO_LOG=debug
# Both programs run as independent instances, without a session bus.
unset DBUS_SESSION_BUS_ADDRESS

descendants() {  # PID -> PID and every process below it
  local pid=$1 child
  echo "$pid"
  for child in $(pgrep -P "$pid"); do descendants "$child"; done
}

pss_kib() {  # PID -> PSS of the process tree in KiB
  local total=0 pid kib
  for pid in $(descendants "$1"); do
    kib=$(awk '/^Pss:/{print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

now_us() { local t=${EPOCHREALTIME/./}; echo "$((10#$t))"; }

# run_once PROGRAM MARKER -> "MILLISECONDS KIB"
run_once() {
  local program=$1 marker=$2 fifo="$WORK/stderr" line start end=""
  rm -f "$fifo"; mkfifo "$fifo"
  start=$(now_us)
  "$program" 2>"$fifo" >/dev/null &
  local pid=$!
  exec {err}<"$fifo"
  while IFS= read -r -t 60 -u "$err" line; do
    if [[ $line == *"$marker"* ]]; then end=$(now_us); break; fi
  done
  # Keep draining its stderr so the program never blocks on a full pipe.
  cat <&"$err" >/dev/null &
  local drain=$!
  exec {err}<&-
  if [ -z "$end" ]; then
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
    echo "window_startup: $program sent no first message" >&2
    return 1
  fi
  sleep "$IDLE_SECONDS"
  local kib; kib=$(pss_kib "$pid")
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  wait "$drain" 2>/dev/null || true
  echo "$(((end - start) / 1000)) $kib"
}

median() { sort -n | awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

: >"$WORK/product" ; : >"$WORK/baseline"
for ((i = 1; i <= ROUNDS; i++)); do
  run_once "$BASELINE" "baseline: first page message" >>"$WORK/baseline"
  run_once "$PRODUCT" "bridge: first page message" >>"$WORK/product"
done

report() {  # WHAT UNIT COLUMN DIVISOR
  local p b
  p=$(cut -d' ' -f"$3" "$WORK/product" | median)
  b=$(cut -d' ' -f"$3" "$WORK/baseline" | median)
  awk -v what="$1" -v unit="$2" -v p="$p" -v b="$b" -v d="$4" 'BEGIN{
    printf "%-44s corvo-chat %8.1f %s  baseline %8.1f %s  ratio %.2f\n", what, p/d, unit, b/d, unit, p/b}'
}
echo "window benchmark, median of $ROUNDS runs each (Xvfb, idle ${IDLE_SECONDS} s before measuring memory)"
report "start to first bridge message" ms 1 1
report "idle window PSS (process + web processes)" MiB 2 1024
