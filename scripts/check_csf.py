#!/usr/bin/env python3
"""Checks the string-table code against an independent Python model: CSF files written here are
read by csf_probe, and what it reports is compared with what this model expects; the UTF
conversions are compared with Python's codecs.
usage: check_csf.py <csf_probe executable> <scratch folder>"""
import json, os, random, shutil, struct, subprocess, sys

PROBE, SCRATCH = sys.argv[1], sys.argv[2]
TAGS = {"plain": 0x53545220, "plainSpeech": 0x53545257, "inv": 0x53747220, "invSpeech": 0x53747257}
rng = random.Random(1234)


def probe(*args):
    out = subprocess.run([PROBE, *args], check=True, capture_output=True).stdout
    return out


def scratch(name):
    return os.path.join(SCRATCH, name)


# ---- CSF writer ----
def csf_bytes(version, labels, label_count=None, text_count=None, reserved=0, language=0):
    """labels: [(name bytes, [(tag, [units], speech bytes)])]"""
    if label_count is None:
        label_count = len(labels)
    if text_count is None:
        text_count = sum(len(t) for _, t in labels)
    out = struct.pack("<IIIII", 0x43534620, version, label_count, text_count, reserved)
    if version >= 2:
        out += struct.pack("<I", language)
    for name, texts in labels:
        out += struct.pack("<III", 0x4C424C20, len(texts), len(name)) + name
        for tag, units, speech in texts:
            out += struct.pack("<II", tag, len(units)) + struct.pack("<%dH" % len(units), *units)
            if tag in (TAGS["plainSpeech"], TAGS["invSpeech"]):
                out += struct.pack("<I", len(speech)) + speech
    return out


# ---- model of the decoded table ----
def decode(units, invert):
    out = []
    for u in units:
        if u == 0:
            break
        if invert:
            u ^= 0xFFFF
            if u == 0:
                break
        out.append(u)
    return out


def vote(raw):
    decoded = [decode(u, inv) for u, inv in raw]
    n = sum(1 for d in decoded if d)
    k = sum(1 for d in decoded if d and all(c >= 0xF800 for c in d))
    return n > 0 and 2 * k > n


def normalize(units):
    out, line_start, pending = [], True, False
    for c in units:
        if c == 0x20:
            pending = not line_start
            continue
        if c in (9, 10):
            line_start = True
        else:
            if pending:
                out.append(0x20)
            line_start = False
        pending = False
        out.append(c)
    return out


def expected_table(version, labels, label_count, text_count, language):
    raw = [(units, tag in (TAGS["inv"], TAGS["invSpeech"])) for _, texts in labels for tag, units, _ in texts]
    inverted = vote(raw)
    folded = [name.lower() for name, _ in labels]  # bytes.lower folds ASCII only

    def first(name):
        key = name.lower()
        return folded.index(key) if key in folded else -1

    out_labels = []
    for name, texts in labels:
        out_texts = []
        for tag, units, speech in texts:
            tag_inv = tag in (TAGS["inv"], TAGS["invSpeech"])
            out_texts.append({"text": normalize(decode(units, tag_inv != inverted)), "speech": speech.hex()})
        out_labels.append({"name": name.hex(), "findUpper": first(name.upper()), "findLower": first(name.lower()),
                           "texts": out_texts})
    return {"version": version, "language": language if version >= 2 else 0, "inverted": inverted,
            "headerLabelCount": label_count, "headerTextCount": text_count,
            "textsRead": sum(len(t) for _, t in labels), "labels": out_labels}


def random_units(inverted_share):
    pool = [0x20, 0x20, 0x20, 9, 10, 13, 0x41, 0x62, 0x7A, 0xE9, 0x416, 0x20AC, 0xD83D, 0xDE00, 0xFFFF, 0xF800, 0x7FF]
    n = rng.choice([0, 1, 2, 5, 12, 30])
    units = [rng.choice(pool) if rng.random() < 0.8 else rng.randrange(1, 0x10000) for _ in range(n)]
    if rng.random() < 0.1 and units:
        units[rng.randrange(len(units))] = 0  # units behind a 0 belong to no text
    if rng.random() < inverted_share:
        # Stored inverted under the chosen tag; text below U+0800 inverts into the voting range.
        units = [u ^ 0xFFFF if u else 0 for u in units if u < 0x800 or rng.random() < 0.02]
    return units


