#!/usr/bin/env bash
# check_syscalls passes the real tree and, on a small tree beside this script, fails naming
# each call made past the table of calls and only those: not the layer's own, not a member
# of the same name, not one in a comment.
# syscalls_test.sh SOURCE_DIR
set -uo pipefail
export LC_ALL=C
check=$1/scripts/check_syscalls
out=$("$check" "$1/src") || { echo "the source tree makes calls past the table of calls:"; echo "$out"; exit 1; }
out=$("$check" "$(dirname "$0")/src") && { echo "check_syscalls passed a tree of calls past the table"; exit 1; }
expected="companion/out.cpp:7
companion/out.cpp:8
register/store.cpp:9
register/store.cpp:10
register/store.cpp:12
register/store.cpp:13
register/store.cpp:14
register/store.cpp:16
register/store.cpp:17
register/store.cpp:18
register/store.cpp:22"
found=$(cut -d: -f1,2 <<<"$out" | sort -t: -k1,1 -k2,2n)
if [[ $found != "$expected" ]]; then
  printf 'check_syscalls reported:\n%s\nexpected:\n%s\n' "$out" "$expected"
  exit 1
fi
echo "syscalls: the source tree makes every durable call through the table; each call past it in the sample tree is named"
