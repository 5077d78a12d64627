#!/usr/bin/env bash
# The console program from outside, as a user's shell or script runs it: standard output piped,
# standard input closed.
#   console_cli.sh <vardun_conv> <usage.txt> [emulator]
# The emulator (wine) runs a Windows build; the expected bytes are the same.
set -u
program=$(realpath "$1"); usage=$(realpath "$2"); emulator=${3:-}
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
# Wine turns arguments into UTF-16 by the locale: a UTF-8 one keeps the Korean folder name.
export LC_ALL=C.UTF-8
unset NOX_VARDUN_MAPS
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

run() {  # run <name> <args...>: stdout to $work/<name>.out, exit code to $work/<name>.rc
  local name=$1; shift
  (cd "$work" && timeout 60 $emulator "$program" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err")
  echo $? >"$work/$name.rc"
}
expect() {  # expect <name> <exit code> <expected stdout file>
  local rc; rc=$(cat "$work/$1.rc")
  [ "$rc" = "$2" ] || fail "$1: exit code $rc, expected $2"
  cmp -s "$3" "$work/$1.out" || { fail "$1: output differs"; diff <(od -c "$3") <(od -c "$work/$1.out") | head -20; }
}

run none
expect none 2 "$usage"
run help --help
expect help 2 "$usage"
run unknown --frobnicate
{ printf 'unknown option --frobnicate\n\n'; cat "$usage"; } >"$work/unknown.expected"
expect unknown 2 "$work/unknown.expected"

# A refusal quoting a Korean folder name reaches the output as UTF-8.
run refusal --rules 규칙_폴더 "지도 폴더"
printf '\nERROR: no converter rules in "규칙_폴더" (the rules folder beside the program, or --rules)\n오류: "규칙_폴더"에 변환 규칙이 없습니다 (프로그램 옆의 rules 폴더, 또는 --rules)\n' >"$work/refusal.expected"
expect refusal 2 "$work/refusal.expected"

echo "console program: $failures failures"
[ "$failures" -eq 0 ]
