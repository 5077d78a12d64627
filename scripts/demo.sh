#!/usr/bin/env bash
# The demo: builds vardun_conv (native, Release), makes the synthetic demo pack under build/demo
# and converts it, as a user converts the real pack:
#   scripts/demo.sh [export folder]        (default: build/demo/export)
# On a fresh Debian 12 machine it first installs the packages the build needs and lacks.
# Exits with the converter's exit code (the demo ends with 3: one routine no rule covers).
# Environment: VD_JOBS (default: nproc).
set -euo pipefail
export_dir=$(realpath -m "${1:-$(dirname "$0")/../build/demo/export}")
cd "$(dirname "$0")/.."
root=$(pwd)
demo=$root/build/demo

PKGS=(g++ cmake ninja-build libgtest-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "demo: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "demo: building vardun_conv and the demo pack maker (build/demo/build)"
mkdir -p "$demo"
cmake -G Ninja -S . -B "$demo/build" -DCMAKE_BUILD_TYPE=Release >"$demo/configure.log" 2>&1 ||
  { cat "$demo/configure.log"; exit 1; }
cmake --build "$demo/build" -j"${VD_JOBS:-$(nproc)}" --target vardun_conv vd_demo_pack >"$demo/build.log" 2>&1 ||
  { tail -40 "$demo/build.log"; exit 1; }

pack=$demo/pack
echo "demo: making the synthetic pack in $pack"
rm -rf "$pack"
"$demo/build/tests/demo/vd_demo_pack" "$pack"

echo "demo: vardun_conv --game-dir $pack/game --rules $pack/rules --mod $pack/mod/vardun_skarl --out $export_dir $pack/release/maps"
echo
set +e
"$demo/build/tools/vardun_conv/console/vardun_conv" --game-dir "$pack/game" --rules "$pack/rules" \
  --mod "$pack/mod/vardun_skarl" --out "$export_dir" "$pack/release/maps"
code=$?
set -e
echo
echo "demo: the export is $export_dir, its report $export_dir/REPORT.html"
echo "demo: vardun_conv exit code $code"
exit "$code"
