#!/usr/bin/env bash
# A person at a real keyboard and mouse: every step below is a real X key or pointer event (xdotool through
# the XTEST extension into the focused window), never a semantic action or the automation "text" command.
# The automation channel only reads the accessibility tree back and takes no input.
#   1. From an empty workspace: Control+N, SQLite chosen with the keyboard, a name and the path of a file
#      typed, Enter: the schema tree shows the file's table. Screenshots of the dialog while typing.
#   2. A PostgreSQL connection typed field by field, password included, connects to the test server
#      (when the test servers' settings are in the environment).
#   3. The confirmation card up on the Data tab: a click on the Query tab changes nothing; Tab, Enter runs.
#   4. Control+. while idle and while a query runs leaves the SQL unchanged.
#   5. F6 reaches the results grid and the arrow keys move in it.
#   6. A snippet picked from the menu, then Control+Z, brings the previous text back.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=input
# shellcheck source=x_session.sh
source "$here/x_session.sh"

# ---- 1. SQLite from an empty workspace ---------------------------------------------------------------------
python3 - "$work/shop.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE inventory (id INTEGER PRIMARY KEY, item TEXT)")
db.commit()
PY
start --empty --workspace "$work/empty.sqlite"
keys ctrl+n
wait_for has-id db.modal.save || fail "Control+N did not open the connection dialog"
keys shift+Tab Left Tab ctrl+a
typed "Shop file"
shot dialog-typing-name.png
expect "Shop file" "typed letters did not reach the name field" value db.modal.field:name
keys Tab
typed "$work/shop.db"
shot dialog-typing-path.png
expect "$work/shop.db" "the typed path did not arrive" value db.modal.field:file-path
keys Return
wait_for has-label inventory || fail "the schema tree does not show the SQLite file's table"
shot sqlite-connected.png
stop

# ---- 2. PostgreSQL typed field by field ---------------------------------------------------------------------
if [ -n "${DBC_PG_PORT:-}" ]; then
  start --empty --workspace "$work/pg.sqlite"
  keys ctrl+n ctrl+a
  typed "Test server"
  keys Tab ctrl+a
  typed "$DBC_PG_HOST"
  keys Tab ctrl+a
  typed "$DBC_PG_PORT"
  keys Tab
  typed "$DBC_PG_DATABASE"
  keys Tab
  typed "$DBC_PG_USER"
  keys Tab
  typed "$DBC_PG_PASSWORD"
  shot dialog-typing-password.png
  expect "$DBC_PG_USER" "the user name was not typed" value db.modal.field:user
  if tree | "$query" contains "$DBC_PG_PASSWORD"; then fail "the password appears in the tree"; fi
  keys Return
  # The active connection's node is selected once it is live (a fresh server may have no tables to show).
  wait_for selected-label "Test server" || fail "the typed PostgreSQL connection did not connect"
  stop
else
  echo "note: no test servers in the environment; the PostgreSQL typing step did not run"
fi

# ---- 3. The confirmation card on the Data tab ---------------------------------------------------------------
start --workspace "$work/card.sqlite"
type_sql "DELETE FROM tracks WHERE track_id = 1"
expect "DELETE FROM tracks WHERE track_id = 1" "typing did not reach the editor" value db.editor.sql
keys ctrl+Next
expect Data "Control+Page Down did not switch to the Data tab" selected-tab
query_tab=$(tree | "$query" centre db.tab:query)
keys ctrl+Return
wait_for has-id db.confirm.run || fail "the destructive statement did not ask first"
shot card-on-data-tab.png
# shellcheck disable=SC2086
click_at $query_tab
sleep 0.5
tree | "$query" has-id db.confirm.run || fail "a click under the card closed it"
keys Tab Return
wait_for has-id db.tab:data || fail "the card did not go away after Enter on Run"
expect Data "the click under the card switched tabs" selected-tab
wait_for contains "1 rows affected" || fail "Enter on Run did not run the statement"
stop

# ---- 4. Control+. never types -------------------------------------------------------------------------------
start --workspace "$work/cancel.sqlite"
type_sql "SELECT 1"
expect "SELECT 1" "typing did not reach the editor" value db.editor.sql
keys ctrl+period
sleep 0.5
expect "SELECT 1" "Control+. while idle changed the SQL" value db.editor.sql
endless="WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c"
type_sql "$endless"
expect "$endless" "typing did not reach the editor" value db.editor.sql
keys ctrl+Return
# A WITH that only reads runs at once, without the card.
wait_for has-id db.query.cancel || fail "the endless query did not start"
tree | "$query" has-id db.confirm.run && fail "a WITH that only reads asked first"
xdotool key ctrl+period
for _ in $(seq 1 100); do
  if ! tree | "$query" has-id db.query.cancel; then break; fi
  sleep 0.1
done
tree | "$query" has-id db.query.cancel && fail "Control+. did not cancel the running query"
expect "$endless" "Control+. while running changed the SQL" value db.editor.sql
stop

# ---- 5. F6 reaches the grid, arrows move in it --------------------------------------------------------------
start --workspace "$work/grid.sqlite"
reached=
for _ in 1 2 3 4 5 6; do
  keys F6
  sleep 0.3
  if tree | "$query" focused-cell >/dev/null; then reached=yes; break; fi
done
[ -n "$reached" ] || fail "F6 never reached the results grid"
expect "1:1" "the grid's keyboard cell did not start at the top left" focused-cell
keys Down Down Right
expect "3:2" "the arrows did not move in the grid" focused-cell
shot grid-keyboard.png
stop

# ---- 6. A snippet is one undoable edit ----------------------------------------------------------------------
start --workspace "$work/snippet.sqlite"
type_sql "SELECT 'before the snippet'"
expect "SELECT 'before the snippet'" "typing did not reach the editor" value db.editor.sql
click_node db.query.snippets
wait_for has-id db.snippet:1 || fail "the snippets menu did not open"
keys Down Return
wait_for has-id db.editor.sql || fail "the snippets menu did not close"
[ "$(editor_text)" != "SELECT 'before the snippet'" ] || fail "the snippet did not replace the text"
shot snippet-picked.png
click_node db.editor.sql
keys ctrl+z
expect "SELECT 'before the snippet'" "one Control+Z did not bring the query back" value db.editor.sql
stop

echo "real keyboard and mouse paths passed; screenshots in $out_dir"
