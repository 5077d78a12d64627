#!/usr/bin/env python3
"""Checks the PNG writer with an independent decoder: Python's zlib inflates the image data,
the chunk CRCs are recomputed, the pixels compared with the samples' pattern, and pngcheck
(when installed) reads each file too.
usage: check_png.py <png_samples executable> <scratch folder>"""
import os, re, shutil, struct, subprocess, sys, zlib

def value(x, y, w):
    i = y * w + x
    return ((i * 2654435761) & 0xFFFFFFFF) ^ (y << 8) ^ x

def check(path, w, h):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, f"CRC of {kind}"
        chunks.append((kind, body))
        pos += 12 + length
    assert [k for k, _ in chunks] == [b"IHDR", b"IDAT", b"IEND"], chunks
    assert struct.unpack(">IIBBBBB", chunks[0][1]) == (w, h, 8, 6, 0, 0, 0)
    raw = zlib.decompress(chunks[1][1])
    row = w * 4 + 1
    assert len(raw) == row * h
    for y in range(h):
        assert raw[y * row] == 0, "filter byte"
        for x in range(w):
            px = struct.unpack("<I", raw[y * row + 1 + 4 * x: y * row + 5 + 4 * x])[0]
            assert px == value(x, y, w), (x, y)

def main():
    exe, folder = sys.argv[1], sys.argv[2]
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run([exe, folder], check=True)
    pngcheck = shutil.which("pngcheck")
    names = sorted(os.listdir(folder))
    assert names, "no samples written"
    for name in names:
        w, h = map(int, re.match(r"sample_(\d+)x(\d+)\.png", name).groups())
        check(os.path.join(folder, name), w, h)
        if pngcheck:
            subprocess.run([pngcheck, "-q", os.path.join(folder, name)], check=True)
    print(f"{len(names)} PNG files decoded independently" + (" and passed pngcheck" if pngcheck else ""))

main()
