#!/usr/bin/env python3
"""Checks the built Quenvale.dll from the file itself: a PE32 DLL for i386
whose export directory names the module "Quenvale.dll" and exports
Quenvale_CreateWindow at ordinal 1 and Quenvale_DestroyWindow at ordinal 2
by undecorated name, importing system DLLs only; and the two import
libraries, which must name the same exports."""
import re
import subprocess
import sys

ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "gdi32.dll", "setupapi.dll", "hid.dll", "msvcrt.dll"}
EXPORTS = {1: "Quenvale_CreateWindow", 2: "Quenvale_DestroyWindow"}


def objdump(path):
    return subprocess.run(["i686-w64-mingw32-objdump", "-p", path], check=True,
                          capture_output=True, text=True).stdout


def main(dll, mingw_lib, msvc_lib):
    failures = []
    text = objdump(dll)
    if "file format pei-i386" not in text:
        failures.append("not a PE32 image for i386")
    if not re.search(r"Characteristics .*\n(?:\s+.*\n)*?\s+DLL", text):
        failures.append("not marked as a DLL")
    name = re.search(r"^Name\s+[0-9a-f]+\s+(\S+)", text, re.M)
    if not name or name.group(1) != "Quenvale.dll":
        failures.append("export directory names %r" % (name and name.group(1)))
    base = int(re.search(r"Ordinal Base\s+(\d+)", text).group(1))
    table = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\s+\[.*\n)+)", text).group(1)
    found = {}
    for index, symbol in re.findall(r"\[\s*(\d+)\]\s+(\S+)", table):
        found[int(index) + base] = symbol
    if found != EXPORTS:
        failures.append("exports %r" % found)
    imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", text)}
    if not imports or not imports <= ALLOWED_IMPORTS:
        failures.append("imports %s" % sorted(imports - ALLOWED_IMPORTS))
    for lib in (mingw_lib, msvc_lib):
        symbols = subprocess.run(["llvm-nm", lib], check=True, capture_output=True, text=True).stdout
        for export in EXPORTS.values():
            if "__imp__" + export not in symbols:
                failures.append("%s lacks __imp__%s" % (lib, export))
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
