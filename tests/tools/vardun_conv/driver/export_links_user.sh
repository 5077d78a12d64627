#!/usr/bin/env bash
# The links test (export_links.py) and the files layer's unit tests under Wine as an ordinary user
# with a Wine prefix of their own: Wine refuses such a user rights that root always has (a handle
# that may write the attributes of a file without write permission), so that a run as root shows
# nothing of them. As root the user is made (useradd) and everything runs as that user from copies
# in a folder of theirs; as another user it runs as that user.
#   export_links_user.sh <vardun_conv.exe> <vd_demo_pack> <test_bytes.exe> <emulator>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
program=$1 pack_maker=$2 unit=$3 emulator=$4
if [ ! -x "$pack_maker" ]; then
  echo "FAIL: $pack_maker is missing: build the native tree first (VD_NATIVE_BUILD_DIR)"
  exit 1
fi
user=vd-wine-user
as_user=()
if [ "$(id -u)" = 0 ]; then
  id "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
  as_user=(runuser -u "$user" --)
else
  user=$(id -un)
fi
home=$(getent passwd "$user" | cut -d: -f6)
# The programs are copied to a folder of the user's: the tree may lie where they can't read.
work=$("${as_user[@]}" mktemp -d /tmp/vd-links-user.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/vardun_conv.exe"
cp "$unit" "$work/test_bytes.exe"
cp "$pack_maker" "$work/vd_demo_pack"
cp "$here/export_links.py" "$root/scripts/wine-prefix-setup.sh" "$work/"
# The pack maker reads the synthetic keys from the tree's test data: a copy the user can read.
mkdir "$work/data"
cp "$root/tests/data/game_keys.synthetic.txt" "$work/data/"
[ "$(id -u)" = 0 ] && chown -R "$user:" "$work"
# The system's programs only: root's PATH may lead where the user can't read.
run() {
  "${as_user[@]}" env -u DISPLAY -u XAUTHORITY HOME="$home" WINEPREFIX="$home/.cache/vd-wineprefix-user" \
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" PATH=/usr/local/bin:/usr/bin:/bin \
    VD_LINKS_RUN_SECONDS="${VD_LINKS_RUN_SECONDS:-300}" "$@"
}
run mkdir -p "$home/.cache"
run "$work/wine-prefix-setup.sh" >"$work/prefix.log" 2>&1 || { cat "$work/prefix.log"; exit 1; }
# A wineserver kept running with its services started (see scripts/test.sh).
run wineserver -p 120
run "$emulator" wineboot </dev/null >/dev/null 2>&1 || true
status=0
echo "== the files layer's unit tests as $user"
run "$emulator" "$work/test_bytes.exe" --gtest_filter='Files.*:FileNames.*' </dev/null >"$work/unit.log" 2>&1 || status=1
grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$work/unit.log" || true
[ "$status" = 0 ] || tail -60 "$work/unit.log"
echo "== the links test as $user"
(cd "$work" && run env VD_TEST_DATA_DIR="$work/data" python3 "$work/export_links.py" "$work/vardun_conv.exe" \
  "$work/vd_demo_pack" "$emulator") || status=1
run wineserver -k 2>/dev/null || true
exit "$status"
