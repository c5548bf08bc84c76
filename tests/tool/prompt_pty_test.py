#!/usr/bin/env python3
"""`qzutil prompt` on a terminal of its own (a pty): Ctrl-C drops the line
being typed and the session goes on, the end of input (Ctrl-D) leaves on a
new line, history is written on every way out, and typed characters go to
the library as code page 1252 or are refused by name.
Usage: prompt_pty_test.py TOOL (writes only in a temporary folder)."""
import os
import pty
import select
import signal
import sys
import tempfile
import time

TOOL = sys.argv[1]
failures = []


class Prompt:
    def __init__(self, home):
        self.history = os.path.join(home, "history")
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "LC_ALL": "C.UTF-8", "TERM": "dumb",
               "QZUTIL_HISTORY": self.history, "QZUTIL_DRIVE_C": home, "QZUTIL_OWN_DRIVE": ""}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(TOOL, [TOOL, "prompt"], env)
        self.output = b""
        self.wait_for(b"qz> ")

    def read(self, timeout=0.3):
        while True:
            ready, _, _ = select.select([self.fd], [], [], timeout)
            if not ready:
                return
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            self.output += data

    def wait_for(self, text, timeout=10.0):
        end = time.time() + timeout
        while text not in self.output and time.time() < end:
            self.read(0.1)
        return text in self.output

    def type(self, keys, wait_prompt=True):
        mark = self.output.count(b"qz> ")
        os.write(self.fd, keys)
        if wait_prompt:
            end = time.time() + 10
            while self.output.count(b"qz> ") <= mark and time.time() < end:
                self.read(0.1)

    def end(self):
        end = time.time() + 10
        while time.time() < end:
            self.read(0.1)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.read(0.1)
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        return None


def check(name, condition, prompt):
    if condition:
        print(f"ok: {name}")
    else:
        failures.append(name)
        print(f"FAIL: {name}\n--- output\n{prompt.output.decode(errors='replace')}")


with tempfile.TemporaryDirectory() as home:
    p = Prompt(home)
    p.type(b"QZECODESET(12")
    p.type(b"\x03")
    p.type(b"QZECODE\r")
    check("Ctrl-C drops the line typed and the prompt comes again", b"QZECODE = 0  ecode=0" in p.output
          and b"QZECODESET = " not in p.output, p)
    p.type(b"QZECODESET(7)\r")
    p.type("QZLTRIMM(\"  café\")\r".encode())
    check("typed text reaches the library as code page 1252", b'QZLTRIMM = "caf\\xE9"' in p.output, p)
    p.type("QZLTRIMM(\"☃\")\r".encode())
    check("a character without a code in 1252 is refused by name",
          "not run: '☃' has no code in Windows ANSI".encode() in p.output, p)
    p.type(b"\x04", wait_prompt=False)
    status = p.end()
    last = p.output.rsplit(b"qz> ", 1)[1]
    check("Ctrl-D leaves on a new line, exit 0", status == 0 and last.endswith(b"\n") and last.count(b"\n") == 1, p)
    with open(p.history, encoding="utf-8") as f:
        lines = f.read()
    check("history holds the lines run", "QZECODESET(7)" in lines and "café" in lines and "QZECODESET(12" not in lines, p)

with tempfile.TemporaryDirectory() as home:
    p = Prompt(home)
    p.type(b'QZUPPERCASE($greeting="hi")\r')
    p.type(b'VARPTR(@block={4})\r')
    p.type(b"QZUPPERCASE($gr\t)\r")
    p.type(b"VARSEG(@bl\t)\r")
    check("Tab completes the session's variables after $ and @",
          p.output.count(b"QZUPPERCASE = (none)") == 2 and b"VARSEG = " in p.output
          and b"unknown variable" not in p.output, p)
    p.type(b"\x04", wait_prompt=False)
    p.end()

with tempfile.TemporaryDirectory() as home:
    p = Prompt(home)
    p.type(b"QZECODESET(3)\r")
    os.kill(p.pid, signal.SIGTERM)
    status = p.end()
    with open(p.history, encoding="utf-8") as f:
        check("SIGTERM ends the session with 143 and the history written", status == 143 and "QZECODESET(3)" in f.read(), p)

sys.exit(1 if failures else 0)
