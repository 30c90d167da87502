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
    # The probe starts first and waits for the window: the host keeps its
    # window only 10 s, and a program can take that long to start in a
    # fresh 64-bit prefix.
    probe_run = subprocess.Popen(["wine", probe], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
    host = subprocess.Popen(["wine", host_child, folder, "QuenvaleProbeCreated"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    output, _ = probe_run.communicate(timeout=180)
    print(output.decode("ascii", "replace"), end="")
    host.wait(timeout=180)
    if probe_run.returncode != 0:
        print(f"registration_across_widths: {probe_run.returncode} results differ from the rule")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
