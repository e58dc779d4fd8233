#!/usr/bin/env bash
# The confirmation card says why a text asks, with real X key and pointer events (xdotool); the automation
# channel only reads the tree back.
#   1. On the sample database, a text calling load_extension() is typed and run with Control+Enter: the
#      card names the call and the reason it asks; Escape dismisses it and nothing ran.
#   2. On the PostgreSQL test server (its connection typed field by field), a text calling a function of
#      the user's is typed and run: the card names the function as one that may write.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=card-reason
# shellcheck source=x_session.sh
source "$here/x_session.sh"

# ---- 1. The sample database ---------------------------------------------------------------------------------
start --workspace "$work/sample.sqlite"
type_sql "SELECT load_extension('nothing_here')"
expect "SELECT load_extension('nothing_here')" "typing did not reach the editor" value db.editor.sql
keys ctrl+Return
wait_for has-id db.confirm.run || fail "a text calling load_extension() ran without asking"
expect "Calls load_extension(), which loads code." "the card does not say why it asks" \
  value db.confirm.reason
shot card-reason-sample.png
keys Escape
wait_for has-id db.editor.sql || fail "Escape did not dismiss the card"
tree | "$query" has-id db.confirm.reason && fail "the reason outlived its card"
stop

# ---- 2. A function of the user's on PostgreSQL ---------------------------------------------------------------
if [ -n "${DBC_PG_PORT:-}" ]; then
  function_name="card_reason_bump_$$"
  pg() {
    PGPASSWORD="$DBC_PG_PASSWORD" psql -q -v ON_ERROR_STOP=1 -h "$DBC_PG_HOST" -p "$DBC_PG_PORT" \
      -U "$DBC_PG_USER" -d "$DBC_PG_DATABASE" -c "$1" >/dev/null
  }
  pg "CREATE TABLE ${function_name}_hits (n int); CREATE FUNCTION ${function_name}() RETURNS int
      LANGUAGE sql AS 'INSERT INTO ${function_name}_hits VALUES (1) RETURNING n'"
  trap 'pg "DROP FUNCTION IF EXISTS ${function_name}(); DROP TABLE IF EXISTS ${function_name}_hits" || true; cleanup' EXIT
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
  keys Return
  wait_for selected-label "Test server" || fail "the typed PostgreSQL connection did not connect"
  type_sql "SELECT ${function_name}()"
  expect "SELECT ${function_name}()" "typing did not reach the editor" value db.editor.sql
  keys ctrl+Return
  wait_for has-id db.confirm.run || fail "a text calling a writing function ran without asking"
  expect "Calls ${function_name}(), which may write." "the card does not name the writing function" \
    value db.confirm.reason
  shot card-reason-function.png
  keys Escape
  wait_for has-id db.editor.sql || fail "Escape did not dismiss the card"
  stop
  hits=$(PGPASSWORD="$DBC_PG_PASSWORD" psql -qtA -h "$DBC_PG_HOST" -p "$DBC_PG_PORT" -U "$DBC_PG_USER" \
    -d "$DBC_PG_DATABASE" -c "SELECT count(*) FROM ${function_name}_hits")
  [ "$hits" = "0" ] || fail "the dismissed card still ran the function ($hits rows written)"
else
  echo "note: no test servers in the environment; the PostgreSQL step did not run"
fi

echo "the card's reason passed; screenshots in $out_dir"
