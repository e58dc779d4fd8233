#!/usr/bin/env bash
# Completion in the SQL editor with real X key events (xdotool); the automation channel only reads the tree.
#   1. "SELECT " over "FROM tracks t": typing "t." opens the list of the alias's columns by itself; Down and
#      Return insert composer.
#   2. Typing goes on while the list is open: every letter reaches the editor and filters the list; Escape
#      closes it and typing goes on.
#   3. Control+Space and Alt+/ open it on request and type nothing themselves.
#   4. Return is a new line when the list came up by itself and was not moved in, or when the word typed
#      already is the chosen name; Tab takes the choice.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=completion
# shellcheck source=x_session.sh
source "$here/x_session.sh"

start --workspace "$work/completion.sqlite"
type_sql "SELECT "
keys Return
typed "FROM tracks t"
expect $'SELECT \nFROM tracks t' "typing did not reach the editor" value db.editor.sql

# ---- 1. The alias's columns after the dot, chosen with the arrows -----------------------------------------------
keys ctrl+Home End
typed "t."
wait_for has-id db.completion || fail "t. after the alias did not open the completion list"
expect "album_id" "the list does not start with the first column" label db.completion.0
expect "composer" "composer is not the second row" label db.completion.1
shot completion-open.png
keys Down
keys Return
expect $'SELECT t.composer\nFROM tracks t' "Down and Return did not insert composer" value db.editor.sql
tree | "$query" has-id db.completion && fail "the list stayed open after inserting"

# ---- 2. Typing goes on while the list is open ------------------------------------------------------------------
typed ", t."
wait_for has-id db.completion || fail "the second t. did not open the list"
typed "du"
expect $'SELECT t.composer, t.du\nFROM tracks t' "letters typed with the list open did not reach the editor" \
  value db.editor.sql
expect "duration_ms" "the list did not filter to duration_ms" label db.completion.0
tree | "$query" has-id db.completion.1 && fail "the list kept names that do not match"
shot completion-filtered.png
typed "r"
expect $'SELECT t.composer, t.dur\nFROM tracks t' "the third letter did not reach the editor" value db.editor.sql
keys Escape
tree | "$query" has-id db.completion && fail "Escape did not close the list"
typed "a"
expect $'SELECT t.composer, t.dura\nFROM tracks t' "typing after Escape did not reach the editor" value db.editor.sql
tree | "$query" has-id db.completion && fail "the list came back after Escape within the same word"
keys BackSpace

# ---- 3. On request, and the shortcuts type nothing ------------------------------------------------------------
keys ctrl+space
wait_for has-id db.completion || fail "Control+Space did not open the list"
expect "duration_ms" "Control+Space did not offer the alias's column" label db.completion.0
keys Escape
keys alt+slash
wait_for has-id db.completion || fail "Alt+/ did not open the list"
expect $'SELECT t.composer, t.dur\nFROM tracks t' "a shortcut typed into the editor" value db.editor.sql
keys Return
expect $'SELECT t.composer, t.duration_ms\nFROM tracks t' "Return after Alt+/ did not insert" value db.editor.sql

# ---- 4. When Return is a new line -----------------------------------------------------------------------------
# (A trailing new line does not survive the shell's command substitution: each check types on after it.)
type_sql "SELECT * FROM tracks t WHERE t.al"
wait_for has-id db.completion || fail "t.al did not open the list by itself"
keys Return
tree | "$query" has-id db.completion && fail "the list stayed open after Return"
typed "AND t.al"
expect $'SELECT * FROM tracks t WHERE t.al\nAND t.al' \
  "Return in a list that came up by itself did not start a new line" value db.editor.sql
wait_for has-id db.completion || fail "the second t.al did not open the list"
keys Tab
expect $'SELECT * FROM tracks t WHERE t.al\nAND t.album_id' "Tab did not take the choice" value db.editor.sql
typed " = 1 AND t.compose"
keys ctrl+space
wait_for has-id db.completion || fail "Control+Space after t.compose did not open the list"
typed "r"
expect "composer" "the list does not offer composer" label db.completion.0
keys Return
tree | "$query" has-id db.completion && fail "the list stayed open after the typed-out word"
typed "LIMIT 5"
expect $'SELECT * FROM tracks t WHERE t.al\nAND t.album_id = 1 AND t.composer\nLIMIT 5' \
  "Return after the word typed out in full did not start a new line" value db.editor.sql

stop
echo "completion passed; screenshots in $out_dir"
