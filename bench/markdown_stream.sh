#!/usr/bin/env bash
# Main-thread cost of streaming a 40 KB reply into the Markdown view in Chromium, as a ratio
# against rendering the whole text (highlighting included) once per fragment, in the same run.
#   bench/markdown_stream.sh      (reply text: $CORVO_BENCH_REPLY, default ../shared/bench/reply-40k.md)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
exec node "$ROOT/bench/markdown_stream.mjs" "$@"
