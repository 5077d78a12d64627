#!/usr/bin/env bash
# The Windows program converts the demo pack to the same map bytes as the native program.
#   demo_wine.sh <vardun_conv.exe> <native build folder> <emulator>
# The pack and the reference export come from the native build (scripts/test.sh builds it
# before the Windows one); the Windows program runs under the emulator with standard output
# piped and standard input closed.
set -u
program=$(realpath "$1"); native=$2; emulator=$3
pack_maker=$native/tests/demo/vd_demo_pack
native_conv=$native/tools/vardun_conv/console/vardun_conv
for tool in "$pack_maker" "$native_conv"; do
  [ -x "$tool" ] || { echo "FAIL: $tool is missing: build the native tree first (VD_NATIVE_BUILD_DIR)"; exit 1; }
done
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
unset NOX_VARDUN_MAPS
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

timeout 120 "$pack_maker" "$work/pack" || { echo "FAIL: vd_demo_pack"; exit 1; }
convert() {  # convert <out> <prefix> <runner...>: the demo's command with the given pack path prefix
  # (the log goes to <out>.log, or <log>.log when log is set)
  local out=$1 prefix=$2; shift 2
  (cd "$work" && timeout 300 "$@" --game-dir "$prefix$work/pack/game" --rules "$prefix$work/pack/rules" \
      --mod "$prefix$work/pack/mod/vardun_skarl" --out "$prefix$work/$out" "$prefix$work/pack/release/maps" \
      </dev/null >"$work/${log:-$out}.log" 2>&1)
}
convert native "" "$native_conv"; rc=$?
[ "$rc" = 3 ] || fail "native run: exit code $rc"
# Wine sees the Linux file system as drive Z:.
convert windows "Z:" $emulator "$program"; rc=$?
[ "$rc" = 3 ] || { fail "Windows run: exit code $rc"; tail -20 "$work/windows.log"; }
maps=mods/vardun_skarl/maps
[ -d "$work/windows/$maps" ] || fail "the Windows run wrote no $maps"
diff -r "$work/native/$maps" "$work/windows/$maps" >/dev/null || fail "the Windows run's $maps differ from the native run's"
grep -q '^##  >> Skarl01  SkarlNewTrick' "$work/windows.log" || fail "the Windows run's log lacks the NEW item"

# Two Windows programs started together into the same export: each has it alone or is refused
# with exit code 2, and the maps are still one run's.
for i in 1 2; do
  (log=together$i convert windows "Z:" $emulator "$program"; echo $? >"$work/together$i.rc") &
done
wait
codes=$(cat "$work/together1.rc" "$work/together2.rc" | sort | tr '\n' ' ')
case "$codes" in
  "2 3 "|"3 3 ") ;;
  *) fail "two runs at once: exit codes $codes"; tail -5 "$work/together1.log" "$work/together2.log" ;;
esac
diff -r "$work/native/$maps" "$work/windows/$maps" >/dev/null || fail "after two runs at once the maps differ"

echo "demo under the emulator: $failures failures"
[ "$failures" -eq 0 ]
