#!/usr/bin/env python3
"""Checks the library's layers from the sources, before the DLL is linked.
Each refusal names the file, the line and the rule it breaks:

 - layers: a module of the library includes the headers of the layers below
   its own; of its own layer only what WITHIN_LAYER lists. So no include
   runs back up and no cycle can form.
 - a platform-free core: library/core/ (and common/text.h, which it
   shares) includes the standard headers that do not reach the system, its
   own headers and common/text.h, and its conditionals test no platform,
   only the language's macros and its own. Platform code belongs to the
   modules above it, which the native build never compiles.
 - one include root for the core: the library's folder. Every user outside
   the core names a core header "core/NAME.h", no build file makes
   library/core an include folder, and no source reaches a core header by
   a path of its own. Inside the core, a module names its siblings "NAME.h".

    check_layers.py SOURCE_ROOT STAMP_FILE

The stamp is written when the tree passes. tools/tests/check_layers_test.py
holds a fixture tree for each rule.
"""
import os
import re
import sys

# Bottom to top. A module is a .cpp and its .h, named by its path under
# library/ without the extension; every module is in exactly one layer. A
# new module goes into the lowest layer above everything it includes.
LAYERS = [
    ["core/tables", "core/numbers", "core/report_phase"],
    ["core/config_read", "core/report_text", "core/binding_changes", "core/process_state"],
    ["core/matcher"],
    ["core/binding_rules"],
    ["messages", "module_state", "config", "hid_devices", "device_match", "display"],
    ["notify", "readers", "take_over"],
    ["binding"],
    ["service"],
    ["hook_window"],
    ["exports"],
]

# The includes allowed between two modules of one layer, as (module, module
# it includes). Each pair is one direction only, and the pairs form no
# cycle; the check refuses the list otherwise. Prefer a lower layer for the
# included module where everything it includes allows it.
WITHIN_LAYER = [
    ("module_state", "messages"),  # the Win32 state keeps the window's message numbers
    ("config", "module_state"),  # the reading fills the module's paths and the tables
    ("display", "module_state"),  # the display paints the window's state
    ("device_match", "hid_devices"),  # the device test reads what the enumeration found
]

# What the library's modules (above the core) may include from outside the
# library; the core itself only common/text.h.
LIBRARY_OUTSIDE = {"include/Quenvale.h", "common/text.h"}
CORE_OUTSIDE = {"common/text.h"}

# The headers of the C and C++ standard libraries (C17, C++17) that the core
# may include in angle brackets: all but those that reach the system
# (threads and their locks, files and streams, clocks, signals, locales),
# which the library's own threads, files and times replace.
STANDARD_HEADERS = set(
    """assert.h complex.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h
    math.h setjmp.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h stdint.h stdio.h
    stdlib.h stdnoreturn.h string.h tgmath.h uchar.h wchar.h wctype.h
    cassert ccomplex cctype cerrno cfenv cfloat cinttypes ciso646 climits cmath csetjmp
    cstdalign cstdarg cstdbool cstddef cstdint cstdio cstdlib cstring ctgmath cuchar
    cwchar cwctype
    algorithm any array atomic bitset charconv complex deque exception forward_list
    functional initializer_list iterator limits list map memory memory_resource new
    numeric optional queue random ratio scoped_allocator set stack stdexcept string
    string_view system_error tuple type_traits typeindex typeinfo unordered_map
    unordered_set utility valarray variant vector""".split()
)

# What a conditional of the core may test: the macros that the core defines
# itself, and the language's own, which no platform sets apart. A reserved
# name (_WIN32, __linux__, _MSC_VER, __has_include, ...) or one of the old
# unreserved platform names is the platform's; any other name is a switch
# that some build would set, which makes the core differ between builds.
LANGUAGE_MACROS = {"defined", "__cplusplus", "__STDC__", "__STDC_VERSION__", "NDEBUG"}
PLATFORM_MACROS = {"WIN32", "WIN64", "WINVER", "UNICODE", "NTDDI_VERSION", "linux", "unix", "i386"}
DEFINE = re.compile(r"\s*#\s*define\s+([A-Za-z_][A-Za-z0-9_]*)")

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'\s*#\s*include\s*([<"])([^">]+)[">]')
CONDITIONAL = re.compile(r"\s*#\s*(if|ifdef|ifndef|elif|elifdef|elifndef)\b(.*)")
# A name in a condition; not the suffix of a number (201703L).
IDENTIFIER = re.compile(r"(?<![\w.])[A-Za-z_]\w*")
COMMENT = re.compile(r"//.*|/\*.*?(\*/|$)")
INCLUDE_DIRECTORIES = re.compile(r"\b(target_include_directories|include_directories)\s*\(([^)]*)\)", re.I)
SET_VARIABLE = re.compile(r"\bset\s*\(\s*([A-Za-z0-9_]+)\s+([^\s)]+)\s*\)", re.I)
CMAKE_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "SYSTEM", "BEFORE", "AFTER"}


