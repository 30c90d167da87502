#!/usr/bin/env python3
"""Checks that the library's modules include only headers of their own layer
or below, so that no include runs back up and no cycle can form. Run by the
build before the DLL is linked; a failure names the file and the include.
    check_layers.py LIBRARY_DIR STAMP_FILE
"""
import os
import re
import sys

# Bottom to top. A module may include the headers of its own layer and of
# every layer below; core/ is below all of them.
LAYERS = [
    ["core/*"],
    ["messages", "module_state", "config", "hid_devices", "device_match", "display"],
    ["notify", "readers", "take_over"],
    ["binding"],
    ["service"],
    ["hook_window"],
    ["exports"],
]


def layer_of(name):
    if name.startswith("core/"):
        return 0
    for index, layer in enumerate(LAYERS):
        if name in layer:
            return index
    return None


def main():
    library, stamp = sys.argv[1], sys.argv[2]
    faults = []
    files = [f for f in os.listdir(library) if f.endswith((".cpp", ".h"))]
    core = os.path.join(library, "core")
    files += ["core/" + f for f in os.listdir(core) if f.endswith((".cpp", ".h"))]
    for f in sorted(files):
        module = "core/*" if f.startswith("core/") else os.path.splitext(f)[0]
        own = layer_of("core/x" if f.startswith("core/") else module)
        if own is None:
            faults.append(f"{f}: a module of no layer; add it to tools/check_layers.py")
            continue
        with open(os.path.join(library, f), encoding="latin-1") as text:
            for number, line in enumerate(text, 1):
                m = re.match(r'\s*#include\s+"([^"]+)\.h"', line)
                if not m:
                    continue
                target = m.group(1)
                if target.startswith("../"):
                    if f.startswith("core/") or target in ("../include/Quenvale", "../common/text"):
                        continue
                    faults.append(f"{f}:{number}: includes {target}.h from outside the library")
                    continue
                if f.startswith("core/"):
                    if "/" in target:
                        faults.append(f"{f}:{number}: the core includes {target}.h")
                    continue
                layer = layer_of(target)
                if layer is None:
                    faults.append(f"{f}:{number}: {target}.h is of no layer; name core headers core/...")
                elif layer > own:
                    faults.append(f"{f}:{number}: {target}.h is a higher layer than {module}")
    if faults:
        print("\n".join(faults), file=sys.stderr)
        return 1
    with open(stamp, "w") as out:
        out.write("layers checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
