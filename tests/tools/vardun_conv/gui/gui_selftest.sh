#!/usr/bin/env bash
# The window program from outside, under the emulator on a virtual display.
#   gui_selftest.sh check <vardun_conv_gui.exe> <emulator>
#       a self-test whose game folder has no thing.bin ends by itself with exit code 2, and
#       one with an empty picture path with exit code 10
#   gui_selftest.sh demo <vardun_conv_gui.exe> <emulator> <vd_demo_pack.exe> <vardun_conv.exe> [maps]
#       the self-test on the demo pack gives the console program's exit code, log lines and maps
#   gui_selftest.sh settings <vardun_conv_gui.exe> <emulator>
#       closing the window writes the settings file beside the program
#   gui_selftest.sh keys <vardun_conv_gui.exe> <emulator> <gui_probe.exe> <vd_demo_pack.exe> <vardun_conv.exe>
#       the keyboard, with synthetic keys (xdotool): Enter at start-up, Tab and Shift+Tab over the
#       stops of a running run, the "Close anyway?" box answered No during the run and as it ends,
#       Enter on Open report, Open output folder and Copy log, another program's window in front,
#       the language list, Tab and Shift+Tab over every tab stop with Esc in each, the smallest
#       window in English and Korean, a Browse picker and the Save log dialog closed, the focus
#       after a run that did nothing, minimising and restoring during a run, and closing (Alt+F4)
#       while a run ends behind the "Close anyway?" box; after each box, picker or dialog, Enter and
#       Tab act on the control that had the focus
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
step=""
fail() { echo "FAIL${step:+ ($step)}: $*"; failures=$((failures + 1)); }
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

# The demo pack made by the pack maker under the emulator into $pack; a failure gives the maker's
# exit code, time and output.
make_pack() {
  local start=$(date +%s%N) rc
  timeout 300 $emulator "$pack_maker" "$@" "Z:$pack" </dev/null >"$work/pack_maker.log" 2>&1; rc=$?
  [ "$rc" = 0 ] && return 0
  fail "vd_demo_pack${*:+ $*} ended with exit code $rc after $(( ($(date +%s%N) - start) / 1000000 )) ms; its output:"
  sed 's/^/    /' "$work/pack_maker.log" | tail -n 30
  return 1
}

# The program runs from a folder of its own, so a settings file it wrongly wrote would show.
mkdir -p "$work/program"
cp "$gui_exe" "$work/program/vardun_conv_gui.exe"
gui() { timeout 600 $emulator "$work/program/vardun_conv_gui.exe" --lang en --gui-selftest "$@" </dev/null >/dev/null 2>&1; }
ms() { echo $(( $(date +%s%N) / 1000000 )); }

# A log's lines as the log view shows them, blanks at the ends of lines aside and the export folder
# $1 named <out>: the window's log (CR LF line ends) and the console's output, where a lone CR starts
# the line again.
window_lines() { tr -d '\r' | sed "s/ *\$//; s#$1#<out>#g"; }
console_lines() {
  awk 'BEGIN { RS = "\n" } { sub(/\r$/, ""); n = split($0, parts, "\r"); print parts[n] }' | sed "s/ *\$//; s#$1#<out>#g"
}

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

