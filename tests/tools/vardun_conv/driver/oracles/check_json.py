"""Reads each file as strict UTF-8 and parses it as JSON (raw control characters in strings
refused). Prints each document's "source" and "output" as escaped ASCII, one line per file;
exits 1 with the reason on the first file that fails."""
import json
import sys

for path in sys.argv[1:]:
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", errors="strict")
        doc = json.loads(text, strict=True)
    except (UnicodeDecodeError, ValueError) as e:
        print("FAIL %s: %s" % (path, e))
        sys.exit(1)
    print(json.dumps([doc.get("source"), doc.get("output")], ensure_ascii=True))
