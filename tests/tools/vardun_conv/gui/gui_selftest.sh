#!/usr/bin/env bash
# The window program from outside, under the emulator on a virtual display.
#   gui_selftest.sh check <vardun_conv_gui.exe> <emulator>
#       a self-test whose game folder has no thing.bin ends by itself with exit code 2, and
#       one with an empty picture path with exit code 10
#   gui_selftest.sh demo <vardun_conv_gui.exe> <emulator> <vd_demo_pack.exe> <vardun_conv.exe> [maps]
#       the self-test on the demo pack gives the console program's exit code, log lines and maps
#   gui_selftest.sh settings <vardun_conv_gui.exe> <emulator>
#       closing the window writes the settings file beside the program
#   gui_selftest.sh manifest <vardun_conv_gui.exe> <objcopy>
#       the common-controls 6.0 manifest is in the program's resources
# Uses DISPLAY when it is set (scripts/test.sh starts one Xvfb for the Windows tests); else starts
# an Xvfb of its own and ends it, with this prefix's wine session, afterwards.
set -u
mode=$1; gui_exe=$(realpath "$2")
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
unset NOX_VARDUN_MAPS
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() { echo "window program ($mode): $failures failures"; [ "$failures" -eq 0 ]; exit $?; }

if [ "$mode" = manifest ]; then
  objcopy=$3
  "$objcopy" -O binary --only-section=.rsrc "$gui_exe" "$work/rsrc.bin" || fail "no resource section"
  grep -aq 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$work/rsrc.bin" ||
    fail "the resources hold no common-controls 6.0 manifest"
  finish
fi

emulator=$3
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
xpid=""
if [ -z "${DISPLAY:-}" ]; then
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xpid=$!
  read -r -t 20 dnum <"$fifo"; rm -f "$fifo"
  [ -n "${dnum:-}" ] || { echo "FAIL: Xvfb did not start"; kill "$xpid" 2>/dev/null; exit 1; }
  export DISPLAY=":$dnum"
fi
stop_display() {
  [ -n "$xpid" ] || return 0
  wineserver -k 2>/dev/null; wineserver -w
  kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null
}

# The program runs from a folder of its own, so a settings file it wrongly wrote would show.
mkdir -p "$work/program"
cp "$gui_exe" "$work/program/vardun_conv_gui.exe"
gui() { timeout 600 $emulator "$work/program/vardun_conv_gui.exe" --lang en --gui-selftest "$@" </dev/null >/dev/null 2>&1; }
ms() { echo $(( $(date +%s%N) / 1000000 )); }