def random_name(existing):
    if existing and rng.random() < 0.2:
        base = rng.choice(existing)
        return bytes(c ^ 0x20 if 0x41 <= (c & 0xDF) <= 0x5A else c for c in base)  # same but for case
    if existing and rng.random() < 0.05:
        return rng.choice(existing) + b"\xc4"
    alphabet = b"ABCXYZabcxyz019:_\xc4\xe4"
    return bytes(rng.choice(alphabet) for _ in range(rng.randrange(0, 20)))


def random_table(inverted_share):
    """inverted_share: how many texts a writer stored inverted under a plain tag."""
    labels, names = [], []
    for _ in range(rng.randrange(0, 25)):
        name = random_name(names)
        names.append(name)
        texts = []
        for _ in range(rng.choice([0, 1, 1, 2, 3])):
            tag = rng.choice(list(TAGS.values()) + [TAGS["plain"]] * int(8 * inverted_share))
            speech = bytes(rng.randrange(0x20, 0x7F) for _ in range(rng.randrange(0, 9)))
            texts.append((tag, random_units(inverted_share), speech if tag in (TAGS["plainSpeech"], TAGS["invSpeech"]) else b""))
        labels.append((name, texts))
    return labels


def check_tables():
    cases = 0
    for i in range(300):
        version = rng.choice([1, 2, 3])
        labels = random_table(rng.choice([0.0, 0.3, 0.5, 0.7, 1.0]))
        label_count = rng.choice([len(labels), rng.randrange(0, 1 << 32)])
        text_count = rng.choice([sum(len(t) for _, t in labels), rng.randrange(0, 1 << 32)])
        language = rng.randrange(0, 10)
        path = scratch("table%d.csf" % i)
        with open(path, "wb") as f:
            f.write(csf_bytes(version, labels, label_count, text_count, rng.randrange(0, 1 << 32), language))
        got = json.loads(probe("dump", path))
        want = expected_table(version, labels, label_count, text_count, language)
        assert got == want, "table %d:\n got  %s\n want %s" % (i, got, want)
        # The file as stored comes back byte for byte.
        probe("rewrite", path, scratch("rewritten.csf"))
        with open(path, "rb") as a, open(scratch("rewritten.csf"), "rb") as b:
            assert a.read() == b.read(), "table %d: not written back as read" % i
        cases += 1
    return cases


# ---- UTF conversions ----
def random_text(n):
    out = []
    for _ in range(n):
        r = rng.random()
        if r < 0.5:
            out.append(chr(rng.randrange(0x20, 0x7F)))
        elif r < 0.7:
            out.append(chr(rng.randrange(0x80, 0x800)))
        elif r < 0.9:
            c = rng.randrange(0x800, 0x10000)
            out.append(chr(c if not 0xD800 <= c <= 0xDFFF else 0x4E00))
        else:
            out.append(chr(rng.randrange(0x10000, 0x110000)))
    return "".join(out)


def convert(mode, data):
    src, dst = scratch("utf.in"), scratch("utf.out")
    with open(src, "wb") as f:
        f.write(data)
    probe(mode, src, dst)
    with open(dst, "rb") as f:
        return f.read()


def check_utf():
    for n in (0, 1, 7, 100, 5000):
        text = random_text(n)
        assert convert("u16to8", text.encode("utf-16-le")) == text.encode("utf-8"), "u16to8 of %r" % text[:40]
        assert convert("u8to16", text.encode("utf-8")) == text.encode("utf-16-le"), "u8to16 of %r" % text[:40]
    # Lone surrogates: each becomes U+FFFD, as Python's UTF-16 decoder with errors='replace'.
    for _ in range(200):
        units = [rng.choice([0x41, 0xE9, 0x4E00, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00])
                 for _ in range(rng.randrange(1, 12))]
        data = struct.pack("<%dH" % len(units), *units)
        want = data.decode("utf-16-le", errors="replace").encode("utf-8")
        assert convert("u16to8", data) == want, "u16to8 of %s" % units


