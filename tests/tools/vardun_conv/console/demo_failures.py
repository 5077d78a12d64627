"""The demo pack with one map edited, through the whole program as a user runs it: Skarl01's script
naming a string, a function or a function value it lacks (in GLOBAL and in a function), and
Skarl03 as the game can't load it. Per edit: the exit code; which maps are in the mod; every file
of the mod against a clean run's (the map not written has nothing of its own there, every other
file is the clean run's, byte for byte); the map's reason the same, once, in the log's errors,
the summary's list of maps the mod lacks (with what to do, and the copy instruction saying the
mod lacks it), REPORT.txt, REPORT.html and the map's conv.json. Then each edit again into an
export that holds a clean run's files: the same mod as into a new folder.

    demo_failures.py <vd_demo_pack> <vardun_conv> [<emulator>]

With an emulator (wine), the program is the Windows one and the paths it gets are given as the
emulator's Z: drive; the pack maker is the native one.
"""
import html
import json
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_export import Checks, manifest  # noqa: E402

DEMO_PACK, VARDUN_CONV = (os.path.abspath(p) for p in sys.argv[1:3])
EMULATOR = sys.argv[3:]
PREFIX = "Z:" if EMULATOR else ""
check = Checks()

REBUILD = "the converted script can't be rebuilt whole (the map isn't written): "
CANT_LOAD = "the game can't load the map (the map isn't written): "
# Per edit: the map not in the mod (None: every map is written), its output name, and the start of
# its reason ("" for an edit whose map is written).
EDITS = {
    "string-global": ("Skarl01", "vskarl01", REBUILD + "GLOBAL: no string "),
    "string-function": ("Skarl01", "vskarl01", REBUILD + "EnterHall: no string "),
    "function-global": ("Skarl01", "vskarl01", REBUILD + "GLOBAL: a call to function "),
    "function-function": ("Skarl01", "vskarl01", REBUILD + "EnterHall: a call to function "),
    # A function value it lacks: the function that holds it (MapInitialize, where GLOBAL's set-up
    # call moves) comes back from its source without its code.
    "value-global": ("Skarl01", "vskarl01", REBUILD + "MapInitialize doesn't come back whole from its source"),
    "value-function": ("Skarl01", "vskarl01", REBUILD + "EnterHall doesn't come back whole from its source"),
    "two-mapinfo": ("Skarl03", "vskarl03", CANT_LOAD + "section MapInfo appears twice"),
    "two-walls": ("Skarl03", "vskarl03", CANT_LOAD + "two walls at one cell"),
}
FAILED_CHECKS = "the converted script failed the converter's checks"


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)


def convert(pack, export, cwd):
    words = ["--game-dir", pack / "game", "--rules", pack / "rules", "--mod", pack / "mod" / "vardun_skarl",
             "--out", export, pack / "release" / "maps"]
    done = run(EMULATOR + [VARDUN_CONV] + [w if isinstance(w, str) else PREFIX + str(w) for w in words], cwd)
    return done.returncode, done.stdout.decode("utf-8", errors="replace")


def own_files(output):
    """The mod's files of one map (below mods/vardun_skarl), folders included."""
    return {"maps/" + output, "maps/%s/%s.map" % (output, output), "maps/%s/%s.nxz" % (output, output),
            "server/text/%s.luau" % output, "server/names/%s.luau" % output, "server/creatures/%s.luau" % output}


def made(work, name, edit):
    pack = work / name
    args = [DEMO_PACK] + (["--edit", edit] if edit else []) + [str(pack)]
    done = run(args, work)
    check(done.returncode == 0, "vd_demo_pack %s: %s" % (edit, done.stderr.decode(errors="replace")))
    return pack


