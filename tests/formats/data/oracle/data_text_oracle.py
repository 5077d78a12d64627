#!/usr/bin/env python3
"""A second reader of gamedata.bin and soundset.bin, written from the file formats' description
alone, compared with what the C++ databases read (data_text_dump) over generated texts: markers,
comments, words cut by the end, zero bytes, CR LF. Numbers are compared as float bits, read with
the C library's own strtof.

usage: data_text_oracle.py <data_text_dump> <spell_sound_names.inc>
"""
import ctypes
import random
import re
import struct
import subprocess
import sys
import tempfile

LIBC = ctypes.CDLL(None)
LIBC.strtof.restype = ctypes.c_float
LIBC.strtof.argtypes = [ctypes.c_char_p, ctypes.c_void_p]

SOUNDSET_KEYS = [
    b"LISTEN_SOUND", b"TAUNT_SOUND", b"THREATEN_SOUND", b"IDLE_SOUND", b"ENGAGE_SOUND",
    b"MELEE_ATTACK_INIT_SOUND", b"MELEE_ATTACK_SOUND", b"MELEE_ATTACK_HITTING_SOUND",
    b"MELEE_ATTACK_MISSING_SOUND", b"MISSILE_ATTACK_INIT_SOUND", b"MISSILE_ATTACK_SOUND",
    b"FLEE_SOUND", b"RETREAT_SOUND", b"SPELL_INIT_SOUND", b"DIE_SOUND", b"INJURED_SOUND",
    b"RECOGNIZE_SOUND", b"MOVE_SOUND"]


def float_bits(piece):
    # strtof stops at a zero byte; pieces never hold one (it separates them).
    return struct.unpack("<I", struct.pack("<f", LIBC.strtof(piece, None)))[0]


def gamedata_word(t, pos):
    n = len(t)
    while True:
        while pos < n and t[pos] in b" \t\n\r":
            pos += 1
        if pos >= n:
            return None, n
        word = bytearray()
        comment = False
        while pos < n and t[pos] not in b" \t\n\r":
            if t[pos] == ord("/") and word and word[-1] == ord("/"):
                lf = t.find(b"\n", pos)
                pos = n if lf < 0 else lf + 1
                comment = True
                break
            word.append(t[pos])
            pos += 1
        if comment:
            continue
        if pos >= n:
            return None, pos
        return bytes(word), pos


def read_gamedata(t):
    n = len(t)
    pos = 0
    entries = []
    while True:
        variant = 0
        word, pos = gamedata_word(t, pos)
        while word is not None:
            if word.startswith(b"#"):
                lf = t.find(b"\n", pos)
                pos = n if lf < 0 else lf + 1
                variant = 0
            elif word.upper() == b"SOLO":
                variant = 1
            elif word.upper() == b"ARENA":
                variant = 2
            else:
                break
            word, pos = gamedata_word(t, pos)
        if word is None:
            break
        middle, pos = gamedata_word(t, pos)
        if middle is None:
            break
        semi = t.find(b";", pos)
        numbers = t[pos:n if semi < 0 else semi]
        pieces = [p for p in re.split(rb"[ \t\n\r,\x00]", numbers) if p]
        entries.append((variant, word, [float_bits(p) for p in pieces[:255]]))
        pos = n if semi < 0 else semi + 1
    rows = {}
    order = []
    for i, (variant, name, _) in enumerate(entries):
        key = name.upper()
        if key not in rows:
            rows[key] = (name, [])
            order.append(key)
        rows[key][1].append(i)

    def last(positions, admits):
        for p in reversed(positions):
            if admits(entries[p][0]):
                return p
        return -1

    out = []
    for variant, name, values in entries:
        out.append("E %d %s %d%s" % (variant, name.hex() or "-", len(values),
                                     "".join(" %08x" % v for v in values)))
    for key in order:
        name, positions = rows[key]
        arena = last(positions, lambda v: v != 1)
        out.append("R %s %d %d %d %d" % (name.hex() or "-", last(positions, lambda v: True),
                                         last(positions, lambda v: v != 2), arena, arena))
    return out


def soundset_word(t, pos):
    n = len(t)
    blank = b" \t\n\v\f\r\x00"
    while True:
        while pos < n and t[pos] in blank:
            pos += 1
        start = pos
        comment = False
        while pos < n and t[pos] not in blank:
            if t[pos] == ord("/") and pos > start and t[pos - 1] == ord("/"):
                comment = True
                break
            pos += 1
        if comment:
            lf = t.find(b"\n", pos)
            pos = n if lf < 0 else lf + 1
            continue
        if pos >= n:
            return None, pos
        return t[start:pos], pos


