#!/usr/bin/env bash
# Opens the demo in a real window on the X display, clicks its button with xdotool (real X input events), and
# checks that a screenshot of the window equals the headless --screenshot rendering of the clicked state.
# The automation channel is used only to wait for the window to settle and to read the state back.
set -euo pipefail
[ -n "${VESK_UI_TRACE:-}" ] && set -x
demo=$1

if [ -z "${DISPLAY:-}" ]; then
  echo "SKIPPED: DISPLAY is unset, so there is no X display to open a window on (the test command provides one)"
  exit 77
fi
for tool in xdotool import compare; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/install-deps installs it)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-ui-window.XXXXXX")
demo_pid=
cleanup() {
  if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$demo" --demo-clicked --screenshot "$work/expected.png"

coproc DEMO { exec "$demo" --automation 2>"$work/demo.stderr"; }
demo_pid=$DEMO_PID
# Command substitutions do not see the coprocess's descriptors, so give them plain numbers.
exec 3>&"${DEMO[1]}" 4<&"${DEMO[0]}"
ask() {
  echo "$1" >&3
  local answer
  read -r -t 10 answer <&4 || { echo "no answer to $1" >&2; cat "$work/demo.stderr" >&2; exit 1; }
  printf '%s\n' "$answer"
}

ask '{"cmd":"idle"}' >/dev/null
window=$(xdotool search --sync --onlyvisible --name '^Vesk demo$' | head -n1)
[ -n "$window" ] || { echo "the demo window did not appear"; exit 1; }

# The button's bounds in window coordinates, from the accessibility tree.
bounds=$(ask '{"cmd":"tree"}' |
  sed -n 's/.*"action_id":"demo.click","bounds":\[\([0-9.]*\),\([0-9.]*\),\([0-9.]*\),\([0-9.]*\)\].*/\1 \2 \3 \4/p')
read -r x0 y0 x1 y1 <<<"$bounds"
cx=$(( (${x0%.*} + ${x1%.*}) / 2 ))
cy=$(( (${y0%.*} + ${y1%.*}) / 2 ))

xdotool mousemove --window "$window" "$cx" "$cy" click 1
xdotool mousemove 0 0  # off the window, so nothing is drawn hovered

clicked=
for _ in $(seq 1 50); do
  if ask '{"cmd":"tree"}' | grep -q '"label":"Clicks: 1"'; then clicked=yes; break; fi
  sleep 0.1
done
[ -n "$clicked" ] || { echo "the click did not reach the demo"; exit 1; }
ask '{"cmd":"idle"}' >/dev/null
sleep 0.2  # let the pointer-leave event arrive and settle
ask '{"cmd":"idle"}' >/dev/null

import -window "$window" "$work/window.png"
differing=$(compare -metric AE "$work/window.png" "$work/expected.png" null: 2>&1 || true)
ask '{"cmd":"quit"}' >/dev/null
wait "$demo_pid" || true
demo_pid=

if [ "$differing" != "0" ]; then
  echo "window screenshot differs from the --screenshot rendering in $differing pixels"
  keep=${TMPDIR:-/tmp}/vesk-ui-window-failure
  mkdir -p "$keep" && cp "$work"/*.png "$keep"/ && echo "images kept in $keep"
  exit 1
fi
echo "window screenshot matches the headless rendering pixel for pixel"