# shot.png: a PNG of the window's client size (the emulator's PrintWindow paints nothing, so only
# its form and size are checked; the window is 920 by 800 less its frame, the screen 1280 by 1024).
check_shot() {
  local png=$work/shot.png
  [ -s "$png" ] || { fail "no screenshot"; return; }
  [ "$(od -An -tx1 -N8 "$png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the screenshot is no PNG"
  if command -v pngcheck >/dev/null; then pngcheck -q "$png" >/dev/null || fail "pngcheck refuses the screenshot"; fi
  local w h
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  { [ "$w" -ge 700 ] && [ "$w" -le 920 ] && [ "$h" -ge 560 ] && [ "$h" -le 800 ]; } ||
    fail "the screenshot is $w by $h, not the window's client size"
  [ "$(od -An -tx1 -N3 "$png.log.txt" | tr -d ' \n')" = efbbbf ] || fail "the log file has no byte-order mark"
  [ -e "$work/program/vardun_conv_gui.ini" ] && fail "a self-test wrote the settings file"
}

if [ "$mode" = settings ]; then
  # Closing the window writes the trimmed folder texts and the language in use.
  ( timeout 120 $emulator "$work/program/vardun_conv_gui.exe" --lang ko --fill ' "C:\games\nox" ' 'D:\맵' '' \
      </dev/null >/dev/null 2>&1; echo $? >"$work/rc" ) &
  run_pid=$!
  for _ in $(seq 60); do
    sleep 0.5
    [ -e "$work/rc" ] && break
    $emulator taskkill /IM vardun_conv_gui.exe </dev/null >/dev/null 2>&1
  done
  # Only the program's run: a bare wait would also wait for an Xvfb this script started.
  wait "$run_pid"
  [ "$(cat "$work/rc" 2>/dev/null)" = 0 ] || fail "closing the window ended with exit code $(cat "$work/rc" 2>/dev/null)"
  printf '# vardun_conv_gui: the last folders\r\ngame=C:\\games\\nox\r\nmaps=D:\\맵\r\nout=\r\nlang=ko\r\n' >"$work/expected.ini"
  cmp -s "$work/expected.ini" "$work/program/vardun_conv_gui.ini" ||
    { fail "the settings file is not the one expected"; od -c "$work/program/vardun_conv_gui.ini" | head; }
  [ "$(ls "$work/program")" = "$(printf 'vardun_conv_gui.exe\nvardun_conv_gui.ini')" ] || fail "the settings left other files: $(ls "$work/program")"
  stop_display
  finish
fi

if [ "$mode" = check ]; then
  mkdir -p "$work/nogame" "$work/maps"
  gui "Z:$work/nogame" "Z:$work/maps" "" "Z:$work/shot.png"; rc=$?
  [ "$rc" = 2 ] || fail "a failed folder check ended with exit code $rc, not 2"
  check_shot
  [ "$(stat -c %s "$work/shot.png.log.txt" 2>/dev/null)" = 3 ] || fail "the log of a run that never started is not empty"
  # An empty picture path can't be written: the self-test still ends, with exit code 10.
  gui "Z:$work/nogame" "Z:$work/maps" "" ""; rc=$?
  [ "$rc" = 10 ] || fail "a self-test with an empty picture path ended with exit code $rc, not 10"
  stop_display
  finish
fi

# demo
pack_maker=$(realpath "$4"); console_exe=$(realpath "$5"); maps=${6:-}
pack=$work/pack
timeout 300 $emulator "$pack_maker" ${maps:+--maps "$maps"} "Z:$pack" </dev/null >/dev/null 2>&1 || { fail "vd_demo_pack"; stop_display; finish; }
words=(--rules "Z:$pack/rules" --mod "Z:$pack/mod/vardun_skarl")
t0=$(ms)
(cd "$work" && timeout 600 $emulator "$console_exe" --game-dir "Z:$pack/game" --out "Z:$work/console" "${words[@]}" \
   "Z:$pack/release/maps" </dev/null >"$work/console.log" 2>&1); console_rc=$?
t1=$(ms)
gui "Z:$pack/game" "Z:$pack/release/maps" "Z:$work/window" "Z:$work/shot.png" "${words[@]}"; gui_rc=$?
t2=$(ms)
echo "console program: exit code $console_rc in $((t1 - t0)) ms; window program: exit code $gui_rc in $((t2 - t1)) ms"
[ "$gui_rc" = "$console_rc" ] || fail "the window program's exit code $gui_rc is not the console's $console_rc"
check_shot
log=$work/shot.png.log.txt
if [ -s "$log" ]; then
  # CR LF ends only, and the console's lines as a log view shows them: CR LF ends a line, a lone CR
  # starts it again; blanks at the ends of lines aside.
  # The two runs differ only in their output folders' names.
  tail -c +4 "$log" | tr -d '\r' | sed "s/ *\$//; s#Z:$work/window#<out>#g" >"$work/window.lines"
  [ "$(tail -c +4 "$log" | grep -c $'[^\r]$\|^$')" = 0 ] || fail "the log file has a line end without CR"
  awk 'BEGIN { RS = "\n" } { sub(/\r$/, ""); n = split($0, parts, "\r"); print parts[n] }' "$work/console.log" |
    sed "s/ *\$//; s#Z:$work/console#<out>#g" >"$work/console.lines"
  [ "$(wc -l <"$work/console.lines")" -gt 10 ] || fail "the console run printed almost nothing"
  diff "$work/console.lines" "$work/window.lines" >"$work/lines.diff" ||
    { fail "the window's log differs from the console's lines"; head -20 "$work/lines.diff"; }
else
  fail "no log file"
fi
m=mods/vardun_skarl/maps
[ -d "$work/window/$m" ] || fail "the window program wrote no $m"
diff -r "$work/console/$m" "$work/window/$m" >/dev/null || fail "the window program's $m differ from the console's"
stop_display
finish
