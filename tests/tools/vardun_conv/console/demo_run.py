"""The demo end to end, as a user runs it: the pack maker, then the console program on the pack.

    demo_run.py <vd_demo_pack> <vardun_conv> <nxz_check>

Checks the exit code and the one NEW item the README states, that the pack is only read (a
manifest of path, size and SHA-256 before and after), that every output is there, each
.conv.json under Python's strict json, each .nxz against its .map, and that a second run into
the same export keeps a user's file and replaces only the export's own results.
"""
import hashlib
import json
import os
import pathlib
import subprocess
import sys
import tempfile

DEMO_PACK, VARDUN_CONV, NXZ_CHECK = (os.path.abspath(p) for p in sys.argv[1:4])
EXPECTED_EXIT = 3          # done, with new custom code
EXPECTED_NEW = "##  >> Skarl01  SkarlNewTrick"
MAPS = {"vskarl01": "converted", "vskarl02": "plain", "vskarl03": "converted", "village": "converted"}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def manifest(root):
    result = {}
    for path in sorted(pathlib.Path(root).rglob("*")):
        relative = path.relative_to(root).as_posix()
        if path.is_symlink():
            result[relative] = "link " + os.readlink(path)
        elif path.is_dir():
            result[relative] = "folder"
        else:
            data = path.read_bytes()
            result[relative] = "file %d %s" % (len(data), hashlib.sha256(data).hexdigest())
    return result


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)


def strict_json(text):
    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        if len(keys) != len(set(keys)):
            raise ValueError("duplicate key")
        return dict(pairs)

    def no_constant(name):
        raise ValueError("not JSON: " + name)

    return json.loads(text, object_pairs_hook=no_duplicates, parse_constant=no_constant)


