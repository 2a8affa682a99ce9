# SPDX-License-Identifier: MIT
"""What glow_ctl's system tests share: the test bed (glow_emu on the controller's side, glow_ctl
on the device's), the terminal, and the checks.

The test process runs inside the private namespaces of tools/testbed.py, so its namespace names
are its own. Each bed ends only the processes it started, by PID, and deletes its namespaces
however the test ends. Where no bed can be made, the tests exit 77 with one line why.
"""

import collections
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CTL = os.environ.get("GLOW_CTL", "")
EMU = os.environ.get("GLOW_EMU", "")
NO_SOCKET = os.environ.get("GLOW_NO_SOCKET", "")
# The program runner for a cross build (qemu-user), empty for a native one.
RUNNER = shlex.split(os.environ.get("GLOW_RUNNER", ""))
# The build's constants, passed in by CTest.
INTERFACE = os.environ.get("GLOW_INTERFACE", "")
PORT = int(os.environ.get("GLOW_PORT", "0"))
OWN = os.environ.get("GLOW_OWN_ADDRESS", "")
CONTROLLER = os.environ.get("GLOW_CONTROLLER_ADDRESS", "")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import testbed  # noqa: E402  # the one test bed, shared with the demo and the benchmark
# How long glow_ctl waits for its own port while something else holds it.
BIND_WAIT_MS = int(os.environ.get("GLOW_BIND_WAIT_MS", "0"))
# The project's version, as the build states it.
VERSION = os.environ.get("GLOW_VERSION", "")

# The texts of glow_ctl's that are its C library's: strerror's and getopt_long's.
LIBC = os.environ.get("GLOW_LIBC", "glibc")
_STRERROR = {
    "glibc": {11: "Resource temporarily unavailable", 34: "Numerical result out of range",
              101: "Network is unreachable"},
    "musl": {11: "Resource temporarily unavailable", 34: "Result not representable",
             101: "Network unreachable"},
}
_GETOPT = {
    "glibc": {"short": "invalid option -- '{}'", "short_argument": "option requires an argument -- '{}'",
              "long": "unrecognized option '--{}'", "long_argument": "option '--{}' requires an argument"},
    "musl": {"short": "unrecognized option: {}", "short_argument": "option requires an argument: {}",
             "long": "unrecognized option: {}", "long_argument": "option requires an argument: {}"},
}

SKIP = 77
HARD_LIMIT_S = 15  # no glow_ctl run may take longer than this
PREFIX = "glwt"


def poll(ready, timeout, failure, interval=0.01, going=lambda: True):
    """Waits until ready(); raises AssertionError(failure()) at timeout or once not going()."""
    deadline = time.monotonic() + timeout
    while not ready():
        if time.monotonic() > deadline or not going():
            raise AssertionError(failure())
        time.sleep(interval)


def packet(sequence, led, red=0, green=0, blue=0):
    """A register-write datagram, built from the format table."""
    first = 3 * led + 4
    words = [first, red, first + 1, green, first + 2, blue]
    return (bytes([0x00, 0x2C, 0x40, 0x20, 0, 0]) + (sequence & 0xFFFF).to_bytes(2, "big")
            + bytes(20) + bytes([0x02, 0, 0, 0])
            + b"".join((w & 0xFFFF).to_bytes(2, "big") for w in words))


def sibling(address, last):
    """address with its last octet replaced."""
    return ".".join(address.split(".")[:3] + [str(last)])


ip = testbed.ip


# What a run of glow_ctl gave.
Result = collections.namedtuple("Result", "status stdout stderr")


class Emulator:
    """A glow_emu process in the controller namespace."""

    def __init__(self, bed, args, count):
        self.bed = bed
        self.count = count
        self.final_output = None
        self.log_path = os.path.join(bed.scratch, f"emu{len(bed.processes)}.jsonl")
        self.out_path = os.path.join(bed.scratch, f"emu{len(bed.processes)}.out")
        argv = emulator_argv("--log", self.log_path, *args)
        if count:
            argv += ["--count", str(count)]
        with open(self.out_path, "wb") as out:
            self.process = bed.start("controller", argv, stdout=out, stderr=subprocess.STDOUT)
        self._wait_listening()

    def _wait_listening(self):
        problem = testbed.wait_listening(self.bed.namespace("controller"), PORT, self.alive)
        if problem:
            raise AssertionError(f"glow_emu did not start: {problem}: {self.output_bytes()!r}")

    def output_bytes(self):
        with open(self.out_path, "rb") as out:
            return out.read()

    def output(self):
        """What the emulator printed; after finish(), all of it."""
        if self.final_output is not None:
            return self.final_output
        return self.output_bytes().decode()

    def finish(self):
        """Waits for the emulator's datagram count (or stops it without one); its datagrams."""
        if not self.count:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"glow_emu did not finish; it logged {len(self.datagrams())} "
                                 f"datagrams, expected {self.count}") from None
        self.final_output = self.output_bytes().decode()
        if self.process.returncode != 0:
            raise AssertionError(f"glow_emu ended with status {self.process.returncode}: "
                                 f"{self.final_output}")
        return self.datagrams()

    def wait_for(self, text, timeout=10):
        """Waits until the emulator has printed text."""
        poll(lambda: text in self.output(), timeout, lambda: f"glow_emu never printed {text!r}: {self.output()!r}",
             going=self.alive)

    def datagrams(self):
        with open(self.log_path, encoding="ascii") as log:
            return [json.loads(line) for line in log if line.strip()]

    def alive(self):
        return self.process.poll() is None


