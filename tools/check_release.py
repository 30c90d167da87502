#!/usr/bin/env python3
"""tools/release.sh from existing 32-bit and 64-bit cross builds, into a
folder of its own: the archive's name and list of files, SHA256SUMS against
the contents, the contents against their sources, each DLL of its width;
and the refusals when a deliverable is missing and when the two builds are
given the wrong way round.

    check_release.py RELEASE_SH SOURCE_DIR WIN32_BUILD WIN64_BUILD VERSION WORK_FOLDER
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import zipfile

# Place in the archive (below quenvale-VERSION/) -> source, relative to the
# 32-bit build (b), the 64-bit build (w) or the source tree (s).
CONTENTS = {
    "bin/Quenvale.dll": ("b", "bin/Quenvale.dll"),
    "bin/launcher.exe": ("b", "bin/launcher.exe"),
    "bin/qvtool.exe": ("b", "bin/qvtool.exe"),
    "lib/libQuenvale.dll.a": ("b", "lib/libQuenvale.dll.a"),
    "lib/Quenvale.lib": ("b", "lib/Quenvale.lib"),
    "x64/bin/Quenvale.dll": ("w", "bin/Quenvale.dll"),
    "x64/lib/libQuenvale.dll.a": ("w", "lib/libQuenvale.dll.a"),
    "x64/lib/Quenvale.lib": ("w", "lib/Quenvale.lib"),
    "include/Quenvale.h": ("s", "include/Quenvale.h"),
    "docs/configuration.md": ("s", "docs/configuration.md"),
    "docs/host-integration.md": ("s", "docs/host-integration.md"),
    "docs/launcher.md": ("s", "docs/launcher.md"),
    "docs/qvtool.md": ("s", "qvtool/README.md"),
    "samples/README.md": ("s", "samples/README.md"),
    "samples/Quenvale.CFG": ("s", "samples/Quenvale.CFG"),
    "samples/launcher.inf": ("s", "samples/launcher.inf"),
    "samples/host/quenvale_host.h": ("s", "samples/host/quenvale_host.h"),
    "samples/host/quenvale_host.c": ("s", "samples/host/quenvale_host.c"),
    "samples/host/key_events.h": ("s", "samples/host/key_events.h"),
    "samples/host/key_events.c": ("s", "samples/host/key_events.c"),
    "samples/host/main.c": ("s", "samples/host/main.c"),
    "samples/client/minimal_client.c": ("s", "samples/client/minimal_client.c"),
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


# The PE header's machine field of each width.
MACHINE = {"bin/Quenvale.dll": 0x14C, "x64/bin/Quenvale.dll": 0x8664}


def pe_machine(data):
    if data[:2] != b"MZ":
        return None
    (header,) = struct.unpack_from("<I", data, 0x3C)
    if data[header:header + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, header + 4)[0]


def run(release_sh, build, build64, out):
    return subprocess.run(["sh", release_sh, "--no-build", build, build64, out],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def check_archive(release_sh, source, builds, version, work):
    out = os.path.join(work, "dist")
    r = run(release_sh, builds["b"], builds["w"], out)
    archive = os.path.join(out, "quenvale-%s.zip" % version)
    if not check(r.returncode == 0, "release.sh ends with 0: %s" % r.stderr.decode()):
        return
    check(r.stdout.decode().strip() == archive, "release.sh names %s" % archive)
    if not check(os.listdir(out) == [os.path.basename(archive)], "only %s in %s" % (archive, out)):
        return
    top = "quenvale-%s/" % version
    with zipfile.ZipFile(archive) as z:
        files = {n[len(top):]: z.read(n) for n in z.namelist()
                 if n.startswith(top) and not n.endswith("/")}
        others = [n for n in z.namelist() if not n.startswith(top)]
    check(not others, "everything lies below %s: %r" % (top, others))
    expected = sorted(list(CONTENTS) + ["SHA256SUMS"])
    check(sorted(files) == expected, "files %r, expected %r" % (sorted(files), expected))

    for place, (base, path) in sorted(CONTENTS.items()):
        root = builds.get(base, source)
        with open(os.path.join(root, path), "rb") as f:
            check(files.get(place) == f.read(), "%s equals %s" % (place, path))
    for place, machine in sorted(MACHINE.items()):
        found = pe_machine(files.get(place, b""))
        check(found == machine, "%s is for machine %#x, not %r" % (place, machine, found))

    sums = {}
    for row, line in enumerate(files.get("SHA256SUMS", b"").decode().splitlines()):
        digest, _, name = line.partition("  ")
        check(len(digest) == 64 and name, "SHA256SUMS line %d: %r" % (row, line))
        check(name not in sums, "SHA256SUMS names %s once" % name)
        sums[name] = digest
    check(sorted(sums) == sorted(CONTENTS), "SHA256SUMS covers %r" % sorted(sums))
    for name, digest in sorted(sums.items()):
        actual = hashlib.sha256(files.get(name, b"")).hexdigest()
        check(actual == digest, "SHA256SUMS of %s: %s, the file's %s" % (name, digest, actual))


def check_refused(release_sh, builds, out, case, message):
    r = run(release_sh, builds["b"], builds["w"], out)
    check(r.returncode != 0, "%s release.sh fails" % case)
    check(message in r.stderr, "%s the failure says %r: %r" % (case, message, r.stderr))
    check(not os.path.exists(out) or not os.listdir(out), "%s no archive is written" % case)


def check_missing_deliverable(release_sh, builds, work):
    # Build folders with everything but qvtool.exe.
    partial = {base: os.path.join(work, "partial-" + base) for base in builds}
    for place, (base, path) in CONTENTS.items():
        if base in builds and not path.endswith("qvtool.exe"):
            os.makedirs(os.path.dirname(os.path.join(partial[base], path)), exist_ok=True)
            shutil.copy(os.path.join(builds[base], path), os.path.join(partial[base], path))
    shutil.copy(os.path.join(builds["b"], "VERSION"), partial["b"])
    check_refused(release_sh, partial, os.path.join(work, "partial-dist"), "without qvtool.exe",
                  b"qvtool.exe is missing")


def check_swapped_builds(release_sh, builds, work):
    # Both builds' files in each folder, every DLL the other width's.
    folders = {}
    for base, other in (("b", "w"), ("w", "b")):
        folders[base] = os.path.join(work, "swapped-" + base)
        for place, (b, path) in CONTENTS.items():
            if b in builds:
                target = os.path.join(folders[base], path)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                source = other if path.startswith(("bin/Quenvale.dll", "lib/")) else b
                shutil.copy(os.path.join(builds[source], path), target)
    shutil.copy(os.path.join(builds["b"], "VERSION"), folders["b"])
    check_refused(release_sh, folders, os.path.join(work, "swapped-dist"),
                  "with the builds' DLLs swapped", b"is not a 32-bit DLL")


def main():
    release_sh, source, build, build64, version, work = sys.argv[1:7]
    if not build64:
        print("FAILED: no 64-bit build given: configure with -DQV_WIN64_BUILD_DIR (tools/test.sh does)")
        return 1
    builds = {"b": build, "w": build64}
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(build, "VERSION")) as f:
        check(f.read().strip() == version, "the build's VERSION holds the project's %s" % version)
    check_archive(release_sh, source, builds, version, work)
    check_missing_deliverable(release_sh, builds, work)
    check_swapped_builds(release_sh, builds, work)
    shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
