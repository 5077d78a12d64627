#!/usr/bin/env python3
"""The README's "Converting your own pack" as a new user follows it: on a fresh clone of the
committed tree (no build/ folder), the README's own commands, read from README.md: the programs
built and installed into ~/vardun (natively, and the Windows .exe files when the cross compiler is
there), then a pack laid out in the README's folders (the demo pack's game folder as ~/Nox, its
release as "~/Vardun Skarl", its rules and mod template beside the installed program) and the
README's run command, which must end as the README says (exit code 3, the demo's one NEW item;
each export checked as tests/tools/vardun_conv/console/demo_export.py says). Also: the program
without a rules folder gives the message the README quotes (exit code 2); the default folders
(rules and mod/vardun_skarl beside the program, else ../mods/vardun_skarl) are found; the example
rows of docs/rules_folder.md load, and those marked as the demo's are the demo pack's own; a run
whose export is on a full file system (a small tmpfs, where one can be mounted) names the file it
can't write and the system's reason; a mod template written from the README's list of engine calls
alone (parsed from README.md, with the targets of the rules' call rows the list names) converts the
pack without a handler error, and one without VdDead fails with the README's handler error; the
docs' override example, added to the demo's rules, is applied (the run then finds nothing new).

    own_pack_fresh.py [repository] [vd_demo_pack]
(defaults: the repository this script is in; its build/native/tests/demo/vd_demo_pack)
Environment: VD_JOBS (build jobs, default: nproc), VD_SKIP_WINE=1 leaves out the Windows build.
Ends with "own pack fresh clone: N failures"; exit code 0 when there are none.
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent / "tests" / "tools" / "vardun_conv" / "console"))
from demo_export import Checks, check_run  # noqa: E402

repository = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else here.parent).resolve()
demo_pack = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else repository / "build/native/tests/demo/vd_demo_pack")
check = Checks()


def readme_block(readme, first):
    """The lines of the README's indented block that begins with the given command."""
    lines = readme.splitlines()
    for i, line in enumerate(lines):
        if line == "    " + first or line.startswith("    " + first + " "):
            block = []
            for following in lines[i:]:
                if not following.startswith("    "):
                    break
                block.append(following[4:])
            return block
    check(False, "the README has no block beginning " + first)
    return []


def shell(lines, cwd, home, what, timeout=3600):
    """Runs the lines as one bash script, as a user types them, with HOME as given."""
    print("own pack fresh clone: %s:\n  %s" % (what, "\n  ".join(lines)), flush=True)
    env = dict(os.environ, HOME=str(home), CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("VD_JOBS", str(os.cpu_count())))
    return subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(lines)], cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)


def ok(done, what):
    if not check(done.returncode == 0, "%s: exit code %d" % (what, done.returncode)):
        print(done.stdout.decode("utf-8", "replace")[-3000:], done.stderr.decode("utf-8", "replace")[-3000:], sep="\n")


def converted(done, export, what):
    """A run on the demo pack, checked as the demo's runs are."""
    failures = len(check.failures)
    check_run(check, done.returncode, done.stdout.decode("utf-8", "replace"), export)
    if len(check.failures) != failures:
        print("in", what, done.stdout.decode("utf-8", "replace")[-3000:], done.stderr.decode("utf-8", "replace"), sep="\n")


def rows(text):
    """The rows of a rules file: neither empty nor comments, trimmed of blanks and line ends."""
    return [line.strip(" \r") for line in text.split("\n") if line.strip(" \r") and not line.strip(" \r").startswith("#")]


def readme_engine_calls(readme, rules):
    """The engine calls the README's list says a mod template must answer: the names it gives, and
    the targets of the rules' call rows when the list names them."""
    lines = readme.splitlines()
    starts = [i for i, line in enumerate(lines) if line.rstrip().endswith("converted map can make:")]
    if not check(len(starts) == 1, "README.md: no one list of the engine calls a converted map can make"):
        return set()
    listed = []
    for line in lines[starts[0] + 1:]:
        if not line.startswith("    ") and not line.startswith("  - "):
            break
        listed.append(line)
    text = "\n".join(listed)
    names = set(re.findall(r"`(Vd\w+)`", text))
    if "every `call` row of `library.tsv`" in " ".join(text.split()):
        for row in rows((rules / "library.tsv").read_text(encoding="utf-8")):
            columns = row.split("\t")
            if len(columns) >= 3 and columns[1].strip() == "call":
                names.add(columns[2].strip().split(":")[0])
    check(len(names) >= 12, "README.md's list of engine calls holds only %r" % sorted(names))
    return names


