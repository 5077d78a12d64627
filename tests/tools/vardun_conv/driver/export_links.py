#!/usr/bin/env python3
"""The console program against an earlier export holding links made outside it.

    export_links.py <vardun_conv> <vd_demo_pack> [<emulator>...]

With an emulator (wine) the Windows program runs, the paths given it on drive Z:.
Wine lists a Linux link to a folder (and reads it by path) as a reparse point but opens it as its
target; a link to a file looks like the file in every view but the open file's own path. Each case
copies an earlier export the Windows program made, plants links (made here, outside Wine, before
the program runs) leading to a folder outside whose every file is checked after the run, and runs
the program into the export again:

- a link to the folder outside at each folder of the export (its children, mods, the mod folder,
  its folders, each map's, report, server/text): the run never enters it, so it stops naming the
  link (exit 1), or it removed the link as itself and made the whole export (exit 3);
- a link to a file outside at each file of the export's own folder, at a file of the mod folder and
  of report: the same (a link at the marker makes the folder no export of the program's: exit 2,
  nothing changed);
- links to the folder and to files outside at the names of the temporaries the run writes in the
  export's own folder: exit 3, the whole export (under Wine the links stay beside it);
- a link leading nowhere at a map folder: the same, and nothing is made where it leads;
- read-only files in the mod and report folders: cleared as any others (exit 3, the whole export).

Natively a link goes as itself, so every run but the marker's makes the whole export. The pack
maker is the native build's (scripts/test.sh builds it before the Windows one).
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

# How long one run of the program may take (VD_LINKS_RUN_SECONDS): the demo pack takes seconds.
RUN_SECONDS = int(os.environ.get("VD_LINKS_RUN_SECONDS", "300"))
DATE = re.compile(rb"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")
failures = []


def fail(text):
    print("FAIL: " + text)
    failures.append(text)


def contents(root):
    """Relative path -> "folder", "link -> target" or the file's bytes with its dates made DATE."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                found[relative] = "link -> " + os.readlink(path)
            elif os.path.isdir(path):
                found[relative] = "folder"
            else:
                with open(path, "rb") as f:
                    found[relative] = DATE.sub(b"DATE", f.read())
    return found


def changes(before, after):
    lines = ["removed " + n for n in sorted(before) if n not in after]
    lines += ["changed " + n for n in sorted(before) if n in after and after[n] != before[n]]
    lines += ["added " + n for n in sorted(after) if n not in before]
    return lines


def main():
    program, pack_maker, emulator = os.path.realpath(sys.argv[1]), sys.argv[2], sys.argv[3:]
    if not os.access(pack_maker, os.X_OK):
        print("FAIL: %s is missing: build the native tree first (VD_NATIVE_BUILD_DIR)" % pack_maker)
        return 1
    work = tempfile.mkdtemp(prefix="vd_export_links")
    try:
        return run_cases(work, program, pack_maker, emulator)
    finally:
        for folder, _, files in os.walk(work):
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o644)
        shutil.rmtree(work)


