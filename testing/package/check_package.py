#!/usr/bin/env python3
"""The release archive's packages as a host developer uses them, for one
pointer width: tools/release.sh packs the two cross builds and the archive
is unpacked. The host project of host/, whose CMake lines are those of the
archive's docs/host-integration.md, is configured against it twice: with
the mingw-w64 toolchain of the width, and with an MSVC-ABI toolchain
(clang-msvc.cmake). Each time the imported target must bring the import
library of that toolchain and width, and the host, built and run under
Wine beside the sample Quenvale.CFG, must create the hook window; so must
one configured with a toolchain that looks for packages below its root
only, which finds the package by its folder. A request for the next major
version must find no package. Then a host is built with the flags of the
width's pkg-config file and run the same way. Last, the header as the
archive ships it: host/header_host.c built as C and as C++, with UNICODE
and without, -Wall -Wextra -Werror -pedantic, and run (the version macros,
the class name in its three forms, the message names); and compiled as C
for the MSVC ABI with and without UNICODE. And the archive's sample host
builds with -pedantic.

    check_package.py RELEASE_SH WIN32_BUILD WIN64_BUILD TRIPLET TOOLCHAIN WINE_RUN VERSION WORK

The MSVC-ABI toolchain's settings come from the environment: QV_MSVC_TARGET,
QV_WINE_SDK, QV_SYSTEM_IMPORTS (blank-separated) and QV_MSVC_LINK_OPTIONS.
"""
import os
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = os.path.join(HERE, "host")
# The MSVC-ABI host has no C runtime: the sources of the header's own test.
MSVC_HOST_SOURCES = [os.path.join(HERE, "..", "msvc_host", name)
                     for name in ("linked_host.c", "host_service.c")]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def run(command, env=None):
    r = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                       env=env)
    return r.returncode, r.stdout.decode(errors="replace")


def run_host(wine_run, program, dll, config, what):
    """Runs program beside dll (when it is not there yet) and config; it
    must create the hook window and end with 0."""
    folder = os.path.dirname(program)
    if dll:
        shutil.copy(dll, folder)
    shutil.copy(config, folder)
    code, output = run(["sh", wine_run, program])
    check(code == 0, "%s: the host creates the hook window: exit %d, %r" % (what, code, output))


def check_document(document):
    """The document's CMake lines are the host project's."""
    with open(document) as f:
        text = f.read()
    start = text.find("```cmake\n")
    lines = text[start:].split("```")[1].splitlines()[1:] if start >= 0 else []
    with open(os.path.join(HOST, "CMakeLists.txt")) as f:
        project = f.read().splitlines()
    check(len(lines) == 3 and all(line in project for line in lines),
          "the CMake lines of %s are the host project's: %r" % (document, lines))


def configure(source, build, root, options):
    return run(["cmake", "-S", source, "-B", build, "-DCMAKE_PREFIX_PATH=" + root] + options)


def link_rules(build):
    """The text of the files from which the build links myhost."""
    text = ""
    folder = os.path.join(build, "CMakeFiles", "myhost.dir")
    for name in sorted(os.listdir(folder)):
        if name.startswith("link") or name == "build.make":
            with open(os.path.join(folder, name), errors="replace") as f:
                text += f.read()
    return text


def check_cmake_host(root, lib, implib, options, what, wine_run, work):
    build = os.path.join(work, what.replace(" ", "-"))
    code, output = configure(HOST, build, root, options)
    if not check(code == 0, "%s: find_package(Quenvale): %s" % (what, output)):
        return
    expected = os.path.join(lib, implib)
    check(expected in link_rules(build), "%s: the host links %s" % (what, expected))
    code, output = run(["cmake", "--build", build])
    if not check(code == 0, "%s: the host builds: %s" % (what, output)):
        return
    run_host(wine_run, os.path.join(build, "myhost.exe"), None,
             os.path.join(root, "samples", "Quenvale.CFG"), what)


