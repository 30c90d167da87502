#!/usr/bin/env python3
"""tools/release.sh from existing 32-bit and 64-bit cross builds, into a
folder of its own: the archive's name and list of files, SHA256SUMS against
the contents, the contents against their sources, each DLL of its width,
each DLL's PDB the one its debug directory names, both DLLs and
qvtool.exe of the release's version, launcher.exe without a version
resource; and the refusals when a deliverable is missing, when the two
builds are given the wrong way round, when a PDB is not its DLL's, when a
binary carries another version and when launcher.exe carries one.

    check_release.py RELEASE_SH SOURCE_DIR WIN32_BUILD WIN64_BUILD VERSION WORK_FOLDER
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import zipfile

import pe_image
import pe_version

# Place in the archive (below quenvale-VERSION/) -> source, relative to the
# 32-bit build (b), the 64-bit build (w) or the source tree (s).
CONTENTS = {
    "bin/Quenvale.dll": ("b", "bin/Quenvale.dll"),
    "bin/Quenvale.pdb": ("b", "bin/Quenvale.pdb"),
    "bin/launcher.exe": ("b", "bin/launcher.exe"),
    "bin/qvtool.exe": ("b", "bin/qvtool.exe"),
    "lib/libQuenvale.dll.a": ("b", "lib/libQuenvale.dll.a"),
    "lib/Quenvale.lib": ("b", "lib/Quenvale.lib"),
    "x64/bin/Quenvale.dll": ("w", "bin/Quenvale.dll"),
    "x64/bin/Quenvale.pdb": ("w", "bin/Quenvale.pdb"),
    "x64/lib/libQuenvale.dll.a": ("w", "lib/libQuenvale.dll.a"),
    "x64/lib/Quenvale.lib": ("w", "lib/Quenvale.lib"),
    "lib/cmake/Quenvale/QuenvaleConfig.cmake": ("s", "cmake/QuenvaleConfig.cmake"),
    "lib/cmake/Quenvale/QuenvaleConfigVersion.cmake": ("b", "package/QuenvaleConfigVersion.cmake"),
    "lib/pkgconfig/quenvale.pc": ("b", "package/quenvale-32.pc"),
    "x64/lib/pkgconfig/quenvale.pc": ("b", "package/quenvale-64.pc"),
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
# The binaries with a version resource, and launcher.exe, whose one
# resource is its icon group.
BINARIES = ["bin/Quenvale.dll", "bin/qvtool.exe", "x64/bin/Quenvale.dll"]
UNVERSIONED = ["bin/launcher.exe"]
# Each DLL and the PDB beside it.
SYMBOLS = [("bin/Quenvale.dll", "bin/Quenvale.pdb"), ("x64/bin/Quenvale.dll", "x64/bin/Quenvale.pdb")]


def pe_machine(data):
    header = pe_version.pe_header(data)
    if header is None:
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
    unpacked = os.path.join(work, "unpacked")
    os.makedirs(unpacked)
    for place in BINARIES:
        path = os.path.join(unpacked, place.replace("/", "_"))
        with open(path, "wb") as f:
            f.write(files.get(place, b""))
        problems = pe_version.disagreements(version, path)
        check(not problems, "%s carries version %s: %r" % (place, version, problems))
    for dll, pdb in SYMBOLS:
        # In a folder of their own, as the DLL names its PDB by file name.
        folder = os.path.join(unpacked, os.path.dirname(dll).replace("/", "_"))
        os.makedirs(folder)
        for place in (dll, pdb):
            with open(os.path.join(folder, os.path.basename(place)), "wb") as f:
                f.write(files.get(place, b""))
        problems = pe_image.mismatches(os.path.join(folder, os.path.basename(dll)),
                                       os.path.join(folder, os.path.basename(pdb)))
        check(not problems, "%s is the PDB of %s: %r" % (pdb, dll, problems))
    for place in UNVERSIONED:
        path = os.path.join(unpacked, place.replace("/", "_"))
        with open(path, "wb") as f:
            f.write(files.get(place, b""))
        problems = pe_version.unwanted(path)
        check(not problems, "%s carries no version resource: %r" % (place, problems))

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


def copy_builds(builds, work, name, leave_out=None):
    """Folders with the builds' files of the archive (but leave_out) and VERSION."""
    copies = {base: os.path.join(work, name + "-" + base) for base in builds}
    for place, (base, path) in CONTENTS.items():
        if base in builds and path != leave_out:
            os.makedirs(os.path.dirname(os.path.join(copies[base], path)), exist_ok=True)
            shutil.copy(os.path.join(builds[base], path), os.path.join(copies[base], path))
    shutil.copy(os.path.join(builds["b"], "VERSION"), copies["b"])
    return copies


