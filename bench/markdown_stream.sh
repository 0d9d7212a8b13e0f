#!/usr/bin/env bash
# Main-thread cost of streaming a 40 KB reply into the Markdown view, as ratios against
# rendering the whole text (highlighting included) once per fragment, in the same run: in
# Chromium, then in the client's own window (WebKitGTK under Xvfb) when the client is built.
#   bench/markdown_stream.sh [--chromium-only]
#   reply text: $CORVO_BENCH_REPLY (default ../shared/bench/reply-40k.md from the repository)
#   client: $CORVO_CHAT_BIN (default $CORVO_BUILD_DIR/src/corvo-chat, build dir default build/)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
node "$ROOT/bench/markdown_stream.mjs"
[ "${1:-}" = --chromium-only ] && exit 0
export CORVO_CHAT_BIN=${CORVO_CHAT_BIN:-${CORVO_BUILD_DIR:-$ROOT/build}/src/corvo-chat}
if [ -x "$CORVO_CHAT_BIN" ] && command -v Xvfb >/dev/null; then
  node "$ROOT/bench/markdown_stream.mjs" --webkit
else
  echo "markdown_stream: no client at $CORVO_CHAT_BIN or no Xvfb; the window run is skipped"
fi