def source_files(root):
    """The tree's sources and build files, as paths relative to root; the
    build folders (build/ and any that holds a CMakeCache.txt) and hidden
    folders are left out."""
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = sorted(
            d
            for d in subfolders
            if not d.startswith(".")
            and not (folder == root and d == "build")
            and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))
        )
        for name in sorted(names):
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield path


def read_lines(root, path):
    with open(os.path.join(root, path), encoding="latin-1") as text:
        return text.read().split("\n")


def module_of(path):
    """The module a library file belongs to, or None for a file that is no
    module (tests, build files)."""
    m = re.fullmatch(r"library/((?:core/)?[^/]+)\.(?:cpp|h)", path)
    return m.group(1) if m else None


def is_core(path):
    return re.fullmatch(r"library/core/[^/]+", path) is not None


def resolve(root, path, target, angle=False):
    """The tree path an include of `target` in `path` reaches: beside the
    file first (not for <target>), as the compiler looks, then under the
    library's folder, the include root of the core and of the library's
    modules. None when neither holds the file."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), target)).replace(os.sep, "/")
    if not angle and os.path.isfile(os.path.join(root, beside)):
        return beside
    under_library = os.path.normpath(os.path.join("library", target)).replace(os.sep, "/")
    if path.startswith("library/") and os.path.isfile(os.path.join(root, under_library)):
        return under_library
    return None


def check_table():
    """LAYERS and WITHIN_LAYER themselves."""
    faults = []
    layer_of = {}
    for index, layer in enumerate(LAYERS):
        for module in layer:
            if module in layer_of:
                faults.append(f"tools/check_layers.py: {module} is in two layers of LAYERS")
            layer_of[module] = index
    for a, b in WITHIN_LAYER:
        if layer_of.get(a) is None or layer_of.get(a) != layer_of.get(b):
            faults.append(f"tools/check_layers.py: WITHIN_LAYER lists {a} -> {b}, which are not of one layer")
    for a, b in WITHIN_LAYER:
        cycle = find_cycle(WITHIN_LAYER, a, b)
        if cycle:
            faults.append("tools/check_layers.py: WITHIN_LAYER forms a cycle: " + " -> ".join(cycle))
            break
    return layer_of, faults


def find_cycle(edges, a, b):
    """The cycle that the edge a -> b closes along `edges`, as the list of
    its modules from a back to a; None when b does not lead back to a."""
    following = {}
    for x, y in edges:
        following.setdefault(x, []).append(y)
    came_from, queue = {b: None}, [b]
    while queue:
        node = queue.pop(0)
        if node == a:
            path = [node]
            while came_from[path[-1]] is not None:
                path.append(came_from[path[-1]])
            return [a] + path[::-1]
        for n in following.get(node, []):
            if n not in came_from:
                came_from[n] = node
                queue.append(n)
    return None


def check_platform_free(root, path, lines, own_macros, faults):
    """The core's rules for one file of the core, or one it shares. A
    header of the library in angle brackets is check_includes' to refuse."""
    outside = "" if is_core(path) else ", which the core includes"
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if (
            m
            and m.group(1) == "<"
            and m.group(2) not in STANDARD_HEADERS
            and resolve(root, path, m.group(2), angle=True) is None
        ):
            faults.append(
                f"{path}:{number}: includes <{m.group(2)}>{outside}; the core is platform-free: of the headers outside "
                "the tree it includes the standard ones that do not reach the system (STANDARD_HEADERS in "
                "tools/check_layers.py); platform code belongs to the modules above it"
            )
        m = CONDITIONAL.match(line)
        if not m:
            continue
        tested = [n for n in IDENTIFIER.findall(COMMENT.sub(" ", m.group(2))) if n not in LANGUAGE_MACROS | own_macros]
        platform = [n for n in tested if re.match(r"__|_[A-Z]", n) or n in PLATFORM_MACROS]
        if platform:
            faults.append(
                f"{path}:{number}: tests the platform ({', '.join(platform)}){outside}; the core is "
                "platform-free and has no platform conditionals (platform code belongs to the modules above it)"
            )
        elif tested:
            faults.append(
                f"{path}:{number}: tests {', '.join(tested)}, which the core does not define{outside}; the core "
                "is the same in every build and tests only the macros it defines itself"
            )


