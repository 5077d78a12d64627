#!/usr/bin/env python3
"""The README's demo command as a new user runs it: on a fresh clone of the committed tree (no
build/ folder, nothing left by other steps), exactly as the README shows it, then from another
folder, with export folders given as relative paths and with spaces and Korean letters in them.
Each run is checked as tests/tools/vardun_conv/console/demo_export.py says, and the pack the demo
made must equal, byte for byte, a pack made anew by its maker (the converter only reads it).

    demo_fresh.py [repository]        (default: the repository this script is in)
Ends with "demo fresh clone: N failures"; exit code 0 when there are none.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent / "tests" / "tools" / "vardun_conv" / "console"))
from demo_export import Checks, check_run, manifest  # noqa: E402

repository = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else here.parent).resolve()
check = Checks()


def clone(into):
    into.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["git", "clone", "-q", str(repository), str(into)], check=True, stdin=subprocess.DEVNULL)
    check(not (into / "build").exists(), "the clone has a build folder")


def demo(command, cwd, export, what):
    """Runs the demo script as a user types it and checks the run and its export."""
    print("demo fresh clone: %s: (cd %s && %s)" % (what, cwd, " ".join(command)), flush=True)
    done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=1800)
    log = done.stdout.decode("utf-8", errors="replace")
    failures = len(check.failures)
    check_run(check, done.returncode, log, export)
    if len(check.failures) != failures:
        print(log[-3000:], done.stderr.decode("utf-8", errors="replace")[-3000:], sep="\n")


def pack_is_pristine(tree, work):
    """The demo's pack after the run equals one its maker writes anew."""
    again = work / "pack_again"
    subprocess.run([str(tree / "build/demo/build/tests/demo/vd_demo_pack"), str(again)], check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)
    check(manifest(tree / "build/demo/pack") == manifest(again), "the run changed the pack's folders")


with tempfile.TemporaryDirectory(prefix="vd_demo_fresh_") as work:
    work = pathlib.Path(work)

    # The README's line, in the clone's top folder, with the default export.
    plain = work / "plain" / "vardun"
    clone(plain)
    demo(["scripts/demo.sh"], plain, plain / "build/demo/export", "the README's command")
    pack_is_pristine(plain, work / "plain")

    # A clone in a folder with a space and Korean letters, the script called from outside it.
    outside = work / "새 폴더"
    tree = outside / "vardun skarl"
    clone(tree)
    demo(["vardun skarl/scripts/demo.sh", "내보내기 1"], outside, outside / "내보내기 1",
         "from another folder, a relative export folder")
    demo([str(tree / "scripts/demo.sh"), str(work / "other place" / "export")], work, work / "other place" / "export",
         "an absolute export folder with a space")
    demo(["../scripts/demo.sh"], tree / "tests", tree / "build/demo/export", "from a folder below, the default export")
    pack_is_pristine(tree, outside)

print("demo fresh clone: %d failures" % len(check.failures))
sys.exit(1 if check.failures else 0)