with tempfile.TemporaryDirectory(prefix="vd_demo_") as work:
    work = pathlib.Path(work)
    pack, again, export = work / "pack", work / "pack_again", work / "export"

    # The pack is the same, byte for byte, on every run of its maker.
    for folder in (pack, again):
        made = run([DEMO_PACK, str(folder)], work)
        check(made.returncode == 0, "vd_demo_pack failed: " + made.stderr.decode(errors="replace"))
    check(manifest(pack) == manifest(again), "two demo packs differ")
    before = manifest(pack)

    command = [VARDUN_CONV, "--game-dir", str(pack / "game"), "--rules", str(pack / "rules"),
               "--mod", str(pack / "mod" / "vardun_skarl"), "--out", str(export), str(pack / "release" / "maps")]
    first = run(command, work)
    log = first.stdout.decode("utf-8")
    check(first.returncode == EXPECTED_EXIT, "exit code %d, expected %d" % (first.returncode, EXPECTED_EXIT))
    new_items = [line for line in log.splitlines() if line.startswith("##  >> ")]
    check(new_items == [EXPECTED_NEW], "NEW items: %r" % new_items)
    check("!! 1 NEW item(s)" in log, "the closing line doesn't count one NEW item")
    check(manifest(pack) == before, "the run changed the pack's folders")

    # Every output of the run.
    mod = export / "mods" / "vardun_skarl"
    expected = ["vardun_conv_export.txt", "REPORT.txt", "REPORT.html", "report/stubs.tsv", "report/data_diff.txt",
                "mods/vardun_skarl/mode.json", "mods/vardun_skarl/server/main.luau",
                "mods/vardun_skarl/data/modifier.patch", "mods/vardun_skarl/data/thing.patch",
                "mods/vardun_skarl/server/text/keys.luau"]
    for name, kind in MAPS.items():
        expected += ["mods/vardun_skarl/maps/%s/%s.map" % (name, name), "mods/vardun_skarl/maps/%s/%s.nxz" % (name, name),
                     "report/%s.conv.json" % name]
        if kind == "converted":
            expected += ["report/%s.bq" % name, "report/%s.compile.txt" % name,
                         "mods/vardun_skarl/server/text/%s.luau" % name, "mods/vardun_skarl/server/names/%s.luau" % name]
    for relative in expected:
        check((export / relative).is_file(), "missing output " + relative)
    stubs = (export / "report" / "stubs.tsv").read_text(encoding="utf-8")
    check("Skarl01\tSkarlNewTrick\tlibrary\t" in stubs, "stubs.tsv lacks the new routine")
    source = (export / "report" / "vskarl01.bq").read_text(encoding="utf-8")
    check('LuauCall("VdPlayFx", a0, a1);' in source, "the routine the rules replace is no engine call")
    check("Notice: 1 known stubs in 1 maps." in log, "the known stub is not reported as known")

    for record in sorted((export / "report").glob("*.conv.json")):
        try:
            strict_json(record.read_bytes().decode("utf-8"))
        except ValueError as error:
            check(False, "%s: %s" % (record.name, error))
    for nxz in sorted((mod / "maps").rglob("*.nxz")):
        checked = run([NXZ_CHECK, str(nxz), str(nxz.with_suffix(".map"))], work)
        check(checked.returncode == 0, checked.stderr.decode(errors="replace").strip())
    maps_before = manifest(mod / "maps")

    # A second run into the same export: the user's file stays; the export's own results are
    # made again (a stale file in them goes, an overwritten report comes back).
    (export / "my_notes.txt").write_text("mine\n")
    (mod / "stale.txt").write_text("old\n")
    (export / "report" / "stale.txt").write_text("old\n")
    (export / "REPORT.txt").write_text("not a report\n")
    second = run(command, work)
    check(second.returncode == EXPECTED_EXIT, "second run: exit code %d" % second.returncode)
    check((export / "my_notes.txt").read_text() == "mine\n", "the user's file was not kept")
    check(not (mod / "stale.txt").exists(), "mods/vardun_skarl was not replaced")
    check(not (export / "report" / "stale.txt").exists(), "report was not replaced")
    check((export / "REPORT.txt").read_text(encoding="utf-8").strip() != "not a report", "REPORT.txt was not replaced")
    check(manifest(mod / "maps") == maps_before, "the second run's maps differ from the first's")
    check(manifest(pack) == before, "the second run changed the pack's folders")

    # From outside as well: a dangling link as --out and a note of two lines are refused with
    # exit code 2 and their text, and change nothing; two programs started together into one
    # export never mix it.
    dangling = work / "dangling"
    dangling.symlink_to(work / "nowhere")
    common = command[:command.index("--out")]
    refused = run(common + ["--out", str(dangling), str(pack / "release" / "maps")], work)
    check(refused.returncode == 2, "dangling --out: exit code %d" % refused.returncode)
    check(b"is a link to something that doesn't exist" in refused.stdout, "dangling --out: no clear text")
    check(not (work / "nowhere").exists(), "dangling --out: its target was made")
    note = run(common[:-2] + ["--write-sources", str(work / "sources.tsv"), "--sources-note", "a\nb\t1\t2",
                              str(pack / "release" / "maps")], work)
    check(note.returncode == 2 and b"--sources-note must be one line" in note.stdout, "a two-line note was not refused")
    check(not (work / "sources.tsv").exists(), "a refused note wrote its list")

    export_alone = manifest(export)
    for round in range(3):
        runs = [subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) for _ in range(2)]
        codes = sorted(p.wait(timeout=300) for p in runs)
        for p in runs:
            p.stdout.close()
            p.stderr.close()
        check(codes in ([2, EXPECTED_EXIT], [EXPECTED_EXIT, EXPECTED_EXIT]), "two runs at once: exit codes %r" % codes)
        together = manifest(export)
        differ = [k for k in set(together) | set(export_alone)
                  if together.get(k) != export_alone.get(k) and not k.startswith(("REPORT.", "vardun_conv_export.txt"))]
        check(not differ, "two runs at once: the export differs from one run's: %r" % differ[:5])

print("demo run: %d failures" % len(failures))
sys.exit(1 if failures else 0)