with tempfile.TemporaryDirectory(prefix="vd_demo_failures_") as work:
    work = pathlib.Path(work)
    clean_pack = made(work, "clean", None)
    code, _ = convert(clean_pack, work / "clean_export", work)
    check(code == 3, "the clean run: exit code %d" % code)
    clean = manifest(work / "clean_export" / "mods" / "vardun_skarl")
    check(any(k.startswith("maps/vskarl01/") for k in clean), "the clean run wrote no vskarl01")

    for edit, (missing, output, reason_start) in EDITS.items():
        pack = made(work, edit, edit)
        export = work / ("export_" + edit)
        code, log = convert(pack, export, work)
        label = edit + ": "
        check(code == 1, label + "exit code %d" % code)
        mod = manifest(export / "mods" / "vardun_skarl")
        report = (export / "REPORT.txt").read_text(encoding="utf-8-sig")
        page = (export / "REPORT.html").read_text(encoding="utf-8")
        record = json.loads((export / "report" / (output + ".conv.json")).read_text(encoding="utf-8"))
        if missing is None:
            # Written, and FAILED by its checks: the same file names as the clean run, and every
            # other map's files the same bytes.
            check(sorted(mod) == sorted(clean), label + "the mod's files differ from the clean run's")
            for name, entry in clean.items():
                if name not in own_files(output):
                    check(mod.get(name) == entry, label + name + " differs from the clean run's")
            check("\n  - Skarl01: " + FAILED_CHECKS + "\n" in log, label + "no failed checks on the log")
            check("NOT in the mod" not in report and "\n  Copy the vardun_skarl folder" in log,
                  label + "the report says a map is missing")
            continue
        # Nothing of the map in the mod; everything else the clean run's.
        expected = {name: entry for name, entry in clean.items() if name not in own_files(output)}
        check(mod == expected, label + "the mod's files: %s more, %s fewer than the clean run's without %s" % (
            sorted(set(mod) - set(expected)), sorted(set(expected) - set(mod)), output))
        errors = [line[len("  - %s: " % missing):] for line in log.splitlines()
                  if line.startswith("  - %s: " % missing)]
        if not check(errors and errors[0].startswith(reason_start), label + "the log's errors: %r" % errors):
            continue
        reason = errors[0]
        # The log and REPORT.txt: the error, then the map among those the mod lacks, each with the
        # reason once and what to do; the copy instruction says the mod lacks it.
        for where, text in (("the log", log), ("REPORT.txt", report)):
            check(text.count("  - %s: %s\n" % (missing, reason)) == 2, label + where + ": not twice in the summary")
            check("\nNOT in the mod / 모드에 없는 맵:\n  - %s: %s\n      what you can do: " % (missing, reason)
                  in text, label + where + ": the map isn't listed as not in the mod")
            check("The mod LACKS 1 of your maps (%s: NOT in the mod, above)" % missing in text,
                  label + where + ": the copy instruction doesn't say the mod lacks it")
            check("\n  Copy the vardun_skarl folder" not in text, label + where + ": the plain copy instruction")
        check(report.count("\n   problem: " + reason + "\n") == 1, label + "REPORT.txt: the problem line")
        check("functions, NOT in the mod (the map isn't written): " in report,
              label + "REPORT.txt: the counts line doesn't say the map isn't written")
        escaped = html.escape(reason, quote=True).replace("&#x27;", "'")
        check(page.count("<li>%s: %s</li>" % (missing, escaped)) == 1 and
              page.count("problem: %s</li>" % escaped) == 1 and
              page.count("<li><b>%s</b>: %s<br>what you can do: " % (missing, escaped)) == 1,
              label + "REPORT.html doesn't list the reason once in its errors, its problems and its maps not in "
              "the mod")
        check(record["exitWarnings"].count(reason) == 1, label + "conv.json: %r" % record["exitWarnings"])
        check(reason.split(": ", 1)[1] not in " ".join(w for w in record["exitWarnings"] if w != reason) or
              missing == "Skarl03", label + "conv.json names the reason twice")

        # Into an export that holds a clean run's files, among them the map's: the same mod.
        again = work / ("again_" + edit)
        code, _ = convert(clean_pack, again, work)
        check(code == 3 and (again / "mods" / "vardun_skarl" / "maps" / output).is_dir(),
              label + "the clean run into the earlier export")
        code, _ = convert(pack, again, work)
        check(code == 1, label + "into an earlier export: exit code %d" % code)
        check(manifest(again / "mods" / "vardun_skarl") == mod, label + "into an earlier export: another mod")

print("demo with edited maps: %d edits, %d failures" % (len(EDITS), len(check.failures)))
sys.exit(1 if check.failures else 0)