def check_readme_template(readme, rules, program, home):
    """A mod template written from the README's list alone converts the demo pack without a
    handler error; without one of its names the run fails with the README's error."""
    names = readme_engine_calls(readme, rules)
    for left_out in ("", "VdDead"):
        mod = home / ("readme mod" + (" without " + left_out if left_out else "")) / "vardun_skarl"
        (mod / "server").mkdir(parents=True)
        (mod / "mode.json").write_text('{\n  "name": "vardun_skarl"\n}\n', encoding="utf-8")
        (mod / "server" / "main.luau").write_text(
            "".join('nox.onMapCall("%s", function(...) end)\n' % name for name in sorted(names) if name != left_out),
            encoding="utf-8")
        export = home / ("readme template export" + (" without " + left_out if left_out else ""))
        done = subprocess.run([str(program), "--game-dir", "Nox", "--rules", str(rules), "--mod", str(mod), "--out",
                               str(export), "Vardun Skarl/maps"], cwd=home, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=600)
        log = done.stdout.decode("utf-8", "replace")
        if not left_out:
            check("has no handler" not in log, "a mod template of the README's engine calls: " + log[-1500:])
            converted(done, export, "a mod template of the README's engine calls")
        else:
            check(done.returncode == 1 and "the mod has no handler for %s (a converter rules error)" % left_out in log,
                  "a mod template without %s: exit code %d, %s" % (left_out, done.returncode, log[-800:]))


def check_docs_override_applies(blocks, demo_rules, mod, program, home):
    """The docs' override example, added to the demo pack's rules, is applied as written."""
    rules = home / "rules with the docs' override"
    shutil.copytree(demo_rules, rules)
    overrides = [(name, text) for name, text, _ in blocks if name.startswith("overrides/")]
    check(len(overrides) == 1, "docs/rules_folder.md: %d override examples" % len(overrides))
    for name, text in overrides:
        (rules / name).parent.mkdir(parents=True, exist_ok=True)
        (rules / name).write_text(text, encoding="utf-8")
    export = home / "docs override export"
    done = subprocess.run([str(program), "--game-dir", "Nox", "--rules", str(rules), "--mod", str(mod), "--out",
                           str(export), "Vardun Skarl/maps"], cwd=home, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=600)
    log = done.stdout.decode("utf-8", "replace")
    check(done.returncode == 0 and "; 1 overrides applied; 0 NEW things" in log,
          "the docs' override on the demo pack: exit code %d, %s" % (done.returncode, log[-1500:]))
    record = json.loads((export / "report" / "vskarl01.conv.json").read_text(encoding="utf-8"))
    applied = [o.get("what") for o in record.get("overrides", [])]
    check(applied == [name for name, _ in overrides], "vskarl01.conv.json's applied overrides: %r" % applied)


