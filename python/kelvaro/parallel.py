# SPDX-License-Identifier: GPL-3.0-or-later
"""The client side of the line protocol of ``kelvaro serve`` (protocol 1)."""

import collections
import math
import os
import socket as _socket
import time
import warnings

PROTOCOL_VERSION = 1

# How long an answer may take beyond what was asked (a pulse's width).
_ANSWER_TIMEOUT_S = 5.0
_MAX_LINE = 64 * 1024

WriteTimes = collections.namedtuple("WriteTimes", "mono_ns wall_ns")
WriteTimes.__doc__ = """When a write reached the port: CLOCK_MONOTONIC and wall clock, in ns.

mono_ns is on the same clock as time.clock_gettime_ns(time.CLOCK_MONOTONIC) of any
process on the machine; wall_ns as time.time_ns()."""

PulseResult = collections.namedtuple(
    "PulseResult",
    "code rest width width_ns asked_ns start_mono_ns start_wall_ns end_mono_ns end_wall_ns",
)
PulseResult.__doc__ = """A pulse as the server measured it: the code, the rest value written
after it, its width in seconds (width) and ns (width_ns, from just after the first
write to just after the second), the width asked, and the times of both writes."""


class PortEvent:
    """One line of a watch: kind is "start" (the registers when the watch began),
    "change" (register changed from before to after), "gap" (the server's sampler
    took no sample from from_mono_ns to to_mono_ns) or "dropped" (count lines this
    client did not read in time). The key=value pairs of the line are in fields."""

    def __init__(self, line):
        self.line = line
        words = line.split()
        self.fields = {}
        self.register = None
        self.before = None
        self.after = None
        rest = words[2:]
        if words[1] in ("data", "status", "control"):
            self.kind = "change"
            self.register = words[1]
            before, _, after = words[2].partition("->")
            self.before = int(before, 16)
            self.after = int(after, 16)
            rest = words[3:]
        else:
            self.kind = words[1]
        for word in rest:
            key, _, value = word.partition("=")
            self.fields[key] = _value(value)
        self.mono_ns = self.fields.get("mono_ns", self.fields.get("to_mono_ns"))
        self.wall_ns = self.fields.get("wall_ns")

    def __repr__(self):
        return "PortEvent(%r)" % self.line


class KelvaroError(Exception):
    """The server refused a request (its error line is the message), or cannot be reached."""


def default_socket_path():
    """Where kelvaro serve listens when not told: $XDG_RUNTIME_DIR/kelvaro.sock, else
    /run/user/UID/kelvaro.sock."""
    runtime = os.environ.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        return os.path.join(runtime, "kelvaro.sock")
    return "/run/user/%d/kelvaro.sock" % os.getuid()


def _value(text):
    if text.startswith("0x"):
        return int(text, 16)
    try:
        return int(text)
    except ValueError:
        return text


# Values kept as text though they look like numbers.
_TEXT_KEYS = ("pins", "version", "access", "direction")


def _pairs(answer):
    fields = {}
    for word in answer.split()[2:]:
        key, _, value = word.partition("=")
        fields[key] = value if key in _TEXT_KEYS else _value(value)
    return fields


def _byte(value, what):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int from 0 to 255, not %r" % (what, value))
    if not 0 <= value <= 255:
        raise ValueError("%s must be from 0 to 255, not %d" % (what, value))
    return value


def _seconds(value, what, zero_allowed=False):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError("%s must be a number of seconds, not %r" % (what, value))
    if not math.isfinite(value * 1e9) or value < 0 or (value == 0 and not zero_allowed):
        raise ValueError(
            "%s must be a number of seconds %s, not %r" % (what, "from 0 on" if zero_allowed else "over 0", value)
        )
    return int(round(value * 1e9))


def _address(value):
    # As PsychoPy takes it: a number, or its text such as "0x378".
    if isinstance(value, str):
        try:
            return int(value, 0)
        except ValueError:
            return value
    return value


