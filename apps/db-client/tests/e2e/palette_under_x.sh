#!/usr/bin/env bash
# The command palette at a real keyboard: every step is a real X key event (xdotool through the XTEST
# extension into the focused window); the automation channel only reads the accessibility tree back.
# Control+K, "trk" and Enter browse the table tracks; an action that cannot run shows its reason and runs
# nothing; a destructive one waits behind the confirmation card and runs only after its Run; a history entry
# found in the palette runs again.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=palette
# shellcheck source=x_session.sh
source "$here/x_session.sh"

# ---- Finding a table by a few of its letters and browsing it ---------------------------------------------
start --workspace "$work/palette.sqlite"
wait_for has-label tracks || fail "the sample's tables are not listed"
keys ctrl+k
wait_for has-id db.palette.field || fail "Control+K did not open the palette"
typed trk
expect trk "typing did not reach the palette's field" value db.palette.field
expect tracks "the table tracks is not the first hit for trk" label db.palette.hit.0
shot palette-trk.png
keys Return
expect Data "Enter did not show the Data tab" selected-tab
wait_for selected-label tracks || fail "the table tracks was not browsed"
tree | "$query" has-id db.palette && fail "the palette stayed open"
shot palette-browsed.png

# ---- Control+P opens it too; a destructive action asks first and runs only after Run ------------------
keys ctrl+p
wait_for has-id db.palette.field || fail "Control+P did not open the palette"
typed "> run sql"
expect "Run SQL" "Run SQL is not offered after >" label db.palette.hit.0
keys Return
expect "SQL query" "the palette does not ask for the SQL" label db.palette.field
typed "SELECT 6 * 7 AS answer"
keys Return
wait_for has-id db.confirm.run || fail "the destructive action did not ask on the card"
wait_for has-label "Run SQL?" || fail "the card does not name the action"
wait_for contains "SELECT 6 * 7 AS answer" || fail "the card does not show the SQL"
shot palette-card.png
keys Escape
case "$(tree | "$query" value db.query-results || true)" in "1 rows"*) fail "the query ran although the card was cancelled" ;; esac

keys ctrl+k
typed "> run sql"
keys Return
typed "SELECT 6 * 7 AS answer"
keys Return
wait_for has-id db.confirm.run || fail "the card did not come back"
case "$(tree | "$query" value db.query-results || true)" in "1 rows"*) fail "the query ran before Run" ;; esac
keys Tab Return
wait_for contains '"value":"1 rows' || fail "Run on the card did not run the parked action"
shot palette-ran.png

# ---- A history entry runs again from the palette (the sample's own first query is entry 1) ---------------
keys ctrl+k
typed "query 2"
expect "Query 2 · SELECT 6 * 7 AS answer" "the history entry is not the first hit" label db.palette.hit.0
keys Return
wait_for has-id db.confirm.run || fail "running a history entry did not ask first"
keys Tab Return
keys ctrl+k
typed "query 3"
expect "Query 3 · SELECT 6 * 7 AS answer" "the history entry did not run again" label db.palette.hit.0
keys Escape
stop

# ---- An action that cannot run shows its reason ----------------------------------------------------------
start --empty --workspace "$work/empty.sqlite"
keys ctrl+k
wait_for has-id db.palette.field || fail "Control+K did not open the palette in an empty window"
typed "> run"
expect "Run SQL" "Run SQL is not offered" label db.palette.hit.0
keys Return
expect "Open a saved connection before running SQL" "the reason was not shown" description db.palette
tree | "$query" has-id db.palette.field || fail "the palette closed instead of showing the reason"
tree | "$query" has-id db.confirm.run && fail "an unavailable action asked to run"
shot palette-unavailable.png
keys Escape
tree | "$query" has-id db.palette && fail "Escape did not close the palette"
stop

echo "Command palette passed; screenshots in $out_dir"
