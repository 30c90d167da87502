#!/usr/bin/env python3
"""The release archive's packages as a host developer uses them, for one
pointer width: tools/release.sh packs the two cross builds, the archive is
unpacked, and the host project of host/ (whose CMake lines are those of
the archive's docs/host-integration.md) is configured against it with the mingw-w64
toolchain of the width, built, and run under Wine beside the sample
Quenvale.CFG, where it must create the hook window. A request for the next
major version must find no package. Then the same host is built with the
flags of the width's pkg-config file, and run the same way.

    check_package.py RELEASE_SH WIN32_BUILD WIN64_BUILD TRIPLET TOOLCHAIN WINE_RUN VERSION WORK
"""
import os
import shutil
import subprocess
import sys
import zipfile

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host")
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
    """Runs program beside dll and config; it must create the hook window."""
    folder = os.path.dirname(program)
    if dll:
        shutil.copy(dll, folder)
    shutil.copy(config, folder)
    code, output = run(["sh", wine_run, program])
    check(code == 0 and "hook window created" in output,
          "%s: the host creates the hook window: exit %d, %r" % (what, code, output))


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


def check_cmake(root, triplet, toolchain, wine_run, version, work):
    def configure(source, build):
        return run(["cmake", "-S", source, "-B", build, "-DCMAKE_TOOLCHAIN_FILE=" + toolchain,
                    "-DCMAKE_PREFIX_PATH=" + root])

    build = os.path.join(work, "cmake-host")
    code, output = configure(HOST, build)
    if not check(code == 0, "%s: find_package(Quenvale): %s" % (triplet, output)):
        return
    code, output = run(["cmake", "--build", build])
    if not check(code == 0, "%s: the host builds: %s" % (triplet, output)):
        return
    run_host(wine_run, os.path.join(build, "myhost.exe"), None,
             os.path.join(root, "samples", "Quenvale.CFG"), triplet + " CMake host")

    newer = "%d.0" % (int(version.split(".")[0]) + 1)
    project = os.path.join(work, "cmake-newer")
    os.makedirs(project)
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.20)\nproject(NewerHost C)\n"
                "find_package(Quenvale %s REQUIRED)\n" % newer)
    code, output = configure(project, os.path.join(project, "build"))
    check(code != 0 and ("version: %s" % version) in output,
          "%s: find_package(Quenvale %s) refuses version %s: exit %d, %s"
          % (triplet, newer, version, code, output))


def check_pkg_config(root, triplet, wine_run, version, work):
    pc_folder = os.path.join(root, "x64" if triplet.startswith("x86_64") else "", "lib", "pkgconfig")
    # Only the archive's file, none of the host's own.
    env = dict(os.environ, PKG_CONFIG_PATH=pc_folder, PKG_CONFIG_LIBDIR=os.path.join(work, "none"))

    def query(*options):
        code, output = run(["pkg-config"] + list(options) + ["quenvale"], env)
        check(code == 0, "%s: pkg-config %s quenvale: %s" % (triplet, " ".join(options), output))
        return output.split() if code == 0 else None

    found = query("--modversion")
    if not check(found == [version], "%s: pkg-config gives version %s" % (triplet, version)):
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
    check_document(os.path.join(root, "docs", "host-integration.md"))
    check_cmake(root, triplet, toolchain, wine_run, version, work)
    check_pkg_config(root, triplet, wine_run, version, work)
    if not failures:
        shutil.rmtree(work, ignore_errors=True)
    return report()


def report():
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:9]))
