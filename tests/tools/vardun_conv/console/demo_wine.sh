#!/usr/bin/env bash
# The Windows program converts the demo pack to the same map bytes as the native program, and
# refuses two maps.tsv outputs that are one file on Windows.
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

# Two outputs that are one file on Windows are refused by the Windows program too, naming both
# lines; two that only look alike are two maps.
outputs() {  # outputs <first> <second> <log>: the demo with two more maps.tsv rows, under the emulator
  rm -rf "$work/rules2" "$work/case"; cp -r "$work/pack/rules" "$work/rules2"
  sed -i "s/^4\tVillage/201\tExtraA\t$1\n202\tExtraB\t$2\n4\tVillage/" "$work/rules2/maps.tsv"
  (cd "$work" && timeout 300 $emulator "$program" --game-dir "Z:$work/pack/game" --rules "Z:$work/rules2" \
      --mod "Z:$work/pack/mod/vardun_skarl" --out "Z:$work/case" "Z:$work/pack/release/maps" </dev/null >"$work/$3.log" 2>&1)
}
outputs 'café' 'CAFÉ' case_fold; rc=$?
[ "$rc" = 1 ] || fail "outputs café and CAFÉ under the emulator: exit code $rc"
grep -q "maps.tsv line 6: the output CAFÉ and line 5's café (ExtraA) are one file on Windows" "$work/case_fold.log" ||
  { fail "outputs café and CAFÉ: no refusal naming both lines"; tail -5 "$work/case_fold.log"; }
outputs 'café' 'cafe' look_alike; rc=$?
[ "$rc" = 3 ] || { fail "outputs café and cafe under the emulator: exit code $rc"; tail -5 "$work/look_alike.log"; }

echo "demo under the emulator: $failures failures"
[ "$failures" -eq 0 ]
