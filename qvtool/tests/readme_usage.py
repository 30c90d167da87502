#!/usr/bin/env python3
"""The usage in qvtool/README.md is what `qvtool --help` prints: both come
from the commands' tables, and this test fails when the README's copy
differs, with the lines that differ. With QV_WRITE_README=1 in the
environment it writes the README's copy anew instead.

    readme_usage.py WINE_RUN QVTOOL_EXE README

The copy is the fenced block between the README's two marker lines.
"""
import difflib
import os
import subprocess
import sys

BEGIN = "<!-- usage: the output of qvtool --help -->"
END = "<!-- end of the usage -->"

wine_run, tool, readme = sys.argv[1:4]
run = subprocess.run([wine_run, tool, "--help"], capture_output=True, timeout=120)
if run.returncode != 0 or run.stderr:
    print("readme_usage: qvtool --help: exit code %d, %r" % (run.returncode, run.stderr))
    sys.exit(1)
printed = run.stdout.decode("latin-1").replace("\r\n", "\n")
with open(readme, encoding="utf-8") as f:
    text = f.read()
start, end = text.find(BEGIN), text.find(END)
if start < 0 or end < start:
    print("readme_usage: %s lacks the marker lines %r and %r" % (readme, BEGIN, END))
    sys.exit(1)
head = text[: start + len(BEGIN)] + "\n"
fenced = text[len(head) : end]
block = "```text\n" + printed + "```\n"
if fenced == block:
    sys.exit(0)
if os.environ.get("QV_WRITE_README") == "1":
    with open(readme, "w", encoding="utf-8") as f:
        f.write(head + block + text[end:])
    print("readme_usage: wrote the usage into %s" % readme)
    sys.exit(0)
sys.stdout.writelines(
    difflib.unified_diff(fenced.splitlines(True), block.splitlines(True), readme, "qvtool --help"))
print("readme_usage: the README's usage differs from qvtool --help; "
      "QV_WRITE_README=1 tools/test.sh -R qvtool_readme_usage writes it anew")
sys.exit(1)
