"""The typical mistakes of a user's own rules folder, as one table, each run through the program on
the demo pack: every rules file saved in UTF-16 (with and without its mark), in an older code page,
with a UTF-8 byte-order mark and with CRLF line ends; a '+' before the number of every number
column; an override with and without its hash line; a call row over an engine call's four values;
a body row with a wrong hash; a mapinfo field no MapInfo has; every rules file with CR line ends,
with a zero byte, in UTF-32; two outputs that are one file on Windows, and an output that is the
converter's own keys file; the mod's handlers written with either quote and blanks; a body that
doesn't compile; an ordinal whose text ids don't fit; the developer modes and the export under a
plain file. Each case gives its exit code and its message (and a text the log must not hold),
and where the mistake must not matter, the export of the same folder without it.

    rules_mistakes.py <vd_demo_pack> <vardun_conv> [--table]

With --table, every case's outcome is printed as a row (exit code, the message found, whether
the export is the one without the mistake) and nothing is checked: a run of an older program
gives the rows to compare with.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_export import Checks, undated  # noqa: E402

DEMO_PACK, VARDUN_CONV = (os.path.abspath(p) for p in sys.argv[1:3])
DEMO_PACK_DIR = None  # the pack made for the run, set below
TABLE = "--table" in sys.argv[3:]
check = Checks()

# The demo's SkarlNewTrick, the one routine its rules don't cover (vardun_conv --hashes).
TRICK_HASH = "da0cb267e8b08967"
OVERRIDE = "// vd-original-hash: %s\n// vd-if-present\nint SkarlNewTrick(int amount)\n{\n    return amount;\n}\n" % TRICK_HASH
BODY = "int SkarlNewTrick(int amount)\n{\n    return amount + 1;\n}\n"
OLD_BODY = "void SkarlOldTrick(int amount)\n{\n    PrintToAll(\"An old trick\");\n}\n"
UTF16 = ": saved as UTF-16; rules files are UTF-8 (save it as UTF-8)"
NOT_UTF8 = ": not UTF-8 text; rules files are UTF-8"
MAPINFO = "a mapinfo's field is title, description, version, author, email, author2, email2, copyright or date"


CR_INSIDE = " line 1: a CR inside a line (text follows it on the same line); rules files have LF or CRLF line ends"
UTF32 = ": saved as UTF-32; rules files are UTF-8 (save it as UTF-8)"
ZERO = " line 2: holds a zero byte, which no text holds; rules files are UTF-8 text"
ONE_FILE = " are one file on Windows, which ignores letter case in file names"
KEYS = " is the name of the converter's own server/text/keys.luau (in any letter case): give the map another"
MOD_SCRIPT = "server/main.luau"


class Case:
    def __init__(self, name, files, code, message=None, same_as=None, removes=(), absent=None, mod=None, args=None):
        self.name = name
        self.files = files        # relative path -> bytes, written over the demo's rules
        self.code = code          # the exit code
        self.message = message    # a text the log holds, or None
        self.same_as = same_as    # the case whose export this one's must be, or None
        self.removes = removes    # files of the demo's rules taken away
        self.absent = absent      # a text the log must not hold, or None
        self.mod = mod            # the mod's server/main.luau instead of the demo's, or None
        self.args = args          # the program's arguments instead of a conversion: paths -> list


def edit(rules, name, old, new):
    text = (rules / name).read_text(encoding="utf-8")
    if old not in text:
        raise ValueError("%s holds no %r" % (name, old))
    return text.replace(old, new, 1)


def cases(rules):
    """The table. rules is the demo's rules folder, which the cases change."""
    table = [Case("the demo's rules", {}, 3, "##  >> Skarl01  SkarlNewTrick")]
    with_sources = {"overrides/Skarl01/SkarlNewTrick.bq": OVERRIDE.encode(),
                    "library.tsv": (edit(rules, "library.tsv", "SkarlSay\tcall\tVdPrintAll\n",
                                         "SkarlSay\tcall\tVdPrintAll\nSkarlOldTrick\tbody\ttrick.bq\n")).encode(),
                    "bodies/trick.bq": OLD_BODY.encode()}
    table.append(Case("an override and a body", with_sources, 0, "; 1 overrides applied; 0 NEW things"))

    # Every file of the folder, as an editor may save it.
    texts = {name: (rules / name).read_text(encoding="utf-8") for name in
             ("maps.tsv", "library.tsv", "library_names.txt", "needs.tsv", "sites.tsv", "csf.tsv", "creatures.tsv",
              "known_stubs.tsv", "source_maps.tsv", "game_keys.txt", "modifiers.patch")}
    for name, data in with_sources.items():
        texts[name] = data.decode("utf-8")
    for name, text in texts.items():
        source = name.endswith(".bq") or name == "modifiers.patch"
        base = "an override and a body" if name in with_sources else "the demo's rules"
        files = dict(with_sources) if name in with_sources else {}
        code = 0 if name in with_sources else 3

        def variant(what, data, expected_code, message=None, same=False):
            table.append(Case("%s %s" % (name, what), dict(files, **{name: data}), expected_code, message,
                              base if same else None))

        variant("in UTF-16 LE with its mark", ("\ufeff" + text).encode("utf-16-le"), 1, name + UTF16)
        variant("in UTF-16 BE with its mark", ("\ufeff" + text).encode("utf-16-be"), 1, name + UTF16)
        variant("in UTF-16 LE without a mark", text.encode("utf-16-le"), 1, name + UTF16)
        variant("in UTF-16 BE without a mark", text.encode("utf-16-be"), 1, name + UTF16)
        first, rest = text.split("\n", 1)
        legacy = (first + "\n# Vardun Skarl, caf\u00e9 \u2013 \u00bb\n" + rest).encode("cp1252")
        if source:
            # A map's own bytes may stand in a source: only UTF-16 is refused there. In a .bq file
            # the bytes close its first line as a comment (a line more would move the compiler's
            # line numbers in the reports).
            if name.endswith(".bq"):
                legacy = (first + " // caf\u00e9 \u2013 \u00bb\n" + rest).encode("cp1252")
            variant("with a comment in Windows-1252", legacy, code, None, name.endswith(".bq"))
        else:
            variant("with a comment in Windows-1252", legacy, 1, name + " line 2" + NOT_UTF8)
            cyrillic = (first + "\n# " + "\u0412\u0430\u0440\u0434\u0443\u043d\n" + rest).encode("cp1251")
            variant("with a comment in Windows-1251", cyrillic, 1, name + " line 2" + NOT_UTF8)
        variant("in UTF-32 LE with its mark", ("\ufeff" + text).encode("utf-32-le"), 1, name + UTF32)
        variant("in UTF-32 BE without a mark", text.encode("utf-32-be"), 1, name + UTF32)
        variant("with a zero byte on line 2", (first + "\n#\0\n" + rest).encode("utf-8"), 1, name + ZERO)
        if text.count("\n") > 1:
            variant("with CR line ends", text.replace("\n", "\r").encode("utf-8"), 1, name + CR_INSIDE)
        else:  # one line: its CR ends it, as an LF would
            variant("with CR line ends", text.replace("\n", "\r").encode("utf-8"), code, None, True)
        # CRs at a line's ends are trimmed with it: line ends, read as LF is.
        last_cr = text.replace("\n", "\r\n")
        last_cr = last_cr[:-2] + "\r" if last_cr.endswith("\r\n") else last_cr
        for what, data in (("CR CR LF", text.replace("\n", "\r\r\n")), ("LF CR", text.replace("\n", "\n\r")),
                           ("CRLF, the last a CR alone", last_cr)):
            variant("with %s line ends" % what, data.encode("utf-8"), code, None, name != "modifiers.patch")
        variant("with a UTF-8 byte-order mark", ("\ufeff" + text).encode("utf-8"), code, None, True)
        # modifiers.patch goes into the mod's patch byte for byte, its line ends too.
        variant("with CRLF line ends", text.replace("\n", "\r\n").encode("utf-8"), code, None, name != "modifiers.patch")
        variant("with a byte-order mark and CRLF", ("\ufeff" + text.replace("\n", "\r\n")).encode("utf-8"), code, None,
                name != "modifiers.patch")

    # A '+' before every number: read as the number; a '-' where no value below 0 is meant, and
    # a sign inside g<n>, refused.
    def twin(what, name, plain, plus, code=3):
        table.append(Case(what + " without a sign", {name: plain.encode()}, code))
        table.append(Case(what + " with a '+'", {name: plus.encode()}, code, None, what + " without a sign"))

    table.append(Case("maps.tsv: a '+' before the ordinal", {"maps.tsv": edit(rules, "maps.tsv", "\n1\t", "\n+1\t").encode()},
                      3, None, "the demo's rules"))
    sizes = (rules / "source_maps.tsv").read_text(encoding="utf-8")
    table.append(Case("source_maps.tsv: a '+' before each size",
                      {"source_maps.tsv": re.sub(r"(?m)^((?:data\t)?[^\t#\n]+\t)(\d+\t)", r"\1+\2", sizes).encode()}, 3,
                      None, "the demo's rules"))
    twin("library.tsv: a call's number", "library.tsv", edit(rules, "library.tsv", "VdPlayFx\n", "VdPlayFx:5,-6\n"),
         edit(rules, "library.tsv", "VdPlayFx\n", "VdPlayFx:+5,-6\n"))
    twin("sites.tsv: branchArg's parameter and values", "sites.tsv",
         "Skarl01\tGreetPlayers\tbranchArg\tSkarlSay\t0\t1\t2\n", "Skarl01\tGreetPlayers\tbranchArg\tSkarlSay\t+0\t+1\t+2\n")
    twin("sites.tsv: stringArg's parameter", "sites.tsv",
         'Skarl01\tEnterHall\tstringArg\tSkarlSay\t0\t"The gate is open"\t"The gate opens"\n',
         'Skarl01\tEnterHall\tstringArg\tSkarlSay\t+0\t"The gate is open"\t"The gate opens"\n')
    twin("creatures.tsv: every kind's number", "creatures.tsv",
         "word\t5\tN\tint\nword\t0x3\tspeed\tfloat\nfunction\t4198400\tMonsterDie\nvoice\t12\tBat\n",
         "word\t+5\tN\tint\nword\t+0x3\tspeed\tfloat\nfunction\t+4198400\tMonsterDie\nvoice\t+12\tBat\n")
    table.append(Case("creatures.tsv: a '-' before a word's number", {"creatures.tsv": b"word\t-5\tN\tint\n"}, 1,
                      "creatures.tsv line 1: its second column is a number"))
    table.append(Case("sites.tsv: a '-' before branchArg's parameter",
                      {"sites.tsv": b"Skarl01\tGreetPlayers\tbranchArg\tSkarlSay\t-1\t1\t2\n"}, 1,
                      "sites.tsv line 1: branchArg's parameter and values are numbers"))
    table.append(Case("sites.tsv: compareStore's global written g+4", {"sites.tsv": b"Skarl01\tMapInitialize\tcompareStore\tg+4\n"},
                      1, "sites.tsv line 1: compareStore names the global as g<n>"))

    # Overrides, call rows, bodies and mapinfo rows.
    trick = "overrides/Skarl01/SkarlNewTrick.bq"
    table.append(Case("an override with its hash line", {trick: OVERRIDE.encode()}, 0, "; 1 overrides applied; 0 NEW things"))
    table.append(Case("an override without its hash line", {trick: OVERRIDE.split("\n", 1)[1].encode()}, 3,
                      'overrides/Skarl01/SkarlNewTrick.bq: the override records no hash of the function it replaces '
                      '(a "// vd-original-hash: %s" line' % TRICK_HASH))
    table.append(Case("an override with another function's hash",
                      {trick: OVERRIDE.replace(TRICK_HASH, "0123456789abcdef").encode()}, 3,
                      "the map's SkarlNewTrick has changed: its hash is %s" % TRICK_HASH))
    table.append(Case("an override that defines no function", {trick: b"// vd-original-hash: " + TRICK_HASH.encode() + b"\n"},
                      3, "(overrides/Skarl01/SkarlNewTrick.bq: defines no function SkarlNewTrick)"))
    table.append(Case("a call row over an engine call's four values",
                      {"library.tsv": edit(rules, "library.tsv", "VdPlayFx\n", "VdPlayFx:1,2,3\n").encode()}, 3,
                      "(SkarlPlayFx's call row gives 3 fixed values and the routine takes 2 arguments: an engine call "
                      "takes at most 4)"))
    body_row = "SkarlSay\tcall\tVdPrintAll\nSkarlNewTrick\tbody\ttrick.bq\t%s\n"
    table.append(Case("a body row with the routine's hash",
                      {"library.tsv": edit(rules, "library.tsv", "SkarlSay\tcall\tVdPrintAll\n", body_row % TRICK_HASH).encode(),
                       "bodies/trick.bq": BODY.encode()}, 0, "; 0 overrides applied; 0 NEW things"))
    table.append(Case("a body row with a wrong hash",
                      {"library.tsv": edit(rules, "library.tsv", "SkarlSay\tcall\tVdPrintAll\n",
                                           body_row % "0123456789abcdef").encode(),
                       "bodies/trick.bq": BODY.encode()}, 3, "(a library routine no rule covers)", "the demo's rules"))
    table.append(Case("a mapinfo row of a field no MapInfo has",
                      {"library.tsv": edit(rules, "library.tsv", "SkarlSay\tcall\tVdPrintAll\n",
                                           "SkarlSay\tcall\tVdPrintAll\nSkarlTitle\tmapinfo\ttilte\n").encode()}, 1,
                      "library.tsv line 4: " + MAPINFO))

    # Outputs compared as Windows compares file names: in every script's letter case, not ASCII's
    # alone; two names that only look alike stay two. The rows name maps the pack doesn't have.
    def outputs(first, second):
        return edit(rules, "maps.tsv", "4\tVillage", "201\tExtraA\t%s\n202\tExtraB\t%s\n4\tVillage" % (first, second)).encode()
    table.append(Case("maps.tsv: outputs caf\u00e9 and CAF\u00c9", {"maps.tsv": outputs("caf\u00e9", "CAF\u00c9")}, 1,
                      "maps.tsv line 6: the output CAF\u00c9 and line 5's caf\u00e9 (ExtraA)" + ONE_FILE))
    table.append(Case("maps.tsv: outputs \u043a\u0430\u0440\u0442\u0430 and \u041a\u0410\u0420\u0422\u0410",
                      {"maps.tsv": outputs("\u043a\u0430\u0440\u0442\u0430", "\u041a\u0410\u0420\u0422\u0410")}, 1,
                      "maps.tsv line 6: the output \u041a\u0410\u0420\u0422\u0410 and line 5's \u043a\u0430\u0440\u0442\u0430 (ExtraA)" + ONE_FILE))
    table.append(Case("maps.tsv: outputs VSKARL01 beside vskarl01",
                      {"maps.tsv": edit(rules, "maps.tsv", "4\tVillage", "201\tExtraA\tVSKARL01\n4\tVillage").encode()}, 1,
                      "maps.tsv line 5: the output VSKARL01 and line 2's vskarl01 (Skarl01)" + ONE_FILE))
    table.append(Case("maps.tsv: outputs caf\u00e9 and cafe", {"maps.tsv": outputs("caf\u00e9", "cafe")}, 3, None,
                      "the demo's rules"))
    table.append(Case("maps.tsv: outputs stra\u00dfe and STRASSE", {"maps.tsv": outputs("stra\u00dfe", "STRASSE")}, 3, None,
                      "the demo's rules"))
    for keys in ("keys", "KEYS", "Keys"):
        table.append(Case("maps.tsv: Skarl01's output %s" % keys,
                          {"maps.tsv": edit(rules, "maps.tsv", "Skarl01\tvskarl01", "Skarl01\t" + keys).encode()}, 1,
                          "maps.tsv line 2: the output " + keys + KEYS))
    table.append(Case("maps.tsv: Skarl01's output keys2",
                      {"maps.tsv": edit(rules, "maps.tsv", "Skarl01\tvskarl01", "Skarl01\tkeys2").encode()}, 3,
                      "##  >> Skarl01  SkarlNewTrick"))

    # The mod's handlers as Luau allows them to be written: each is found.
    script = (pathlib.Path(DEMO_PACK_DIR) / "mod" / "vardun_skarl" / MOD_SCRIPT).read_text(encoding="utf-8")
    for what, old, new in (("single quotes", 'nox.onMapCall("VdDead"', "nox.onMapCall('VdDead'"),
                           ("a blank after the bracket", 'nox.onMapCall("VdTodo"', 'nox.onMapCall( "VdTodo"'),
                           ("blanks and a line break", 'nox.onMapCall("VdPrintAll"', "nox . onMapCall (\n    'VdPrintAll'"),
                           ("a tab before the bracket", 'nox.onMapCall("VdPlayFx"', 'nox.onMapCall\t("VdPlayFx"')):
        table.append(Case("the mod's handler written with " + what, {}, 3, "##  >> Skarl01  SkarlNewTrick", "the demo's rules",
                          absent="the mod has no handler", mod=script.replace(old, new, 1)))
    table.append(Case("the mod's handler in a comment", {}, 1, "the mod has no handler for VdDead", None,
                      mod=script.replace('nox.onMapCall("VdDead"', '-- nox.onMapCall("VdDead"', 1)))

    # A body that doesn't compile is said to be one, with the compiler's place.
    table.append(Case("a body row whose file doesn't compile",
                      {"library.tsv": edit(rules, "library.tsv", "SkarlSay\tcall\tVdPrintAll\n",
                                           "SkarlSay\tcall\tVdPrintAll\nSkarlNewTrick\tbody\ttrick.bq\n").encode(),
                       "bodies/trick.bq": BODY.replace("amount + 1", "amount +").encode()}, 3,
                      "(body trick.bq: doesn't compile: bodies/trick.bq:3:", absent="memory code"))
    # Each map named once in its message.
    table.append(Case("maps.tsv: an ordinal whose text ids don't fit",
                      {"maps.tsv": edit(rules, "maps.tsv", "1\tSkarl01", "214748\tSkarl01").encode()}, 1,
                      "Skarl01: the text ids of maps.tsv ordinal 214748", absent="Skarl01: Skarl01"))
    # Every write failure in one wording, the developer modes' and the export's too.
    for option in ("--write-known", "--write-sources"):
        table.append(Case(option + " under a plain file", {}, 1, "can't write <work>/plain/list.tsv: Not a directory",
                          absent="filesystem error", args=lambda p, option=option: [
                              "--game-dir", p["game"], "--rules", p["rules"], option, p["plain"] + "/list.tsv", p["maps"]]))
    table.append(Case("--out under a plain file", {}, 1, "can't write <work>/plain/export: Not a directory",
                      absent="filesystem error", args=lambda p: [
                          "--game-dir", p["game"], "--rules", p["rules"], "--mod", p["mod"], "--out", p["plain"] + "/export",
                          p["maps"]]))
    return table


