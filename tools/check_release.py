#!/usr/bin/env python3
"""tools/release.sh from an existing cross build, into a folder of its own:
the archive's name and list of files, SHA256SUMS against the contents, the
contents against their sources; and the refusal when a deliverable is
missing.

    check_release.py RELEASE_SH SOURCE_DIR WIN32_BUILD VERSION WORK_FOLDER
"""
import hashlib
import os
import shutil
import subprocess
import sys
import zipfile

# Place in the archive (below quenvale-VERSION/) -> source, relative to the
# build (b) or the source tree (s).
CONTENTS = {
    "bin/Quenvale.dll": ("b", "bin/Quenvale.dll"),
    "bin/launcher.exe": ("b", "bin/launcher.exe"),
    "bin/qvtool.exe": ("b", "bin/qvtool.exe"),
    "lib/libQuenvale.dll.a": ("b", "lib/libQuenvale.dll.a"),
    "lib/Quenvale.lib": ("b", "lib/Quenvale.lib"),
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


def run(release_sh, build, out):
    return subprocess.run(["sh", release_sh, "--no-build", build, out],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def check_archive(release_sh, source, build, version, work):
    out = os.path.join(work, "dist")
    r = run(release_sh, build, out)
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
        root = build if base == "b" else source
        with open(os.path.join(root, path), "rb") as f:
            check(files.get(place) == f.read(), "%s equals %s" % (place, path))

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


def check_missing_deliverable(release_sh, build, work):
    # A build folder with everything but qvtool.exe.
    partial = os.path.join(work, "partial-build")
    for place, (base, path) in CONTENTS.items():
        if base == "b" and not path.endswith("qvtool.exe"):
            os.makedirs(os.path.dirname(os.path.join(partial, path)), exist_ok=True)
            shutil.copy(os.path.join(build, path), os.path.join(partial, path))
    shutil.copy(os.path.join(build, "VERSION"), partial)
    out = os.path.join(work, "partial-dist")
    r = run(release_sh, partial, out)
    check(r.returncode != 0, "without qvtool.exe release.sh fails")
    check(b"qvtool.exe is missing" in r.stderr, "the failure names qvtool.exe: %r" % r.stderr)
    check(not os.path.exists(out) or not os.listdir(out), "without qvtool.exe no archive is written")


def main():
    release_sh, source, build, version, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(os.path.join(build, "VERSION")) as f:
        check(f.read().strip() == version, "the build's VERSION holds the project's %s" % version)
    check_archive(release_sh, source, build, version, work)
    check_missing_deliverable(release_sh, build, work)
    shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
