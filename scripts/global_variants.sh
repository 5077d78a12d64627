#!/usr/bin/env bash
# GLOBAL variants of the demo pack's Skarl01 converted by two builds of vardun_conv, map by map:
#   scripts/global_variants.sh <old vardun_conv> <new vardun_conv> [random count] [seed]
# The pack (with the hand-made variants below and the random ones) is made by this tree's
# vd_demo_pack (build/native); both programs convert it, and vd_map_functions reads back what
# each wrote. Prints one line per map whose written function count or code moved, then the
# counts. Work folder: build/global_variants.
set -euo pipefail
old=$(realpath "$1"); new=$(realpath "$2"); count=${3:-300}; seed=${4:-70}
cd "$(dirname "$0")/.."
bin=build/native/tests/demo
work=build/global_variants
rm -rf "$work"; mkdir -p "$work"
hand="s,st,ss,l,f,c,-c,b,-b,v,-v,w,-w,m,-m,j,jc,sj,r,-r,rw,x,y,z,-z,sc,sw,cw,-sw,swm,fc,lc,cs,ct,cst,ctc,scs,bs,gs,sg,sgt,tgsg,i,si,a,ca,h,sh,-i,-a"
# vd_demo_pack draws at most 900 at a time: more come in lots of 900, each with the next seed.
random=""; left=$count; lot=$seed
while [ "$left" -gt 0 ]; do
  take=$(( left > 900 ? 900 : left )); random="$random,random:$take:$lot"; left=$(( left - take )); lot=$(( lot + 1 ))
done
"$bin/vd_demo_pack" --global-variants "$hand$random" "$work/pack" >"$work/variants.txt"
pack=$work/pack
for side in old new; do
  program=$old; [ "$side" = new ] && program=$new
  set +e
  "$program" --game-dir "$pack/game" --rules "$pack/rules" --mod "$pack/mod/vardun_skarl" --out "$work/$side" \
    "$pack/release/maps" >"$work/$side.log" 2>&1
  echo "$side: exit $?"
  set -e
  maps=()
  while IFS= read -r -d '' f; do maps+=("$f"); done < <(find "$work/$side/mods/vardun_skarl/maps" -name '*.map' -print0 | sort -z)
  "$bin/vd_map_functions" "${maps[@]}" | sort >"$work/$side.functions"
done
python3 - "$work" <<'PY'
import sys, collections
work = sys.argv[1]
variants = dict(line.split(' ', 1) for line in open(f"{work}/variants.txt").read().splitlines())
def load(side):
    out = {}
    for line in open(f"{work}/{side}.functions"):
        parts = line.split()
        out[parts[0]] = parts[1:]
    return out
old, new = load("old"), load("new")
moved = collections.Counter()
print("map        variant   old functions -> new   what moved")
for name in sorted(set(old) | set(new)):
    if not name.startswith("vskarlg"):
        if old.get(name) != new.get(name): print(f"{name}: moved (not a variant map)")
        continue
    o, n = old.get(name), new.get(name)
    if o == n: continue
    variant = variants.get("SkarlG" + name[7:], "?").strip()
    count = lambda v: "absent" if v is None else v[0]
    what = []
    if o and n and o[0] == n[0]:
        for a, b in zip(o[1:], n[1:]):
            if a != b:
                what.append(f"{a.split(':')[0]} {a.split(':')[1]} -> {b.split(':')[1]} words")
    elif o and n:
        what.append("function count")
    key = f"{count(o)} -> {count(n)}" + (" (code)" if o and n and o[0] == n[0] else "")
    moved[key] += 1
    print(f"{name}  {variant:8}  {count(o):>6} -> {count(n):<6}  {'; '.join(what)}")
print("\nsummary (old -> new written functions: maps)")
for key, value in sorted(moved.items()): print(f"  {key}: {value}")
print(f"  unmoved variant maps: {sum(1 for k in variants if 'vskarlg' + k[6:] in old and old.get('vskarlg' + k[6:]) == new.get('vskarlg' + k[6:]))} written alike, "
      f"{sum(1 for k in variants if 'vskarlg' + k[6:] not in old and 'vskarlg' + k[6:] not in new)} in neither")
# Why each variant map is not in the new build's mod, by reason (the report's NOT in the mod lines).
import re
reasons = collections.Counter()
report = open(f"{work}/new/REPORT.txt", encoding="utf-8-sig").read()
for name in variants:
    if "vskarlg" + name[6:] in new: continue
    m = re.search(r"^  - " + name + r": (.*)$", report, re.M)
    reasons[re.sub(r"\d+ vs \d+ words|string \d+|function \d+", "#", m.group(1)) if m else "(no line)"] += 1
print("\nnot in the new build's mod, by reason:")
for key, value in sorted(reasons.items(), key=lambda kv: -kv[1]): print(f"  {value:4}  {key}")
PY
