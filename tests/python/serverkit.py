# SPDX-License-Identifier: GPL-3.0-or-later
"""A real kelvaro serve on a simulated port for the Python tests: started on a socket
in a folder of its own, every register access traced to a file, stopped at the end.
With KELVARO_SERVER=window in the environment (or window=True) the server is the
window instead (--accept-codes), drawn for nobody."""

import os
import signal
import subprocess
import tempfile
import time

from kelvaro import KelvaroError, ParallelPort

PROGRAM = os.environ["KELVARO_PROGRAM"]


class Server:
    def __init__(self, simulate="378", trace=True, window=None):
        if window is None:
            window = os.environ.get("KELVARO_SERVER") == "window"
        self.window = window
        # serve ends with 0 at SIGTERM; the window, like any run a signal ends, with 128+15.
        self.clean_exit = 128 + signal.SIGTERM if window else 0
        self.folder = tempfile.TemporaryDirectory()
        self.socket = os.path.join(self.folder.name, "k.sock")
        self.trace_path = os.path.join(self.folder.name, "trace.txt")
        arguments = [PROGRAM, "--simulate=" + simulate] + (["--trace"] if trace else [])
        if window:
            arguments += ["--accept-codes", "--socket=" + self.socket]
        else:
            arguments += ["serve", "--socket=" + self.socket]
        environment = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            environment.pop(name, None)
        if window:
            environment["QT_QPA_PLATFORM"] = "offscreen"
        self._trace = open(self.trace_path, "wb")
        self.process = subprocess.Popen(
            arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._trace, env=environment
        )
        end = time.monotonic() + 20
        while True:
            try:
                ParallelPort(socket=self.socket).close()
                break
            except KelvaroError:
                if time.monotonic() > end or self.process.poll() is not None:
                    self.stop()
                    raise RuntimeError("the server did not start: " + self.trace())
                time.sleep(0.02)

    def port(self, **options):
        return ParallelPort(socket=self.socket, **options)

    def trace(self):
        with open(self.trace_path, "rb") as trace:
            return trace.read().decode("utf-8", "replace")

    def writes(self, address="0x378"):
        """The values written to a register, in order, from the trace."""
        prefix = "write %s <- " % address
        return [int(line[len(prefix):], 16) for line in self.trace().splitlines() if line.startswith(prefix)]

    def wait_for_writes(self, count, timeout=30.0, address="0x378"):
        end = time.monotonic() + timeout
        while len(self.writes(address)) < count and time.monotonic() < end:
            time.sleep(0.005)
        return self.writes(address)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._trace.close()
        self.folder.cleanup()
        return self.process.returncode
