# SPDX-License-Identifier: GPL-3.0-or-later
"""What an experiment's code costs from Python, three ways, for kelvaro_bench:

  socket PATH COUNT WIDTH   port.pulse() of the module kelvaro through kelvaro serve
  ppdev DEVICE COUNT WIDTH  a Python loop writing the port through ppdev ioctls itself,
                            as labs do today: write the code, time.sleep(WIDTH), write 0
  process PROGRAM COUNT WIDTH  one `kelvaro pulse` process per code

Prints one JSON object: the request-to-write latencies (ns), from the moment the
script asks for the code to the moment it is on the port, and the width errors (ns),
measured width minus WIDTH; or {"unavailable": "why"}. Times on CLOCK_MONOTONIC, the
clock the server stamps its writes with.
"""

import fcntl
import json
import os
import re
import subprocess
import sys
import time

# linux/ppdev.h: _IO('p', 0x8b), _IO('p', 0x8c), _IOW('p', 0x86, unsigned char)
PPCLAIM = 0x708B
PPRELEASE = 0x708C
PPWDATA = 0x40017086
# Time between two codes, so that each starts from a quiet port.
PAUSE_S = 0.002


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


def codes(count):
    return [(i % 255) + 1 for i in range(count)]


def through_socket(path, count, width):
    from kelvaro import KelvaroError, ParallelPort

    end = time.monotonic() + 20
    while True:
        try:
            port = ParallelPort(socket=path)
            break
        except KelvaroError:
            if time.monotonic() > end:
                raise
            time.sleep(0.05)
    latency, error = [], []
    asked = int(round(width * 1e9))
    for code in codes(count):
        asked_at = now_ns()
        result = port.pulse(code, width)
        latency.append(result.start_mono_ns - asked_at)
        error.append(result.width_ns - asked)
        time.sleep(PAUSE_S)
    port.close()
    return {"latency_ns": latency, "width_error_ns": error}


def through_ppdev(device, count, width):
    try:
        fd = os.open(device, os.O_RDWR)
    except OSError as failure:
        return {"unavailable": "%s cannot be opened (%s)" % (device, failure.strerror)}
    latency, error = [], []
    try:
        fcntl.ioctl(fd, PPCLAIM)
        for code in codes(count):
            asked_at = now_ns()
            fcntl.ioctl(fd, PPWDATA, bytes([code]))
            written = now_ns()
            time.sleep(width)
            fcntl.ioctl(fd, PPWDATA, b"\0")
            ended = now_ns()
            latency.append(written - asked_at)
            error.append(ended - written - int(round(width * 1e9)))
            time.sleep(PAUSE_S)
        fcntl.ioctl(fd, PPRELEASE)
    finally:
        os.close(fd)
    return {"latency_ns": latency, "width_error_ns": error}


def per_process(program, count, width):
    latency, error = [], []
    pattern = re.compile(r"width (\d+\.\d+) ms")
    for code in codes(count):
        wanted = ("write 0x378 <- 0x%02X" % code).encode()
        asked_at = now_ns()
        child = subprocess.Popen(
            [program, "--simulate=378", "--trace", "pulse", str(code), "--width=%dns" % int(round(width * 1e9)),
             "--rest=0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        )
        # The trace line comes just after the write: an upper bound, by a pipe's wake-up.
        for line in child.stderr:
            if line.startswith(wanted):
                latency.append(now_ns() - asked_at)
                break
        out, _ = child.communicate()
        match = pattern.search(out.decode())
        if match:
            error.append(int(round(float(match.group(1)) * 1e6)) - int(round(width * 1e9)))
        time.sleep(PAUSE_S)
    return {"latency_ns": latency, "width_error_ns": error}


def main():
    mode, target, count, width = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    ways = {"socket": through_socket, "ppdev": through_ppdev, "process": per_process}
    print(json.dumps(ways[mode](target, count, width)))


if __name__ == "__main__":
    main()
