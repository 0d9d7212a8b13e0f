#!/usr/bin/env bash
# The real window under Xvfb. Usage: window_test.sh CASE CORVO_CHAT WINDOW_PROBE
# Every case starts its own X server (no window manager: GTK then moves and resizes windows
# itself, while maximising and minimising have nobody to act on them) and its own data folder.
set -euo pipefail
CASE=$1 CORVO_CHAT=$(readlink -f "$2") PROBE=$(readlink -f "$3") DRAG_SOURCE=$(readlink -f "$4")
# Single instance is per session bus: that case runs inside a private one.
if [ "$CASE" = single_instance ] && [ -z "${CORVO_TEST_SESSION_BUS:-}" ]; then
  CORVO_TEST_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
TITLE='CorvoAI(测试版)'

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*" >&2; }

start_display() {
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  PIDS+=($!)
  local n=""
  read -r -t 10 -u "$fd" n || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
  export DISPLAY=":$n"
}

export WEBKIT_DISABLE_DMABUF_RENDERER=1
# Without these, GTK's accessibility bridge starts a session bus of its own for the display,
# which would outlive the test.
export NO_AT_BRIDGE=1 GTK_A11Y=none
export CORVO_DATA_DIR="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_DATA_HOME="$WORK/share"
export XDG_CONFIG_HOME="$WORK/config"
[ "$CASE" = single_instance ] || unset DBUS_SESSION_BUS_ADDRESS

# wait_for SECONDS COMMAND...: polls until COMMAND succeeds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# The ids of the mapped top-level windows carrying our title.
window_ids() { xdotool search --onlyvisible --name 'CorvoAI\(测试版\)' 2>/dev/null || true; }
one_window() { [ "$(window_ids | wc -l)" -eq 1 ]; }

# geometry ID -> "X Y W H" of the window on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
    /^  Width/{w=$NF} /^  Height/{h=$NF} END{print x, y, w, h}'
}

# exits_within SECONDS PID: waits for PID to end; its status in $EXIT_STATUS.
exits_within() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$2" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
  EXIT_STATUS=0
  wait "$2" || EXIT_STATUS=$?
}

probe_value() {  # KEY [FILE] -> the compact JSON of one entry of the probe store
  node -e 'const v = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"))[process.argv[1]];
    if (v === undefined) process.exit(1); console.log(JSON.stringify(v));' \
    "$1" "${2:-$CORVO_DATA_DIR/.probe.dat}"
}

expect_eq() {  # WHAT ACTUAL EXPECTED
  [ "$2" == "$3" ] || fail "$1: got '$2', expected '$3'"
}

ready() { [ -s "$CORVO_DATA_DIR/.ready.dat" ]; }

case_geometry() {
  start_display
  "$CORVO_CHAT" >"$WORK/out" 2>"$WORK/err" &
  local pid=$!; PIDS+=($pid)
  wait_for 30 one_window || fail "no window titled $TITLE appeared; stderr: $(cat "$WORK/err")"
  local id; id=$(window_ids)
  # Size, then the centre of a 1600 x 1000 screen.
  expect_eq "window geometry" "$(geometry "$id")" "300 150 1000 700"
  local props; props=$(xprop -id "$id")
  grep -q "_NET_WM_NAME(UTF8_STRING) = \"$TITLE\"" <<<"$props" || fail "title: $props"
  # Decorations off: flags 0x2 (decorations field set) with the field 0.
  grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0' <<<"$props" ||
    fail "system decorations not switched off: $(grep -i motif <<<"$props")"
  ! grep -q '_GTK_FRAME_EXTENTS' <<<"$props" || fail "client-side frame drawn around the page"
  grep -q 'Icon (32 x 32)' <<<"$props" || fail "no 32 x 32 window icon"
  # Resizable: no fixed minimum equal to the maximum in the size hints.
  ! grep -q 'program specified maximum size' <<<"$props" || fail "window has a maximum size"
  expect_eq "window with the keyboard focus" "$(xdotool getwindowfocus)" "$id"
  note "window $id: $(geometry "$id"), undecorated, icon 32x32, focused"

  local children; children=$(pgrep -P "$pid" | wc -l)
  [ "$children" -ge 1 ] || fail "no web process started"
  kill -TERM "$pid"
  exits_within 15 "$pid" || fail "corvo-chat still running 15 s after SIGTERM"
  expect_eq "exit status after SIGTERM" "$EXIT_STATUS" 0
  wait_for 5 bash -c "! pgrep -P $pid" || fail "web processes outlived the window"
  ! one_window || fail "window still shown after exit"
}

