#!/usr/bin/env python3
"""Checks the Luau string literals with the reference Lua interpreter: every literal the probe
writes must read back as the same bytes, and the file must pass luac's syntax check.
usage: check_luau.py <luau_probe executable> <scratch folder>"""
import os, shutil, subprocess, sys

def texts():
    out = [bytes([b]) for b in range(256)]
    out.append(bytes(range(256)))
    out += [bytes([b]) + b"7" for b in range(256)]
    out.append(b"")
    out.append("Привет 한국어".encode("utf-8"))
    out.append(b"ends in a backslash\\")
    return out

def main():
    probe, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    lua = os.path.join(scratch, "literals.lua")
    subprocess.run([probe, lua], check=True)
    for tool in ("lua5.4", "luac5.4"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed")
            return 1
    subprocess.run(["luac5.4", "-p", lua], check=True)
    data = subprocess.run(["lua5.4", lua], check=True, stdout=subprocess.PIPE).stdout
    got, pos = [], 0
    while pos < len(data):
        colon = data.index(b":", pos)
        n = int(data[pos:colon])
        got.append(data[colon + 1:colon + 1 + n])
        pos = colon + 1 + n
    want = texts()
    if got != want:
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                print(f"literal {i}: read back {g!r}, wanted {w!r}")
                break
        print(f"{len(got)} literals read, {len(want)} wanted")
        return 1
    print(f"{len(got)} literals read back byte for byte")
    return 0

sys.exit(main())