def check_missing_deliverable(release_sh, builds, work):
    partial = copy_builds(builds, work, "partial", leave_out="bin/qvtool.exe")
    check_refused(release_sh, partial, os.path.join(work, "partial-dist"), "without qvtool.exe",
                  b"qvtool.exe is missing")


def patch_file_version(data, version):
    # dwFileVersionMS, two words after the fixed part's signature: 0.9.
    at = data.index(struct.pack("<I", pe_version.FIXED_SIGNATURE)) + 8
    return data[:at] + struct.pack("<I", 9) + data[at + 4:]


def patch_product_text(data, version):
    # The ProductVersion text, the same length with another first digit.
    key = data.index("ProductVersion\0".encode("utf-16-le"))
    old = version.encode("utf-16-le")
    at = data.index(old, key)
    other = ("8" if version[0] == "9" else "9") + version[1:]
    return data[:at] + other.encode("utf-16-le") + data[at + len(old):]


# A binary of another version among the right ones: the build, the file in
# it, how it is changed, and what release.sh says.
STALE_BINARIES = [
    ("64-bit DLL of version 0.9", "w", "bin/Quenvale.dll", patch_file_version,
     b"Quenvale.dll carries file version 0.9.0.0"),
    ("qvtool.exe with another product version text", "b", "bin/qvtool.exe", patch_product_text,
     b"qvtool.exe carries product version text"),
]


def check_stale_binaries(release_sh, builds, version, work):
    for row, (case, base, path, patch, message) in enumerate(STALE_BINARIES):
        copies = copy_builds(builds, work, "stale%d" % row)
        target = os.path.join(copies[base], path)
        with open(target, "rb") as f:
            data = f.read()
        with open(target, "wb") as f:
            f.write(patch(data, version))
        check_refused(release_sh, copies, os.path.join(work, "stale%d-dist" % row),
                      "row %d, %s:" % (row, case), message)


def check_foreign_pdb(release_sh, builds, work):
    # The 32-bit DLL beside the 64-bit build's PDB, a PDB of another build.
    copies = copy_builds(builds, work, "foreign-pdb")
    shutil.copy(os.path.join(builds["w"], "bin/Quenvale.pdb"),
                os.path.join(copies["b"], "bin/Quenvale.pdb"))
    check_refused(release_sh, copies, os.path.join(work, "foreign-pdb-dist"),
                  "with the other width's PDB beside the 32-bit DLL:", b"Quenvale.pdb is not the PDB of")


def check_versioned_launcher(release_sh, builds, work):
    # A launcher.exe with a version block, as older builds made it: the
    # bytes of qvtool.exe, which carries one.
    copies = copy_builds(builds, work, "versioned-launcher")
    shutil.copy(os.path.join(builds["b"], "bin/qvtool.exe"),
                os.path.join(copies["b"], "bin/launcher.exe"))
    check_refused(release_sh, copies, os.path.join(work, "versioned-launcher-dist"),
                  "with a launcher.exe that carries a version resource:",
                  b"launcher.exe carries a version resource")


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
    check_foreign_pdb(release_sh, builds, work)
    check_stale_binaries(release_sh, builds, version, work)
    check_versioned_launcher(release_sh, builds, work)
    shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
