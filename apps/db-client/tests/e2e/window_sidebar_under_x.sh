#!/usr/bin/env bash
# The sidebar with a real mouse and keyboard: every step in the window under test is a real X key or pointer
# event (xdotool through the XTEST extension into the focused window); its automation channel only reads
# the accessibility tree back.
#   1. A SQLite file of 10,000 tables, opened through the connection dialog: typing in the tree's filter
#      narrows the tree to the ten matching tables; Escape lists all of them again.
#   2. Two runs: the older one's run button in "History" runs it again, whatever the editor holds.
#   3. A second process on the same workspace file saves a query (through automation, into the shared
#      document): it appears in this window's "Saved queries", and a click loads it into the editor.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=sidebar
# shellcheck source=x_session.sh
source "$here/x_session.sh"

# ---- 1. The tree filter over 10,000 tables -----------------------------------------------------------------
# Ten of the tables are named invoice_<n>; the rest item_<n>.
python3 - "$work/big.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
with db:
    for i in range(10000):
        name = f"invoice_{i}" if i % 1000 == 7 else f"item_{i:05d}"
        db.execute(f"CREATE TABLE {name} (id INTEGER PRIMARY KEY, note TEXT)")
db.close()
PY
workspace="$work/workspace.sqlite"
start --empty --workspace "$workspace"
keys ctrl+n
wait_for has-id db.modal.save || fail "Control+N did not open the connection dialog"
keys shift+Tab Left Tab ctrl+a
typed "Big file"
keys Tab
typed "$work/big.db"
keys Return
# Connecting reads the catalog of 10,000 tables: give it up to a minute.
for _ in $(seq 1 600); do
  [ "$(tree | "$query" description db.schema-tree 2>/dev/null || true)" = "10000 tables listed" ] && break
  sleep 0.1
done
expect "10000 tables listed" "the 10,000 tables did not arrive in the tree" description db.schema-tree

click_node db.tree.filter
typed "INVOICE"
expect "INVOICE" "the typed letters did not reach the filter" value db.tree.filter
expect "10 tables listed" "the filter did not narrow the tree to the ten invoices" description db.schema-tree
tree | "$query" has-label invoice_7 || fail "the first invoice table is not shown"
tree | "$query" has-label item_00000 && fail "a table without a match is still shown"
shot sidebar-filtered.png
keys Escape
expect "" "Escape did not clear the filter" value db.tree.filter
expect "10000 tables listed" "clearing the filter did not list every table again" description db.schema-tree

# ---- 2. A history entry runs again by its button -----------------------------------------------------------
type_sql "SELECT 42 AS answer"
keys ctrl+Return
expect "SELECT 42 AS answer" "the first run is not in the history" label db.history.0
type_sql "SELECT 7 AS seven"
keys ctrl+Return
expect "SELECT 7 AS seven" "the second run is not on top of the history" label db.history.0
expect "SELECT 42 AS answer" "the first run did not move down" label db.history.1
click_node db.history.1.run
expect "SELECT 42 AS answer" "the history's run button did not run the entry again" label db.history.0
expect "SELECT 7 AS seven" "running from the history changed the editor" value db.editor.sql
shot sidebar-history.png

# ---- 3. A query saved by another process appears here and loads on click -----------------------------------
start_other "$client" --automation --workspace "$workspace"
# Keep the other window off this one, and the keyboard here.
for other in $(xdotool search --onlyvisible --name '^Database Client$'); do
  if [ "$other" != "$window" ]; then xdotool windowmove "$other" 1400 0; fi
done
xdotool windowfocus --sync "$window"

greeting="SELECT 'from the other window' AS greeting"
ask_other "{\"cmd\":\"act\",\"target\":\"db.editor.sql\",\"action\":\"set_value\",\"value\":\"$greeting\"}" |
  grep -q '"handled":true' || fail "the other process did not take the editor text"
ask_other '{"cmd":"act","target":"db.saved-queries","action":"set_value","value":"Greeting"}' |
  grep -q '"handled":true' || fail "the other process did not save the query"
# The editor text is shared too: move it away from the saved SQL before loading it here.
ask_other '{"cmd":"act","target":"db.editor.sql","action":"set_value","value":"SELECT 1"}' >/dev/null
expect "Greeting" "the saved query did not appear in this window" label db.saved-query.0
expect "SELECT 1" "the shared editor text did not arrive" value db.editor.sql
click_node db.saved-query.0
expect "$greeting" "a click on the saved query did not load it into the editor" value db.editor.sql
shot sidebar-saved-query.png
stop_other
stop

echo "tree filter, history and saved queries passed with real input; screenshots in $out_dir"
