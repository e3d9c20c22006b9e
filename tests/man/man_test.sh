#!/usr/bin/env bash
# A manual page is clean for mandoc's lint (run beside the other page, so that its SEE ALSO
# reference is found) and man -l shows it without a warning from the formatter.
# man_test.sh MAN_DIR PAGE [translated]
set -euo pipefail
cd "$1"
page=$2
# A translated page is linted down to warnings: mandoc's style notes count the bytes of the
# escapes it turns each non-ASCII letter into, so every Cyrillic line reads as too long.
level=()
[[ ${3:-} == translated ]] && level=(-W warning)
lint=$(mandoc -T lint "${level[@]}" "$page" 2>&1) || true
[[ -z $lint ]] || { echo "mandoc -T lint $page:"; echo "$lint"; exit 1; }
out=$(MANWIDTH=80 man --warnings -l -P cat "$page" 2>&1 >/dev/null) || { echo "man -l $page failed: $out"; exit 1; }
[[ -z $out ]] || { echo "man --warnings -l $page:"; echo "$out"; exit 1; }
shown=$(MANWIDTH=80 man -l -P cat "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
  grep -q "^$section" <<<"$shown" || { echo "man -l $page shows no $section"; exit 1; }
done
echo "$page: lint clean, shown by man -l"
