#!/usr/bin/env bash
# make install and make uninstall into a temporary DESTDIR: the files each puts where, both
# installed programs answer --version, the desktop entry is valid, and uninstalling leaves
# no file behind.
# install_test.sh BUILD_DIR SOURCE_DIR VERSION COMPANION(0|1)
set -euo pipefail
build=$1 source=$2 version=$3 companion=$4
dest=$(mktemp -d /tmp/tenants-install-XXXXXX)
trap 'rm -rf "$dest"' EXIT
prefix=/usr/local
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
listed=$(cd "$dest$prefix" && find . -not -type d | sed 's|^\./||' | sort)
echo "installed under $prefix:"
echo "$listed" | sed 's/^/  /'

expected="bin/tenants
share/applications/tenants.desktop
share/doc/tenants/README.md
share/doc/tenants/changelog.gz
share/doc/tenants/copyright
share/doc/tenants/file-formats.md
share/man/man1/tenants.1.gz"
if [[ $companion == 1 ]]; then
  expected+=$'\nbin/tenants-file\nshare/man/man1/tenants-file.1.gz'
fi
for png in "$source"/docs/*.png; do
  [[ -e $png ]] && expected+=$'\n'"share/doc/tenants/docs/$(basename "$png")"
done
expected=$(echo "$expected" | sort)
[[ $listed == "$expected" ]] || fail "installed files differ from the expected list:
$(diff <(echo "$expected") <(echo "$listed"))"

[[ $("$dest$prefix/bin/tenants" --version) == "tenants $version" ]] || fail "tenants --version"
if [[ $companion == 1 ]]; then
  "$dest$prefix/bin/tenants-file" --version | grep -q "$version" || fail "tenants-file --version"
fi
gzip -t "$dest$prefix"/share/man/man1/*.gz "$dest$prefix/share/doc/tenants/changelog.gz"
desktop-file-validate "$dest$prefix/share/applications/tenants.desktop" || fail "desktop entry"
grep -qx 'Terminal=true' "$dest$prefix/share/applications/tenants.desktop" || fail "Terminal=true"
MANPATH=$dest$prefix/share/man man -P cat tenants 2>/dev/null | grep -q '^NAME' || fail "man tenants"

DESTDIR=$dest cmake -DMANIFEST="$build/install_manifest.txt" -P "$source/packaging/uninstall.cmake" >/dev/null
left=$(find "$dest" -not -type d)
[[ -z $left ]] || fail "left after uninstall: $left"
[[ ! -e $dest$prefix/share/doc/tenants ]] || fail "share/doc/tenants left after uninstall"
echo "uninstalled: no file left"
