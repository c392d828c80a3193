#!/usr/bin/env bash
# The README's first command as a user runs it: scripts/run.sh sets up, builds and starts
# the program, whose window must appear on an X display of our own; then it is closed.
# .ci/run calls this before and after the test command, on its fresh clone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test  # xdotool and Xvfb, to see the window
source scripts/display.sh
start_display
ORVENNE_WAVE=none bash scripts/run.sh &
program=$!
for _ in $(seq 600); do
  if ! kill -0 "$program" 2>/dev/null; then
    wait "$program" || true
    echo "check_readme_flow: scripts/run.sh ended before the window appeared" >&2
    exit 1
  fi
  if xdotool search --classname orvenne >/dev/null 2>&1; then
    kill "$program"
    wait "$program" 2>/dev/null || true
    echo "check_readme_flow: scripts/run.sh built and started the program; its window appeared"
    exit 0
  fi
  sleep 0.5
done
kill "$program" 2>/dev/null || true
echo "check_readme_flow: no window from scripts/run.sh in 5 minutes" >&2
exit 1