class ParallelPort:
    """A parallel port held by ``kelvaro serve``, with the methods of PsychoPy's
    ``psychopy.parallel.ParallelPort``: setData, readData, setPin, readPin; and pulse.

    address: as PsychoPy takes it. The server drives the port it was started on; a
    different address here is warned about, not obeyed.
    socket: the server's socket; default_socket_path() when left out.
    timeout: seconds an answer may take (beyond a pulse's width) before KelvaroError.
    """

    def __init__(self, address=None, socket=None, timeout=_ANSWER_TIMEOUT_S):
        self.socket_path = socket or default_socket_path()
        self.timeout = timeout
        self._sock = _socket.socket(_socket.AF_UNIX, _socket.SOCK_STREAM)
        self._buffer = b""
        self._events = collections.deque()
        self._pending = collections.deque()  # pulses sent with wait=False, not yet answered
        self._finished = []
        try:
            self._sock.settimeout(timeout)
            self._sock.connect(self.socket_path)
        except OSError as error:
            self._sock.close()
            raise KelvaroError(
                "no kelvaro server answers on %s (%s); start one with: kelvaro serve"
                % (self.socket_path, error.strerror or error)
            ) from None
        hello = _pairs(self._request("hello %d" % PROTOCOL_VERSION))
        self.port = hello["port"]
        self.access = hello["access"]
        self.server_version = hello["version"]
        given = _address(address)
        if address is not None and given != self.port:
            shown = "0x%X" % given if isinstance(given, int) and not isinstance(given, bool) else repr(address)
            warnings.warn(
                "kelvaro: the server drives port 0x%X; the address %s given here is not used" % (self.port, shown),
                stacklevel=2,
            )

    # -- PsychoPy's methods ------------------------------------------------------

    def setData(self, data):
        """Writes the data register (pins 2-9) in one write; returns its WriteTimes."""
        answer = _pairs(self._request("set data=0x%02X" % _byte(data, "data")))
        return WriteTimes(answer["data_mono_ns"], answer["data_wall_ns"])

    def readData(self):
        """The data register as read (the byte on pins 2-9 while they are outputs)."""
        return self.get()["data"]

    def setPin(self, pinNumber, state):
        """Drives an output pin (1-9, 14, 16, 17) to the level state (0 or 1) at the
        connector; returns the WriteTimes of the last register written."""
        if isinstance(pinNumber, bool) or not isinstance(pinNumber, int):
            raise TypeError("pinNumber must be an int, not %r" % (pinNumber,))
        answer = _pairs(self._request("set %d=%d" % (pinNumber, 1 if state else 0)))
        for register in ("control", "data"):
            if register + "_mono_ns" in answer:
                return WriteTimes(answer[register + "_mono_ns"], answer[register + "_wall_ns"])
        return None

    def readPin(self, pinNumber):
        """The level (0 or 1) at a signal pin (1-17) of the connector, after the port's
        own inversions: what a meter on the pin would say."""
        if isinstance(pinNumber, bool) or not isinstance(pinNumber, int) or not 1 <= pinNumber <= 17:
            raise ValueError("pinNumber must be a signal pin, 1 to 17, not %r" % (pinNumber,))
        return int(self.get()["pins"][pinNumber - 1])

    # -- beyond PsychoPy ---------------------------------------------------------

    def pulse(self, code, width=0.008, wait=True):
        """Puts code on the data lines for width seconds, then the byte that was there.

        With wait (the default), returns when the pulse has ended, with its PulseResult.
        With wait=False, returns at once; the results come from results(). Either way
        the server times the pulse, and takes this client's next request (a pulse
        too) once it has ended: pulses sent without waiting go out one after the other.
        """
        _byte(code, "code")
        width_ns = _seconds(width, "width")
        self._send("pulse 0x%02X %dns" % (code, width_ns))
        if wait:
            self._collect()
            return self._pulse_result(self._answer(width_ns))
        self._pending.append(width_ns)
        return None

    def results(self):
        """The PulseResults of the pulses sent with wait=False, once each has ended, in
        the order they were sent; waits for those still running. A pulse the server
        refused stands in the list as the KelvaroError it answered."""
        self._collect()
        finished, self._finished = self._finished, []
        return finished

    def get(self):
        """The registers as read: a dict of data, status, control, direction ("in" or
        "out"), pins (the levels of pins 1-17 as a string of 0 and 1), mono_ns, wall_ns."""
        return _pairs(self._request("get"))

    def ping(self):
        """The server's clocks when it answered, as WriteTimes."""
        answer = _pairs(self._request("ping"))
        return WriteTimes(answer["mono_ns"], answer["wall_ns"])

    def watch(self, interval=0.001):
        """Asks for a PortEvent at every change of a register's pins, sampled every
        interval seconds (0: as fast as the port allows); read them with events().
        Returns once the server's sampler runs, with its "start" event: the registers
        from which the changes count."""
        self._request("watch %dns" % _seconds(interval, "interval", zero_allowed=True))
        end = time.monotonic() + self.timeout
        while True:
            for index, event in enumerate(self._events):
                if event.kind == "start":
                    del self._events[index]
                    return event
            line = self._read_line(max(end - time.monotonic(), 0))
            if not line.startswith("event "):
                raise KelvaroError("unexpected line from the server: %s" % line)
            self._events.append(PortEvent(line))

    def unwatch(self):
        self._request("unwatch")

    def events(self, timeout=0.0):
        """The PortEvents that have come, waiting up to timeout seconds for the first."""
        deadline = time.monotonic() + timeout
        while not self._events:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            line = self._read_line(left, quiet=True)
            if line is None:
                break
            if line.startswith("event "):
                self._events.append(PortEvent(line))
            elif self._pending and line.startswith("ok pulse "):
                self._pending.popleft()
                self._finished.append(self._pulse_result(line))
            elif self._pending and line.startswith("error "):
                self._pending.popleft()
                self._finished.append(KelvaroError(line[6:]))
            else:
                raise KelvaroError("unexpected line from the server: %s" % line)
        out = list(self._events)
        self._events.clear()
        return out

    def close(self):
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the line protocol ----------------------------------------------------------

    def _request(self, line):
        self._send(line)
        self._collect()
        return self._answer(0)

    # Sends without waiting: the answers come in the order of the requests.
    def _send(self, line):
        if self._sock is None:
            raise KelvaroError("the port is closed")
        try:
            self._sock.sendall(line.encode("ascii") + b"\n")
        except OSError as error:
            raise KelvaroError("the server went away (%s)" % (error.strerror or error)) from None

    def _collect(self):
        # The answers of earlier pulses sent with wait=False come first, in order; a
        # refusal among them belongs to its pulse, not to the request now asked.
        while self._pending:
            width_ns = self._pending.popleft()
            try:
                self._finished.append(self._pulse_result(self._answer(width_ns)))
            except KelvaroError as refusal:
                if self._sock is None:
                    raise
                self._finished.append(refusal)

    def _answer(self, extra_ns):
        deadline = self.timeout + extra_ns / 1e9
        while True:
            line = self._read_line(deadline)
            if line.startswith("event "):
                self._events.append(PortEvent(line))
                continue
            if line.startswith("ok "):
                return line
            if line.startswith("error "):
                raise KelvaroError(line[6:])
            raise KelvaroError("unexpected line from the server: %s" % line)

    def _read_line(self, timeout, quiet=False):
        if self._sock is None:
            raise KelvaroError("the port is closed")
        end = time.monotonic() + timeout
        while b"\n" not in self._buffer:
            left = end - time.monotonic()
            if left <= 0:
                if quiet:
                    return None
                # A late answer would be taken for the next request's: the connection ends.
                self.close()
                raise KelvaroError("no answer from the server within %.1f s; the connection is closed" % timeout)
            self._sock.settimeout(left)
            try:
                chunk = self._sock.recv(65536)
            except _socket.timeout:
                continue
            except OSError as error:
                self.close()
                raise KelvaroError("the server went away (%s)" % (error.strerror or error)) from None
            if not chunk:
                self.close()
                raise KelvaroError("the server closed the connection")
            self._buffer += chunk
            if len(self._buffer) > _MAX_LINE and b"\n" not in self._buffer:
                raise KelvaroError("a line from the server is too long")
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line.decode("utf-8", "replace")

    @staticmethod
    def _pulse_result(answer):
        f = _pairs(answer)
        return PulseResult(
            f["code"],
            f["rest"],
            f["width_ns"] / 1e9,
            f["width_ns"],
            f["asked_ns"],
            f["start_mono_ns"],
            f["start_wall_ns"],
            f["end_mono_ns"],
            f["end_wall_ns"],
        )
