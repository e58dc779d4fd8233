#!/usr/bin/env bash
# What a packager gets: `cmake --install` puts the program, its menu entry, AppStream data, icons and man page
# in place under the application id; the validators accept them; cpack makes a Debian package whose binary
# prints the project's version.
#   install_and_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
app_id=so.vesk.db-client

for tool in appstreamcli desktop-file-validate dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps installs it)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The staged install.
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
share=$stage/usr/share
expected=(
  usr/bin/db-client
  usr/share/applications/$app_id.desktop
  usr/share/metainfo/$app_id.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/$app_id.svg
  usr/share/man/man1/db-client.1
)
for size in 16 24 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"); done
for file in "${expected[@]}"; do
  [ -s "$stage/$file" ] || fail "the install has no $file"
done
for size in 16 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
  # Width and height are the two big-endian words after the PNG signature and the IHDR header.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
  [ "$dims" = "${size}x${size}" ] || fail "$png is $dims, not ${size}x${size}"
done
grep -qx "StartupWMClass=$app_id" "$share/applications/$app_id.desktop" || fail "StartupWMClass is not $app_id"
grep -qx "Icon=$app_id" "$share/applications/$app_id.desktop" || fail "the entry's Icon is not $app_id"
grep -q "<release version=\"$version\"" "$share/metainfo/$app_id.metainfo.xml" \
  || fail "the metainfo does not name release $version"
appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli rejects the metainfo"
desktop-file-validate "$share/applications/$app_id.desktop" || fail "desktop-file-validate rejects the entry"
man_text=$(MANWIDTH=100 man -l "$stage/usr/share/man/man1/db-client.1" 2>/dev/null | col -b || true)
[ -z "$man_text" ] || grep -q -- "--headless" <<<"$man_text" || fail "the man page does not render its options"

# The Debian package, from the already built tree.
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/package/*.deb)
echo "--- dpkg-deb -I $(basename "$deb")"
dpkg-deb -I "$deb" | tee "$work/info"
depends=$(sed -n 's/^ Depends: //p' "$work/info")
for needed in libsdl2-2.0-0 libpq5 libmariadb3 libsqlite3-0 libpango-1.0-0 fonts-dejavu-core; do
  grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
grep -q "^ Version: $version" "$work/info" || fail "the package's version is not $version"
echo "--- dpkg-deb -c $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$work/contents"
for file in "${expected[@]}"; do
  grep -q " \./$file\$" "$work/contents" || fail "the package lacks $file"
done
dpkg-deb -x "$deb" "$work/unpacked"
printed=$("$work/unpacked/usr/bin/db-client" --version)
echo "--- db-client --version: $printed"
[[ $printed == "$app_id $version"* ]] || fail "the unpacked binary prints '$printed', not the version $version"
echo "PASS: install, validators and Debian package"
