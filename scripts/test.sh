#!/usr/bin/env bash
# Builds and runs every test on a Debian 12 machine, installing what is missing:
#   1. packages (apt, only the missing ones)
#   2. native Release build + unit tests (the benchmarks are built too, not run), then the README's
#      demo command on fresh clones of the committed tree (scripts/demo_fresh.py), and its
#      own-pack build and run commands on another (scripts/own_pack_fresh.py)
#   3. AddressSanitizer + UndefinedBehaviorSanitizer build + unit tests
#   4. Windows x64 cross build (mingw-w64, posix threads, static) + unit tests under Wine
#   5. each libFuzzer target for a few seconds (clang)
# Luau's own tools (../shared/tools/luau beside the repository, or $VD_LUAU_TOOLS) compile every
# .luau file of the demo's exports (scripts/check_luau.py) and judge the handler scan's table of
# scripts; where they are absent those checks are skipped with a line that says so.
# Ends with the line "test: N passed, N failed" (ctest's cases, plus one per other step).
# Environment: VD_JOBS (default: nproc), VD_FUZZ_SECONDS (default 5), VD_SKIP_WINE=1, VD_SKIP_FUZZ=1.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
T0=$(date +%s)
ts() { echo "[test +$(( $(date +%s) - T0 )) s] $*"; }
JOBS=${VD_JOBS:-$(nproc)}
FUZZ_SECONDS=${VD_FUZZ_SECONDS:-5}
export DEBIAN_FRONTEND=noninteractive
export HOME=${HOME:-/root}
logs=$root/build/logs
mkdir -p "$logs"
passed=0; failed=0

count_ctest() {  # adds ctest's closing line "NN% tests passed, F tests failed out of T"
  local line f t
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
  if [ -z "$line" ]; then echo "no ctest summary in $1"; failed=$((failed + 1)); return; fi
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + t - f)); failed=$((failed + f))
}
step_ok() { passed=$((passed + 1)); }
step_failed() { echo "STEP FAILED: $*"; failed=$((failed + 1)); }

