#!/usr/bin/env bash
# Runs db-client in a real window on the X display: clicks into the SQL editor, types a statement and runs it
# with Control+Enter through real X input (xdotool), reads the result back over the automation channel and
# takes a screenshot of the window.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}

if [ -z "${DISPLAY:-}" ]; then
  echo "SKIPPED: DISPLAY is unset, so there is no X display to open a window on (the test command provides one)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/db-client-window.XXXXXX")
client_pid=
cleanup() {
  if [ -n "$client_pid" ]; then kill "$client_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

coproc CLIENT { exec "$client" --automation --workspace "$work/workspace.sqlite" 2>"$work/stderr"; }
client_pid=$CLIENT_PID
exec 3>&"${CLIENT[1]}" 4<&"${CLIENT[0]}"
ask() {
  echo "$1" >&3
  local answer
  read -r -t 30 answer <&4 || { echo "no answer to $1" >&2; cat "$work/stderr" >&2; exit 1; }
  printf '%s\n' "$answer"
}

ask '{"cmd":"idle"}' >/dev/null
window=$(xdotool search --sync --onlyvisible --name '^Database Client$' | head -n1)
[ -n "$window" ] || { echo "the Database Client window did not appear"; exit 1; }

# The editor sits under the 38-pixel header and the 40-pixel toolbar, right of the 268-pixel sidebar.
xdotool mousemove --window "$window" 640 100 click 1
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" --delay 5 'SELECT 6 * 7 AS answer'
xdotool key --window "$window" ctrl+Return
xdotool mousemove 0 0

answered=
for _ in $(seq 1 100); do
  if ask '{"cmd":"tree"}' | grep -q '"label":"answer","role":12,"selected":false,"value":"42"'; then
    answered=yes
    break
  fi
  sleep 0.1
done
ask '{"cmd":"idle"}' >/dev/null
mkdir -p "$out_dir"
import -window "$window" "$out_dir/db-client-window.png"
ask '{"cmd":"quit"}' >/dev/null
wait "$client_pid" || true
client_pid=

[ -n "$answered" ] || { echo "Control+Enter did not run the typed statement"; exit 1; }
[ -s "$out_dir/db-client-window.png" ] || { echo "no screenshot was written"; exit 1; }
echo "typed SQL ran in a real window; screenshot: $out_dir/db-client-window.png"