case_bridge_round_trip() {
  start_display
  "$PROBE" roundtrip 2>"$WORK/err" &
  local pid=$!; PIDS+=($pid)
  # The page closes the window itself once it is done.
  exits_within 60 "$pid" || fail "the probe page did not close the window; stderr: $(cat "$WORK/err")"
  expect_eq "exit status after plugin:window|close" "$EXIT_STATUS" 0
  local r; r=$(probe_value result) || fail "no result in the store: $(cat "$WORK/err")"
  note "page saw: $r"
  node - "$r" <<'JS' || fail "round trip"
const { isDeepStrictEqual } = require('util');
const r = JSON.parse(process.argv[2]);
const value = { text: '你好', n: 1 };
const checks = [
  ['page origin', r.origin, 'corvo://localhost'],
  ['secure context', r.secure, true],
  ['answer of plugin:store|set', r.set, { ok: null }],
  ['store://change event', r.change, { path: '.probe.dat', key: 'greeting', value }],
  ['answer of plugin:store|get', r.get, { ok: value }],
  ['unknown command', r.unknown, { err: 'command probe|nothing not found' }],
  ['window command for another label', r.foreignLabel, { err: 'window other not found' }],
  ['window command without label', r.noLabel, { err: 'missing argument `label`' }],
  ['toggleMaximize, twice, and minimize', r.windowOps, [{ ok: null }, { ok: null }, { ok: null }]],
  ['path + .html served', r.htmlFallback, true],
  ['index.html for an unknown path', r.indexFallback, true],
  ['bridge object in a foreign frame', r.frame.bridgeObject, 'undefined'],
];
if (r.frame.handler === 'present') {
  checks.push(['foreign frame with a guessed token', 'refused' in (r.frame.withGuess || {}), true]);
  checks.push(['foreign frame without a token', 'refused' in (r.frame.plain || {}), true]);
}
const bad = checks.filter(([, got, want]) => !isDeepStrictEqual(got, want));
for (const [what, got, want] of bad) {
  console.error(`${what}: got ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
}
process.exit(bad.length ? 1 : 0);
JS
  ! probe_value intruder >/dev/null 2>&1 || fail "a foreign frame wrote into the store"
  grep -q 'serving /assets/frame.html' "$WORK/err" || fail "the .html fallback was not noted on stderr"
}

case_exit_save() {
  start_display
  "$PROBE" exitsave 2>"$WORK/err" &
  local pid=$!; PIDS+=($pid)
  wait_for 60 ready || fail "probe page not ready; stderr: $(cat "$WORK/err")"
  ! probe_value unsaved >/dev/null 2>&1 || fail "value reached the disk before any save"
  kill -TERM "$pid"
  exits_within 15 "$pid" || fail "still running 15 s after SIGTERM"
  expect_eq "exit status after SIGTERM" "$EXIT_STATUS" 0
  expect_eq "value set without save, after exit" "$(probe_value unsaved)" '"退出时保存"'
}

case_navigated_away() {
  start_display
  node "$(dirname "$0")/foreign_site.js" >"$WORK/site.out" 2>&1 &
  PIDS+=($!)
  wait_for 10 grep -q '^listening ' "$WORK/site.out" || fail "foreign site did not start"
  local port; port=$(sed -n 's/^listening //p' "$WORK/site.out")
  mkdir -p "$CORVO_DATA_DIR"
  printf '{"target":"http://127.0.0.1:%s/"}' "$port" >"$CORVO_DATA_DIR/.probe.dat"
  CORVO_HOST_LOG=1 "$PROBE" navigate 2>"$WORK/err" &
  local pid=$!; PIDS+=($pid)
  wait_for 60 grep -q '^report ' "$WORK/site.out" ||
    fail "the foreign page did not report; stderr: $(cat "$WORK/err")"
  local report; report=$(sed -n 's/^report //p' "$WORK/site.out")
  note "foreign page saw: $report"
  node - "$report" <<'JS' || fail "bridge reachable from a page of another origin: $report"
const r = JSON.parse(process.argv[2]);
const refused = (o) => o === undefined || 'refused' in o;
process.exit(refused(r.invoke) && refused(r.direct) ? 0 : 1);
JS
  grep -q "message refused from http://127.0.0.1:$port/" "$WORK/err" ||
    fail "no refusal in the host log; stderr: $(cat "$WORK/err")"
  ! probe_value intruder >/dev/null 2>&1 || fail "the foreign page wrote into the store"
  kill -TERM "$pid"
  exits_within 15 "$pid" || fail "still running 15 s after SIGTERM"
  expect_eq "exit status" "$EXIT_STATUS" 0
  ! probe_value intruder >/dev/null 2>&1 || fail "the foreign page's write reached the disk at exit"
}

# Presses the left button at screen X Y, moves by DX DY, releases.
drag() {
  xdotool mousemove "$1" "$2" mousedown "${5:-1}"
  sleep 0.5
  xdotool mousemove "$(($1 + $3 / 2))" "$(($2 + $4 / 2))"
  sleep 0.2
  xdotool mousemove "$(($1 + $3))" "$(($2 + $4))"
  sleep 0.3
  xdotool mouseup "${5:-1}"
  sleep 0.3
}

case_drag_and_resize() {
  start_display
  "$PROBE" drag 2>"$WORK/err" &
  local pid=$!; PIDS+=($pid)
  wait_for 60 ready || fail "probe page not ready; stderr: $(cat "$WORK/err")"
  local id; id=$(window_ids)
  read -r x y w h < <(geometry "$id")
  expect_eq "start geometry" "$x $y $w $h" "300 150 1000 700"

  # Title text inside the drag region: not the bare region, so no move, and the page sees it.
  drag $((x + 40)) $((y + 20)) 100 60
  expect_eq "after dragging the title text" "$(geometry "$id")" "300 150 1000 700"
  # Secondary button on the bare region: no move either.
  drag $((x + 600)) $((y + 20)) 100 60 3
  expect_eq "after dragging with the secondary button" "$(geometry "$id")" "300 150 1000 700"
  # Primary button on the bare region: a system move by the pointer's travel.
  drag $((x + 600)) $((y + 20)) 100 60
  expect_eq "after dragging the drag region" "$(geometry "$id")" "400 210 1000 700"
  wait_for 5 bash -c "grep -q '\"seen\":\\[\"title\",\"bar\"\\]' '$CORVO_DATA_DIR/.probe.dat'" ||
    fail "page listeners saw $(probe_value seen 2>&1), expected only the title press and the secondary-button press"

  # The right edge and the bottom-left corner of the frameless window resize it.
  drag $((400 + 999)) $((210 + 350)) 120 0
  expect_eq "after dragging the right edge" "$(geometry "$id")" "400 210 1120 700"
  drag $((400 + 1)) $((210 + 699)) -50 40
  expect_eq "after dragging the bottom-left corner" "$(geometry "$id")" "350 210 1170 740"
  kill -TERM "$pid"
  exits_within 15 "$pid" || fail "still running 15 s after SIGTERM"
  expect_eq "exit status" "$EXIT_STATUS" 0
}

# Drags FILES from a drag source at the top-left of the screen to screen X Y and drops them.
drop_files() {
  local x=$1 y=$2; shift 2
  "$DRAG_SOURCE" "$@" 2>>"$WORK/source.err" &
  local source=$!; PIDS+=($source)
  wait_for 10 bash -c "xdotool search --onlyvisible --name '^drag source$'" ||
    fail "drag source did not appear"
  xdotool mousemove 100 100 mousedown 1
  sleep 0.3
  local step
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((100 + (x - 100) * step / 8)) $((100 + (y - 100) * step / 8))
    sleep 0.15
  done
  sleep 0.5
  xdotool mouseup 1
  exits_within 10 "$source" || fail "the drag did not end"
}

case_file_drop() {
  start_display
  "$PROBE" drop 2>"$WORK/err" &
  local pid=$!; PIDS+=($pid)
  wait_for 60 ready || fail "probe page not ready; stderr: $(cat "$WORK/err")"
  mkdir -p "$WORK/files"
  echo one >"$WORK/files/一.txt"
  echo two >"$WORK/files/two words.txt"
  drop_files 800 500 "$WORK/files/一.txt" "$WORK/files/two words.txt"
  wait_for 10 probe_value drops || fail "no file-drop event reached the page; stderr: $(cat "$WORK/err")"
  # A second drop still reaches the same page: the first did not navigate to the file.
  sleep 1
  drop_files 700 400 "$WORK/files/一.txt"
  local want="[{\"paths\":[\"$WORK/files/一.txt\",\"$WORK/files/two words.txt\"]},{\"paths\":[\"$WORK/files/一.txt\"]}]"
  wait_for 10 bash -c "[ \"\$(node -e 'console.log(JSON.stringify(JSON.parse(require(\"fs\").readFileSync(process.argv[1])).drops))' '$CORVO_DATA_DIR/.probe.dat')\" = '$want' ]" ||
    fail "drops recorded: $(probe_value drops), expected $want"
  kill -TERM "$pid"
  exits_within 15 "$pid" || fail "still running 15 s after SIGTERM"
  expect_eq "exit status" "$EXIT_STATUS" 0
}

case_single_instance() {
  start_display
  "$PROBE" single 2>"$WORK/err" &
  local first=$!; PIDS+=($first)
  wait_for 60 ready || fail "first instance not ready; stderr: $(cat "$WORK/err")"
  local before; before=$(geometry "$(window_ids)")

  # The second launch gets no display at all: were it to create a window, it would fail.
  mkdir -p "$WORK/elsewhere"
  local start=$SECONDS status=0
  (cd "$WORK/elsewhere" && env -u DISPLAY timeout 20 "$PROBE" single --open 'two words' 中文) \
    >"$WORK/second.out" 2>"$WORK/second.err" || status=$?
  expect_eq "second launch exit status (stderr: $(cat "$WORK/second.err"))" "$status" 0
  [ $((SECONDS - start)) -le 10 ] || fail "second launch took $((SECONDS - start)) s"

  exits_within 30 "$first" || fail "first instance did not get the forwarded launch"
  expect_eq "first instance exit status" "$EXIT_STATUS" 0
  expect_eq "forwarded payload" "$(probe_value forwarded)" \
    "{\"args\":[\"$PROBE\",\"single\",\"--open\",\"two words\",\"中文\"],\"cwd\":\"$WORK/elsewhere\"}"
  grep -q '"forwarded":{"args":\[.*\],"cwd":' "$CORVO_DATA_DIR/.probe.dat" ||
    fail "payload fields not in the order args, cwd"

  # Once the first instance has ended, a new launch becomes the running instance.
  rm -f "$CORVO_DATA_DIR/.ready.dat"
  "$PROBE" single 2>"$WORK/err3" &
  local third=$!; PIDS+=($third)
  wait_for 60 ready || fail "launch after the first ended did not run; stderr: $(cat "$WORK/err3")"
  one_window || fail "expected exactly one window"

  # The product itself: a second corvo-chat hands over its arguments and ends at once.
  status=0
  (cd "$WORK" && env -u DISPLAY timeout 20 "$CORVO_CHAT" --some-flag) \
    >/dev/null 2>"$WORK/chat.err" || status=$?
  expect_eq "second corvo-chat exit status (stderr: $(cat "$WORK/chat.err"))" "$status" 0
  exits_within 30 "$third" || fail "running instance did not get the launch of corvo-chat"
  expect_eq "running instance exit status" "$EXIT_STATUS" 0
  expect_eq "payload forwarded by corvo-chat" "$(probe_value forwarded)" \
    "{\"args\":[\"$CORVO_CHAT\",\"--some-flag\"],\"cwd\":\"$WORK\"}"
  note "first window was at $before"
}

case_no_session_bus() {
  # Neither bus nor display: a clear failure, not a window.
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$CORVO_CHAT" 2>"$WORK/nodisplay.err" || status=$?
  expect_eq "exit status without a display" "$status" 1
  grep -q 'the application failed to run: no display' "$WORK/nodisplay.err" ||
    fail "no clear error without a display: $(cat "$WORK/nodisplay.err")"

  start_display
  "$PROBE" exitsave 2>"$WORK/err1" &
  local first=$!; PIDS+=($first)
  wait_for 60 ready || fail "first instance not ready; stderr: $(cat "$WORK/err1")"
  rm -f "$CORVO_DATA_DIR/.ready.dat"
  # An address where no bus answers counts as no bus at all.
  DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-bus" "$PROBE" exitsave 2>"$WORK/err2" &
  local second=$!; PIDS+=($second)
  wait_for 60 ready || fail "second instance did not start on its own; stderr: $(cat "$WORK/err2")"
  expect_eq "windows shown" "$(window_ids | wc -l)" 2
  kill -TERM "$first" "$second"
  exits_within 15 "$first" || fail "first instance ignored SIGTERM"
  expect_eq "first exit status" "$EXIT_STATUS" 0
  exits_within 15 "$second" || fail "second instance ignored SIGTERM"
  expect_eq "second exit status" "$EXIT_STATUS" 0
}

"case_$CASE"
echo "PASS: $CASE"