def check_package_folder_named(root, lib, toolchain, triplet, wine_run, work):
    """A toolchain that looks for packages below its root only finds the
    package when the host names its folder (Quenvale_DIR), as the guide
    says."""
    only = os.path.join(work, "packages-below-the-root-only.cmake")
    with open(only, "w") as f:
        f.write('include("%s")\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n' % toolchain)
    check_cmake_host(root, lib, "libQuenvale.dll.a",
                     ["-DCMAKE_TOOLCHAIN_FILE=" + only,
                      "-DQuenvale_DIR=" + os.path.join(root, "lib", "cmake", "Quenvale")],
                     triplet + " CMake host with packages below the root only", wine_run, work)


def check_newer_refused(root, toolchain, version, work):
    newer = "%d.0" % (int(version.split(".")[0]) + 1)
    project = os.path.join(work, "cmake-newer")
    os.makedirs(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.20)\nproject(NewerHost C)\n"
                "find_package(Quenvale %s REQUIRED)\n" % newer)
    code, output = configure(project, os.path.join(project, "build"), root,
                             ["-DCMAKE_TOOLCHAIN_FILE=" + toolchain])
    check(code != 0 and ("version: %s" % version) in output,
          "find_package(Quenvale %s) refuses version %s: exit %d, %s" % (newer, version, code, output))


def check_pkg_config(root, lib, triplet, wine_run, version, work):
    # Only the archive's file, none of the host's own.
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(lib, "pkgconfig"),
               PKG_CONFIG_LIBDIR=os.path.join(work, "none"))

    def query(*options):
        code, output = run(["pkg-config"] + list(options) + ["quenvale"], env)
        check(code == 0, "%s: pkg-config %s quenvale: %s" % (triplet, " ".join(options), output))
        return output.split() if code == 0 else None

    if not check(query("--modversion") == [version], "%s: pkg-config gives version %s" % (triplet, version)):
        return
    flags = query("--cflags", "--libs")
    bindir = " ".join(query("--variable=bindir") or [])
    folder = os.path.join(work, "pkg-config-host")
    os.makedirs(folder)
    program = os.path.join(folder, "host.exe")
    code, output = run([triplet + "-gcc", os.path.join(HOST, "host.c"), "-o", program] + flags)
    if not check(code == 0, "%s: the host builds with %r: %s" % (triplet, flags, output)):
        return
    run_host(wine_run, program, os.path.join(bindir, "Quenvale.dll"),
             os.path.join(root, "samples", "Quenvale.CFG"), triplet + " pkg-config host")


# The header host's builds: the compiler of the triplet, its options.
HEADER_HOSTS = [
    ("C", "gcc", ["-std=c99"]),
    ("C with UNICODE", "gcc", ["-std=c99", "-DUNICODE", "-D_UNICODE"]),
    ("C++", "g++", ["-x", "c++", "-std=c++11", "-static-libgcc", "-static-libstdc++"]),
    ("C++ with UNICODE", "g++", ["-x", "c++", "-std=c++11", "-static-libgcc", "-static-libstdc++",
                                 "-DUNICODE", "-D_UNICODE"]),
    ("C with the host's own UM_REGISTER_CLIENT", "gcc", ["-std=c99", "-DHOST_OWN_UM_NAMES"]),
]


def version_parts(version):
    """MAJOR, MINOR and PATCH of the release, 0 for a part it leaves out."""
    return (version.split(".") + ["0", "0"])[:3]


def expected_version(version):
    parts = version_parts(version)
    return ["-DEXPECTED_MAJOR=" + parts[0], "-DEXPECTED_MINOR=" + parts[1],
            "-DEXPECTED_PATCH=" + parts[2]]


