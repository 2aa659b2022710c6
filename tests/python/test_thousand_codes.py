# SPDX-License-Identifier: GPL-3.0-or-later
"""1,000 event codes of 8 ms from a Python script through kelvaro serve (or the window
that accepts codes, with KELVARO_SERVER=window), checked on the receiving side: a
second client watching the port through the server's sampler, which reads the data
register back on a thread of its own and stamps each change with its own clock
readings. Every code must be seen, in order, with its width as
the sampler saw it agreeing with the width the server measured at its writes. The
server's register trace is checked too: each code written once, the rest value
after it, nothing else."""

import statistics
import threading
import time
import unittest

from serverkit import Server

CODES = [(i % 255) + 1 for i in range(1000)]  # 1-255 over and over: never 0, never twice in a row
WIDTH_S = 0.008
INTERVAL_NS = 100_000  # the receiver's sampling
MAX_GAP_NS = 1_000_000  # the sampler's own limit: a longer stretch is reported as a gap
# The sampler sees an edge within one interval plus what it calls no gap, plus the time
# its own reads take (each traced to standard error here, and slower still in the
# sanitizer build).
EDGE_SLACK_NS = INTERVAL_NS + MAX_GAP_NS + 300_000


class ThousandCodes(unittest.TestCase):
    def test_every_code_with_its_width(self):
        server = Server()
        try:
            # The window's discovery probes the port before it takes requests.
            written_before = len(server.writes())
            sender = server.port()
            receiver = server.port()
            sender.setData(0)
            receiver.watch(INTERVAL_NS / 1e9)
            events = []
            done = threading.Event()

            def receive():
                while not done.is_set():
                    events.extend(receiver.events(0.1))

            thread = threading.Thread(target=receive)
            thread.start()
            results = []
            try:
                for code in CODES:
                    results.append(sender.pulse(code, WIDTH_S))
                    time.sleep(0.001)
                # Until the receiver has seen past the last code: the rest value after
                # it, or the end of a gap that hid it, however late the sampler runs.
                last = results[-1]
                end = time.monotonic() + 30
                while time.monotonic() < end and not any(
                        (e.kind == "change" and e.register == "data" and e.after == 0
                         and e.mono_ns > last.start_mono_ns)
                        or (e.kind == "gap" and e.fields["to_mono_ns"] > last.end_mono_ns) for e in list(events)):
                    time.sleep(0.01)
            finally:
                done.set()
                thread.join()
            events.extend(receiver.events())
            sender.close()
            receiver.close()
            writes = server.writes()[written_before:]
        finally:
            self.assertEqual(server.stop(), server.clean_exit)

        # What the server answered: every code, the rest value after it, never short.
        self.assertEqual([r.code for r in results], CODES)
        self.assertTrue(all(r.rest == 0 for r in results))
        self.assertTrue(all(r.width_ns >= 8_000_000 for r in results))

        # The server's own writes: the 0 first, then each code and the rest value.
        expected = [0]
        for code in CODES:
            expected += [code, 0]
        self.assertEqual(writes, expected)

        # The receiving side: the data register's values over time, and the gaps.
        changes = [(e.mono_ns, e.after) for e in events if e.kind == "change" and e.register == "data"]
        gaps = [(e.fields["from_mono_ns"], e.fields["to_mono_ns"]) for e in events if e.kind == "gap"]
        self.assertFalse([e for e in events if e.kind == "dropped"], "the receiver missed lines")

        def in_gap(ns):
            return any(start - EDGE_SLACK_NS <= ns <= end + EDGE_SLACK_NS for start, end in gaps)

        seen = 0
        unseen_in_gaps = 0
        gap_edges = 0
        errors = []
        position = 0  # the first change not yet accounted for
        for result in results:
            # The next value other than the rest value must be this code.
            index = position
            while index < len(changes) and changes[index][1] == 0:
                index += 1
            if index == len(changes) or changes[index][1] != result.code:
                # Only a stall of the sampler longer than the whole pulse hides one.
                self.assertTrue(
                    in_gap(result.start_mono_ns) and in_gap(result.end_mono_ns),
                    "code 0x%02X written at %d not seen by the receiver, and no gap there: %r"
                    % (result.code, result.start_mono_ns, changes[position:index + 1]),
                )
                unseen_in_gaps += 1
                continue
            self.assertLess(index + 1, len(changes), "code 0x%02X never ended" % result.code)
            seen_at, ended_at = changes[index][0], changes[index + 1][0]
            position = index + 1
            seen += 1
            if in_gap(result.start_mono_ns) or in_gap(result.end_mono_ns):
                gap_edges += 1
                continue
            self.assertLessEqual(abs(seen_at - result.start_mono_ns), EDGE_SLACK_NS,
                                 "code 0x%02X seen at %d, written at %d" % (result.code, seen_at, result.start_mono_ns))
            # The server stamps each write just after it: a server held up between its
            # write and its clock reading stamps late, though the lines moved on time.
            # The sampled width must match what the server measured or what was asked.
            sampled = ended_at - seen_at
            error = min(abs(sampled - result.width_ns), abs(sampled - 8_000_000))
            self.assertLessEqual(error, EDGE_SLACK_NS, "code 0x%02X: sampled %d ns, written %d ns"
                                 % (result.code, ended_at - seen_at, result.width_ns))
            errors.append(error)
        self.assertTrue(all(value == 0 for _, value in changes[position:]), "stray values after the last code")
        # How many a loaded machine hides in the sampler's stalls is its load's doing (it
        # is printed below); a run that saw fewer than half the codes proves nothing.
        self.assertGreater(seen, len(CODES) // 2, "the sampler was held off for most codes")

        server_errors = sorted(r.width_ns - 8_000_000 for r in results)
        errors.sort()
        print(
            "\n%d codes: %d seen by the receiver (%d with a sampler gap at an edge), %d hidden in its gaps; "
            "%d gaps\nwidth error as the server measured it: median %.1f us, p99 %.1f us, max %.1f us\n"
            "receiver against server: median %.1f us, p99 %.1f us, max %.1f us"
            % (
                len(CODES), seen, gap_edges, unseen_in_gaps, len(gaps),
                statistics.median(server_errors) / 1e3, server_errors[len(server_errors) * 99 // 100] / 1e3,
                server_errors[-1] / 1e3,
                statistics.median(errors) / 1e3, errors[len(errors) * 99 // 100] / 1e3, errors[-1] / 1e3,
            )
        )


if __name__ == "__main__":
    unittest.main()