def check_includes(root, path, lines, core_headers, edges, faults):
    """The spelling and reach of every include of one source that names a
    file of the library; the library's module edges go to `edges` as
    (module, module, line). The library's folder is an include root of
    every library target, so <NAME.h> reaches its headers too."""
    module = module_of(path)
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        angle, target = m.group(1) == "<", m.group(2)
        where = f"{path}:{number}"
        reached = resolve(root, path, target, angle)
        name = os.path.basename(target)
        shown = f"<{target}>" if angle else f'"{target}"'
        if angle and reached is None and not (name in core_headers and target == name):
            continue
        if is_core(path):
            if reached in CORE_OUTSIDE:
                continue
            if reached is not None and is_core(reached) and target != name:
                faults.append(f'{where}: names its sibling as {shown}; inside the core write "{name}"')
                continue
            if reached is None or not is_core(reached):
                faults.append(
                    f"{where}: includes {shown}, which is not a header of the core; the core includes its "
                    f"own headers by their names, {', '.join(sorted(CORE_OUTSIDE))} and standard headers"
                )
                continue
        elif reached is not None and is_core(reached):
            if target != "core/" + name:
                faults.append(
                    f'{where}: reaches the core\'s header as {shown}; write "core/{name}" (the core\'s one '
                    "include root is library/)"
                )
                continue
        elif reached is None and name in core_headers and (target == name or target.endswith("/core/" + name)):
            faults.append(
                f'{where}: names the core\'s header as {shown}; write "core/{name}" (the core\'s one '
                "include root is library/)"
            )
            continue
        if module is None:
            continue
        if reached is None:
            faults.append(f"{where}: includes {shown}, which is no file of the tree")
        elif module_of(reached) is not None:
            if module_of(reached) != module:
                edges.append((module, module_of(reached), where))
        elif reached not in LIBRARY_OUTSIDE:
            faults.append(
                f"{where}: includes {reached} from outside the library; the library's modules include "
                f"{', '.join(sorted(LIBRARY_OUTSIDE))} and their own"
            )


def check_layers(edges, layer_of, faults):
    allowed = set(WITHIN_LAYER)
    for module, target, where in edges:
        own, theirs = layer_of.get(module), layer_of.get(target)
        if own is None or theirs is None:
            continue
        if theirs > own:
            fault = f"{where}: includes {target}.h, of a higher layer than {module}"
        elif theirs == own and (module, target) not in allowed:
            fault = (
                f"{where}: includes {target}.h, of the same layer as {module} ({', '.join(LAYERS[own])}); "
                "move one of them to another layer, or list the include in WITHIN_LAYER of tools/check_layers.py"
            )
        else:
            continue
        cycle = find_cycle([(a, b) for a, b, _ in edges], module, target)
        if cycle:
            fault += "; it closes the cycle " + " -> ".join(cycle)
        faults.append(fault)


def check_build_files(root, path, faults):
    """No include folder of a build file is library/core."""
    text = "\n".join(read_lines(root, path))
    top = os.path.abspath(root)
    folder = os.path.join(top, os.path.dirname(path))
    variables = {
        "CMAKE_CURRENT_SOURCE_DIR": folder,
        "CMAKE_CURRENT_LIST_DIR": folder,
        "CMAKE_SOURCE_DIR": top,
        "PROJECT_SOURCE_DIR": top,
    }
    for name, value in SET_VARIABLE.findall(text):
        variables.setdefault(name, value)
    for call in INCLUDE_DIRECTORIES.finditer(text):
        words = list(re.finditer(r"\S+", call.group(2)))
        if call.group(1).lower() == "target_include_directories":
            words = words[1:]
        for found in words:
            word = found.group(0)
            if word.upper() in CMAKE_KEYWORDS:
                continue
            folder_text = re.sub(r"^\$<BUILD_INTERFACE:(.*)>$", r"\1", word.strip('"'))
            for _ in range(4):
                folder_text = re.sub(
                    r"\$\{(\w+)\}", lambda v: variables.get(v.group(1), v.group(0)), folder_text
                )
            if "${" in folder_text or "$<" in folder_text:
                core = re.search(r"library/core/?$", folder_text) is not None
            else:
                absolute = os.path.normpath(os.path.join(folder, folder_text))
                core = os.path.relpath(absolute, top).replace(os.sep, "/") == "library/core"
            if core:
                number = text.count("\n", 0, call.start(2) + found.start()) + 1
                faults.append(
                    f"{path}:{number}: makes library/core an include folder ({word}); the core's one include "
                    'root is library/, so that every user writes "core/NAME.h"'
                )


def check(root):
    layer_of, faults = check_table()
    files = list(source_files(root))
    core_headers = {os.path.basename(p) for p in files if is_core(p) and p.endswith(".h")}
    shared = [p for p in sorted(CORE_OUTSIDE) if os.path.isfile(os.path.join(root, p))]
    own_macros = {
        m.group(1)
        for p in files + shared
        if is_core(p) or p in shared
        for m in map(DEFINE.match, read_lines(root, p))
        if m
    }
    edges = []
    for path in files:
        if path.endswith(("CMakeLists.txt", ".cmake")):
            check_build_files(root, path, faults)
            continue
        lines = read_lines(root, path)
        module = module_of(path)
        if module is not None and module not in layer_of:
            faults.append(f"{path}:1: a module of no layer; add {module} to LAYERS in tools/check_layers.py")
        check_includes(root, path, lines, core_headers, edges, faults)
        if is_core(path):
            check_platform_free(root, path, lines, own_macros, faults)
    for path in shared:
        check_platform_free(root, path, read_lines(root, path), own_macros, faults)
    check_layers(edges, layer_of, faults)
    return faults


def main():
    root, stamp = sys.argv[1], sys.argv[2]
    faults = check(root)
    if faults:
        print("\n".join(faults), file=sys.stderr)
        return 1
    with open(stamp, "w") as out:
        out.write("layers checked\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
