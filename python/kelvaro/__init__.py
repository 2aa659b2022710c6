# SPDX-License-Identifier: GPL-3.0-or-later
"""Event codes on a PC parallel port, through a running ``kelvaro serve``.

    from kelvaro import ParallelPort
    port = ParallelPort()          # the server's default socket; ParallelPort(socket=PATH) for another
    port.setData(0x2A)             # the data lines, in one write
    port.pulse(0x2A, 0.008)        # 8 ms, then the byte that was there; returns the times measured
    port.readPin(11)               # the level at pin 11 (0 or 1)

Pure Python, standard library only: it speaks the server's line protocol over a
Unix socket. The server holds the port (through ppdev without root, or any port it
was started on) and times the pulses; see ``kelvaro serve --help``.
"""

from .parallel import (
    PROTOCOL_VERSION,
    KelvaroError,
    ParallelPort,
    PortEvent,
    PulseResult,
    WriteTimes,
    default_socket_path,
)

__all__ = [
    "PROTOCOL_VERSION",
    "KelvaroError",
    "ParallelPort",
    "PortEvent",
    "PulseResult",
    "WriteTimes",
    "default_socket_path",
]