def check_docs_examples(docs, demo_rules, mod, program, home):
    """The docs' example rows load, and those marked as the demo's are the demo pack's own; its
    override example applies on the demo pack."""
    blocks = re.findall(r"```([^\n`]+)\n(.*?)```(\n\(demo)?", docs, re.S)
    folder = home / "docs rules"
    for name, text, demo in blocks:
        if demo:
            mine = rows(text)
            theirs = rows((demo_rules / name).read_text(encoding="utf-8"))
            check(mine == theirs[:len(mine)] and (mine == theirs or name == "source_maps.tsv"),
                  "docs/rules_folder.md: the demo's %s is otherwise: %r" % (name, theirs[:8]))
        target = folder / name
        target.parent.mkdir(parents=True, exist_ok=True)
        with open(target, "a", encoding="utf-8") as out:
            out.write(text)
    files = {"maps.tsv", "library.tsv", "library_names.txt", "needs.tsv", "sites.tsv", "csf.tsv", "creatures.tsv",
             "known_stubs.tsv", "source_maps.tsv", "modifiers.patch"}
    check(files <= {name for name, _, _ in blocks}, "docs/rules_folder.md: no example of %s" %
          sorted(files - {name for name, _, _ in blocks}))
    shutil.copy(demo_rules / "game_keys.txt", folder / "game_keys.txt")
    done = subprocess.run([str(program), "--rules", str(folder), "--hashes", str(home / "Vardun Skarl" / "maps")],
                          cwd=home, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    ok(done, "the docs' example rules loaded by --hashes")
    check_docs_override_applies(blocks, demo_rules, mod, program, home)


with tempfile.TemporaryDirectory(prefix="vd_own_pack_") as work:
    home = pathlib.Path(work)
    clone = home / "src" / "vardun_conv"
    clone.parent.mkdir(parents=True)
    subprocess.run(["git", "clone", "-q", str(repository), str(clone)], check=True, stdin=subprocess.DEVNULL)
    check(not (clone / "build").exists(), "the clone has a build folder")
    readme = (clone / "README.md").read_text(encoding="utf-8")
    texts = [(clone / "tools/vardun_conv/README.txt").read_bytes(), (clone / "docs/rules_folder.md").read_bytes()]

    # The programs, built and installed as the README says.
    ok(shell(readme_block(readme, "cmake -G Ninja -S . -B build/release"), clone, home, "the native build"),
       "the native build")
    installed = home / "vardun"
    program = installed / "vardun_conv"
    for folder in (installed, clone / "build/release/tools/vardun_conv/console"):
        check((folder / "vardun_conv").is_file(), "no vardun_conv in %s" % folder)
        check([(folder / n).read_bytes() if (folder / n).is_file() else None for n in ("README.txt", "rules_folder.md")]
              == texts, "README.txt and rules_folder.md are not beside the program in %s" % folder)
    cross = shutil.which("x86_64-w64-mingw32-g++-posix")
    if cross and not os.environ.get("VD_SKIP_WINE"):
        ok(shell(readme_block(readme, "cmake -G Ninja -S . -B build/windows"), clone, home, "the Windows build"),
           "the Windows build")
        names = sorted(p.name for p in (home / "vardun-windows").iterdir()) if (home / "vardun-windows").is_dir() else []
        check(names == ["README.txt", "rules_folder.md", "vardun_conv.exe", "vardun_conv_gui.exe"],
              "the installed Windows folder holds %r" % names)
        for folder in ("console", "gui"):
            check((clone / "build/windows/tools/vardun_conv" / folder / "README.txt").is_file(),
                  "no README.txt beside the Windows %s program" % folder)

    # The pack in the README's folders: the demo pack's game folder, its release, its rules and
    # its mod template.
    made = home / "made"
    subprocess.run([str(demo_pack), str(made)], check=True, stdin=subprocess.DEVNULL, capture_output=True)
    shutil.move(made / "game", home / "Nox")
    shutil.move(made / "release", home / "Vardun Skarl")

    # Without a rules folder: the message the README quotes, nothing done.
    bare = subprocess.run([str(program), "--game-dir", "Nox", "Vardun Skarl/maps"], cwd=home,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    check(bare.returncode == 2, "without rules: exit code %d" % bare.returncode)
    check(('no converter rules in "%s"' % (installed / "rules")) in bare.stdout.decode("utf-8", "replace"),
          "without rules: " + bare.stdout.decode("utf-8", "replace")[-500:])
    check(not any(home.glob("vardun/export_*")), "a refused run made an export folder")

    shutil.move(made / "rules", installed / "rules")
    (installed / "mod").mkdir()
    shutil.move(made / "mod" / "vardun_skarl", installed / "mod" / "vardun_skarl")

    # The README's run, word for word.
    converted(shell(readme_block(readme, "cd ~"), home, home, "the README's run"), home / "Vardun export",
              "the README's run")

    # The default folders: rules and mod/vardun_skarl beside the program, then ../mods/vardun_skarl.
    def default_run(export, what):
        done = subprocess.run([str(program), "--game-dir", "Nox", "--out", export, "Vardun Skarl/maps"], cwd=home,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
        converted(done, home / export, what)

    default_run("beside", "rules and mod template beside the program")
    (home / "mods").mkdir()
    shutil.move(installed / "mod" / "vardun_skarl", home / "mods" / "vardun_skarl")
    default_run("above", "the mod template in ../mods")

    check_docs_examples((clone / "docs/rules_folder.md").read_text(encoding="utf-8"), installed / "rules",
                        home / "mods" / "vardun_skarl", program, home)
    check_readme_template(readme, installed / "rules", program, home)

    # A full disk: the export on a file system too small for it (a tmpfs of 80 KiB, where the
    # system lets us mount one). The run ends with the file and the system's reason.
    full = home / "small disk"
    full.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=80k", "tmpfs", str(full)], capture_output=True).returncode:
        print("own pack fresh clone: no tmpfs can be mounted here: the full-disk run is left out")
    else:
        try:
            done = subprocess.run([str(program), "--game-dir", "Nox", "--out", str(full / "export"), "Vardun Skarl/maps"],
                                  cwd=home, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
            log = done.stdout.decode("utf-8", "replace")
            check(done.returncode == 1, "on a full disk: exit code %d" % done.returncode)
            check(re.search(r"^ERROR / 오류: can't write .+: No space left on device$", log, re.M) is not None,
                  "on a full disk: " + log[-800:])
        finally:
            subprocess.run(["umount", str(full)])

print("own pack fresh clone: %d failures" % len(check.failures))
sys.exit(1 if check.failures else 0)
