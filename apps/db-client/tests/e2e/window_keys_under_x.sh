#!/usr/bin/env bash
# Keys and selections as an X11 user meets them, with real X events on an X server of the test's own (its
# keyboard map is changed):
#   1. With keycode 54 (the C key) mapped to Cyrillic_es, as a Russian layout has it, Control+С on a grid
#      cell copies the cell (read back from the CLIPBOARD selection with xclip).
#   2. Text selected in the editor (with the keys, then by dragging) is the PRIMARY selection at once; a
#      middle click in the editor pastes it where the pointer is.
#   window_keys_under_x.sh BINARY [OUT_DIR]
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

command -v Xvfb >/dev/null || { echo "SKIPPED: Xvfb is missing"; exit 77; }
for tool in xmodmap xclip xdotool; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/install-deps installs it)"; exit 1; }
done

display_fd=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset >"$display_fd" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$display_fd" ] && break; sleep 0.1; done
[ -s "$display_fd" ] || { kill "$xvfb_pid"; echo "FAILED: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$display_fd")"
rm -f "$display_fd"
unset WAYLAND_DISPLAY

work_name=keys
# shellcheck source=x_session.sh
source "$here/x_session.sh"
trap 'cleanup; kill "$xvfb_pid" 2>/dev/null || true' EXIT

# Reads selection $1 until it holds exactly $2 (up to ten seconds), else fails with $3.
expect_selection() {
  local selection=$1 expected=$2 message=$3 got=
  for _ in $(seq 1 100); do
    got=$(xclip -o -selection "$selection" 2>/dev/null; printf x)
    got=${got%x}
    if [ "$got" = "$expected" ]; then return 0; fi
    sleep 0.1
  done
  fail "$message ($selection: $(printf %q "$got"))"
}

cell_centre() {
  local centre
  for _ in $(seq 1 100); do
    if centre=$(tree | "$query" cell-centre "$1" "$2"); then
      echo "$centre"
      return 0
    fi
    sleep 0.1
  done
  fail "results cell $1:$2 is not shown"
}

# ---- 1. Control+С on a Cyrillic layout copies the focused cell ------------------------------------------------
start --workspace "$work/keys.sqlite"
type_sql "SELECT 'kopiya' AS word, 17 AS n"
keys ctrl+Return
wait_for contains "1 row" || fail "the query did not show its row"
# shellcheck disable=SC2046
click_at $(cell_centre 1 1)
printf 'stale' | xclip -selection clipboard >/dev/null 2>&1
# The C key now types a Cyrillic letter (the client takes the new map as X announces it).
xmodmap -e 'keycode 54 = Cyrillic_es Cyrillic_ES'
sleep 0.5
keys ctrl+Cyrillic_es
expect_selection clipboard "kopiya" "Control+С (keycode 54 as Cyrillic_es) did not copy the grid cell"
xmodmap -e 'keycode 54 = c C'
sleep 0.5

# ---- 2. The editor's selection is PRIMARY; the middle button pastes it -------------------------------------------
type_sql "SELECT alpha FROM beta"
editor_bounds=$(tree | python3 -c '
import json, sys
def nodes(n):
    yield n
    for c in n.get("children") or []:
        yield from nodes(c)
tree = json.load(sys.stdin)["tree"]
for n in nodes(tree):
    if "db.editor.sql" in (n.get("id"), n.get("action_id")):
        print(*[int(v) for v in n["bounds"]])
        break')
read -r x0 y0 x1 _ <<<"$editor_bounds"
line_y=$((y0 + 14))
# Control+Shift+Left from the end selects the last word.
click_at $((x1 - 30)) "$line_y"
keys ctrl+shift+Left
expect_selection primary "beta" "a selection made with the keys did not become the PRIMARY selection"
# A drag from the end of the line to its start selects it all.
xdotool mousemove --window "$window" $((x1 - 30)) "$line_y" mousedown 1
xdotool mousemove --window "$window" $((x1 - 60)) "$line_y"
xdotool mousemove --window "$window" $((x0 + 2)) "$line_y" mouseup 1
settle
expect_selection primary "SELECT alpha FROM beta" "a selection made by dragging did not become the PRIMARY selection"
# Deselect, then paste with the middle button at the end of the line.
keys End
xdotool mousemove --window "$window" $((x1 - 30)) "$line_y" click 2
settle
expect "SELECT alpha FROM betaSELECT alpha FROM beta" "the middle click did not paste the PRIMARY selection" \
  value db.editor.sql
shot keys-primary-pasted.png
stop
echo "PASS: Control+С on a Cyrillic layout copies; the editor's selection is PRIMARY and the middle button pastes it"
