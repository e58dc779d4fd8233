#!/usr/bin/env bash
# The Data tab's paging and filter, a wide table's structure, and the Run button's menu, with real X key and
# pointer events (xdotool); the automation channel only reads the accessibility tree back.
#   1. A 3-statement script chosen from the Run button's menu creates a 250-row table and a 61-column one.
#   2. The Data tab pages to rows 201–250 with the Next page button, and again with Alt+Page Down.
#   3. The filter "id > 240" typed into the field shows 10 rows; Escape clears it.
#   4. The 61-column table's structure scrolls to its end, where its index is, with the wheel.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=data
# shellcheck source=x_session.sh
source "$here/x_session.sh"

# Gives the schema tree the keyboard with F6, then walks its rows with Down and Enter until table $1 is
# the selected one.
select_table() {
  for _ in $(seq 1 8); do
    if tree | "$query" focused db.schema-tree; then break; fi
    keys F6
  done
  tree | "$query" focused db.schema-tree || fail "F6 never reached the schema tree"
  for _ in $(seq 1 40); do
    if [ "$(tree | "$query" selected-item 2>/dev/null || true)" = "$1" ]; then return 0; fi
    keys Down Return
  done
  fail "the schema tree never selected $1"
}

start --workspace "$work/data.sqlite"

# ---- 1. Run script from the Run button's menu --------------------------------------------------------------------
echo "step 1: Run script from the Run button's menu" >&2
type_sql "CREATE TABLE pages (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO pages (id, name) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) SELECT i, 'row ' || i FROM n; CREATE TABLE wide (a1 INT, a2 INT, a3 INT, a4 INT, a5 INT, a6 INT, a7 INT, a8 INT, a9 INT, a10 INT, a11 INT, a12 INT, a13 INT, a14 INT, a15 INT, a16 INT, a17 INT, a18 INT, a19 INT, a20 INT, a21 INT, a22 INT, a23 INT, a24 INT, a25 INT, a26 INT, a27 INT, a28 INT, a29 INT, a30 INT, a31 INT, a32 INT, a33 INT, a34 INT, a35 INT, a36 INT, a37 INT, a38 INT, a39 INT, a40 INT, a41 INT, a42 INT, a43 INT, a44 INT, a45 INT, a46 INT, a47 INT, a48 INT, a49 INT, a50 INT, a51 INT, a52 INT, a53 INT, a54 INT, a55 INT, a56 INT, a57 INT, a58 INT, a59 INT, a60 INT, a61 INT, UNIQUE (a61))"
wait_for contains "UNIQUE (a61)" || fail "typing did not reach the editor"
click_node db.query.run-options
wait_for has-id db.query.run-menu.script || fail "the Run button's arrow did not open the run menu"
shot run-menu.png
keys Down Down Return
wait_for has-id db.confirm.run || fail "Run script did not ask before its destructive statements"
expect "Run destructive script?" "the card does not ask about a script" label-of-role 1
keys ctrl+Return
wait_for contains "3 statements · " || fail "the script did not end with its summary"

# ---- 2. Paging with the Next page button and with Alt+Page Down -----------------------------------------------------
echo "step 2: Paging with the Next page button and with Alt+Page Down" >&2
select_table pages
click_node db.tab:data
expect "main.pages   ·   rows 1–100 of 250" "the Data tab does not show the first page with its count" \
  value db.data-results
click_node db.data.next-page
expect "main.pages   ·   rows 101–200 of 250" "Next page did not show the second page" value db.data-results
click_node db.data.next-page
expect "main.pages   ·   rows 201–250 of 250" "Next page did not reach the last page" value db.data-results
shot data-last-page.png
click_node db.data.previous-page
click_node db.data.previous-page
expect "main.pages   ·   rows 1–100 of 250" "Previous page did not go back to the first page" value db.data-results
# A click in the grid gives it the keyboard; Page Down scrolls inside the page, Alt+Page Down pages.
click_node db.data-results
keys Next
expect "main.pages   ·   rows 1–100 of 250" "plain Page Down left the page" value db.data-results
keys alt+Next
expect "main.pages   ·   rows 101–200 of 250" "Alt+Page Down did not page" value db.data-results
keys alt+Next
expect "main.pages   ·   rows 201–250 of 250" "Alt+Page Down did not reach the last page" value db.data-results

# ---- 3. The WHERE filter ------------------------------------------------------------------------------------------
echo "step 3: The WHERE filter" >&2
click_node db.data.filter
typed "id > 240"
keys Return
expect "main.pages   ·   rows 1–10 of 10" "the filter id > 240 did not show its 10 rows" value db.data-results
shot data-filtered.png
keys Escape
expect "main.pages   ·   rows 1–100 of 250" "Escape did not clear the filter" value db.data-results

# ---- 4. The wide table's structure scrolls to its end ----------------------------------------------------------------
echo "step 4: The wide table's structure scrolls to its end" >&2
select_table wide
click_node db.tab:structure
wait_for has-id db.structure || fail "the Structure tab shows no structure"
end=$(tree | "$query" value db.structure | awk '{print $4}')
[ "${end:-0}" -gt 0 ] || fail "the 61-column structure fits without scrolling ($(tree | "$query" value db.structure))"
read -r sx sy <<<"$(tree | "$query" centre db.structure)"
xdotool mousemove "$sx" "$sy"
# Enough wheel notches for any step size; the view stops at its end.
xdotool click --repeat 40 --delay 30 5
settle
expect "scrolled $end of $end" "the wheel did not scroll the structure to its end" value db.structure
shot structure-end.png

stop
echo "Data tab paging and filter, the wide structure and Run script from the Run menu passed; screenshots in $out_dir"
