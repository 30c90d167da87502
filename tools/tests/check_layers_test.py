#!/usr/bin/env python3
"""The layer check (tools/check_layers.py) on fixture trees: a copy of the
tree's sources, build files and check, into which each row writes a few
lines. The check must refuse every line that a row marks with the words of
its refusal, at that line, with nothing else refused, and accept a row whose
lines it must let pass. Last, the real tree must pass.

    check_layers_test.py SOURCE_ROOT WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys
from collections import namedtuple

# Lines written into one file of the copy: `lines` are (text, words of the
# refusal the check gives at that line, or None where it accepts the line).
# A new file holds just the lines; a source that exists gets them after its
# first #include, a build file at its end, the check after the line that
# matches `after`.
Edit = namedtuple("Edit", "path lines after", defaults=(None,))
Row = namedtuple("Row", "name edits")

SAME_LAYER = "WITHIN_LAYER of tools/check_layers.py"
PLATFORM_HEADER = "the core is platform-free: of the headers outside the tree it includes the standard ones"
PLATFORM_TEST = "the core is platform-free and has no platform conditionals"
CORE_ROOT = "makes library/core an include folder"

ROWS = [
    # Includes within one layer.
    Row("readers and take_over include each other", [
        Edit("library/readers.cpp", [('#include "take_over.h"',
             "includes take_over.h, of the same layer as readers (notify, readers, take_over)")]),
        Edit("library/take_over.cpp", [('#include "readers.h"',
             "it closes the cycle take_over -> readers -> take_over")]),
    ]),
    Row("readers.h includes notify.h of its own layer, without a cycle", [
        Edit("library/readers.h", [('#include "notify.h"', SAME_LAYER)]),
    ]),
    Row("messages includes module_state, against the listed direction", [
        Edit("library/messages.h", [('#include "module_state.h"',
             "it closes the cycle messages -> module_state -> messages")]),
    ]),
    Row("module_state includes readers.h of a higher layer", [
        Edit("library/module_state.cpp", [('#include "readers.h"',
             "includes readers.h, of a higher layer than module_state")]),
    ]),
    Row("module_state includes <readers.h> in angle brackets", [
        Edit("library/module_state.cpp", [("#include <readers.h>",
             "includes readers.h, of a higher layer than module_state")]),
    ]),
    Row("a new module in no layer", [
        Edit("library/send_queue.cpp", [("// Reports waiting to be sent.",
             "a module of no layer; add send_queue to LAYERS in tools/check_layers.py"),
             ('#include "messages.h"', None)]),
    ]),
    Row("includes of lower layers and the listed ones within a layer", [
        Edit("library/device_match.cpp", [('#include "hid_devices.h"', None)]),
        Edit("library/take_over.cpp", [('#include "display.h"', None), ('#include "core/matcher.h"', None)]),
        Edit("library/binding.cpp", [('#include "notify.h"', None)]),
    ]),
    Row("the list within a layer names both directions", [
        Edit("tools/check_layers.py", [('    ("messages", "module_state"),', "WITHIN_LAYER forms a cycle")],
             after=r"^WITHIN_LAYER = \["),
    ]),
    Row("the list within a layer names modules of two layers", [
        Edit("tools/check_layers.py", [('    ("readers", "binding"),',
             "WITHIN_LAYER lists readers -> binding, which are not of one layer")], after=r"^WITHIN_LAYER = \["),
    ]),
    # The platform in the core.
    Row("the core includes <windows.h>", [
        Edit("library/core/matcher.cpp", [("#include <windows.h>", "includes <windows.h>; " + PLATFORM_HEADER)]),
    ]),
    Row("a core header includes <hidsdi.h>", [
        Edit("library/core/tables.h", [("#include <hidsdi.h>", PLATFORM_HEADER)]),
    ]),
    Row("the core includes <unistd.h>", [
        Edit("library/core/numbers.cpp", [("#include <unistd.h>", PLATFORM_HEADER)]),
    ]),
    Row("the core starts a thread and reads the clock", [
        Edit("library/core/matcher.cpp", [("#include <thread>", PLATFORM_HEADER), ("#include <chrono>", PLATFORM_HEADER),
             ("#include <time.h>", PLATFORM_HEADER)]),
    ]),
    Row("the core takes windows.h where there is one", [
        Edit("library/core/binding_changes.h", [("#ifdef _WIN32", "tests the platform (_WIN32); " + PLATFORM_TEST),
             ("#include <windows.h>", PLATFORM_HEADER), ("#else", None),
             ("typedef void* HANDLE;", None), ("#endif", None)]),
    ]),
    Row("the core tests the width and the compiler", [
        Edit("library/core/matcher.cpp", [("#if defined(_WIN64) || defined(__x86_64__)",
             "tests the platform (_WIN64, __x86_64__)"), ("#endif", None)]),
    ]),
    Row("the core tests the old name WIN32", [
        Edit("library/core/config_read.cpp", [("#ifndef WIN32", "tests the platform (WIN32)"), ("#endif", None)]),
    ]),
    Row("the core tests the system in an #elif", [
        Edit("library/core/report_text.cpp", [("#if 0", None),
             ("#elif defined(__linux__)", "tests the platform (__linux__)"), ("#endif", None)]),
    ]),
    Row("the core asks for a platform header", [
        Edit("library/core/process_state.cpp", [("#if __has_include(<windows.h>)", "tests the platform (__has_include)"),
             ("#endif", None)]),
    ]),
    Row("the core tests the compiler's make", [
        Edit("library/core/numbers.h", [("#ifdef _MSC_VER", "tests the platform (_MSC_VER)"), ("#endif", None)]),
    ]),
    Row("the core tests a switch that a build would set", [
        Edit("library/core/matcher.cpp", [("#ifdef QUENVALE_BUILDING_DLL",
             "tests QUENVALE_BUILDING_DLL, which the core does not define"), ("#endif", None)]),
    ]),
    Row("the core includes a module of the library", [
        Edit("library/core/process_state.cpp", [('#include "../module_state.h"',
             'includes "../module_state.h", which is not a header of the core')]),
    ]),
    Row("the core includes a module of the library in angle brackets", [
        Edit("library/core/numbers.cpp", [("#include <module_state.h>", "which is not a header of the core")]),
    ]),
    Row("the core includes the public header", [
        Edit("library/core/report_text.cpp", [('#include "../../include/Quenvale.h"',
             "which is not a header of the core")]),
    ]),
    Row("the core names a sibling by the users' root", [
        Edit("library/core/process_state.cpp", [('#include "core/tables.h"', 'inside the core write "tables.h"')]),
    ]),
    Row("the text helpers that the core shares include <windows.h>", [
        Edit("common/text.h", [("#include <windows.h>", "includes <windows.h>, which the core includes")]),
    ]),
    Row("standard headers and the language's tests in the core, the platform above it", [
        Edit("library/core/matcher.cpp", [("#include <string.h>", None), ("#include <algorithm>", None),
             ("#include <cstdint>", None), ("#if __cplusplus >= 201703L", None), ("#endif", None),
             ("#define QV_MATCH_UNROLL 4", None), ("#if QV_MATCH_UNROLL > 1 && !defined(NDEBUG)", None),
             ("#endif", None), ("#if 0 /* the loop of old */ // kept for _WIN32 readers", None), ("#endif", None),
             ('#include "config_read.h"', None), ('#include "../../common/text.h"', None)]),
        Edit("library/readers.cpp", [("#include <windows.h>", None), ("#ifndef _WIN64", None), ("#endif", None)]),
    ]),
    # Cycles in the core.
    Row("process_state.h and matcher.cpp include each other", [
        Edit("library/core/process_state.h", [('#include "matcher.h"',
             "includes core/matcher.h, of a higher layer than core/process_state; it closes the cycle "
             "core/process_state -> core/matcher -> core/process_state")]),
    ]),
    Row("config_read includes report_text of its own core layer", [
        Edit("library/core/config_read.cpp", [('#include "report_text.h"',
             "includes core/report_text.h, of the same layer as core/config_read")]),
    ]),
    # The core's one include root.
    Row("qv_core exports its own folder", [
        Edit("library/CMakeLists.txt", [("target_include_directories(qv_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/core)",
             CORE_ROOT + " (${CMAKE_CURRENT_SOURCE_DIR}/core)")]),
    ]),
    Row("qv_core exports its folder by a relative path", [
        Edit("library/CMakeLists.txt", [("target_include_directories(qv_core PUBLIC core)", CORE_ROOT)]),
    ]),
    Row("the fuzzers' core exports the folder through a variable", [
        Edit("fuzz/CMakeLists.txt", [("target_include_directories(qv_core_fuzz PUBLIC ${_root}/library/core)",
             CORE_ROOT)]),
    ]),
    Row("qvtool adds the core's folder itself", [
        Edit("qvtool/CMakeLists.txt", [("include_directories(${CMAKE_SOURCE_DIR}/library/core)", CORE_ROOT),
             ("target_include_directories(qvtool PRIVATE", None),
             ("    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/../library/core>)", CORE_ROOT)]),
    ]),
    Row("include folders beside and below the core's", [
        Edit("library/CMakeLists.txt", [("target_include_directories(qv_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})", None),
             ("target_include_directories(core_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core/tests)", None)]),
        Edit("launcher/CMakeLists.txt", [("target_include_directories(qv_launcher_core PUBLIC "
                                          "${CMAKE_CURRENT_SOURCE_DIR}/core)", None)]),
    ]),
    Row("a qvtool file names matcher.h by the core's folder", [
        Edit("qvtool/fixture_user.cpp", [('#include "matcher.h"',
             'names the core\'s header as "matcher.h"; write "core/matcher.h"'),
             ('#include "core/process_state.h"', None), ('#include "config_file.h"', None)]),
    ]),
    Row("a qvtool file names <matcher.h> in angle brackets", [
        Edit("qvtool/fixture_user.cpp", [("#include <matcher.h>", 'write "core/matcher.h"'),
             ("#include <windows.h>", None), ("#include <core/matcher.h>", None)]),
    ]),
    Row("a library module names tables.h by the core's folder", [
        Edit("library/readers.cpp", [('#include "tables.h"', 'write "core/tables.h"')]),
    ]),
    Row("a core test names matcher.h by the core's folder", [
        Edit("library/core/tests/matcher_test.cpp", [('#include "matcher.h"', 'write "core/matcher.h"')]),
    ]),
    Row("a library test reaches a core header by its path", [
        Edit("library/tests/soak.cpp", [('#include "../core/report_phase.h"',
             'reaches the core\'s header as "../core/report_phase.h"; write "core/report_phase.h"')]),
    ]),
    Row("the test support reaches a core header from the tree's root", [
        Edit("testing/support/test_host.cpp", [('#include "../../library/core/report_phase.h"',
             'write "core/report_phase.h"')]),
    ]),
    Row("a header of its own with a core header's name", [
        Edit("qvtool/tables.h", [("#pragma once", None)]),
        Edit("qvtool/fixture_user.cpp", [('#include "tables.h"', None), ('#include "core/tables.h"', None)]),
    ]),
]

COPIED = (".c", ".cc", ".cpp", ".h", ".hpp", ".cmake", "CMakeLists.txt")


def copy_tree(root, copy):
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith(".") and not (folder == root and d == "build")]
        for name in names:
            if name.endswith(COPIED):
                source = os.path.join(folder, name)
                target = os.path.join(copy, os.path.relpath(source, root))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(source, target)
    os.makedirs(os.path.join(copy, "tools"), exist_ok=True)
    shutil.copyfile(os.path.join(root, "tools", "check_layers.py"), os.path.join(copy, "tools", "check_layers.py"))


def apply(copy, edit):
    """Writes the edit's lines; returns the number of its first line (None
    when the file has no place for them) and the file's earlier text (None
    for a new file)."""
    path = os.path.join(copy, edit.path)
    texts = [text for text, _ in edit.lines]
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write("\n".join(texts) + "\n")
        return 1, None
    with open(path) as f:
        before = f.read()
    lines = before.split("\n")
    if edit.path.endswith(("CMakeLists.txt", ".cmake")) and not edit.after:
        at = len(lines) - 1 if lines[-1] == "" else len(lines)
    else:
        marker = edit.after or r"\s*#\s*include"
        at = next((i + 1 for i, line in enumerate(lines) if re.match(marker, line)), None)
        if at is None:
            return None, None
    with open(path, "w") as out:
        out.write("\n".join(lines[:at] + texts + lines[at:]))
    return at + 1, before


def run_check(copy, root_of_check, stamp):
    if os.path.exists(stamp):
        os.remove(stamp)
    result = subprocess.run([sys.executable, os.path.join(root_of_check, "tools", "check_layers.py"), copy, stamp],
                            capture_output=True, text=True)
    return result.returncode, [line for line in result.stderr.split("\n") if line], os.path.exists(stamp)


def check_row(row, copy, stamp):
    failures = []
    restore = []
    expected = []
    for edit in row.edits:
        first, before = apply(copy, edit)
        if first is None:
            failures.append(f"{row.name}: {edit.path} has no line to write after")
            continue
        restore.append((edit.path, before))
        for offset, (text, words) in enumerate(edit.lines):
            if words is not None:
                where = edit.path + ":" if edit.path == "tools/check_layers.py" else f"{edit.path}:{first + offset}:"
                expected.append((where, words, text))
    code, refusals, stamped = run_check(copy, copy, stamp)
    for path, before in reversed(restore):
        if before is None:
            os.remove(os.path.join(copy, path))
        else:
            with open(os.path.join(copy, path), "w") as out:
                out.write(before)
    for where, words, text in expected:
        if not any(r.startswith(where + " ") and words in r for r in refusals):
            failures.append(f"{row.name}: no refusal of {text!r} at {where} saying {words!r}")
    for r in refusals:
        if not any(r.startswith(where + " ") and words in r for where, words, _ in expected):
            failures.append(f"{row.name}: refused what the row did not write or accepts: {r}")
    if (code == 0) != (not expected) or stamped != (not expected):
        failures.append(f"{row.name}: exit code {code}, stamp {'written' if stamped else 'missing'}, "
                        f"with {len(expected)} refusals expected")
    return failures, refusals


def main(root, work):
    shutil.rmtree(work, ignore_errors=True)
    copy = os.path.join(work, "tree")
    copy_tree(root, copy)
    stamp = os.path.join(work, "layers.stamp")
    failures = []
    for row in ROWS:
        row_failures, refusals = check_row(row, copy, stamp)
        failures += row_failures
        for r in refusals:
            print(f"{row.name}: {r}")
    code, refusals, stamped = run_check(root, root, stamp)
    if code != 0 or not stamped or refusals:
        failures.append(f"the real tree: exit code {code}, refusals {refusals}")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1
    print(f"{len(ROWS)} fixture trees and the real tree checked")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