def outcome(log):
    """The lines of the log that say what went wrong: the error, or the first NEW items' reasons."""
    return [line for line in log.splitlines() if line.startswith("ERROR") or line.startswith("##       (")][:2]


with tempfile.TemporaryDirectory(prefix="vd_rules_mistakes_") as work:
    work = pathlib.Path(work)
    pack = work / "pack"
    made = subprocess.run([DEMO_PACK, str(pack)], stdin=subprocess.DEVNULL, capture_output=True)
    check(made.returncode == 0, "vd_demo_pack failed: " + made.stderr.decode(errors="replace"))
    # The rules, the mod and the export at one place for every case, so that the exports of
    # two cases compare byte for byte.
    rules, export, mod = work / "rules", work / "export", work / "mod" / "vardun_skarl"
    (work / "plain").write_bytes(b"a plain file where a folder would be\n")
    DEMO_PACK_DIR = str(pack)
    paths = {"game": str(pack / "game"), "rules": str(rules), "mod": str(mod), "maps": str(pack / "release" / "maps"),
             "plain": str(work / "plain")}
    exports = {}
    for case in cases(pack / "rules"):
        shutil.rmtree(rules, ignore_errors=True)
        shutil.rmtree(export, ignore_errors=True)
        shutil.rmtree(mod, ignore_errors=True)
        shutil.copytree(pack / "rules", rules)
        shutil.copytree(pack / "mod" / "vardun_skarl", mod)
        for name, data in case.files.items():
            (rules / name).parent.mkdir(parents=True, exist_ok=True)
            (rules / name).write_bytes(data)
        if case.mod is not None:
            (mod / MOD_SCRIPT).write_bytes(case.mod.encode("utf-8"))
        args = case.args(paths) if case.args else ["--game-dir", paths["game"], "--rules", paths["rules"], "--mod",
                                                   paths["mod"], "--out", str(export), paths["maps"]]
        done = subprocess.run([VARDUN_CONV] + args, cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        log = (done.stdout + done.stderr).decode("utf-8", "replace").replace(str(work), "<work>")
        exports[case.name] = undated(export) if export.exists() else {}
        base = exports.get(case.same_as)
        if case.mod is not None and base is not None:
            # The mod's own script is copied as it stands: the rest of the export is the case's.
            exports[case.name] = {k: v for k, v in exports[case.name].items() if not k.endswith(MOD_SCRIPT)}
            base = {k: v for k, v in base.items() if not k.endswith(MOD_SCRIPT)}
        same = case.same_as is not None and exports[case.name] == base
        if TABLE:
            print("%-72s exit %d%s  %s" % (case.name, done.returncode, "  same export" if same else "",
                                           " | ".join(outcome(log))))
            continue
        check(done.returncode == case.code, "%s: exit code %d, not %d: %s" % (case.name, done.returncode, case.code,
                                                                            log[-600:]))
        if case.message is not None:
            check(case.message in log, "%s: no %r in the log: %s" % (case.name, case.message, log[-900:]))
        if case.absent is not None:
            check(case.absent not in log, "%s: %r in the log: %s" % (case.name, case.absent, log[-900:]))
        if case.same_as is not None:
            differ = sorted(k for k in set(exports[case.name]) | set(base or {})
                            if exports[case.name].get(k) != (base or {}).get(k))
            check(not differ and exports[case.name], "%s: the export differs from %s's: %r" % (case.name, case.same_as,
                                                                                             differ[:5]))

print("rules mistakes: %d failures" % len(check.failures))
sys.exit(1 if check.failures else 0)
