#!/usr/bin/env bash
# One picture of the real GTK window with the whole layout, for a person to look at:
# window_screenshot.sh CORVO_CHAT CORVO_SERVER OUT.png
# Runs its own Xvfb, reference service and data folders; needs xwd and netpbm.
set -euo pipefail
CHAT=$(readlink -f "$1") SERVER=$(readlink -f "$2") OUT=$3
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

"$SERVER" --listen 127.0.0.1:0 --data "$WORK/service" >"$WORK/service.out" 2>"$WORK/service.err" &
PIDS+=($!)
for _ in $(seq 100); do grep -qs '^listening ' "$WORK/service.out" && break; sleep 0.1; done
BASE=$(sed -n 's/^listening //p' "$WORK/service.out")
[ -n "$BASE" ] || { echo "corvo-server did not start" >&2; exit 1; }

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
read -r -t 10 -u "$fd" n
export DISPLAY=":$n" WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1 GTK_A11Y=none
export CORVO_DATA_DIR="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/share"
export XDG_CONFIG_HOME="$WORK/config"
unset DBUS_SESSION_BUS_ADDRESS

"$CHAT" --api-base "$BASE" --ws-url "${BASE/http/ws}" >"$WORK/chat.out" 2>"$WORK/chat.err" &
PIDS+=($!)
for _ in $(seq 200); do
  xdotool search --onlyvisible --name 'CorvoAI' >/dev/null 2>&1 && break
  sleep 0.1
done
# The page loads, asks the service for the welcome page and draws it.
sleep 4
mkdir -p "$(dirname "$OUT")"
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$OUT"
echo "wrote $OUT"
