#!/usr/bin/env bash
# "Save current query" from the command palette at a real keyboard (xdotool key events into the focused
# window): "> save" offers it, Enter asks for the name with "Saved query" filled in, the typed name replaces
# it, and a second window on the same workspace file lists it in its sidebar and finds it in its palette.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=palette-save
# shellcheck source=x_session.sh
source "$here/x_session.sh"

start --workspace "$work/shared.sqlite"
type_sql "SELECT 7 AS seven"
expect "SELECT 7 AS seven" "typing did not reach the editor" value db.editor.sql
keys ctrl+k
wait_for has-id db.palette.field || fail "Control+K did not open the palette"
typed "> save"
expect "Save current query" "Save current query is not offered after >" label db.palette.hit.0
keys Return
expect "Query name" "the palette does not ask for the name" label db.palette.field
expect "Saved query" "the name does not default to Saved query" value db.palette.field
typed "Sevens"
expect "Sevens" "the typed name did not replace the default" value db.palette.field
keys Return
tree | "$query" has-id db.palette && fail "the palette stayed open after saving"
shot palette-saved.png
stop

# A second window on the same workspace file.
start --workspace "$work/shared.sqlite"
wait_for has-id db.saved-query.0 || fail "the second window's sidebar lists no saved query"
expect "Sevens" "the second window's sidebar does not list the saved query" label db.saved-query.0
keys ctrl+k
typed "sevens"
expect "Sevens" "the second window does not hold the saved query" label db.palette.hit.0
expect "Collaborative saved query · Run saved query" "the hit is not the saved query" description db.palette.hit.0
shot palette-second-window.png
keys Escape
stop

echo "Saving a query from the palette passed; screenshots in $out_dir"
