# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python module kelvaro against a real kelvaro serve on a simulated port, with
the system's python3: PsychoPy's methods, pulses and their times, refusals, watch,
and an experiment killed during its pulse."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest
import warnings

import kelvaro
from kelvaro import KelvaroError, ParallelPort
from serverkit import Server


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


class ParallelPortTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.port = self.server.port()
        self.port.setData(0)

    def tearDown(self):
        self.port.close()

    def test_hello(self):
        self.assertEqual(self.port.port, 0x378)
        self.assertEqual(self.port.access, "simulated")
        self.assertRegex(self.port.server_version, r"^\d+\.\d+")

    # The write's monotonic time is on the clock of this process: between the
    # moments before and after the call.
    def test_set_data_and_its_time(self):
        before, wall_before = now_ns(), time.time_ns()
        written = self.port.setData(0x2A)
        after, wall_after = now_ns(), time.time_ns()
        self.assertTrue(before <= written.mono_ns <= after, (before, written, after))
        self.assertTrue(wall_before - 10**7 <= written.wall_ns <= wall_after + 10**7)
        self.assertEqual(self.port.readData(), 0x2A)
        self.assertEqual(self.server.writes()[-1], 0x2A)

    def test_pins(self):
        self.port.setPin(2, 1)
        self.port.setPin(9, True)
        self.assertEqual(self.port.readData(), 0x81)
        self.assertEqual((self.port.readPin(2), self.port.readPin(3), self.port.readPin(9)), (1, 0, 1))
        self.port.setPin(2, 0)
        self.assertEqual(self.port.readData(), 0x80)
        # Pin 14 (nAutoFd) is inverted between register and connector: the level is what counts.
        self.port.setPin(14, 1)
        self.assertEqual(self.port.readPin(14), 1)
        self.assertEqual(self.port.get()["control"] & 0x02, 0)
        self.port.setPin(14, 0)
        self.assertEqual(self.port.readPin(14), 0)
        # Status 0x7F: Busy (pin 11) is inverted, so its bit 7 clear reads as a high pin.
        self.assertEqual(self.port.get()["status"], 0x7F)
        self.assertEqual(self.port.readPin(11), 1)
        self.assertEqual(self.port.readPin(10), 1)

    def test_pulse(self):
        self.port.setData(0x05)
        before = now_ns()
        result = self.port.pulse(0x2A, 0.004)
        after = now_ns()
        self.assertEqual((result.code, result.rest, result.asked_ns), (0x2A, 0x05, 4_000_000))
        self.assertGreaterEqual(result.width_ns, 4_000_000)
        self.assertAlmostEqual(result.width, result.width_ns / 1e9)
        self.assertEqual(result.end_mono_ns - result.start_mono_ns, result.width_ns)
        self.assertTrue(before <= result.start_mono_ns < result.end_mono_ns <= after)
        self.assertEqual(self.server.writes()[-2:], [0x2A, 0x05])
        self.assertEqual(self.port.readData(), 0x05)

    def test_pulses_without_waiting(self):
        # The first pulse long enough that no stall of this process outlasts it.
        for code, width in ((1, 0.5), (2, 0.02), (3, 0.02)):
            self.assertIsNone(self.port.pulse(code, width, wait=False))
        returned = now_ns()
        results = self.port.results()
        # Every call returned before the first pulse had ended: none waited for it.
        self.assertLess(returned, results[0].end_mono_ns)
        self.assertEqual([r.code for r in results], [1, 2, 3])
        # Each starts once the one before has ended.
        for first, second in zip(results, results[1:]):
            self.assertGreaterEqual(second.start_mono_ns, first.end_mono_ns)
        self.assertEqual(self.port.results(), [])

    # A pulse sent without waiting and refused (another client's pulse holds the
    # lines) comes back in results(), and the requests after it get their own answers.
    def test_refusal_of_a_pulse_sent_without_waiting(self):
        with self.server.port() as other:
            # Long enough to hold the lines through the requests below, however slow.
            other.pulse(0x11, 2, wait=False)
            end = time.monotonic() + 20
            while self.port.readData() != 0x11 and time.monotonic() < end:
                time.sleep(0.005)
            self.port.pulse(0x22, 0.001, wait=False)
            self.assertEqual(self.port.readData(), 0x11)
            results = self.port.results()
            self.assertEqual(len(results), 1)
            self.assertIsInstance(results[0], KelvaroError)
            self.assertIn("busy", str(results[0]))
            self.assertEqual(other.results()[0].code, 0x11)

    def test_refusals(self):
        with self.assertRaisesRegex(KelvaroError, r"^set: pin 11 is an input"):
            self.port.setPin(11, 1)
        with self.assertRaisesRegex(KelvaroError, r"^set: pin 20 is a ground"):
            self.port.setPin(20, 1)
        with self.assertRaises(ValueError):
            self.port.setData(256)
        with self.assertRaises(TypeError):
            self.port.setData("42")
        with self.assertRaises(ValueError):
            self.port.pulse(1, 0)
        # Arguments of the wrong kind or value are refused naming the argument.
        for width, error in ((float("inf"), ValueError), (float("nan"), ValueError), (-1, ValueError), (1e300, ValueError),
                             ("8ms", TypeError), (None, TypeError), (True, TypeError)):
            with self.assertRaisesRegex(error, r"^width must be a number of seconds"):
                self.port.pulse(1, width)
        for interval, error in ((float("inf"), ValueError), ("1ms", TypeError)):
            with self.assertRaisesRegex(error, r"^interval must be a number of seconds"):
                self.port.watch(interval)
        with self.assertRaisesRegex(KelvaroError, r"^pulse: '1000000000000000ns' is not a width"):
            self.port.pulse(1, 1e6)
        with self.assertRaises(ValueError):
            self.port.readPin(18)
        with self.assertRaisesRegex(KelvaroError, r"^pulse: '4000000000000ns' is not a width \(over 0, up to 1 h, "):
            self.port.pulse(1, 4000)
        # The connection goes on after every refusal.
        self.assertEqual(self.port.readData(), 0)

    def test_no_server(self):
        with self.assertRaisesRegex(KelvaroError, r"^no kelvaro server answers on .*/none\.sock"):
            ParallelPort(socket=os.path.join(os.path.dirname(self.server.socket), "none.sock"))

    def test_address_as_psychopy_takes_it(self):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            self.server.port(address=0x378).close()
            self.assertEqual(caught, [])
            ParallelPort(0x278, socket=self.server.socket).close()
        self.assertEqual(len(caught), 1)
        self.assertIn("drives port 0x378", str(caught[0].message))
        self.assertIn("the address 0x278 given", str(caught[0].message))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            ParallelPort("0x378", socket=self.server.socket).close()
        self.assertEqual(caught, [])

    def test_default_socket_path(self):
        saved = os.environ.get("XDG_RUNTIME_DIR")
        try:
            os.environ["XDG_RUNTIME_DIR"] = "/run/user/4242"
            self.assertEqual(kelvaro.default_socket_path(), "/run/user/4242/kelvaro.sock")
            del os.environ["XDG_RUNTIME_DIR"]
            self.assertEqual(kelvaro.default_socket_path(), "/run/user/%d/kelvaro.sock" % os.getuid())
        finally:
            if saved is not None:
                os.environ["XDG_RUNTIME_DIR"] = saved

    def test_watch(self):
        with self.server.port() as watcher:
            start = watcher.watch(0.0001)
            self.assertEqual(start.kind, "start")
            self.assertEqual(start.fields["data"], 0)
            self.port.setData(0x11)
            # A busy machine may hold the sampler back: its gaps come as events too.
            events = []
            end = time.monotonic() + 20
            while not [e for e in events if e.kind != "gap"] and time.monotonic() < end:
                events += watcher.events(0.5)
            events = [e for e in events if e.kind != "gap"]
            self.assertEqual([(e.kind, e.register, e.before, e.after) for e in events], [("change", "data", 0, 0x11)])
            self.assertIsInstance(events[0].mono_ns, int)
            watcher.unwatch()

    # An experiment killed during its pulse: the server writes the rest value back at
    # once, not at the pulse's end, and goes on.
    def test_experiment_killed_during_its_pulse(self):
        self.port.setData(0x05)
        count = len(self.server.writes())
        script = (
            "import sys, time\n"
            "from kelvaro import ParallelPort\n"
            "port = ParallelPort(socket=sys.argv[1])\n"
            "port.pulse(0x2A, 600, wait=False)\n"
            "time.sleep(600)\n"
        )
        child = subprocess.Popen([sys.executable, "-B", "-c", script, self.server.socket], env=os.environ)
        try:
            self.assertEqual(self.server.wait_for_writes(count + 1)[count:], [0x2A])
            child.send_signal(signal.SIGKILL)
            child.wait()
            self.assertEqual(self.server.wait_for_writes(count + 2)[count:], [0x2A, 0x05])
        finally:
            child.kill()
            child.wait()
        # Said on standard error once the pulse thread has handed on how the pulse ended.
        end = time.monotonic() + 20
        while "a client went away during its pulse of 0x2A" not in self.server.trace() and time.monotonic() < end:
            time.sleep(0.01)
        # Cut short by the client's going, not ended by its 600 s.
        went = re.search(r"a client went away during its pulse of 0x2A: cut short after (\d+\.\d+) ms",
                         self.server.trace())
        self.assertIsNotNone(went, self.server.trace())
        self.assertLess(float(went.group(1)), 600_000)
        self.assertEqual(self.port.pulse(7, 0.001).code, 7)


if __name__ == "__main__":
    unittest.main()
