#!/usr/bin/env bash
# Gathers the programs' messages from the sources into a template (xgettext), and with
# --merge brings each catalog of po/LINGUAS up to it (msgmerge): new messages arrive
# untranslated, changed ones fuzzy, for the translator to finish.
# update-po.sh SOURCE_DIR POT [--merge]
set -euo pipefail
source_dir=$(cd "$1" && pwd)
pot=$2
mkdir -p "$(dirname "$pot")"
pot=$(cd "$(dirname "$pot")" && pwd)/$(basename "$pot")
cd "$source_dir"
version=$(sed -n 's/^project(tenants VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
  xgettext --files-from=- --output="$pot" --language=C++ --from-code=UTF-8 \
    --keyword=_ --keyword=N_ --add-comments=TRANSLATORS: --sort-by-file --add-location=file \
    --package-name=tenants --package-version="$version" --msgid-bugs-address=maintainers@users.noreply.c-seed-da6accef.example
if [[ ${3:-} == --merge ]]; then
  grep -v '^#' po/LINGUAS | while read -r lang; do
    [[ -n $lang ]] || continue
    if [[ -f po/$lang.po ]]; then
      msgmerge --quiet --update --backup=none "po/$lang.po" "$pot"
    else
      msginit --no-translator --locale="$lang" --input="$pot" --output-file="po/$lang.po"
    fi
  done
fi
