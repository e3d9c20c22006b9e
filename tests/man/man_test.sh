#!/usr/bin/env bash
# A manual page is clean for mandoc's lint (run beside the other page, so that its SEE ALSO
# reference is found) and man -l shows it without a warning from the formatter, with its
# header, its standard sections and each form of its synopsis on a line of its own.
# man_test.sh MAN_DIR PAGE [translated]
set -euo pipefail
cd "$1"
page=$2
# A translated page is linted down to warnings: mandoc's style notes count the bytes of the
# escapes it turns each non-ASCII letter into, so every Cyrillic line reads as too long.
# The references (SEE ALSO) are looked up beside the page alone: mandoc looks them up in a
# manual path too, and one that finds them there as files (our own package installed)
# warns of an "outdated mandoc.db", so the result would depend on what is installed. At
# its default level -T lint looks in the system's manual path whatever -M says; -W style,
# the same messages here, takes -M, and an empty folder leaves mandoc its last place to
# look: NAME.SECTION in the current folder.
nowhere=$(mktemp -d /tmp/tenants-man-XXXXXX)
trap 'rm -rf "$nowhere"' EXIT
level=(-W style -M "$nowhere")
[[ ${3:-} == translated ]] && level=(-W warning)
lint=$(mandoc -T lint "${level[@]}" "$page" 2>&1) || true
# mandoc knows the standard sections by their English names alone: a translated page's NAME
# is to it a section of its own, and its description one outside NAME
if [[ ${3:-} == translated ]]; then
  lint=$(grep -v -e 'WARNING: first section is not "NAME"' -e 'WARNING: description line outside NAME section' <<<"$lint" || true)
fi
[[ -z $lint ]] || { echo "mandoc -T lint $page:"; echo "$lint"; exit 1; }
out=$(MANWIDTH=80 man --warnings -l -P cat "$page" 2>&1 >/dev/null) || { echo "man -l $page failed: $out"; exit 1; }
[[ -z $out ]] || { echo "man --warnings -l $page:"; echo "$out"; exit 1; }
shown=$(MANWIDTH=80 man -l -P cat "$page" 2>/dev/null)
sections=(NAME SYNOPSIS DESCRIPTION "SEE ALSO")
# a Russian page heads them as Debian's Russian pages do, and tells groff's mdoc so
[[ ${3:-} == translated ]] && sections=("ИМЯ" "СИНТАКСИС" "ОПИСАНИЕ" "СМ. ТАКЖЕ")
for section in "${sections[@]}"; do
  grep -q "^$section" <<<"$shown" || { echo "man -l $page shows no $section"; exit 1; }
done
# the header and footer lines, which groff's mdoc sets up at the NAME section
title=${page%.1}
grep -q "^${title^^}(1) .* ${title^^}(1)\$" <<<"$shown" || { echo "man -l $page shows no header line"; exit 1; }
# each form of the synopsis on a line of its own, as groff's mdoc sets the SYNOPSIS section
[[ $(sed -n "/^${sections[1]}/,/^${sections[2]}/p" <<<"$shown" | grep -c "^     $title ") -ge 2 ]] ||
  { echo "man -l $page runs the forms of its synopsis together"; exit 1; }
echo "$page: lint clean, shown by man -l"