def run_cases(work, program, pack_maker, emulator):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("NOX_VARDUN_MAPS", None)
    subprocess.run([pack_maker, os.path.join(work, "pack")], check=True, timeout=120, stdout=subprocess.DEVNULL)
    # Wine sees the Linux file system as drive Z: (without an emulator the native program runs).
    drive = "Z:" if emulator else ""
    pack = drive + work + "/pack"
    out = os.path.join(work, "out")

    def convert():
        """The program into out: its exit code and its output."""
        words = ["--game-dir", pack + "/game", "--rules", pack + "/rules", "--mod", pack + "/mod/vardun_skarl",
                 "--out", drive + out, pack + "/release/maps"]
        # The output goes to a file: wine's helper processes may hold a pipe open after the run.
        log = os.path.join(work, "run.log")
        with open(log, "wb") as f:
            try:
                code = subprocess.run(emulator + [program] + words, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                      stdout=f, stderr=subprocess.STDOUT, timeout=RUN_SECONDS).returncode
            except subprocess.TimeoutExpired:
                code = "a hang (stopped after %d s)" % RUN_SECONDS
        with open(log, "rb") as f:
            return code, f.read().decode("utf-8", "replace")

    code, log = convert()
    if code != 3:
        print(log[-3000:])
        fail("the first run: exit code %s" % code)
        return 1
    earlier = os.path.join(work, "earlier")
    shutil.copytree(out, earlier, symlinks=True)
    made = contents(earlier)
    folders = sorted(n for n, v in made.items() if v == "folder")
    files = sorted(n for n, v in made.items() if v != "folder")
    for wanted in ("mods", "mods/vardun_skarl", "report", "mods/vardun_skarl/server/text"):
        if wanted not in folders:
            fail("the export lacks " + wanted)
    maps = [n for n in folders if os.path.dirname(n) == "mods/vardun_skarl/maps"]
    if len(maps) < 3:
        fail("the export has %d map folders" % len(maps))

    # The folder outside: a file of each name the export holds, the user's own files, a folder.
    outside = os.path.join(work, "outside")

    def write_outside():
        shutil.rmtree(outside, ignore_errors=True)
        os.makedirs(os.path.join(outside, "mine"))
        for name in sorted({os.path.basename(n) for n in files} | {"zz_thesis.docx", "notes.txt", "mine/keep.txt"}):
            with open(os.path.join(outside, name), "wb") as f:
                f.write(b"outside " + name.encode())
        return contents(outside)

    outside_before = write_outside()

    tally = {"cases": 0, "outside changed": 0, "refusals": 0, "refusals naming their entry": 0,
             "... and saying what it is": 0, "refusals before anything was removed": 0, "real files refused": 0,
             "exit 3": 0}

    def run_planted(plant):
        """Plants into a fresh copy of the earlier export and runs: what was planted, the exit code,
        the output, what changed in the folder outside and the run's first error line."""
        shutil.rmtree(out)
        shutil.copytree(earlier, out, symlinks=True)
        plant()
        planted = contents(out)
        code, log = convert()
        tally["cases"] += 1
        moved = changes(outside_before, contents(outside))
        error = next((line for line in log.splitlines() if line.startswith("ERROR")), "")
        return planted, code, log, moved, error

    def case(label, plant, named, whole_only=False, refused=False, kept=(), what=None, real=False):
        """Plants into a fresh copy of the earlier export, runs, checks the folder outside and the
        outcome: exit 3 and the whole export, or (unless whole_only) exit 1 naming one of named and
        saying it is what (a link to a folder, ...), or (when refused) exit 2, the export refused
        as it stands. The entries at the names in kept may stay beside a whole export, unchanged;
        real marks a case of real files and folders only, which is never refused."""
        planted, code, log, moved, error = run_planted(plant)
        print("%-64s exit %s, outside: %s" % (label, code, "; ".join(moved[:4]) + (" ..." if len(moved) > 4 else "")
                                               if moved else "untouched"))
        if error:
            print("    " + error.replace(work, "<work>"))
        if moved:
            tally["outside changed"] += 1
            fail("%s: the folder outside changed: %s" % (label, ", ".join(moved)))
            write_outside()
        if code == 3:
            tally["exit 3"] += 1
            found = contents(out)
            for n in kept:
                if n in found and found[n] != planted.get(n):
                    fail("%s: %s changed" % (label, n))
            left = changes(made, {n: v for n, v in found.items() if n not in kept})
            if left:
                fail("%s: exit 3, but the export differs: %s" % (label, ", ".join(left[:8])))
        elif code == 2 and refused:
            own = lambda found: {n: v for n, v in found.items() if not n.startswith("vardun_conv_export.")}
            left = changes(own(made), own(contents(out)))
            if left:
                fail("%s: refused, but the export changed: %s" % (label, ", ".join(left[:8])))
        elif code == 1 and not whole_only and not real and emulator:
            tally["refusals"] += 1
            # Refused before anything of the earlier export was removed.
            own = lambda found: {n: v for n, v in found.items() if not n.startswith("vardun_conv_export.")}
            if not changes(own(planted), own(contents(out))):
                tally["refusals before anything was removed"] += 1
            else:
                print("    (refused after removing part of the earlier export)")
            # The program shows paths with either separator.
            shown = error.replace("\\", "/")
            if not any(re.search(re.escape("%s%s/%s" % (drive, out, n)) + "[]/:]", shown) for n in named):
                fail("%s: the run's error names none of %s" % (label, ", ".join(named)))
                print(log[-2000:])
            else:
                tally["refusals naming their entry"] += 1
                if what and what not in shown:
                    fail("%s: the run's error doesn't say it is %s" % (label, what))
                else:
                    tally["... and saying what it is"] += 1
        else:
            if real and code == 1:
                tally["real files refused"] += 1
            fail("%s: exit code %s" % (label, code))
            print(log[-2000:])

    def replace_with_link(relative, target):
        def plant():
            path = os.path.join(out, relative)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
            os.symlink(target, path)
        return plant

    def inside_target(relative, folder):
        """An entry of the export the run keeps, as a relative link from relative: the export's own
        folder for a folder (a loop for whatever follows it), the marker for a file."""
        other = out if folder else os.path.join(out, "REPORT.txt" if relative == "vardun_conv_export.txt"
                                                else "vardun_conv_export.txt")
        return os.path.relpath(other, os.path.dirname(os.path.join(out, relative)))

    own_files = [n for n in files if "/" not in n]
    placed_files = own_files + ["mods/vardun_skarl/server/text/keys.luau",
                                "mods/vardun_skarl/maps/%s/%s.map" % (os.path.basename(maps[0]), os.path.basename(maps[0])),
                                next(n for n in files if n.startswith("report/"))]
    for relative in placed_files:
        if relative not in made:
            fail("the export lacks " + relative)
    placed_files = [n for n in placed_files if n in made]
    # Wine lists no link leading nowhere: in a folder the run clears, only that folder can be named.
    cleared = ("mods/vardun_skarl/", "report/")
    for relative in folders + placed_files:
        folder = relative in folders
        # A link at the marker makes the folder no export of the program's: it is refused.
        marker = relative == "vardun_conv_export.txt"
        kinds = [("to the folder outside" if folder else "to a file outside",
                  outside if folder else os.path.join(outside, os.path.basename(relative)),
                  "a link to a folder" if folder else "a link to a file"),
                 ("to the user's folder", os.path.join(outside, "mine"), "a link to a folder"),
                 ("inside the export", inside_target(relative, folder), "a link to a folder" if folder else "a link to a file"),
                 ("leading nowhere", os.path.join(outside, "none"), "a link leading nowhere")]
        for name, target, what in kinds:
            named = [relative]
            if what == "a link leading nowhere" and relative.startswith(cleared):
                named.append(os.path.dirname(relative))
            case("a link %s at %s" % (name, relative), replace_with_link(relative, target), named, refused=marker,
                 what=what)

    # Links at the names of the temporaries the run writes in the export's own folder (the mod's
    # and report's go with the clearing): each is removed as itself or stays; the run writes its
    # temporary at the next free name.
    temporaries = [n + ".vdtmp" for n in ("REPORT.html", "REPORT.txt", "vardun_conv_export.txt")]

    def link_temporaries(nowhere):
        def plant():
            for i, relative in enumerate(temporaries):
                target = os.path.join(outside, "none") if nowhere else (
                    outside if i == 0 else os.path.join(outside, os.path.basename(relative[:-6])))
                os.symlink(target, os.path.join(out, relative))
        return plant

    case("links at the temporaries' names", link_temporaries(False), [], whole_only=True, kept=temporaries)
    case("links leading nowhere at the temporaries' names", link_temporaries(True), [], whole_only=True,
         kept=temporaries)

    # A user's files and folders named with a trailing dot or blank (which Wine's final paths drop)
    # in the folders the run clears, and beside the export: real entries, never refused.
    odd = ["trail.", "trail ", "trail..", "sub.", "sub ", ". .", "dup.", "dup"]
    places = ["report", "mods/vardun_skarl", "mods/vardun_skarl/maps/" + os.path.basename(maps[0]), ""]

    def plant_odd():
        for place in places:
            for name in odd:
                path = os.path.join(out, place, name)
                if name.startswith("sub"):
                    os.makedirs(os.path.join(path, "deeper."))
                    with open(os.path.join(path, "deeper.", "inner "), "wb") as f:
                        f.write(b"the user's")
                else:
                    with open(path, "wb") as f:
                        f.write(b"the user's " + name.encode())

    top = [n for n in odd] + ["sub./deeper.", "sub./deeper./inner ", "sub /deeper.", "sub /deeper./inner "]
    case("files and folders named with a trailing dot or blank", plant_odd, [], kept=top, real=True)

    # A link so named to its sibling of the shortened name is a link all the same (removed after
    # that sibling, it leads nowhere by then).
    report_file = next(n for n in files if n.startswith("report/"))

    def link_dotted():
        os.symlink(os.path.basename(report_file), os.path.join(out, report_file + "."))

    case("a link named %s. to %s" % (report_file, os.path.basename(report_file)), link_dotted,
         [report_file + "."], what="a link")

    def read_only():
        for relative in files:
            if relative.startswith(("mods/", "report/")):
                os.chmod(os.path.join(out, relative), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)

    case("read-only files in the mod and report folders", read_only, [], whole_only=True, real=True)

    def everything():
        replace_with_link("mods/vardun_skarl/server/text", outside)()
        replace_with_link(maps[0], outside)()
        replace_with_link("REPORT.html", os.path.join(outside, "REPORT.html"))()
        read_only()

    case("folder and file links beside read-only files", everything,
         ["mods/vardun_skarl/server/text", maps[0], "REPORT.html"])
    # Names that end in blanks and dots at every level of the earlier export, a link to a sibling
    # so named, a link that leads round to itself, a read-only folder: natively and under Wine the
    # same outcome, and nothing of the user's (beside the export, outside) changed.
    def expect(label, plant, outcome, kept=(), named=(), reasons=()):
        """outcome "whole": exit 3 and the whole export, the entries at kept unchanged; "error": exit
        1 naming one of named with one of the reasons. Either way the folder outside is as it was."""
        planted, code, log, moved, error = run_planted(plant)
        found = contents(out)
        print("%-64s exit %s%s" % (label, code, ", outside: " + "; ".join(moved[:4]) if moved else ""))
        if error:
            print("    " + error.replace(work, "<work>"))
        if moved:
            tally["outside changed"] += 1
            fail("%s: the folder outside changed: %s" % (label, ", ".join(moved)))
            write_outside()
        for n in kept:
            if found.get(n) != planted.get(n):
                fail("%s: the user's %s changed" % (label, n))
        if outcome == "whole":
            tally["odd names: the whole export"] += code == 3
            left = changes(made, {n: v for n, v in found.items() if n not in kept})
            if code != 3:
                fail("%s: exit code %s" % (label, code))
                print(log[-2000:])
            elif left:
                fail("%s: exit 3, but the export differs: %s" % (label, ", ".join(left[:8])))
        else:
            shown = error.replace("\\", "/")
            if code != 1:
                fail("%s: exit code %s, not 1" % (label, code))
                print(log[-2000:])
            elif not any(re.search(re.escape("%s%s/%s" % (drive, out, n)) + "[]/:]", shown) for n in named):
                fail("%s: the run's error names none of %s" % (label, ", ".join(named)))
            elif not any(reason in shown for reason in reasons):
                fail("%s: the run's error gives none of the reasons %s" % (label, ", ".join(reasons)))
            else:
                tally["errors naming the file and the system's reason"] += 1

    tally["odd names: the whole export"] = 0
    tally["errors naming the file and the system's reason"] = 0
    suffixes = [" ", ".", " .", ". "]
    for place in [""] + folders:
        for suffix in suffixes:
            def plant_named(place=place, suffix=suffix):
                base = os.path.join(out, place)
                os.makedirs(os.path.join(base, "sub" + suffix, "deeper" + suffix))
                for relative in ("file" + suffix, "sub%s/inner.txt" % suffix, "sub%s/deeper%s/inner%s" % (suffix, suffix, suffix)):
                    with open(os.path.join(base, relative), "wb") as f:
                        f.write(b"the user's " + relative.encode())
            prefix = place + "/" if place else ""
            beside = [] if place.startswith(cleared) or place + "/" in cleared else [
                prefix + n for n in ("file" + suffix, "sub" + suffix, "sub%s/inner.txt" % suffix,
                                     "sub%s/deeper%s" % (suffix, suffix), "sub%s/deeper%s/inner%s" % (suffix, suffix, suffix))]
            expect("names ending in %r in %s" % (suffix, place or "the export's folder"), plant_named, "whole",
                   kept=beside)

    # A link at a report's name to the user's own file beside it, whose name differs only in
    # trailing dots or blanks: the link goes as itself, the user's file stays.
    for name in ("REPORT.html", "REPORT.txt"):
        for suffix in [".", " ", " .", ". ", ".."]:
            def plant_sibling(name=name, suffix=suffix):
                with open(os.path.join(out, name + suffix), "wb") as f:
                    f.write(b"the user's own " + (name + suffix).encode())
                os.remove(os.path.join(out, name))
                os.symlink(name + suffix, os.path.join(out, name))
            expect("%s a link to the user's %r beside it" % (name, name + suffix), plant_sibling, "whole",
                   kept=[name + suffix])

    # Files whose names are as long as a name may be, in the report folder and in the mod: the run
    # clears them as any other file of the earlier export.
    for place in ("report", "mods/vardun_skarl"):
        for length in (248, 249, 255):
            def plant_long(place=place, length=length):
                with open(os.path.join(out, place, "e" * (length - 4) + ".txt"), "wb") as f:
                    f.write(b"an earlier file")
            expect("a name of %d bytes in %s" % (length, place), plant_long, "whole")

    # A link that leads round to itself at a name the run looks up itself goes as itself.
    for name in ("REPORT.html", "REPORT.txt"):
        def plant_loop(name=name):
            os.remove(os.path.join(out, name))
            os.symlink(name, os.path.join(out, name))
        expect("%s a link to itself" % name, plant_loop, "whole")

    # A report folder the user may not change (an ordinary user only: root may): the run stops
    # naming one of its files with the system's reason.
    if os.geteuid() != 0:
        report_files = [n for n in made if n.startswith("report/") and n.count("/") == 1]

        def read_only_report():
            os.chmod(os.path.join(out, "report"), 0o555)

        try:
            expect("a read-only report folder", read_only_report, "error", named=report_files,
                   reasons=["Permission denied", "Access denied", "Access is denied"])
        finally:
            os.chmod(os.path.join(out, "report"), 0o755)
    print("tally: " + ", ".join("%s %d" % item for item in tally.items()))
    print("links %s: %d failures" % ("under the emulator" if emulator else "natively", len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
