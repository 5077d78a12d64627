#!/usr/bin/env python3
"""The console program on a pack whose names hold what a terminal or a line's display acts on.

    hostile_names.py <vardun_conv> <vd_hostile_pack> [<emulator>...]

The pack (tests/support/hostile_pack.h) comes from the native pack maker. The program converts
it; then its standard output and error and every text file of the export (all but the .map, .nxz
and .png files), report/ included, are scanned byte by byte: valid UTF-8, no control byte but
TAB, LF and CR, no DEL, no C1 control, no character that reorders a line (U+061C, U+200E, U+200F,
U+202A to U+202E, U+2066 to U+2069). Each conv.json is read by Python's json module, strictly, and
gives the exit's name as the same text (its UTF-8 as those characters, other bytes as Latin-1).
Each name appears shown as this file's own model of the shown text gives it, in the places that
quote it. An unknown option's word is shown the same way.

With an emulator (wine) the Windows program runs, the paths given it on drive Z:; the pack then has
plain file and folder names (wine shows a Linux name that Windows can't hold otherwise), and the
export goes to a plain folder. Everything inside the files is the same.
"""
import json
import os
import subprocess
import sys
import tempfile

failures = []

REORDERING = {0x061C, 0x200E, 0x200F} | set(range(0x202A, 0x202F)) | set(range(0x2066, 0x206A))


def fail(text):
    print("FAIL: " + text)
    failures.append(text)


def shown(data, keep_lines=False):
    """The shown text of data (bytes) by the rule: printable ASCII and well-formed UTF-8 as they
    are; zero, TAB, LF, CR as \\0 \\t \\n \\r (the last three kept with keep_lines); every other
    control byte, every C1 control, every reordering character and every byte of a sequence that
    is not UTF-8 as \\x and two lower-case hex digits per byte."""
    out = bytearray()
    i = 0
    while i < len(data):
        c = data[i]
        if 0x20 <= c < 0x7F:
            out.append(c)
            i += 1
            continue
        if c < 0x80:
            named = {0: b"\\0", 9: b"\\t", 10: b"\\n", 13: b"\\r"}
            if keep_lines and c in (9, 10, 13):
                out.append(c)
            else:
                out += named.get(c, b"\\x%02x" % c)
            i += 1
            continue
        length = 0
        for n in (2, 3, 4):
            try:
                if len(data[i:i + n].decode("utf-8", errors="strict")) == 1:
                    length = n
                    break
            except UnicodeDecodeError:
                pass
        if length == 0:
            out += b"\\x%02x" % c
            i += 1
            continue
        code = ord(data[i:i + length].decode("utf-8"))
        if 0x80 <= code <= 0x9F or code in REORDERING:
            out += b"".join(b"\\x%02x" % b for b in data[i:i + length])
        else:
            out += data[i:i + length]
        i += length
    return bytes(out)


def as_json_text(data):
    """The text a JSON reader gives for data written as the record writes it."""
    text = data.decode("utf-8", errors="surrogateescape")
    return "".join(chr(ord(ch) - 0xDC00) if 0xDC80 <= ord(ch) <= 0xDCFF else ch for ch in text)


