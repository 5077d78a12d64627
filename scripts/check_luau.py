#!/usr/bin/env python3
"""Checks Luau files with Luau's own compiler and the reference Lua interpreter.

usage: check_luau.py <luau_probe executable> <scratch folder>
    every string literal the probe writes must read back as the same bytes under lua5.4, and the
    file must pass luac's syntax check and, where Luau's tools are there, luau-compile.
usage: check_luau.py --compile <folder>...
    compiles every .luau file below the folders with luau-compile; exit 1 when Luau refuses one.

Luau's tools are looked for in $VD_LUAU_TOOLS, else in ../shared/tools/luau beside the source
tree; where they are absent the Luau check is skipped with a line that says so."""
import os, pathlib, shutil, subprocess, sys

SOURCE_ROOT = pathlib.Path(__file__).resolve().parent.parent


def luau_tools():
    """The folder of Luau's command-line tools, or None when its luau-compile isn't there."""
    given = os.environ.get("VD_LUAU_TOOLS")
    folder = pathlib.Path(given) if given else SOURCE_ROOT.parent / "shared" / "tools" / "luau"
    return folder if (folder / "luau-compile").is_file() else None


def luau_refusals(files, tools):
    """(file, Luau's message) for each file luau-compile refuses."""
    refused = []
    for path in files:
        done = subprocess.run([str(tools / "luau-compile"), str(path)], capture_output=True, timeout=120)
        if done.returncode != 0:
            message = (done.stdout + done.stderr).decode(errors="replace").strip()
            refused.append((str(path), message))
    return refused


def compile_folders(folders):
    tools = luau_tools()
    if tools is None:
        print("SKIP: Luau's tools are not at $VD_LUAU_TOOLS or ../shared/tools/luau: .luau files not compiled")
        return 0
    files = sorted(p for folder in folders for p in pathlib.Path(folder).rglob("*.luau") if p.is_file())
    refused = luau_refusals(files, tools)
    for path, message in refused:
        print(f"Luau refuses {path}: {message}")
    if not files:
        print("no .luau file found")
        return 1
    print(f"{len(files) - len(refused)} of {len(files)} .luau files compile with luau-compile")
    return 1 if refused else 0

def texts():
    out = [bytes([b]) for b in range(256)]
    out.append(bytes(range(256)))
    out += [bytes([b]) + b"7" for b in range(256)]
    out.append(b"")
    out.append("Привет 한국어".encode("utf-8"))
    out.append(b"ends in a backslash\\")
    return out

def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--compile":
        return compile_folders(sys.argv[2:])
    probe, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    lua = os.path.join(scratch, "literals.lua")
    subprocess.run([probe, lua], check=True)
    for tool in ("lua5.4", "luac5.4"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed")
            return 1
    subprocess.run(["luac5.4", "-p", lua], check=True)
    tools = luau_tools()
    if tools is None:
        print("SKIP: Luau's tools are not at $VD_LUAU_TOOLS or ../shared/tools/luau: literals not compiled by Luau")
    else:
        for path, message in luau_refusals([lua], tools):
            print(f"Luau refuses {path}: {message}")
            return 1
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

if __name__ == "__main__":
    sys.exit(main())
