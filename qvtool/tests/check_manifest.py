#!/usr/bin/env python3
"""qvtool.exe's application manifest, read from the file as the loader
finds it (resource 1 of type RT_MANIFEST): it requests the execution level
asInvoker, without UI access, which keeps the tool's writes under Program
Files from going to the user's VirtualStore; and it names no supportedOS,
so that the tool is told the same Windows version as launcher.exe, whose
manifest (when it has one) must name none either.

    check_manifest.py QVTOOL_EXE LAUNCHER_EXE
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe_version  # noqa: E402

RT_MANIFEST = 24
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def manifest(path):
    with open(path, "rb") as f:
        data = f.read()
    text = pe_version.first_resource(data, RT_MANIFEST)
    return None if text is None else ElementTree.fromstring(text)


def supported_systems(root):
    return [e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")]


def main(qvtool, launcher):
    root = manifest(qvtool)
    if check(root is not None, "qvtool.exe carries a manifest"):
        levels = [e for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
        check(len(levels) == 1, "qvtool.exe requests one execution level: %d" % len(levels))
        for e in levels:
            check(e.get("level") == "asInvoker", "qvtool.exe's level is asInvoker: %r" % e.get("level"))
            check(e.get("uiAccess") in (None, "false"), "qvtool.exe asks for no UI access")
        check(supported_systems(root) == [], "qvtool.exe names no supportedOS: %r" %
              supported_systems(root))
    other = manifest(launcher)
    check(other is None or supported_systems(other) == [],
          "launcher.exe names no supportedOS either: %r" % (other is not None and supported_systems(other)))
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