class Testbed:
    """Two fresh namespaces: "device" with the interface and own address, "controller" with
    the controller's address and any others given."""

    counter = 0

    def __init__(self, device_interface=INTERFACE, device_address=OWN, controller_addresses=()):
        Testbed.counter += 1
        stem = f"{PREFIX}-{Testbed.counter}"
        self.device = stem + "-dev"
        self.controller = stem + "-ctl"
        self.device_interface = device_interface
        self.device_address = device_address
        self.controller_addresses = [CONTROLLER, *controller_addresses]
        self.processes = []
        self.scratch = None

    def __enter__(self):
        self.scratch = tempfile.mkdtemp(prefix="glow-test-")
        try:
            self._create()
        except BaseException:
            self._destroy()
            raise
        return self

    def __exit__(self, *exc):
        self._destroy()
        return False

    def _create(self):
        testbed.create(self.device, self.controller, self.device_interface, self.device_address,
                       self.controller_addresses)

    def _delete_network(self):
        testbed.delete(self.device, self.controller)

    def _destroy(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
            if process.stdout:
                process.stdout.close()
        self.processes = []
        self._delete_network()
        if self.scratch:
            subprocess.run(["rm", "-rf", self.scratch], check=False)

    def namespace(self, side):
        return self.device if side == "device" else self.controller

    def inside(self, side, argv):
        """argv in a namespace (ip netns exec execs it: the PID is the program's)."""
        return ["ip", "netns", "exec", self.namespace(side), *argv]

    def start(self, side, argv, **popen):
        """Starts argv in a namespace."""
        process = subprocess.Popen(self.inside(side, argv), **popen)
        self.processes.append(process)
        return process

    def run(self, side, argv, timeout=HARD_LIMIT_S):
        completed = subprocess.run(self.inside(side, argv), capture_output=True, timeout=timeout)
        return Result(completed.returncode, completed.stdout, completed.stderr)

    def emulator(self, *args, count=2):
        return Emulator(self, list(args), count)

    def glow_ctl(self, *args, no_socket=False, program=CTL, wrapper=()):
        """glow_ctl in the device namespace, under the hard limit, after wrapper (valgrind)."""
        argv = ([NO_SOCKET] if no_socket else []) + list(wrapper) + RUNNER + [program, *args]
        return self.run("device", argv)

    def python(self, side, code, *args):
        """Starts a Python helper in a namespace; waits for its "ready" line."""
        process = self.start(side, [sys.executable, "-c", code, *args], stdout=subprocess.PIPE)
        line = process.stdout.readline()
        if line.strip() != b"ready":
            raise AssertionError(f"helper did not start: {line!r}")
        return process


class Terminal:
    """A detached tmux session on a server of our own; the command runs under a shell that
    stays after it and prints its exit status, so the screen is the one the command left."""

    def __init__(self, command, environment=None, columns=150, rows=16):
        # The socket in a folder of the test's own in /tmp (a socket's path is short, TMPDIR's
        # may not be; tmux's own folder is per uid, and the bed's root is not root).
        self.folder = tempfile.mkdtemp(prefix="glow-tmux-", dir="/tmp")
        self.tmux = ["tmux", "-S", os.path.join(self.folder, "socket"), "-f", "/dev/null"]
        self.env = {key: value for key, value in os.environ.items() if key != "NO_COLOR"}
        # tmux runs the command with the user's shell: nobody's is nologin.
        self.env.update(TERM="xterm-256color", SHELL="/bin/bash")
        command = ["env", *(f"{k}={v}" for k, v in (environment or {}).items()), *command]
        shell = f'{shlex.join(command)}; echo "[exit status $?]"; exec sleep 300'
        self.rows = rows
        try:
            self.run("new-session", "-d", "-x", str(columns), "-y", str(rows), shlex.join(["sh", "-c", shell]))
            self.pid = self._child_of(int(self.run("display", "-p", "#{pane_pid}")))
        except BaseException:
            self.hang_up()
            shutil.rmtree(self.folder, ignore_errors=True)
            raise

    @staticmethod
    def _child_of(pid):
        """The command's PID: the shell's one child (ip netns exec execs it)."""
        def children():
            with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as listed:
                return listed.read().split()
        poll(children, 10, lambda: "the command in the terminal did not start")
        return int(children()[0])

    def run(self, *args):
        return subprocess.run(self.tmux + list(args), check=True, capture_output=True, text=True,
                              env=self.env, timeout=10).stdout.strip()

    def screen(self, escapes=False):
        return self.run("capture-pane", "-p", *(["-e"] if escapes else []))

    def wait_for(self, text, timeout=10):
        poll(lambda: text in self.screen(), timeout, lambda: f"the screen never showed {text!r}:\n{self.screen()}",
             interval=0.05)

    def wait_for_screen(self, text, timeout=10):
        """Waits until the whole screen, trimmed, is text."""
        poll(lambda: self.screen().strip() == text, timeout, lambda: f"the screen is not {text!r}:\n{self.screen()}",
             interval=0.05)

    def resize(self, columns):
        """Changes the terminal's width, as dragging its window's edge does."""
        self.run("resize-window", "-x", str(columns), "-y", str(self.rows))

    def hang_up(self):
        """Closes the terminal as closing its window does (SIGHUP)."""
        subprocess.run(self.tmux + ["kill-server"], capture_output=True, env=self.env, check=False)

    def close(self):
        """Closes the terminal, gives the command its time to clean up, then ends it only if
        it is still there."""
        try:
            self.hang_up()
            deadline = time.monotonic() + 15
            while testbed.alive(self.pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if testbed.alive(self.pid):
                os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


def emulator_argv(*args):
    """glow_emu on the controller's address and the build's port."""
    return [EMU, "--address", CONTROLLER, "--port", str(PORT), *args]


def hex_of(datagram):
    return bytes.fromhex(datagram["hex"])


class SystemTest(unittest.TestCase):
    """Checks shared by the system tests, and what they run (the booted guest has its own)."""

    maxDiff = None
    bed = Testbed
    program = CTL
    libc = LIBC

    def strerror(self, number):
        """The C library's text for an errno value."""
        return _STRERROR[self.libc][number]

    def getopt_says(self, kind, option):
        """getopt_long's line (kind: short, short_argument, long, long_argument)."""
        return f"{self.program}: {_GETOPT[self.libc][kind].format(option)}\n".encode()

    def timed_out(self):
        """What a run prints when no reply came in time."""
        return f"recvfrom error: 11 - {self.strerror(11)}\n".encode()

    def unreachable(self):
        """What a run prints for each send on a link that is down."""
        return f"sendto error: 101 - {self.strerror(101)}\n".encode()

    def assertQuietSuccess(self, result):
        self.assertEqual((result.status, result.stdout, result.stderr), (0, b"", b""))

    def assertDatagrams(self, datagrams, expected, source=(OWN, PORT)):
        """Exactly these datagrams, in order, all from source (port None: any, but one)."""
        self.assertEqual([hex_of(d) for d in datagrams], expected)
        ports = {d["port"] for d in datagrams}
        for datagram in datagrams:
            self.assertEqual(datagram["from"], source[0])
            if source[1] is not None:
                self.assertEqual(datagram["port"], source[1])
        self.assertLessEqual(len(ports), 1)


def skip(problem):
    """Ends the test as skipped, saying why in one line."""
    print(f"SKIPPED: {problem}", file=sys.stderr)
    sys.exit(SKIP)


def enter_testbed():
    """Goes on inside the test bed's private namespaces, or ends skipped."""
    problem = testbed.enter([sys.executable, *sys.argv])
    if problem:
        skip(problem)


def main(in_testbed=True):
    """Runs the calling module's tests, inside the test bed unless in_testbed is false."""
    if not (CTL and EMU and INTERFACE and PORT and OWN and CONTROLLER):
        skip("GLOW_CTL, GLOW_EMU and the build's constants are not set (CTest sets them)")
    if in_testbed:
        enter_testbed()
    # ctest's timeout sends SIGTERM: an exception, so that every bed still cleans up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    unittest.main(module="__main__", verbosity=2)
