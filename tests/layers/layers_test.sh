#!/usr/bin/env bash
# check_layers passes the real tree and, on a small tree of bad includes beside this script,
# fails naming each bad line and only those: the layers' rules (an upward include among the
# program's layers among them), a file outside every layer, and the three lines of a circle of
# modules (a module with a private header is none).
# layers_test.sh SOURCE_DIR
set -uo pipefail
export LC_ALL=C
check=$1/scripts/check_layers
out=$("$check" "$1/src") || { echo "the source tree breaks a layer rule:"; echo "$out"; exit 1; }
out=$("$check" "$(dirname "$0")/src") && { echo "check_layers passed a tree of bad includes"; exit 1; }
expected="companion/show.cpp:4
companion/show.cpp:5
companion/show.cpp:6
console/view.cpp:10
console/view.cpp:3
console/view.cpp:4
console/view.cpp:5
console/view.cpp:6
console/view.cpp:7
console/view.cpp:8
files/journal.cpp:4
paper/receipt_page.cpp:4
program/1_screen/io.cpp:3
program/2_windows/window.cpp:3
program/3_lists/menu.h:3
program/4_commands/save.cpp:3
program/4_commands/save.cpp:4
register/file.cpp:4
register/file.cpp:5
register/file.cpp:6
stray.cpp:1
terminal/present.cpp:4"
found=$(cut -d: -f1,2 <<<"$out" | sort -u)
if [[ $found != "$expected" ]]; then
  printf 'check_layers reported:\n%s\nexpected:\n%s\n' "$out" "$expected"
  exit 1
fi
echo "layers: the source tree keeps them and has no circle; each bad include of the sample tree is named"
