#!/usr/bin/env python3
"""A client of the other pointer width registers with a hook window: a
32-bit client's lParam reaches a 64-bit window sign-extended, and the rule
on message numbers must judge it as a 32-bit window would.

    check_registration_across_widths.py HOST_CHILD QUENVALE_DLL PROBE WORK_FOLDER

HOST_CHILD and QUENVALE_DLL are of one width, PROBE of the other; a 64-bit
prefix runs both. No device is plugged in: the window starts without one.
"""
import os
import shutil
import subprocess
import sys

CONFIG = ("[USB KeyCodes]\r\nKey 1=1,0,0,0,0,0,01,0100\r\n[HID Info]\r\nHID 1=Receiver\r\n"
          "[Receiver]\r\nUsage=1\r\nUsagePage=C\r\nVendor ID=123\r\nInput Button Report ID=3\r\n")


def main():
    host_child, dll, probe, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    shutil.copy(dll, os.path.join(work, "Quenvale.dll"))
    with open(os.path.join(work, "Quenvale.CFG"), "w", newline="") as f:
        f.write(CONFIG)
    folder = "Z:" + os.path.abspath(work).replace("/", "\\")
    host = subprocess.Popen(["wine", host_child, folder, "QuenvaleProbeCreated"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = subprocess.run(["wine", probe], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=60)
    print(result.stdout.decode("ascii", "replace"), end="")
    host.wait(timeout=60)
    if result.returncode != 0:
        print(f"registration_across_widths: {result.returncode} results differ from the rule")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
