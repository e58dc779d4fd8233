#!/usr/bin/env bash
# The results grid with a real mouse and keyboard: every step is a real X key or pointer event (xdotool
# through the XTEST extension into the focused window); the automation channel only reads the accessibility
# tree back, and the clipboard is read back with xclip from the X CLIPBOARD selection.
#   1. A 3x2 range selected by dragging, Control+C: the clipboard holds the tab-separated cells.
#   2. Control+Shift+C adds the header row; Control+A then Control+C in the editor copies the SQL, not cells.
#   3. A double click on a 20 KB JSON cell opens the value viewer with the truncation note; Escape closes
#      it; Enter on the cell opens it again.
#   4. A binary cell shows its size and hex prefix; a double click opens the viewer on its hex dump, and
#      Control+C on the cell copies its bytes as hex text. The viewer's "Save to file…" button opens the
#      in-window save dialog; a typed path and Enter write exactly the value's bytes to the file.
#   5. With the value viewer open the arrow keys, Home/End and Control+Home/End move the cursor among the
#      loaded rows and the viewer shows the cell under it; Enter on a table in the schema tree shows its rows
#      on the Data tab.
set -euo pipefail
# Without a session bus the client asks no desktop portal and shows its own save dialog.
unset DBUS_SESSION_BUS_ADDRESS
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=grid
# shellcheck source=x_session.sh
source "$here/x_session.sh"

command -v xclip >/dev/null || fail "xclip is missing (scripts/install-deps installs it)"

clipboard() {
  xclip -o -selection clipboard 2>/dev/null || true
}

# Waits (up to ten seconds) until the clipboard holds exactly `expected`.
expect_clipboard() {
  local expected=$1 message=$2 got=
  for _ in $(seq 1 100); do
    got=$(clipboard; printf x)
    got=${got%x}
    if [ "$got" = "$expected" ]; then return 0; fi
    sleep 0.1
  done
  fail "$message (clipboard: $(printf %q "$got"))"
}

run_sql() {
  type_sql "$1"
  keys ctrl+Return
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

# ---- 1. Drag a 3x2 range, Control+C -----------------------------------------------------------------------
start --workspace "$work/grid.sqlite"
run_sql "SELECT 1 AS id, 'a b' AS name, 2.5 AS price, 'z' AS extra UNION ALL SELECT 2, 'tab', 3.5, 'y' UNION ALL SELECT 3, 'c', 4.5, 'x'"
wait_for contains "3 rows" || fail "the query did not show three rows"
read -r from_x from_y <<<"$(cell_centre 1 1)"
read -r to_x to_y <<<"$(cell_centre 2 3)"
xdotool mousemove "$from_x" "$from_y" mousedown 1
xdotool mousemove $((from_x + 5)) $((from_y + 3))
xdotool mousemove "$to_x" "$to_y"
xdotool mouseup 1
xdotool mousemove 5 795
settle
keys ctrl+c
expect_clipboard "$(printf '1\ta b\t2.5\n2\ttab\t3.5')" "Control+C after the drag did not copy the 3x2 range"
shot grid-range-selected.png

# ---- 2. Headers, and Control+C belongs to the focused widget ---------------------------------------------
keys ctrl+shift+c
expect_clipboard "$(printf 'id\tname\tprice\n1\ta b\t2.5\n2\ttab\t3.5')" "Control+Shift+C did not add the header row"
click_node db.editor.sql
keys ctrl+a ctrl+c
expect_clipboard "$(tree | "$query" value db.editor.sql)" "Control+C in the editor did not copy the editor's text"
stop

# ---- 3. The value viewer on a 20 KB JSON cell ----------------------------------------------------------------
start --workspace "$work/viewer.sqlite"
run_sql "SELECT 7 AS id, '{\"k\":\"' || hex(zeroblob(10000)) || '\"}' AS doc"
wait_for contains "1 rows" || fail "the JSON query did not show its row"
read -r doc_x doc_y <<<"$(cell_centre 1 2)"
xdotool mousemove "$doc_x" "$doc_y" click --repeat 2 --delay 60 1
xdotool mousemove 5 795
settle
wait_for has-id db.value-viewer || fail "a double click on the JSON cell did not open the value viewer"
tree | "$query" contains "Truncated at 16,384 bytes" || fail "the viewer does not say the value was cut"
value=$(tree | "$query" value db.value-viewer.text) || fail "the viewer shows no text"
[ "${#value}" -ge 16000 ] || fail "the viewer shows only ${#value} characters of the value"
shot value-viewer.png
keys Escape
for _ in $(seq 1 50); do
  tree | "$query" has-id db.value-viewer || break
  sleep 0.1
done
tree | "$query" has-id db.value-viewer && fail "Escape did not close the value viewer"
keys Return
wait_for has-id db.value-viewer || fail "Enter on the grid's cell did not open the value viewer"
stop

# ---- 4. A binary value: hex prefix in the grid, hex dump in the viewer, hex text on the clipboard ---------
start --workspace "$work/binary.sqlite"
run_sql "SELECT x'89504e470d0a1a0a00ff' AS png, 1 AS id"
wait_for contains "1 rows" || fail "the binary query did not show its row"
wait_for contains "10 bytes" || fail "the grid does not show the binary value's size"
tree | "$query" contains "0x89504e470d0a1a0a" || fail "the grid does not show the binary value's hex prefix"
read -r png_x png_y <<<"$(cell_centre 1 1)"
xdotool mousemove "$png_x" "$png_y" click 1
settle
keys ctrl+c
expect_clipboard '\x89504e470d0a1a0a00ff' "Control+C on the binary cell did not copy its bytes as hex text"
xdotool mousemove "$png_x" "$png_y" click --repeat 2 --delay 60 1
xdotool mousemove 5 795
settle
wait_for has-id db.value-viewer || fail "a double click on the binary cell did not open the value viewer"
value=$(tree | "$query" value db.value-viewer.text) || fail "the viewer shows no text"
expected_dump='00000000  89 50 4e 47 0d 0a 1a 0a  00 ff                    |.PNG......|'
case $value in
  *"$expected_dump"*) ;;
  *) fail "the viewer does not show the hex dump (it shows $(printf %q "$value"))" ;;
