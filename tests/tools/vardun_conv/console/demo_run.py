"""The demo end to end, as a user runs it: the pack maker, then the console program on the pack.

    demo_run.py <vd_demo_pack> <vardun_conv> <nxz_check>

Checks what demo_export.py says a run must give (the exit code and the one NEW item the README
states, every output, strict JSON, the merged text read back by lua5.4), that the pack is only
read (a manifest of path, size and SHA-256 before and after), each .nxz against its .map, and
that a second run into the same export keeps a user's file and replaces only the export's own
results.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_export import EXPECTED_EXIT, Checks, check_run, manifest, undated  # noqa: E402

DEMO_PACK, VARDUN_CONV, NXZ_CHECK = (os.path.abspath(p) for p in sys.argv[1:4])
check = Checks()


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)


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
    check_run(check, first.returncode, first.stdout.decode("utf-8"), export)
    check(manifest(pack) == before, "the run changed the pack's folders")
    mod = export / "mods" / "vardun_skarl"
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

    export_alone = undated(export)
    for round in range(3):
        runs = [subprocess.Popen(command, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) for _ in range(2)]
        codes = sorted(p.wait(timeout=300) for p in runs)
        for p in runs:
            p.stdout.close()
            p.stderr.close()
        check(codes in ([2, EXPECTED_EXIT], [EXPECTED_EXIT, EXPECTED_EXIT]), "two runs at once: exit codes %r" % codes)
        together = undated(export)
        differ = [k for k in set(together) | set(export_alone) if together.get(k) != export_alone.get(k)]
        check(not differ, "two runs at once: the export differs from one run's: %r" % differ[:5])

print("demo run: %d failures" % len(check.failures))
sys.exit(1 if check.failures else 0)