def check_header_hosts(root, lib, triplet, wine_run, version, work):
    source = os.path.join(HOST, "header_host.c")
    include = os.path.join(root, "include")
    strict = ["-Wall", "-Wextra", "-Werror", "-pedantic", "-I" + include] + expected_version(version)
    bindir = os.path.join(root, "x64", "bin") if triplet.startswith("x86_64") else os.path.join(root, "bin")
    printed = "version %s %s" % (version, ".".join(version_parts(version)))
    for row, (name, compiler, options) in enumerate(HEADER_HOSTS):
        what = "%s header host %d, %s" % (triplet, row, name)
        folder = os.path.join(work, "header-host-%d" % row)
        os.makedirs(folder)
        program = os.path.join(folder, "host.exe")
        code, output = run(["%s-%s" % (triplet, compiler)] + options + strict +
                           [source, "-o", program, "-L" + lib, "-lQuenvale"])
        if not check(code == 0, "%s: builds: %s" % (what, output)):
            continue
        shutil.copy(os.path.join(bindir, "Quenvale.dll"), folder)
        shutil.copy(os.path.join(root, "samples", "Quenvale.CFG"), folder)
        code, output = run(["sh", wine_run, program])
        check(code == 0 and printed in output,
              "%s: finds the hook window by each class name and prints %r: exit %d, %r" %
              (what, printed, code, output))
    # The MSVC ABI with Wine's headers, as C: as C++ those headers fail
    # inside winnt.h with clang 14 (docs/host-integration.md).
    sdk = os.environ.get("QV_WINE_SDK", "")
    target = os.environ.get("QV_MSVC_TARGET", "")
    code, resources = run(["clang", "-print-resource-dir"])
    msvc = ["clang", "-target", target, "-fms-extensions", "-fms-compatibility", "-nostdinc",
            "-isystem", os.path.join(resources.strip(), "include"),
            "-isystem", os.path.join(sdk, "windows"), "-isystem", os.path.join(sdk, "msvcrt"),
            "-std=c99", "-fsyntax-only"] + strict
    for name, options in (("C", []), ("C with UNICODE", ["-DUNICODE", "-D_UNICODE"])):
        code, output = run(msvc + options + [source])
        check(code == 0, "%s header host, %s: compiles: %s" % (target, name, output))


def check_sample_host(root, triplet, work):
    """The archive's sample host builds from the archive alone, without a
    warning under -pedantic."""
    folder = os.path.join(root, "samples", "host")
    sources = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".c"))
    code, output = run(["%s-gcc" % triplet, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror",
                        "-I" + os.path.join(root, "include"), "-I" + folder] + sources +
                       ["-o", os.path.join(work, "sample-host.exe")])
    check(code == 0, "%s: the sample host builds with -pedantic: %s" % (triplet, output))


def main(release_sh, build32, build64, triplet, toolchain, wine_run, version, work):
    if not build32 or not build64:
        print("FAILED: both cross builds are needed: configure with -DQV_WIN32_BUILD_DIR or "
              "-DQV_WIN64_BUILD_DIR (tools/test.sh does)")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    code, output = run(["sh", release_sh, "--no-build", build32, build64, os.path.join(work, "dist")])
    if not check(code == 0, "release.sh: %s" % output):
        return report()
    with zipfile.ZipFile(output.strip().splitlines()[-1]) as z:
        z.extractall(os.path.join(work, "unpacked"))
    root = os.path.join(work, "unpacked", "quenvale-" + version)
    lib = os.path.join(root, "x64", "lib") if triplet.startswith("x86_64") else os.path.join(root, "lib")

    check_document(os.path.join(root, "docs", "host-integration.md"))
    check_cmake_host(root, lib, "libQuenvale.dll.a", ["-DCMAKE_TOOLCHAIN_FILE=" + toolchain],
                     triplet + " CMake host", wine_run, work)
    msvc = ["-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(HERE, "clang-msvc.cmake"),
            "-DCMAKE_BUILD_TYPE=Release", "-DQV_HOST_SOURCES=" + ";".join(MSVC_HOST_SOURCES)]
    for name in ("QV_MSVC_TARGET", "QV_WINE_SDK", "QV_SYSTEM_IMPORTS", "QV_MSVC_LINK_OPTIONS"):
        msvc.append("-D%s=%s" % (name, ";".join(os.environ.get(name, "").split())))
    check_cmake_host(root, lib, "Quenvale.lib", msvc, os.environ.get("QV_MSVC_TARGET", "MSVC-ABI") +
                     " CMake host", wine_run, work)
    check_package_folder_named(root, lib, toolchain, triplet, wine_run, work)
    check_newer_refused(root, toolchain, version, work)
    check_pkg_config(root, lib, triplet, wine_run, version, work)
    check_header_hosts(root, lib, triplet, wine_run, version, work)
    check_sample_host(root, triplet, work)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return report()


def report():
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:9]))