def read_soundset(t, sound_ids):
    pos = 0
    sets = []
    reading = True
    while reading:
        name, pos = soundset_word(t, pos)
        if name is None:
            break
        sounds = [0] * 18
        while True:
            key, pos = soundset_word(t, pos)
            if key is None:
                reading = False
                break
            if key == b"END":
                break
            value, pos = soundset_word(t, pos)
            if value is None:
                reading = False
                break
            if key not in SOUNDSET_KEYS:
                reading = False
                break
            sounds[SOUNDSET_KEYS.index(key)] = sound_ids.get(value.upper(), 0)
        sets.append((name, sounds))
    last_of = {name: i for i, (name, _) in enumerate(sets)}
    return ["S %s %s N %d" % (name.hex() or "-", " ".join(str(s) for s in sounds), last_of[name])
            for name, sounds in sets]


def sound_names(inc_path):
    text = open(inc_path, encoding="utf-8").read()
    block = text[text.index("kSoundNames"):]
    block = block[block.index("{") + 1:block.index("};")]
    return [s.encode() for s in re.findall(r'"([^"]*)"', block)]


def gamedata_text(rng):
    keys = [b"MAX_HEALTH", b"Speed", b"speed", b"X", b"ARENA_TIME", b"a//b", b"K\x00Z"]
    numbers = [b"1", b"2.5", b"-3", b"1e3", b"0x10", b"inf", b"nan", b"1e40", b"abc", b"+7", b".5", b"-0"]
    blanks = [b" ", b"\t", b"  ", b"\r\n", b"\n", b" \v ", b"\f"]
    out = bytearray()
    for _ in range(rng.randint(0, 25)):
        r = rng.random()
        if r < 0.08:
            out += b"# a comment " + rng.choice([b"SOLO", b"X = 1;"]) + b"\n"
        elif r < 0.12:
            out += b"// note\n"
        elif r < 0.18:
            out += rng.choice([b"SOLO", b"ARENA", b"solo", b"Arena"]) + rng.choice(blanks)
        else:
            if rng.random() < 0.3:
                out += rng.choice([b"SOLO ", b"arena "])
            out += rng.choice(keys) + rng.choice(blanks) + rng.choice([b"=", b"==", b":"]) + b" "
            for _ in range(rng.randint(0, 4)):
                out += rng.choice(numbers) + rng.choice([b" ", b",", b", ", b"\x00", b"\t"])
            if rng.random() < 0.9:
                out += b";"
            out += rng.choice(blanks)
    if rng.random() < 0.3:
        out = out[:rng.randint(0, len(out))]  # cut anywhere, words included
    out += b"\x00" * rng.randint(0, 8)
    return bytes(out)


def soundset_text(rng, names):
    out = bytearray()
    for _ in range(rng.randint(0, 8)):
        out += rng.choice([b"Imp", b"Bat", b"imp", b"Set//x\nSet2"]) + rng.choice([b"\n", b" ", b"\r\n"])
        for _ in range(rng.randint(0, 4)):
            key = rng.choice(SOUNDSET_KEYS) if rng.random() < 0.93 else rng.choice([b"end", b"BOGUS"])
            value = rng.choice(names)
            value = value.lower() if rng.random() < 0.3 else value
            if rng.random() < 0.1:
                value = b"NoSuchSound"
            out += b"  " + key + rng.choice([b" ", b"\t", b"\x00"]) + value
            out += rng.choice([b"\n", b" // c\n", b"\v"])
        out += rng.choice([b"END\n", b"END\x00", b"END"])
    if rng.random() < 0.3:
        out = out[:rng.randint(0, len(out))]
    return bytes(out)


def main():
    dump, inc = sys.argv[1], sys.argv[2]
    all_names = sound_names(inc)
    folded = {}
    for i, name in enumerate(all_names):
        folded.setdefault(name.upper(), []).append(i)
    unique = {k: v[0] for k, v in folded.items() if len(v) == 1}
    sample = [all_names[i] for i in sorted(unique.values())][1:40]
    rng = random.Random(20261217)
    failures = 0
    with tempfile.NamedTemporaryFile() as f:
        for case in range(300):
            for kind in ("gamedata", "soundset"):
                text = gamedata_text(rng) if kind == "gamedata" else soundset_text(rng, sample)
                f.seek(0)
                f.truncate()
                f.write(text)
                f.flush()
                got = subprocess.run([dump, kind, f.name], capture_output=True, check=True).stdout.decode().splitlines()
                want = read_gamedata(text) if kind == "gamedata" else read_soundset(text, unique)
                if got != want:
                    failures += 1
                    if failures <= 3:
                        print("%s case %d differs\ntext: %r\nours:   %s\noracle: %s" % (kind, case, text, got, want))
    print("%d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
