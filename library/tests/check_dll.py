#!/usr/bin/env python3
"""Checks the built Quenvale.dll from the file itself: a DLL of the build's
format (pei-i386: PE32 for i386; pei-x86-64: PE32+ for x86-64) whose
export directory names the module "Quenvale.dll" and exports
Quenvale_CreateWindow at ordinal 1 and Quenvale_DestroyWindow at ordinal 2
by undecorated name, importing system DLLs only; whose header asks for
Windows Vista (OS and subsystem version 6.0) and the GUI subsystem, and
whose version resource says it is for 32-bit Windows NT
(VOS_NT_WINDOWS32); and the two import libraries, which must name the
same exports.

    check_dll.py OBJDUMP FORMAT DLL MINGW_LIB MSVC_LIB
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe_version  # noqa: E402

ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "gdi32.dll", "setupapi.dll", "hid.dll", "msvcrt.dll"}
EXPORTS = {1: "Quenvale_CreateWindow", 2: "Quenvale_DestroyWindow"}
# The header fields that the loader and installers read, as objdump -p
# prints them: the oldest Windows the DLL runs on and its subsystem.
HEADER_FIELDS = [
    ("MajorOSystemVersion", "6"),
    ("MinorOSystemVersion", "0"),
    ("MajorSubsystemVersion", "6"),
    ("MinorSubsystemVersion", "0"),
    ("Subsystem", "00000002 (Windows GUI)"),
]
VOS_NT_WINDOWS32 = 0x00040004


# The import symbols' prefix: x86-64 names carry no leading underscore.
IMPORT_PREFIX = {"pei-i386": "__imp__", "pei-x86-64": "__imp_"}


def main(objdump, image_format, dll, mingw_lib, msvc_lib):
    failures = []
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    if "file format %s\n" % image_format not in text:
        failures.append("not a %s image" % image_format)
    magic = re.search(r"^Magic\s+(\S+)", text, re.M)
    if not magic or magic.group(1) != {"pei-i386": "010b", "pei-x86-64": "020b"}[image_format]:
        failures.append("optional header magic %r" % (magic and magic.group(1)))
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
    for field, wanted in HEADER_FIELDS:
        value = re.search(r"^%s\s+(.*)$" % field, text, re.M)
        value = value and " ".join(value.group(1).split())
        if value != wanted:
            failures.append("header field %s is %r, not %r" % (field, value, wanted))
    version = pe_version.read_version(dll)
    if not version or version["os"] != VOS_NT_WINDOWS32:
        failures.append("version resource's FileOS is %s, not VOS_NT_WINDOWS32 (0x40004)" % (
            version and "%#x" % version["os"]))
    imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", text)}
    if not imports or not imports <= ALLOWED_IMPORTS:
        failures.append("imports %s" % sorted(imports - ALLOWED_IMPORTS))
    for lib in (mingw_lib, msvc_lib):
        symbols = subprocess.run(["llvm-nm", lib], check=True, capture_output=True, text=True).stdout
        for export in EXPORTS.values():
            symbol = IMPORT_PREFIX[image_format] + export
            if not re.search(r"\s%s$" % symbol, symbols, re.M):
                failures.append("%s lacks %s" % (lib, symbol))
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:6]))
