"""What a run of the converter on the demo pack must give: the exit code, the one NEW item, every
output file, strict JSON records, the merged language chain in vskarl01's texts file (read back
by the reference Lua interpreter) and the pack's folders unchanged. Shared by the end-to-end test
(demo_run.py) and the fresh-clone run of scripts/demo.sh (scripts/demo_fresh.py)."""
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / "scripts"))
import check_luau  # noqa: E402

EXPECTED_EXIT = 3          # done, with new custom code
EXPECTED_NEW = "##  >> Skarl01  SkarlNewTrick"
MAPS = {"vskarl01": "converted", "vskarl02": "plain", "vskarl03": "converted", "village": "converted"}
# Skarl01's GreetPlayers says one thing in three languages: one text id, 10001 (the map's
# ordinal 1 in maps.tsv x 10000, then its first text).
MERGED_TEXT_ID = 10001
MERGED_TEXT = {"ko": "바르둔 스카를에 오신 것을 환영합니다", "ru": "Добро пожаловать в Вардун Скарл",
               "en": "Welcome to Vardun Skarl"}


class Checks:
    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAIL:", what)
        return condition


def manifest(root):
    """Path -> kind, size and SHA-256 of everything below root."""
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


def undated(root):
    """manifest(root), each file hashed with the run's minute ("2026-12-18 13:24") blanked: the
    reports and the export's own note carry it, and two runs can straddle a minute."""
    result = manifest(root)
    for relative, entry in result.items():
        if entry.startswith("file "):
            data = re.sub(rb"\d{4}-\d\d-\d\d \d\d:\d\d", b"YYYY-MM-DD hh:mm", (pathlib.Path(root) / relative).read_bytes())
            result[relative] = "file %d %s" % (len(data), hashlib.sha256(data).hexdigest())
    return result


def strict_json(text):
    def no_duplicates(pairs):
        keys = [k for k, _ in pairs]
        if len(keys) != len(set(keys)):
            raise ValueError("duplicate key")
        return dict(pairs)

    def no_constant(name):
        raise ValueError("not JSON: " + name)

    return json.loads(text, object_pairs_hook=no_duplicates, parse_constant=no_constant)


def expected_outputs():
    expected = ["vardun_conv_export.txt", "vardun_conv_export.lock", "REPORT.txt", "REPORT.html", "report/stubs.tsv",
                "report/data_diff.txt",
                "mods/vardun_skarl/mode.json", "mods/vardun_skarl/server/main.luau",
                "mods/vardun_skarl/data/modifier.patch", "mods/vardun_skarl/data/thing.patch",
                "mods/vardun_skarl/server/text/keys.luau"]
    for name, kind in MAPS.items():
        expected += ["mods/vardun_skarl/maps/%s/%s.map" % (name, name), "mods/vardun_skarl/maps/%s/%s.nxz" % (name, name),
                     "report/%s.conv.json" % name]
        if kind == "converted":
            expected += ["report/%s.bq" % name, "report/%s.compile.txt" % name,
                         "mods/vardun_skarl/server/text/%s.luau" % name, "mods/vardun_skarl/server/names/%s.luau" % name]
    return sorted(expected)


def lua_texts(luau_file):
    """The texts file as the reference Lua interpreter reads it: {id: {language: text}}."""
    program = ("local t = dofile(arg[1])\n"
               "for id, record in pairs(t) do\n"
               "  if type(id) == 'number' then\n"
               "    for _, language in ipairs({'ko', 'ru', 'en'}) do\n"
               "      local text = record[language]\n"
               "      if text then io.write(id, '\\t', language, '\\t', #text, '\\t', text, '\\n') end\n"
               "    end\n"
               "  end\n"
               "end\n")
    done = subprocess.run(["lua5.4", "-", str(luau_file)], input=program.encode(), capture_output=True, timeout=60)
    if done.returncode != 0:
        raise ValueError("lua5.4 can't read %s: %s" % (luau_file, done.stderr.decode(errors="replace").strip()))
    texts = {}
    for line in done.stdout.decode("utf-8").splitlines():
        id_text, language, length, text = line.split("\t", 3)
        if len(text.encode("utf-8")) != int(length):
            raise ValueError("text %s/%s read back with a line break or cut" % (id_text, language))
        texts.setdefault(int(id_text), {})[language] = text
    return texts


def check_run(check, code, log, export):
    """The checks of one finished run: its exit code and log, and the export it wrote."""
    export = pathlib.Path(export)
    check(code == EXPECTED_EXIT, "exit code %d, expected %d" % (code, EXPECTED_EXIT))
    new_items = [line for line in log.splitlines() if line.startswith("##  >> ")]
    check(new_items == [EXPECTED_NEW], "NEW items: %r" % new_items)
    check("!! 1 NEW item(s)" in log, "the closing line doesn't count one NEW item")
    check("Notice: 1 known stubs in 1 maps." in log, "the known stub is not reported as known")
    check("4 same as the pack's source, 0 CHANGED since the pack was made, 0 NEW (not in the pack), 0 missing" in log,
          "the maps are not all the pack's source")

    files = sorted(p.relative_to(export).as_posix() for p in export.rglob("*") if p.is_file())
    check(files == expected_outputs(), "the export's files: %r" % files)

    for record in sorted((export / "report").glob("*.conv.json")):
        try:
            parsed = strict_json(record.read_bytes().decode("utf-8"))
            if record.name == "vskarl01.conv.json":
                check(parsed["languageBranches"]["merged"] == 1 and parsed["languageBranches"]["texts"] == 1,
                      "vskarl01.conv.json counts %r" % parsed["languageBranches"])
        except (ValueError, KeyError, TypeError) as error:
            check(False, "%s: %s" % (record.name, error))
    stubs = (export / "report" / "stubs.tsv").read_text(encoding="utf-8")
    check("Skarl01\tSkarlNewTrick\tlibrary\t" in stubs, "stubs.tsv lacks the new routine")
    source = (export / "report" / "vskarl01.bq").read_text(encoding="utf-8")
    check('LuauCall("VdPlayFx", a0, a1);' in source, "the routine the rules replace is no engine call")
    check('LuauCall("VdPrintAll", %d);' % MERGED_TEXT_ID in source, "the language chain is not one text call")
    report = (export / "REPORT.txt").read_text(encoding="utf-8")
    check("11 functions: 5 converted to plain map script, 0 unreachable (VdDead), 1 texts" in report,
          "REPORT.txt doesn't count Skarl01's merged text")

    # Every Luau file of the export (the mod template's scripts and the ones the run wrote) is
    # one Luau's own compiler loads.
    tools = check_luau.luau_tools()
    if tools is None:
        print("SKIP: Luau's tools are not at $VD_LUAU_TOOLS or ../shared/tools/luau: the export's .luau files "
              "are not compiled")
    else:
        luau_files = sorted(export.rglob("*.luau"))
        check(len(luau_files) >= 5, "the export holds only %d .luau files" % len(luau_files))
        refused = check_luau.luau_refusals(luau_files, tools)
        for path, message in refused:
            check(False, "Luau refuses %s: %s" % (path, message))
        print("%d of the export's %d .luau files compile with luau-compile" % (len(luau_files) - len(refused),
                                                                             len(luau_files)))

    if check(shutil.which("lua5.4") is not None, "lua5.4 is not installed"):
        try:
            texts = lua_texts(export / "mods/vardun_skarl/server/text/vskarl01.luau")
            check(texts == {MERGED_TEXT_ID: MERGED_TEXT}, "vskarl01.luau's texts: %r" % texts)
        except ValueError as error:
            check(False, str(error))