# ---------- 1. packages ----------
PKGS=(g++ cmake ninja-build python3 pngcheck libgtest-dev googletest libbenchmark-dev zlib1g-dev lua5.4 chromium
      g++-mingw-w64-x86-64-posix
      wine wine64 fonts-wine libfontconfig1 libgnutls30
      libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3 libxxf86vm1
      xvfb xauth fonts-nanum xdotool
      clang libclang-rt-14-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  ts "installing: ${missing[*]}"
  # wine's recommends (gstreamer, mesa, cups, ...) are not needed; what is, is listed above.
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$logs/apt.log" 2>&1 ||
    { tail -30 "$logs/apt.log"; echo "test: 0 passed, 1 failed"; exit 1; }
  ts "packages installed"
fi

# ---------- Wine prefix, made in the background while the native builds run ----------
export WINEPREFIX=${VD_WINEPREFIX:-$HOME/.cache/vd-wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
prefix_pid=""
if [ -z "${VD_SKIP_WINE:-}" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  scripts/wine-prefix-setup.sh >"$logs/wineprefix.log" 2>&1 &
  prefix_pid=$!
fi

build_and_test() {  # build_and_test NAME ctest-args -- cmake-args...
  local name=$1; shift
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done; shift
  ts "== $name: configure and build"
  if ! cmake -G Ninja -S . -B "build/$name" "$@" >"$logs/$name-configure.log" 2>&1; then
    cat "$logs/$name-configure.log"; step_failed "$name configure"; return 1
  fi
  if ! cmake --build "build/$name" -j"$JOBS" >"$logs/$name-build.log" 2>&1; then
    grep -E 'error|Error' "$logs/$name-build.log" | head -40; step_failed "$name build"; return 1
  fi
  ts "== $name: tests"
  ctest --test-dir "build/$name" --output-on-failure "${ctest_args[@]}" >"$logs/$name-ctest.log" 2>&1
  grep -E 'tests passed|FAILED|Failed|\*\*\*' "$logs/$name-ctest.log" | head -40
  count_ctest "$logs/$name-ctest.log"
}

# ---------- 2. native ----------
# The benchmarks are built with the native tests (so they keep compiling), not run.
build_and_test native -j"$JOBS" -- -DCMAKE_BUILD_TYPE=Release -DVD_BENCH=ON

# ---------- the README's demo command on a fresh clone ----------
# As a new user runs it: a clone of the committed tree that was never built, the README's line,
# then other folders and export paths; its own build, none of the steps' above.
ts "== demo: scripts/demo.sh on fresh clones"
if python3 scripts/demo_fresh.py >"$logs/demo-fresh.log" 2>&1; then
  step_ok; tail -1 "$logs/demo-fresh.log"
else
  grep -E '^(FAIL|demo fresh clone)' "$logs/demo-fresh.log" | head -40; tail -40 "$logs/demo-fresh.log"
  step_failed "demo on a fresh clone"
fi

# ---------- the README's own-pack commands on a fresh clone ----------
# The programs built and installed as the README says (natively, and for Windows unless
# VD_SKIP_WINE), the demo pack laid out in the README's folders, the README's run command.
ts "== own pack: the README's build and run commands on a fresh clone"
if python3 scripts/own_pack_fresh.py "$root" "$root/build/native/tests/demo/vd_demo_pack" >"$logs/own-pack-fresh.log" 2>&1; then
  step_ok; tail -1 "$logs/own-pack-fresh.log"
else
  grep -E '^(FAIL|own pack fresh clone)' "$logs/own-pack-fresh.log" | head -40; tail -40 "$logs/own-pack-fresh.log"
  step_failed "own pack on a fresh clone"
fi

# ---------- 3. sanitizers ----------
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build_and_test sanitize -j"$JOBS" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVD_SANITIZE=ON

# ---------- 4. Windows cross build, tests under Wine ----------
if [ -z "${VD_SKIP_WINE:-}" ]; then
  ts "== waiting for the wine prefix"
  wait "$prefix_pid"; cat "$logs/wineprefix.log"
  # One Xvfb for the Windows tests, on a display it picks itself.
  fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 20 dnum <"$fifo"; rm -f "$fifo"
  export DISPLAY=":${dnum:-99}"
  # A persistent wineserver with its services running keeps wine's helper processes from
  # holding ctest's output pipes open after each test.
  wineserver -p 600; wine wineboot </dev/null >/dev/null 2>&1
  build_and_test windows -j4 -- -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-posix.cmake"
  wineserver -k 2>/dev/null; wineserver -w
  kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
  unset DISPLAY
fi

# ---------- 5. fuzz smoke ----------
if [ -z "${VD_SKIP_FUZZ:-}" ]; then
  ts "== fuzz targets: build"
  if CC=clang CXX=clang++ cmake -G Ninja -S . -B build/fuzz -DVD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        >"$logs/fuzz-configure.log" 2>&1 &&
     cmake --build build/fuzz -j"$JOBS" --target fuzz_all >"$logs/fuzz-build.log" 2>&1; then
    ts "== fuzz targets: ${FUZZ_SECONDS} s each, in parallel"
    names=()
    for exe in build/fuzz/fuzz/fuzz_*; do
      [ -x "$exe" ] || continue
      name=$(basename "$exe"); names+=("$name")
      corpus="build/fuzz/corpus/$name"; mkdir -p "$corpus"
      # Committed inputs (fuzz/corpus/<target>) seed the run; new ones go to the scratch corpus.
      seeds=(); [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
      ( "$exe" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=1024 "$corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1
        echo $? >"$logs/$name.rc" ) &
      # At most JOBS fuzzers at a time.
      while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do sleep 0.2; done
    done
    wait
    for name in "${names[@]}"; do
      if [ "$(cat "$logs/$name.rc")" = 0 ]; then
        step_ok; echo "  $name: $(grep -Eo '#[0-9]+.*DONE.*' "$logs/$name.log" | tail -1)"
      else
        tail -30 "$logs/$name.log"; step_failed "$name"
      fi
    done
  else
    tail -30 "$logs/fuzz-build.log"; step_failed "fuzz build"
  fi
fi

ts "done"
echo "test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
