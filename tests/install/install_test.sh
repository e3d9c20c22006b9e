#!/usr/bin/env bash
# make install and make uninstall into a temporary DESTDIR: the files each puts where, both
# installed programs answer --version, the desktop entry and its icon are in place, the
# installed documents' links lead to files, and uninstalling leaves no file and no folder
# the install made, while a folder that was there before stays.
# install_test.sh BUILD_DIR SOURCE_DIR VERSION COMPANION(0|1)
set -euo pipefail
build=$1 source=$2 version=$3 companion=$4
dest=$(mktemp -d /tmp/tenants-install-XXXXXX)
trap 'rm -rf "$dest"' EXIT
prefix=/usr/local
fail() { echo "FAIL: $*" >&2; exit 1; }
install() { DESTDIR=$1 cmake --install "$build" --prefix "$prefix" >/dev/null; }
uninstall() {
  DESTDIR=$1 cmake -DMANIFEST="$build/install_manifest.txt" -P "$source/packaging/uninstall.cmake" >/dev/null
}

fresh=$dest/fresh
install "$fresh"
root=$fresh$prefix
listed=$(cd "$root" && find . -not -type d | sed 's|^\./||' | sort)
echo "installed under $prefix:"
echo "$listed" | sed 's/^/  /'

expected="bin/tenants
share/applications/tenants.desktop
share/doc/tenants/README.md
share/doc/tenants/changelog.gz
share/doc/tenants/copyright
share/doc/tenants/docs/architecture.md
share/doc/tenants/docs/file-formats.md
share/doc/tenants/docs/glossary.md
share/doc/tenants/docs/server.md
share/icons/hicolor/scalable/apps/tenants.svg
share/locale/ru/LC_MESSAGES/tenants.mo
share/man/man1/tenants.1.gz
share/man/ru/man1/tenants.1.gz"
if [[ $companion == 1 ]]; then
  expected+=$'\nbin/tenants-file\nshare/man/man1/tenants-file.1.gz\nshare/man/ru/man1/tenants-file.1.gz'
  expected+=$'\nlibexec/tenants/tenants-paper'
fi
for png in "$source"/docs/*.png; do
  [[ -e $png ]] && expected+=$'\n'"share/doc/tenants/docs/$(basename "$png")"
done
expected=$(echo "$expected" | sort)
[[ $listed == "$expected" ]] || fail "installed files differ from the expected list:
$(diff <(echo "$expected") <(echo "$listed"))"

[[ $("$root/bin/tenants" --version) == "tenants $version" ]] || fail "tenants --version"
if [[ $companion == 1 ]]; then
  "$root/bin/tenants-file" --version | grep -q "$version" || fail "tenants-file --version"
  # the installed companion finds the installed paper program beside its bin/
  printf '\0\0' >"$dest/empty.dat"
  "$root/bin/tenants-file" report "$dest/empty.dat" --pdf "$dest/empty.pdf" >/dev/null &&
    [[ $(head -c 5 "$dest/empty.pdf") == %PDF- ]] || fail "tenants-file report --pdf made no PDF through the installed tenants-paper"
fi
gzip -t "$root"/share/man/man1/*.gz "$root"/share/man/ru/man1/*.gz "$root/share/doc/tenants/changelog.gz"
desktop=$root/share/applications/tenants.desktop
desktop-file-validate "$desktop" || fail "desktop entry"
grep -qx 'Terminal=true' "$desktop" || fail "Terminal=true"
grep -qx 'Icon=tenants' "$desktop" || fail "the desktop entry names no icon of its own"
grep -q '<svg ' "$root/share/icons/hicolor/scalable/apps/tenants.svg" || fail "the icon is no SVG"
MANPATH=$root/share/man man -P cat tenants 2>/dev/null | grep -q '^NAME' || fail "man tenants"
# (read whole before grep looks, or grep's early exit fails the pipe)
shown=$(MANPATH=$root/share/man man -L ru -P cat tenants 2>/dev/null)
grep -q 'реестр квартиросъёмщиков' <<<"$shown" || fail "man -L ru tenants"
catalog=$(msgunfmt "$root/share/locale/ru/LC_MESSAGES/tenants.mo")
grep -q 'нужен терминал' <<<"$catalog" || fail "the Russian catalog"

# Every relative link and picture of the installed documents, as a reader's viewer follows it
# (code blocks hold none).
links=0
while IFS= read -r md; do
  while IFS= read -r target; do
    target=${target%%#*}
    [[ -z $target || $target == *://* || $target == mailto:* ]] && continue
    [[ -e $(dirname "$md")/$target ]] || fail "${md#"$root/"} links $target, which is not installed there"
    links=$((links + 1))
  done < <(awk '/^[[:space:]]*```/ { fenced = !fenced; next } !fenced' "$md" | grep -o '\]([^) ]*' | cut -c3-)
done < <(find "$root/share/doc/tenants" -name '*.md')
((links >= 3)) || fail "only $links links found in the installed documents"
echo "installed documents: $links links, each to an installed file"

install "$fresh"  # again over the first, as after a rebuild
uninstall "$fresh"
left=$(cd "$fresh" && find . -mindepth 1)
[[ -z $left ]] || fail "left after uninstall: $left"
echo "uninstalled: no file and no folder left"

# Folders that were there before the install stay, and so does a file the install did not put.
before=$dest/before
mkdir -p "$before$prefix/share/applications" "$before$prefix/share/man/man1"
touch "$before$prefix/share/man/man1/other.1.gz"
install "$before"
uninstall "$before"
left=$(cd "$before" && find . -mindepth 1 | sort)
kept="./usr
./usr/local
./usr/local/share
./usr/local/share/applications
./usr/local/share/man
./usr/local/share/man/man1
./usr/local/share/man/man1/other.1.gz"
[[ $left == "$kept" ]] || fail "after uninstall over folders that were there:
$(diff <(echo "$kept") <(echo "$left"))"
echo "uninstalled: the folders that were there before are kept"
