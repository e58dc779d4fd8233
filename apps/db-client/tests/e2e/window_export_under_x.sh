#!/usr/bin/env bash
# CSV export by a person at a real keyboard: every step is a real X key event (xdotool through the XTEST
# extension into the focused window); the automation channel only reads the accessibility tree back.
# A query runs, Control+Shift+E opens the in-window save dialog (no desktop file chooser on this display's
# session), a path typed into it names an existing file and is refused with the system's text, then a new
# path is typed and Enter writes the file, which must hold exactly the expected bytes: the formula guard on
# the text that starts a formula, none on the negative integer or the real. A second export picks TSV and
# NULL as empty text in the dialog with the mouse.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"
# Without a session bus the client asks no desktop portal and shows its own dialog.
unset DBUS_SESSION_BUS_ADDRESS

work_name=export
# shellcheck source=x_session.sh
source "$here/x_session.sh"

# ---- Export through the in-window dialog ----------------------------------------------------------------
start --workspace "$work/export.sqlite"
sql="SELECT 1 AS a, 'say \"hi\"' AS b, NULL AS c, -12 AS d, '=SUM(A1)' AS e, -0.5 AS f"
type_sql "$sql"
expect "$sql" "typing did not reach the editor" value db.editor.sql
keys ctrl+Return
wait_for contains "1 rows" || fail "the query did not run"
keys ctrl+shift+e
wait_for has-id portal.save.path || fail "Control+Shift+E did not open the save dialog"
shot export-dialog.png

printf 'keep me\n' >"$work/taken.csv"
keys ctrl+a
typed "$work/taken.csv"
keys Return
wait_for contains "File exists: $work/taken.csv" || fail "an existing file was not refused with the system's text"
[ "$(cat "$work/taken.csv")" = "keep me" ] || fail "the existing file was changed"
shot export-refused.png

keys ctrl+a
typed "$work/out.csv"
expect "$work/out.csv" "the typed path did not arrive" value portal.save.path
keys Return
wait_for contains "Exported 1 rows to $work/out.csv" || fail "the export did not report its rows"
tree | "$query" has-id portal.save.path && fail "the dialog stayed open after saving"
printf '"a","b","c","d","e","f"\n"1","say ""hi""","NULL","-12","\x27=SUM(A1)","-0.5"\n' >"$work/expected.csv"
cmp "$work/out.csv" "$work/expected.csv" || {
  echo "written:" >&2
  od -c "$work/out.csv" >&2
  fail "the file does not hold the expected bytes"
}
shot export-done.png

# ---- The format and NULL text chosen in the dialog with the mouse ------------------------------------------
keys ctrl+shift+e
wait_for has-id portal.save.path || fail "Control+Shift+E did not open the save dialog again"
expect csv "the format does not start at CSV" value portal.save.choice:0
click_node portal.save.choice:0
expect tsv "a click on the format did not move it to TSV" value portal.save.choice:0
click_node portal.save.choice:2
expect true "a click on NULL as empty text did not tick it" value portal.save.choice:2
click_node portal.save.path
keys ctrl+a
typed "$work/out.tsv"
keys Return
wait_for contains "Exported 1 rows to $work/out.tsv" || fail "the TSV export did not report its rows"
printf 'a\tb\tc\td\te\tf\n1\t"say ""hi"""\t\t-12\t=SUM(A1)\t-0.5\n' >"$work/expected.tsv"
cmp "$work/out.tsv" "$work/expected.tsv" || {
  od -c "$work/out.tsv" >&2
  fail "the TSV file does not hold the expected bytes"
}
stop

echo "CSV export through the in-window dialog passed; screenshots in $out_dir"
