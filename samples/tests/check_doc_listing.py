#!/usr/bin/env python3
"""The code listing of a document is the source file the build compiles:

    check_doc_listing.py DOCUMENT SOURCE

DOCUMENT must hold SOURCE, unchanged, as one fenced code block.
"""
import sys


def blocks(text):
    """The bodies of the fenced code blocks of a Markdown text."""
    found, body = [], None
    for line in text.splitlines():
        if line.startswith("```"):
            if body is None:
                body = []
            else:
                found.append("\n".join(body))
                body = None
        elif body is not None:
            body.append(line)
    return found


def main():
    document, source = sys.argv[1:3]
    listing = open(source).read().rstrip("\n")
    if listing in blocks(open(document).read()):
        return 0
    print("FAILED: %s has no code block equal to %s" % (document, source))
    return 1


if __name__ == "__main__":
    sys.exit(main())
