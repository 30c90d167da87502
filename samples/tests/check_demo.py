#!/usr/bin/env python3
"""The short demo, run as tools/demo.sh runs the full one: the lines it
prints and the picture of the diagnostic window it saves.

    check_demo.py WINE_RUN DEMO_EXE QUENVALE_DLL DEMO_CFG WORK_FOLDER

The built Quenvale.dll and the demo's Quenvale.CFG are copied into
WORK_FOLDER, which the demo also writes its picture to. The demo runs
through WINE_RUN (tools/wine-run.sh), in the Wine prefix and display of the
environment, with the device namespace of the environment (ctest).
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

# Every heading and notification line, in order. The other lines (start,
# picture, end) are checked on their own below.
EXPECTED = [
    "* Power: pressed and let go",
    "press KEY_POWER (0x0100) count 1",
    "release KEY_POWER (0x0100) count 0",
    "* Volume Up: held down; the remote control repeats its report",
    "press KEY_VOLUME_UP (0x0101) count 1",
    "repeat KEY_VOLUME_UP (0x0101) count 2",
    "repeat KEY_VOLUME_UP (0x0101) count 3",
    "repeat KEY_VOLUME_UP (0x0101) count 4",
    "repeat KEY_VOLUME_UP (0x0101) count 5",
    "release KEY_VOLUME_UP (0x0101) count 0",
    "* Keypad 4, 2 (Simulate KeyUp: each report is a press and a release)",
    "press KEY_4 (0x0204) count 1",
    "release KEY_4 (0x0204) count 0",
    "press KEY_2 (0x0202) count 1",
    "release KEY_2 (0x0202) count 0",
    "* Channel Up held, keypad 1 pressed: the keypad's report releases Channel Up",
    "press KEY_CHANNEL_UP (0x0104) count 1",
    "repeat KEY_CHANNEL_UP (0x0104) count 2",
    "release KEY_CHANNEL_UP (0x0104) count 0",
    "press KEY_1 (0x0201) count 1",
    "release KEY_1 (0x0201) count 0",
    "* Remote control unplugged",
    "* Keypad Enter, while the remote control is away",
    "press KEY_ENTER (0x020A) count 1",
    "release KEY_ENTER (0x020A) count 0",
    "* Remote control plugged in again",
    "* Mute: pressed and let go",
    "press KEY_MUTE (0x0103) count 1",
    "release KEY_MUTE (0x0103) count 0",
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_png(path):
    """Returns (width, height, rows of RGB bytes) of an 8-bit RGB PNG whose
    chunks all carry the right CRC."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        chunks.append((kind, body))
        at += 12 + length
    if [k for k, _ in chunks][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        raise ValueError("chunks out of order")
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    if (depth, colour) != (8, 2):
        raise ValueError("not 8-bit RGB")
    raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    stride = 1 + 3 * width
    if len(raw) != stride * height:
        raise ValueError("pixel data of %d bytes for %dx%d" % (len(raw), width, height))
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


def main():
    wine_run, demo_exe, dll, cfg, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copy(dll, os.path.join(work, "Quenvale.dll"))
    shutil.copy(cfg, os.path.join(work, "Quenvale.CFG"))
    check("Show Window=1" in open(os.path.join(work, "Quenvale.CFG")).read(),
          "the demo's Quenvale.CFG switches the diagnostic display on")

    run = subprocess.run([wine_run, demo_exe, windows_path(work), "--short"],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=90)
    out = run.stdout.decode("ascii", "replace")
    print(out)
    lines = [l.rstrip("\r") for l in out.split("\n")]
    check(run.returncode == 0, "exit code 0, got %d" % run.returncode)

    played = [l for l in lines if l.startswith(("* ", "press ", "repeat ", "release "))]
    for row, expected in enumerate(EXPECTED):
        got = played[row] if row < len(played) else "(nothing)"
        check(got == expected, "line %d: expected %r, got %r" % (row, expected, got))
    check(len(played) == len(EXPECTED),
          "%d heading and notification lines, expected %d" % (len(played), len(EXPECTED)))
    check(any(l.startswith("hook window created") for l in lines), "the host started")
    check(any(l.endswith("library unloaded") for l in lines), "the host ended")

    picture = os.path.join(work, "quenvale-demo.png")
    saved = [l for l in lines if l.startswith("diagnostic window saved to ")]
    if check(len(saved) == 1, "one line names the picture") and check(
            os.path.exists(picture), "the picture exists"):
        # "... client area 394x275 of the 400x300 window"
        words = saved[0].split()
        client = tuple(int(v) for v in words[-5].split("x"))
        window = tuple(int(v) for v in words[-2].split("x"))
        check(window == (400, 300), "the hook window is 400x300, got %r" % (window,))
        try:
            width, height, rows = read_png(picture)
            check((width, height) == client,
                  "the picture is %dx%d, the client area %r" % (width, height, client))
            # The display's text is black on the window colour: a blank
            # picture would mean the window was not painted.
            dark = sum(1 for r in rows for x in range(0, len(r), 3) if sum(r[x:x + 3]) < 200)
            check(dark > 200, "the picture shows text (%d dark pixels)" % dark)
        except ValueError as e:
            check(False, "the picture is a valid PNG: %s" % e)

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
