#!/usr/bin/env python3
"""Checks the file manager's preferences after an edit, with plistlib as the reader.

plist_check.py WRITTEN ORIGINAL STATEMENTS
  WRITTEN must be a binary property list (version 1.0). ORIGINAL is the file before the edit
  (or "-" when plistlib cannot read it, e.g. OpenStep text: then d starts as {}). STATEMENTS
  is Python that turns d, a copy of the original, into what WRITTEN must hold; helpers:
  agent(path) is the current layout's record, legacy(path) the legacy layout's, and
  CONF is the key of the browser toolbar's configuration.
Prints "ok", or what differs.
"""
import plistlib
import pprint
import sys

CONF = "NSToolbar Configuration Browser"


def url(path):
    return "file://localhost" + path.replace(" ", "%20")


def agent(path):
    return {"_CFURLString": url(path), "_CFURLStringType": 15}


def legacy(path):
    return {"file-data": agent(path), "item-id": "loc%20"}


def main():
    written_path, original_path, statements = sys.argv[1:4]
    raw = open(written_path, "rb").read()
    if not raw.startswith(b"bplist00"):
        print("not a binary property list (version 1.0):", raw[:16])
        return
    written = plistlib.loads(raw)
    d = {} if original_path == "-" else plistlib.load(open(original_path, "rb"))
    exec(statements, {"d": d, "agent": agent, "legacy": legacy, "CONF": CONF, "url": url})
    if written == d:
        print("ok")
    else:
        print("written:\n" + pprint.pformat(written) + "\nexpected:\n" + pprint.pformat(d))


main()
