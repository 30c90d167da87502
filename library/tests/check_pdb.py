#!/usr/bin/env python3
"""Checks the PDB that ships beside Quenvale.dll, from the built files: the
DLL's debug directory holds one CodeView record, which names Quenvale.pdb
by its file name alone, and the PDB beside it carries that record's GUID
and age (the other width's PDB, which must not match, shows that the
comparison can fail), and the DLL itself carries no DWARF sections; the
PDB's public symbols name both exports, its symbol records name a sample
of the library's functions from its modules, the core and the HID layer,
file-local ones among them, and its line tables name their source files.

    check_pdb.py DLL PDB [OTHER_WIDTH_PDB]
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe_image  # noqa: E402

EXPORTS = ["Quenvale_CreateWindow", "Quenvale_DestroyWindow"]
# Function, the kind of its symbol record (S_GPROC32 for a function of
# external linkage, S_LPROC32 for a file-local one) and its source file.
# Quenvale_DestroyWindow, written in assembly, has its public symbol only;
# its body is the call of QuenvaleDestroyAndHandOver.
FUNCTIONS = [
    ("Quenvale_CreateWindow", "S_GPROC32", "library/exports.cpp"),
    ("QuenvaleDestroyAndHandOver", "S_GPROC32", "library/exports.cpp"),
    ("DllMain", "S_GPROC32", "library/exports.cpp"),
    ("HookWindowProc", "S_GPROC32", "library/hook_window.cpp"),
    ("StartReader", "S_GPROC32", "library/readers.cpp"),
    ("ReaderThread", "S_LPROC32", "library/readers.cpp"),
    ("PaintDisplay", "S_GPROC32", "library/display.cpp"),
    ("EnumerateHidDevices", "S_GPROC32", "library/hid_devices.cpp"),
    ("ParseNumber", "S_GPROC32", "library/core/numbers.cpp"),
]


def pdbutil(what, pdb):
    return subprocess.run(["llvm-pdbutil", "dump", what, pdb], check=True, capture_output=True,
                          text=True).stdout


def report(failures):
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


def main(dll, pdb, other_pdb=None):
    failures = []
    with open(dll, "rb") as f:
        records = pe_image.codeview_records(f.read())
    names = [name for _, _, name in records]
    if names != ["Quenvale.pdb"]:
        failures.append("the debug directory's CodeView records name %r, not ['Quenvale.pdb']" % names)
    failures += pe_image.mismatches(dll, pdb)
    if other_pdb and not pe_image.mismatches(dll, other_pdb):
        failures.append("%s passes as the PDB of %s" % (other_pdb, dll))
    sections = subprocess.run(["llvm-objdump", "-h", dll], check=True, capture_output=True,
                              text=True).stdout
    dwarf = re.findall(r"^\s*\d+\s+(\.debug_\w*)", sections, re.M)
    if dwarf:
        failures.append("the DLL carries DWARF sections %s" % " ".join(dwarf))
    if not os.path.isfile(pdb):
        return report(failures)

    publics = set()
    for name in re.findall(r"S_PUB32 \[size = \d+\] `([^`]*)`", pdbutil("--publics", pdb)):
        # 32-bit C names carry a leading underscore, stdcall ones an @size too.
        publics.add(re.sub(r"^_|@\d+$", "", name))
    for export in EXPORTS:
        if export not in publics:
            failures.append("the public symbols lack the export %s" % export)

    procedures = {}
    for kind, name in re.findall(r"(S_[GL]PROC32) \[size = \d+\] `([^`]*)`", pdbutil("--symbols", pdb)):
        procedures.setdefault(name, set()).add(kind)
    files = pdbutil("--files", pdb).replace("\\", "/")
    for row, (name, kind, source) in enumerate(FUNCTIONS):
        if kind not in procedures.get(name, ()):
            failures.append("row %d, %s: no %s record (found %r)" % (row, name, kind,
                                                                    sorted(procedures.get(name, ()))))
        if not re.search(r"(^|[ /])%s$" % re.escape(source), files, re.M):
            failures.append("row %d, %s: the line tables name no %s" % (row, name, source))

    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        print("usage: check_pdb.py DLL PDB [OTHER_WIDTH_PDB]", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