def harmless(data, where):
    try:
        text = data.decode("utf-8", errors="strict")
    except UnicodeDecodeError as e:
        fail("%s is not UTF-8: %s" % (where, e))
        return
    for at, ch in enumerate(text):
        code = ord(ch)
        if (code < 0x20 and ch not in "\t\n\r") or 0x7F <= code <= 0x9F or code in REORDERING:
            fail("%s: U+%04X raw at character %d" % (where, code, at))
            return


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    program, pack_maker, emulator = os.path.realpath(sys.argv[1]), sys.argv[2], sys.argv[3:]
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("NOX_VARDUN_MAPS", None)
    with tempfile.TemporaryDirectory(prefix="vd_hostile_") as work:
        pack = os.path.join(work, "pack")
        subprocess.run([pack_maker] + (["--plain-file-names"] if emulator else []) + [pack], check=True, timeout=120)
        names = {}
        for line in read(os.path.join(pack, "names.txt")).decode("ascii").splitlines():
            label, hexed = line.split(" ")
            names[label] = bytes.fromhex(hexed)
        drive = "Z:" if emulator else ""
        out_name = b"out" if emulator else b"O\x1b]0;pwned\x07\t\n\x7f\xc2\x9b\xff\xe2\x80\xaeRLO"
        out = os.path.join(os.fsencode(work), out_name)

        def run(words, log_name):
            # The output goes to a file: wine's helper processes may hold a pipe open after the run.
            log = os.path.join(work, log_name)
            with open(log, "wb") as f:
                done = subprocess.run(emulator + [program] + words, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                      stdout=f, stderr=subprocess.STDOUT, timeout=300)
            return done.returncode, read(log)

        z = lambda path: os.fsencode(drive) + os.fsencode(path)
        code, log = run([b"--release", z(pack + "/release"), b"--game-dir", z(pack + "/game"),
                         b"--rules", z(pack + "/program/rules"), b"--mod", z(pack + "/program/mod/vardun_skarl"),
                         b"--out", os.fsencode(drive) + out, z(pack + "/maps")], "run.log")
        print("the run: exit code %d" % code)
        if not os.path.isfile(os.path.join(out, b"REPORT.txt")):
            print(log.decode("utf-8", "replace")[-3000:])
            fail("no REPORT.txt")
            return
        harmless(log, "the console")

        scanned = set()
        for folder, _, files in os.walk(out):
            for name in files:
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, out).decode("utf-8", "replace")
                # stubs.tsv is a list for the rules folder: its names stand as the loader reads
                # them back, so it is read back by its own tests, not scanned as shown text.
                if name.endswith((b".map", b".nxz", b".png")) or name == b"stubs.tsv":
                    continue
                scanned.add(relative)
                harmless(read(path), relative)
        for needed in ["REPORT.txt", "REPORT.html", "vardun_conv_export.txt", "report/data_diff.txt",
                       "report/out04.compile.txt"] + \
                      ["report/out%s.conv.json" % n for n in ("01", "02", "04")]:
            if needed not in scanned:
                fail("the export has no " + needed)

        for n in ("01", "02", "04"):
            path = os.path.join(out, b"report", b"out%s.conv.json" % n.encode())
            try:
                record = json.loads(read(path).decode("utf-8", errors="strict"), strict=True)
            except (OSError, UnicodeDecodeError, ValueError) as e:
                fail("out%s.conv.json doesn't read as JSON: %s" % (n, e))
                continue
            if n == "01" and not any(as_json_text(names["exitTo"]) in w for w in record["exitWarnings"]):
                fail("out01.conv.json doesn't give the exit's name as its text: %r" % record["exitWarnings"])

        report = read(os.path.join(out, b"REPORT.txt"))
        html = read(os.path.join(out, b"REPORT.html"))
        places = [("section", [("the console", log), ("REPORT.txt", report), ("REPORT.html", html)]),
                  ("exitTo", [("REPORT.txt", report), ("REPORT.html", html)]),
                  ("function", [("out04.compile.txt", read(os.path.join(out, b"report", b"out04.compile.txt")))]),
                  ("value", [("data_diff.txt", read(os.path.join(out, b"report", b"data_diff.txt"))),
                             ("REPORT.html", html)])]
        if not emulator:
            places += [("mapName", [("the console", log), ("REPORT.txt", report), ("REPORT.html", html)]),
                       ("folder", [("the console", log), ("REPORT.txt", report), ("REPORT.html", html)])]
            names["out"] = out_name
            places.append(("out", [("the console", log), ("REPORT.txt", report), ("REPORT.html", html)]))
        for label, where in places:
            expected = shown(names[label])
            if b"\\x1b]0;pwned\\x07" not in expected:
                fail("the model doesn't escape " + label)
            for place, text in where:
                if expected not in text:
                    fail("%s doesn't show %s as %r" % (place, label, expected))

        # An unknown option's word, as any shown text (under wine only UTF-8 reaches a program's words).
        word = b"--a\tb\nc\rd\x1b[2J\x7f\xc2\x9b\xe2\x80\xaee" + (b"" if emulator else b"\xff")
        code, log = run([word], "unknown.log")
        if code != 2 or not log.startswith(b"unknown option " + shown(word) + b"\n\n"):
            fail("the unknown option: exit code %d, %r" % (code, log[:120]))
        harmless(log, "the unknown option's message")


if __name__ == "__main__":
    main()
    print("hostile names %s: %d failures" % ("under the emulator" if len(sys.argv) > 3 else "natively", len(failures)))
    sys.exit(1 if failures else 0)
