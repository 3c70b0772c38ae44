#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop finds there: the program and
# nothing else of the build, a desktop entry, icon and AppStream metadata that validate and name
# one another, and metadata whose release and screenshots match the program and the README.
#   check_installed_files.sh BUILD_DIR SOURCE_DIR BINDIR DATADIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) bindir=$3 datadir=$4
id=org.tallyvane.Tallyvane

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

program=$bindir/tallyvane
desktop=$datadir/applications/$id.desktop
icon=$datadir/icons/hicolor/scalable/apps/$id.svg
metainfo=$datadir/metainfo/$id.metainfo.xml

# Exactly these files: no test, benchmark or stand-in service rides along.
expected=$(printf '%s\n' "$program" "$desktop" "$icon" "$metainfo" | sort)
installed=$(cd "$prefix" && find . -type f -printf '%P\n' | sort)
if [ "$installed" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$installed") | grep '^[<>]' | sed 's/^</missing:/; s/^>/unexpected:/' >&2 || true
    fail "the installed files are not the expected ones"
fi

cd "$prefix"
desktop-file-validate "$desktop" || fail "$desktop does not validate"
appstreamcli validate --no-net "$metainfo" || fail "$metainfo does not validate"

# The entry starts the installed program and shows the installed icon.
entry() { sed -n "s/^$1=//p" "$desktop"; }
exec_program=$(entry Exec | cut -d' ' -f1)
[ "$bindir/$exec_program" = "$program" ] || fail "Exec=$exec_program is not the installed $program"
[ "$(entry Icon)" = "$id" ] || fail "Icon=$(entry Icon) is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $id.desktop"
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"

# The release the metadata announces is the program's own version.
version=$("./$program" --version | awk '{print $NF}')
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" ||
    fail "the metadata has no release of version $version"

# Every screenshot it names is one of the README's.
shots=$(sed -n 's|.*<image[^>]*>.*/\([^/<]*\)</image>.*|\1|p' "$metainfo")
[ -n "$shots" ] || fail "the metadata names no screenshot"
for shot in $shots; do
    [ -f "$source/docs/$shot" ] || fail "screenshot $shot is not in docs/"
    grep -qF "(docs/$shot)" "$source/README.md" || fail "screenshot $shot is not shown in the README"
done
echo "installed and valid: ${expected//$'\n'/ }"
