#!/usr/bin/env bash
# Every catalog of po/LINGUAS is sound for msgfmt --check (formats, plural forms, header)
# and complete: no message untranslated or fuzzy, and none of the sources' messages missing,
# as a template made from the sources now and merged into the catalog shows.
# po_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d /tmp/tenants-po-XXXXXX)
trap 'rm -rf "$work"' EXIT
bash "$source_dir/po/update-po.sh" "$source_dir" "$work/tenants.pot"
status=0
while read -r lang; do
  [[ -z $lang || $lang == \#* ]] && continue
  po=$source_dir/po/$lang.po
  grep -q '^"Plural-Forms: nplurals=' "$po" || { echo "$lang.po: no Plural-Forms"; status=1; }
  for catalog in "$po" "$work/$lang.po"; do
    [[ $catalog == "$po" ]] || msgmerge --quiet "$po" "$work/tenants.pot" -o "$catalog"
    stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$catalog" 2>&1) || {
      echo "$catalog: $stats"; status=1; continue; }
    if [[ $stats == *untranslated* || $stats == *fuzzy* ]]; then
      echo "$lang.po$([[ $catalog == "$po" ]] || echo ' merged with the sources'): $stats"
      msgattrib --only-fuzzy "$catalog"; msgattrib --untranslated "$catalog"
      status=1
    fi
  done
  echo "$lang.po: $stats"
done <"$source_dir/po/LINGUAS"
exit $status
