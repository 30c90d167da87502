#!/usr/bin/env python3
"""The sample host and the minimal client against the shipped DLL with the
sample configuration, and the one-service-per-desktop rule between them:
each creator takes the service over and the host it displaced notices
that its hook window has gone and ends; without a configuration the
host says why the library refused.

    check_sample_hosts.py SAMPLE_HOST MINIMAL_CLIENT QUENVALE_DLL SAMPLE_CFG WORK_FOLDER [CLIENT_DLL]

CLIENT_DLL is the minimal client's DLL when it differs from the sample
host's: a client of the other pointer width, with the DLL of its width, on
the same desktop (a 64-bit prefix runs both).

No device is plugged in: the sample configuration starts the service
without its devices.
"""
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Program:
    """A Wine program whose output lines are collected as they come."""

    def __init__(self, *command):
        self.process = subprocess.Popen(["wine"] + list(command), stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode("ascii", "replace").rstrip("\r\n"))

    def wait_for_line(self, start, timeout):
        end = time.time() + timeout
        while time.time() < end:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            self.seen.append(line)
            if line.startswith(start):
                return True
        return False

    def finish(self, timeout):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
        while not self.lines.empty():
            self.seen.append(self.lines.get())
        return code


def folder_with(work, name, program, dll, cfg):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    for source in (program, dll):
        shutil.copy(source, folder)
    shutil.copy(cfg, os.path.join(folder, "Quenvale.CFG"))
    return folder


def main():
    host_exe, client_exe, dll, cfg, work = sys.argv[1:6]
    client_dll = sys.argv[6] if len(sys.argv) > 6 else dll
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    host_folder = folder_with(work, "host", host_exe, dll, cfg)
    client_folder = folder_with(work, "client", client_exe, client_dll, cfg)
    host = windows_path(os.path.join(host_folder, "sample_host.exe"))
    host_dll = windows_path(os.path.join(host_folder, "Quenvale.dll"))

    first = Program(host, host_dll, "30")
    check(first.wait_for_line("serving key events from", 20), "the sample host starts: %r" % first.seen)

    # The minimal client's create call closes the sample host's window.
    client = Program(windows_path(os.path.join(client_folder, "minimal_client.exe")))
    code = first.finish(20)
    check(code == 0, "the displaced sample host ends with 0, got %r" % code)
    check(any(l.startswith("the hook window has gone") for l in first.seen),
          "the displaced sample host says why it ends: %r" % first.seen)

    # Time for the client to register before the next take-over.
    time.sleep(1.0)
    second = Program(host, host_dll, "1")
    check(second.wait_for_line("serving key events from", 20), "the sample host starts again")
    code = client.finish(20)
    check(code == 0, "the displaced minimal client ends with 0, got %r: %r" % (code, client.seen))
    code = second.finish(20)
    check(code == 0, "the sample host ends after its second with 0, got %r: %r" % (code, second.seen))

    # A refused create: the host says why.
    os.remove(os.path.join(host_folder, "Quenvale.CFG"))
    refused = Program(host, host_dll, "1")
    code = refused.finish(20)
    check(code == 1, "the sample host without Quenvale.CFG ends with 1, got %r" % code)
    check(any(l.endswith(": no Quenvale.CFG beside the DLL (error 2)") for l in refused.seen),
          "the refused sample host says why: %r" % refused.seen)

    shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
