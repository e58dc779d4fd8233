#!/usr/bin/env bash
# Sharing a workspace on the PostgreSQL test server from the command palette, with real X key events:
# "Share workspace…" asks for a role and gives it the workspace (the server's row says so), "Members" names
# the owner and the members, a role that does not exist is refused with the server's reason, and "Stop
# sharing workspace…" takes it back. The automation channel only reads the tree back.
set -euo pipefail
client=$1
out_dir=${2:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
query="$here/tree_query.py"

work_name=share
# shellcheck source=x_session.sh
source "$here/x_session.sh"

if [ -z "${DBC_PG_PORT:-}" ]; then
  echo "SKIPPED: no test servers in the environment (DBC_PG_PORT is unset)"
  exit 77
fi
export PGPASSWORD=$DBC_PG_PASSWORD
name="share-$$-$RANDOM"
role="dbc_share_$$_$RANDOM"
uri="postgresql://$DBC_PG_USER@$DBC_PG_HOST:$DBC_PG_PORT/$DBC_PG_DATABASE?sslmode=disable&workspace=$name"
server() {
  psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$DBC_PG_HOST" -p "$DBC_PG_PORT" -U "$DBC_PG_USER" \
    -d "$DBC_PG_DATABASE" -c "$1"
}
server "CREATE ROLE $role NOLOGIN" >/dev/null
trap 'server "DROP ROLE IF EXISTS $role" >/dev/null 2>&1 || true; cleanup' EXIT
shared_with_role() {
  server "SELECT EXISTS (SELECT 1 FROM db_client_workspace.workspaces w JOIN pg_roles r
          ON r.oid = ANY(w.member_ids) WHERE w.name = '$name' AND r.rolname = '$role')"
}

XDG_CACHE_HOME="$work/cache" start --workspace "$uri"
expect Synced "the window does not say it is in sync" value db.workspace-sync

# Share workspace…: the palette asks for the role, Enter gives it the workspace.
keys ctrl+k
wait_for has-id db.palette.field || fail "Control+K did not open the palette"
typed "> share work"
expect "Share workspace…" "Share workspace… is not offered" label db.palette.hit.0
keys Return
expect Role "the palette does not ask for the role" label db.palette.field
typed "$role"
keys Return
wait_for contains "shared with $role" || fail "the status line does not say the workspace is shared"
[ "$(shared_with_role)" = t ] || fail "the server's row does not name the role as a member"
shot share-shared.png

# Members names the owner and the members.
keys ctrl+k
typed "> members"
expect Members "Members is not offered" label db.palette.hit.0
keys Return
wait_for contains "owner $DBC_PG_USER; shared with $role" || fail "Members does not name owner and members"

# A role the server does not know is refused with its reason.
keys ctrl+k
typed "> share work"
keys Return
typed "no_such_role_$$"
keys Return
# The status line says "error"; Control+E shows the whole reason.
keys ctrl+e
wait_for has-id db.error.message || fail "Control+E did not show the refusal"
wait_for contains "there is no role no_such_role_$$" || fail "an unknown role was not refused"
shot share-refused.png
keys Escape

# Stop sharing takes it back.
keys ctrl+k
typed "> stop sharing"
expect "Stop sharing workspace…" "Stop sharing workspace… is not offered" label db.palette.hit.0
keys Return
typed "$role"
keys Return
wait_for contains "shared with no one" || fail "the status line does not say the workspace is shared with no one"
[ "$(shared_with_role)" = f ] || fail "the server's row still names the role"
stop
echo "PASSED: the palette shares a workspace with a role, names its members and takes it back"
