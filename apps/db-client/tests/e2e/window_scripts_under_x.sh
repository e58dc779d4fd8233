#!/usr/bin/env bash
# Running part of the editor and closing over an open transaction, with real X key and pointer events
# (xdotool) and the close message a window manager sends; the automation channel only reads the tree back.
#   1. Three statements typed; the second selected with Shift+End: Control+Shift+Enter runs only it.
#   2. No selection, the caret in the third: Control+Shift+Enter runs the third.
#   3. BEGIN shows "In transaction"; the window's close button (WM_DELETE_WINDOW) asks first; Escape keeps
#      the window and the transaction; the close button again and Roll back end the program.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=scripts
# shellcheck source=x_session.sh
source "$here/x_session.sh"

# Each statement's result is built from pieces, so the word it yields appears only once it ran.
start --workspace "$work/scripts.sqlite"
type_sql "SELECT 'fir' || 'st' AS c;"
keys Return
typed "SELECT 'sec' || 'ond' AS c;"
keys Return
typed "SELECT 'thi' || 'rd' AS c"
wait_for contains "'thi' || 'rd'" || fail "typing did not reach the editor"

# ---- 1. The selection runs alone ------------------------------------------------------------------------------
keys ctrl+Home Down Home shift+End
keys ctrl+shift+Return
wait_for contains '"second"' || fail "Control+Shift+Enter did not run the selected second statement"
tree | "$query" contains '"first"' && fail "the first statement ran too"
tree | "$query" contains '"third"' && fail "the third statement ran too"
shot statement-selection-ran.png

# ---- 2. The statement under the caret ---------------------------------------------------------------------------
keys ctrl+End Left Left
keys ctrl+shift+Return
wait_for contains '"third"' || fail "Control+Shift+Enter did not run the statement under the caret"
tree | "$query" contains '"second"' && fail "the previous result stayed instead of the third statement's"
shot statement-at-caret-ran.png

# ---- 3. The close button over an open transaction ----------------------------------------------------------------
type_sql "BEGIN"
keys ctrl+Return
wait_for has-id db.transaction || fail "BEGIN did not show the transaction in the toolbar"
shot in-transaction.png
"$here/close_window.py" "$window"
wait_for has-id db.confirm.run || fail "the close button with an open transaction did not ask"
expect "Close the window and roll back the open transaction on Sample · chinook?" \
  "the card does not name the connection" \
  label-of-role 1
shot close-asks.png
keys Escape
sleep 0.5
kill -0 "$client_pid" 2>/dev/null || fail "declining closed the window"
wait_for has-id db.transaction || fail "declining lost the transaction"
"$here/close_window.py" "$window"
wait_for has-id db.confirm.run || fail "the second close did not ask"
xdotool key --delay 40 Tab Return
for _ in $(seq 1 100); do
  if ! kill -0 "$client_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
kill -0 "$client_pid" 2>/dev/null && fail "agreeing to roll back did not close the window"
wait "$client_pid" 2>/dev/null || true
client_pid=

echo "statement at the caret, selection and close over a transaction passed; screenshots in $out_dir"
