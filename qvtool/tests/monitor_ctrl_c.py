#!/usr/bin/env python3
"""Ctrl+C ends `qvtool monitor` cleanly: run from the Unix side, Wine turns
SIGINT into the console's Ctrl+C event, and the tool unregisters, destroys
the hook window and ends with exit code 0 after printing "Ended.".

    monitor_ctrl_c.py WINE_RUN BIN_FOLDER WORK_FOLDER

Python starts the tool with SIGINT at its default, which a shell's
background job would not have. No device needs to be present: a configured
device that is absent does not stop the library from starting.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

wine_run, bin_folder, work = sys.argv[1:4]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
for name in ("qvtool.exe", "Quenvale.dll"):
    shutil.copy(os.path.join(bin_folder, name), work)
with open(os.path.join(work, "Quenvale.CFG"), "w") as f:
    f.write("[USB KeyCodes]\nKey 1=1,0,0,0,0,0,01,0100\n[HID Info]\nHID 1=Remote\n"
            "[Remote]\nUsage=1\nUsagePage=C\nVendor ID=FFF0\nInput Button Report ID=0\n")

log_path = os.path.join(work, "monitor.out")
with open(log_path, "w") as log:
    tool = subprocess.Popen([wine_run, os.path.join(work, "qvtool.exe"), "monitor"],
                            stdout=log, stderr=subprocess.STDOUT, cwd=work)


def output():
    with open(log_path) as f:
        return f.read().replace("\r", "")


def fail(message):
    if tool.poll() is None:
        tool.kill()
    print("monitor_ctrl_c: %s\n%s" % (message, output()))
    sys.exit(1)


# The first program of a prefix can take seconds before it runs.
deadline = time.time() + 60
while "Monitoring; Ctrl+C ends." not in output():
    if tool.poll() is not None:
        fail("ended before monitoring, exit code %d" % tool.returncode)
    if time.time() > deadline:
        fail("no monitoring line")
    time.sleep(0.05)
tool.send_signal(signal.SIGINT)
try:
    code = tool.wait(20)
except subprocess.TimeoutExpired:
    fail("still running 20 s after Ctrl+C")
if code != 0 or not output().endswith("Ended.\n"):
    fail("exit code %d" % code)
print("monitor_ctrl_c: ended by Ctrl+C with exit code 0")
shutil.rmtree(work, ignore_errors=True)