esac
shot value-viewer-binary.png

click_node db.value-viewer.save
wait_for has-id portal.save.path || fail "the viewer's Save to file… button did not open the save dialog"
keys ctrl+a
typed "$work/value.bin"
expect "$work/value.bin" "the typed path did not arrive" value portal.save.path
keys Return
wait_for contains "Saved 10 bytes to $work/value.bin" || fail "saving the value did not report its bytes"
printf '\x89PNG\r\n\x1a\n\x00\xff' >"$work/expected.bin"
cmp "$work/value.bin" "$work/expected.bin" || {
  od -c "$work/value.bin" >&2
  fail "the saved file does not hold the value's bytes"
}
stop

# ---- 5. The viewer follows the keys; Home/End and Control+Home/End; Enter in the schema tree ---------------------
start --workspace "$work/follow.sqlite"
run_sql "SELECT 1 AS n, 'one' AS word UNION ALL SELECT 2, 'two' UNION ALL SELECT 3, 'three'"
wait_for contains "3 rows" || fail "the three-row query did not show its rows"
read -r one_x one_y <<<"$(cell_centre 1 2)"
click_at "$one_x" "$one_y"
keys Return
wait_for has-id db.value-viewer || fail "Enter on the cell did not open the value viewer"
expect "one" "the viewer does not show the clicked cell" value db.value-viewer.text
keys Down
expect "2:2" "Down did not move the cursor" focused-cell
expect "two" "the viewer did not follow Down" value db.value-viewer.text
keys ctrl+End
expect "3:2" "Control+End did not go to the last loaded row's last cell" focused-cell
expect "three" "the viewer did not follow Control+End" value db.value-viewer.text
keys Home
expect "3:1" "Home did not go to the row's first cell" focused-cell
expect "3" "the viewer did not follow Home" value db.value-viewer.text
keys ctrl+Home
expect "1:1" "Control+Home did not go to the first cell" focused-cell
keys End
expect "1:2" "End did not go to the row's last cell" focused-cell
expect "one" "the viewer did not follow End" value db.value-viewer.text
shot value-viewer-follows.png
keys Escape

click_node db.tree.filter
keys F6
keys Down Return
expect "Data" "Enter on a table in the schema tree did not show the Data tab" selected-tab
wait_for has-id db.data-results || fail "the Data tab shows no rows for the table"
shot tree-enter-data.png
stop

echo "grid selection, clipboard and value viewer passed with real input; screenshots in $out_dir"