# ---- Cyrillic repair ----
RUSSIAN = """Вот и кончилась долгая зима. Снег растаял, и по дорогам побежали весёлые ручьи.
Старый маг сидел у окна своей башни и смотрел, как над лесом поднимается солнце. Он знал, что
скоро придут гости из дальних земель, и готовил для них подарки: зелья, свитки и древние книги.
Воин с тяжёлым мечом ждал у ворот замка. Ему предстояло пройти через болота, где живут
ядовитые пауки и злые призраки, чтобы найти потерянный амулет короля. Никто не верил, что он
вернётся живым, но он был смелым и сильным. Подожди меня здесь, сказал он другу, я скоро приду.
Берегись огня и льда, ответил тот, и помни о своей клятве."""


def check_cp1251():
    got = json.loads(probe("cp1251"))
    want = [0x98 if b == 0x98 else ord(bytes([b]).decode("cp1251")) for b in range(0x80, 0x100)]
    assert got == want, "Windows-1251 upper half:\n got  %s\n want %s" % (got, want)


FREQ = [80.1, 15.9, 45.4, 17.0, 29.8, 84.5, 9.4, 16.5, 73.5, 12.1, 34.9, 44.0, 32.1, 67.0, 109.7, 28.1,
        47.3, 54.7, 62.6, 26.2, 2.6, 9.7, 4.8, 14.4, 7.3, 3.6, 0.4, 19.0, 17.4, 3.2, 6.4, 20.1]


def model():
    import math
    return [math.log(FREQ[i % 32] / 1000) + math.log(0.1 if i < 32 else 0.9) for i in range(64)]


def best_shift(counts, m):
    best, best_s = float("-inf"), 0
    for s in range(64):
        score = 0.0
        for j in range(64):
            score += counts[j] * m[(j - s) % 64]
        if score > best:
            best, best_s = score, s
    return best_s


def check_shift():
    m = model()
    hists = []
    for i in range(300):
        kind = i % 3
        if kind == 0:
            h = [rng.randrange(0, 1000) for _ in range(64)]
        elif kind == 1:
            h = [rng.choice([0, 0, 0, 1, 5]) for _ in range(64)]
        else:  # Russian-like counts, rotated
            s = rng.randrange(64)
            base = [int(FREQ[j % 32] * (1 if j < 32 else 9) * rng.uniform(0.5, 1.5)) for j in range(64)]
            h = [base[(j - s) % 64] for j in range(64)]
        hists.append(h)
    path = scratch("hist.txt")
    with open(path, "w") as f:
        for h in hists:
            f.write(" ".join(map(str, h)) + "\n")
    got = [int(x) for x in probe("shift", path).split()]
    assert got == [best_shift(h, m) for h in hists], "bestCyrillicShift differs from the model"


def check_rotated_russian():
    lines = RUSSIAN.split("\n")
    cp = [line.encode("cp1251") for line in lines]
    for shift in range(64):
        labels = []
        for i, line in enumerate(cp):
            # Windows-1251 bytes stored as Latin-1 units, rotated within their block of 64.
            units = [b if b < 0x80 else (b & 0xC0) + (((b & 0x3F) + shift) % 64) for b in line]
            labels.append((b"Line%d" % i, [(TAGS["plain"], units, b"")]))
        path = scratch("russian%d.csf" % shift)
        with open(path, "wb") as f:
            f.write(csf_bytes(2, labels))
        got = json.loads(probe("repair", path))
        assert got["misencoded"] and got["shift"] == shift, "shift %d: %s" % (shift, got)
        texts = ["".join(map(chr, l["texts"][0]["text"])) for l in got["table"]["labels"]]
        want = [" ".join(line.split()) for line in lines]
        assert texts == want, "shift %d: %s" % (shift, texts)


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    check_tables()
    check_utf()
    check_cp1251()
    check_shift()
    check_rotated_russian()
    print("ok")


main()
