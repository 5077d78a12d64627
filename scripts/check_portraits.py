#!/usr/bin/env python3
"""Checks the portraits the converter makes with an independent decoder: Python's zlib inflates
each PNG's image data, and its pixels must be the RGBA pixels the test pictures were encoded
from; pngcheck (when installed) reads each file too.
usage: check_portraits.py <portrait_samples executable> <scratch folder>"""
import os, re, shutil, struct, subprocess, sys, zlib

def pixels_of(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    pos, chunks = 8, {}
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, f"CRC of {kind}"
        chunks[kind] = chunks.get(kind, b"") + body
        pos += 12 + length
    w, h, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour) == (8, 6), "8-bit RGBA"
    raw = zlib.decompress(chunks[b"IDAT"])
    row = w * 4 + 1
    assert len(raw) == row * h
    out = bytearray()
    for y in range(h):
        assert raw[y * row] == 0, "filter byte"
        out += raw[y * row + 1:(y + 1) * row]
    return w, h, bytes(out)

def main():
    exe, folder = sys.argv[1], sys.argv[2]
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([exe, folder], check=True)
    pngcheck = shutil.which("pngcheck")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
    assert len(names) == 3, names
    for name in names:
        base, w, h = re.match(r"(.+)_(\d+)x(\d+)\.png", name).groups()
        pw, ph, pixels = pixels_of(os.path.join(folder, name))
        assert (pw, ph) == (int(w), int(h)), name
        expected = open(os.path.join(folder, base + ".rgba"), "rb").read()
        assert pixels == expected, f"{name}: pixels differ from the encoded picture"
        if pngcheck:
            subprocess.run([pngcheck, "-q", os.path.join(folder, name)], check=True)
    print(f"{len(names)} portraits decoded independently" + (" and passed pngcheck" if pngcheck else ""))

main()