if [ "$mode" = keys ]; then
  probe_exe=$(realpath "$4"); pack_maker=$(realpath "$5"); console_exe=$(realpath "$6")
  command -v xdotool >/dev/null || { fail "xdotool is not installed"; stop_display; finish; }
  t_start=$(ms)
  # Each step is named as it begins, with the seconds since the test began, and in its failures.
  begin() { step=$1; printf '[%6.1f s] %s\n' "$(( $(ms) - t_start ))e-3" "$step"; }
  window_pid=""
  # The probe may wait the time its last word gives (a wait's MS); it is cut off a minute after
  # that, for the emulator's start under load. What it printed, its error output, its exit code
  # and its time are kept for the failure's text (files, so a call in $(...) keeps them too), and
  # every call goes to probe.history.
  probe() {
    local limit=60 t0 rc
    case $1 in wait-* | away) limit=$(( ${!#} / 1000 + 60 )) ;; esac
    t0=$(ms)
    timeout "$limit" $emulator "$probe_exe" "$@" </dev/null >"$work/probe.out" 2>"$work/probe.err"
    rc=$?
    printf '%6.1f s: probe %s: exit code %s after %d ms%s\n' "$(( t0 - t_start ))e-3" "$*" "$rc" "$(( $(ms) - t0 ))" \
      "$([ "$rc" = 124 ] && echo ", cut off at $limit s")" >"$work/probe.said"
    { cat "$work/probe.said"; sed 's/^/    /' "$work/probe.out"; } >>"$work/probe.history"
    cat "$work/probe.out"
    return "$rc"
  }
  # The last probe call: its words, exit code and time, what it printed and its error output's end.
  said() {
    sed 's/^/  /' "$work/probe.said"
    [ -s "$work/probe.out" ] && { echo "  it printed:"; head -20 "$work/probe.out" | sed 's/^/    /'; }
    [ -s "$work/probe.err" ] && { echo "  its error output (end):"; tail -20 "$work/probe.err" | sed 's/^/    /'; }
    return 0
  }
  fail_probe() { fail "$*"; said; }
  # A wait that failed ends the test: the steps after it would act on a window in another state.
  # The failure gives the probe's call, the calls up to it and the window thread's windows; the
  # window program is ended.
  stop() {
    fail_probe "$*"
    echo "  the probe calls up to it:"; tail -n 24 "$work/probe.history" | sed 's/^/    /'
    if [ -n "$window_pid" ] && kill -0 "$window_pid" 2>/dev/null; then
      echo "  the window program's windows:"; probe windows | sed 's/^/    /'
      kill "$window_pid"; wait "$window_pid"
    elif [ -n "$window_pid" ]; then
      wait "$window_pid"; echo "  the window program had ended, exit code $?"
    fi
    stop_display
    finish
  }
  key() { xdotool key --delay 30 "$@" || stop "xdotool key $* failed with exit code $?"; }
  pack=$work/pack
  begin "the demo pack and the console's run"
  # Maps enough that a run lasts while Tab and Shift+Tab walk its stops (about 10 s under the emulator).
  make_pack --maps 100 || { stop_display; finish; }
  words=(--rules "Z:$pack/rules" --mod "Z:$pack/mod/vardun_skarl")
  (cd "$work" && timeout 600 $emulator "$console_exe" --game-dir "Z:$pack/game" --out "Z:$work/console" "${words[@]}" \
     "Z:$pack/release/maps" </dev/null >"$work/console.log" 2>&1)
  # The window's children by creation order, which is the tab order.
  lang=1 game=3 maps=7 maps_browse=8 out=11 convert=14 status=15 link=17 details=18 log=20 open_report=21
  open_folder=22 copy_log=23 save_log=24
  # Tab until the focus is on the child $1 (two rounds at the most).
  tab_to() {
    local _
    for _ in $(seq 40); do
      probe wait-focus "$1" 300 >/dev/null && return 0
      key Tab
    done
    stop "Tab never reached control $1"
  }
  # With the focus on the first of the stops given, Tab visits each in turn and wraps to the first,
  # then Shift+Tab visits them backwards; keys=Escape presses Esc before each Tab.
  walk_stops() {
    local stops=("$@") n=$# i next
    for ((i = 1; i <= n; i++)); do
      next=${stops[i % n]}
      key ${keys:-} Tab
      probe wait-focus "$next" 5000 >/dev/null || stop "${keys:+$keys then }Tab from control ${stops[i - 1]} did not reach $next"
    done
    for ((i = n - 1; i >= 0; i--)); do
      key ${keys:-} shift+Tab
      probe wait-focus "${stops[i]}" 5000 >/dev/null || stop "${keys:+$keys then }Shift+Tab did not reach ${stops[i]}"
    done
  }
  # The number of lines in the file $1 becomes $2 within 10 s.
  wait_lines() {
    local _
    for _ in $(seq 100); do [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ] && return 0; sleep 0.1; done
    return 1
  }
  # A picker or dialog of the window opens on Enter, and Esc closes it with the focus back on the
  # control $1 that opened it; Enter there opens it again and Esc closes it.
  dialog_twice() {
    local time
    for time in first second; do
      key Return
      probe wait-box 10000 || stop "Enter on control $1 opened nothing the $time time"
      sleep 0.5; key Escape
      probe wait-focus "$1" 10000 >/dev/null || stop "Esc in the dialog of control $1 (the $time time) left the focus elsewhere"
    done
  }
  # The run's status line, for the record of a step that needs the run still going.
  progress() { probe text $status || echo "(unread)"; }

  begin "the window shows"
  # The probe finds the window by its class: no other may be open.
  probe wait-gone 30000 || stop "another window program is open"
  # What a button opens is written to a file instead of going to the shell.
  opened=$work/opened.txt
  VD_GUI_OPEN_LOG="Z:$opened" timeout 900 $emulator "$work/program/vardun_conv_gui.exe" --lang en \
    --fill "Z:$pack/game" "Z:$pack/release/maps" "Z:$work/window" "${words[@]}" </dev/null >/dev/null 2>&1 &
  window_pid=$!
  probe wait-window 60000 || stop "the window did not show"

  # At start-up Convert has the focus, and Enter converts. The run disables Convert: the focus moves
  # to the log view, and Tab and Shift+Tab walk the stops the run leaves (the log view, Copy log,
  # Save log and the language list) while it goes.
  begin "Enter at start-up converts"
  [ "$(probe text $status)" = "" ] || fail_probe "the status line is not empty before the run"
  probe wait-focus $convert 10000 >/dev/null || stop "no focus on Convert at start-up"
  key Return
  probe wait-focus $log 10000 >/dev/null || stop "the focus did not go to the log view as the run started"
  begin "Tab and Shift+Tab over the stops of the running run"
  walk_stops $log $copy_log $save_log $lang
  # "Close anyway?" answered No: the run goes on with the focus where it was; Enter on the log view
  # does nothing and Tab moves on to Copy log.
  begin "Alt+F4 during the run, answered No (the run at: $(progress))"
  key alt+F4
  probe wait-box 10000 || stop "Alt+F4 asked nothing"
  probe answer-box 7 || stop "no box to answer"
  probe wait-focus $log 10000 >/dev/null || stop "No did not give the focus back to the log view"
  key Return Tab
  probe wait-focus $copy_log 5000 >/dev/null || stop "Tab after No did not reach Copy log"
  probe wait-text $status 'Converting' 1 || stop "the run ended before Tab, Shift+Tab and No were done: give it more maps"
  # Asked again, the run ends behind the box; No then gives the focus the run's end gives, Open report.
  begin "Alt+F4 again, the run ending behind the box, answered No (the run at: $(progress))"
  key alt+F4
  probe wait-box 10000 || stop "Alt+F4 asked nothing"
  probe wait-text $status 'Finished (exit code 3' 240000 || stop "the run did not end behind the box"
  sed 's/^ */  /' "$work/probe.said" # how long it took
  probe wait-box 1 || stop "the box closed when the run ended"
  probe answer-box 7 || stop "no box to answer"
  probe wait-focus $open_report 10000 >/dev/null || stop "No did not give the focus to Open report"
  # The log view shows the start of its lines.
  [ "$(probe hscroll $log)" = 0 ] || fail_probe "the log view is not scrolled to its left edge after the run"

  # Enter on Open report opens the run's report, and Tab moves on to Open output folder.
  begin "Enter on Open report, then Tab"
  key Return
  wait_lines "$opened" 1
  [ "$(tr '\\' / <"$opened")" = "Z:$work/window/REPORT.html" ] ||
    fail "Enter on Open report opened '$(cat "$opened" 2>/dev/null)', not Z:$work/window/REPORT.html"
  key Tab
  probe wait-focus $open_folder 5000 >/dev/null || stop "Tab from Open report did not reach Open output folder"
  # Another program in front and back: the focus is where it was; Enter opens the output folder.
  begin "another program's window in front and back, then Enter on Open output folder"
  probe away 1000 || stop "another program's window did not come to the front and go"
  probe wait-focus $open_folder 5000 >/dev/null || stop "the focus is not back on Open output folder"
  key Return
  wait_lines "$opened" 2 && [ "$(sed -n 2p "$opened" | tr '\\' / | sed 's#/$##')" = "Z:$work/window" ] ||
    fail "Enter on Open output folder opened '$(sed -n 2p "$opened")', not Z:$work/window"

  # The language list: the highlight moving in the open list changes nothing; Enter on the new
  # entry switches; Esc in the open list keeps the language and its entry.
  begin "the language list"
  CB_GETCURSEL=327 CB_GETDROPPEDSTATE=343
  tab_to $lang
  key alt+Down; probe wait-send $lang $CB_GETDROPPEDSTATE 1 5000 >/dev/null || stop "alt+Down did not open the list"
  key Down; probe wait-send $lang $CB_GETCURSEL 1 5000 >/dev/null || stop "Down did not move the highlight"
  [ "$(probe text $convert)" = Convert ] || fail_probe "the language changed while the list was open"
  key Return; probe wait-text $convert '!Convert' 5000 || stop "choosing Korean in the list did not switch"
  probe wait-send $lang $CB_GETDROPPEDSTATE 0 5000 >/dev/null || stop "the list stayed open after Enter"
  key alt+Down; probe wait-send $lang $CB_GETDROPPEDSTATE 1 5000 >/dev/null || stop "the list did not open again"
  key Up; probe wait-send $lang $CB_GETCURSEL 0 5000 >/dev/null || stop "Up did not move the highlight"
  key Escape; probe wait-send $lang $CB_GETDROPPEDSTATE 0 5000 >/dev/null || stop "Esc did not close the list"
  probe wait-send $lang $CB_GETCURSEL 1 5000 >/dev/null || fail_probe "Esc in the list left another entry chosen"
  [ "$(probe text $convert)" = Convert ] && fail_probe "Esc in the open list switched the language"
  # On the closed list an arrow key is a choice.
  key Up; probe wait-text $convert Convert 5000 || stop "Up on the closed list did not switch back to English"

  # Enter on Copy log puts the log on the clipboard, the console's lines as the log view shows them.
  begin "Enter on Copy log"
  tab_to $copy_log
  key Return
  probe wait-text $status 'The log is copied.' 5000 || stop "Enter on Copy log did not copy"
  probe clipboard | window_lines "Z:$work/window" >"$work/clipboard.lines"
  console_lines "Z:$work/console" <"$work/console.log" >"$work/console.lines"
  [ "$(wc -l <"$work/console.lines")" -gt 100 ] || fail "the console run printed almost nothing"
  diff "$work/console.lines" "$work/clipboard.lines" >"$work/lines.diff" ||
    { fail "the copied log differs from the console's lines"; head -20 "$work/lines.diff"; }

  # Tab and Shift+Tab over every tab stop of the outcome, Esc in each leaving the window open.
  begin "Esc, Tab and Shift+Tab over every stop of the outcome"
  tab_to $lang
  keys=Escape walk_stops $lang $game 4 $maps $maps_browse $out 12 $convert $link $details $log $open_report 22 \
    $copy_log $save_log

  # The smallest window with banner, link and details still has every control inside, and the
  # link's text whole, in English and in Korean.
  begin "the smallest window in English and Korean"
  sizes=$(probe smallest) || fail_probe "a control or the link's text lies outside the smallest window"
  echo "smallest window with the new-custom-code outcome: $sizes"
  tab_to $lang
  key Down
  probe wait-text $convert '!Convert' 5000 || stop "Down on the closed list did not switch to Korean"
  sizes=$(probe smallest) || fail_probe "in Korean a control or the link's text lies outside the smallest window"
  echo "in Korean: $sizes"
  key Up; probe wait-text $convert Convert 5000 || stop "Up on the closed list did not switch back to English"

  # A Browse picker and the Save log dialog, each opened by Enter and closed by Esc twice; then Tab
  # moves on from the button. Save log's dialog a third time saves the log under the name typed.
  begin "a Browse picker opened and closed twice, then Tab"
  tab_to $maps_browse
  dialog_twice $maps_browse
  key Tab
  probe wait-focus $out 5000 >/dev/null || stop "Tab after the Browse picker did not reach the output field"
  begin "the Save log dialog opened and closed twice, then the log saved"
  tab_to $save_log
  dialog_twice $save_log
  key Return
  probe wait-box 10000 || stop "the third Enter on Save log opened nothing"
  sleep 0.5; key ctrl+a
  xdotool type --delay 20 "Z:$(tr / '\\' <<<"$work")\\saved_log.txt" || stop "xdotool type failed"
  key Return
  probe wait-text $status 'The log is saved.' 10000 || stop "Enter in the Save log dialog did not save"
  probe wait-focus $save_log 10000 >/dev/null || stop "the focus is not back on Save log after saving"
  [ "$(od -An -tx1 -N3 "$work/saved_log.txt" 2>/dev/null | tr -d ' \n')" = efbbbf ] || fail "no log saved under the name typed"
  key Tab
  probe wait-focus $lang 5000 >/dev/null || stop "Tab after the Save log dialog did not reach the language list"

  # A run that does nothing (no .map files in the maps folder) leaves no report: the focus goes to
  # Convert, and Tab moves it on to the details box.
  begin "a run that does nothing"
  mkdir "$work/aside" && mv "$pack/release/maps/"*.map "$work/aside/"
  tab_to $maps
  key Return
  probe wait-text $status 'Finished (exit code 2' 60000 || stop "the run without maps did not end with exit code 2"
  probe wait-focus $convert 5000 >/dev/null || stop "no focus on Convert after the run that did nothing"
  key Tab
  probe wait-focus $details 5000 >/dev/null || stop "Tab after the run that did nothing did not reach the details box"
  mv "$work/aside/"*.map "$pack/release/maps/"

  # Enter in the output field starts a second run. Minimised and restored, the window gives the
  # focus back to the log view, where Enter does nothing and Tab moves on to Copy log.
  begin "a second run, minimised and restored"
  tab_to $out
  key Return
  probe wait-focus $log 10000 >/dev/null || stop "the focus did not go to the log view as the second run started"
  probe minimize || stop "the window did not minimise"
  probe restore || stop "the window did not restore"
  probe wait-focus $log 10000 >/dev/null || stop "the focus is not back on the log view after minimising and restoring"
  key Return Tab
  probe wait-focus $copy_log 5000 >/dev/null || stop "Tab after restoring did not reach Copy log"
  probe wait-text $status 'Converting' 1 || stop "the second run ended before the window was restored: give it more maps"
  # Alt+F4 asks "Close anyway?"; the run ends behind the box, and Yes then closes the window normally.
  begin "Alt+F4 as the second run ends behind the box, answered Yes (the run at: $(progress))"
  key alt+F4
  probe wait-box 10000 || stop "Alt+F4 asked nothing"
  probe wait-text $status 'Finished (exit code 3' 240000 || stop "the run did not end behind the box"
  sed 's/^ */  /' "$work/probe.said" # how long it took
  probe wait-box 1 || stop "the box closed when the run ended"
  probe answer-box 6 || stop "no box to answer"
  probe wait-gone 30000 || stop "the window stayed open"
  wait "$window_pid"; rc=$?
  window_pid=""
  [ "$rc" = 0 ] || fail "closing after the run ended gave exit code $rc, not 0"
  printf '# vardun_conv_gui: the last folders\r\ngame=Z:%s\r\nmaps=Z:%s\r\nout=Z:%s\r\nlang=en\r\n' \
    "$pack/game" "$pack/release/maps" "$work/window" >"$work/expected.ini"
  cmp -s "$work/expected.ini" "$work/program/vardun_conv_gui.ini" || fail "the settings were not saved on closing"
  m=mods/vardun_skarl/maps
  [ -s "$work/window/REPORT.html" ] || fail "the closed run left no REPORT.html"
  [ -d "$work/window/$m" ] && diff -r "$work/console/$m" "$work/window/$m" >/dev/null ||
    fail "the closed run's $m differ from the console's"
  begin "done"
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
make_pack ${maps:+--maps "$maps"} || { stop_display; finish; }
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
  tail -c +4 "$log" | window_lines "Z:$work/window" >"$work/window.lines"
  [ "$(tail -c +4 "$log" | grep -c $'[^\r]$\|^$')" = 0 ] || fail "the log file has a line end without CR"
  console_lines "Z:$work/console" <"$work/console.log" >"$work/console.lines"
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
