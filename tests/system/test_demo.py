# SPDX-License-Identifier: MIT
"""scripts/demo.sh shows what one exchange did and leaves nothing behind however it ends; the
hint's line, run as printed from another terminal, makes an exchange in its device namespace."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import SystemTest, Terminal  # noqa: E402

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "demo.sh")


# A line that offers glow_ctl as a command: its path, or its name and an option.
COMMAND = re.compile(r"/glow_ctl\b|\bglow_ctl +-")
# The hint: the demo's own entry into its device namespace, and glow_ctl's options.
HINT = re.compile(r"((?:sudo )?(/\S+/glow_ctl)) -l 2 -r slow -g norm -b ultra$")


def hint_entry(line):
    """The entry file a whole hint line names, where it is one that enters
    the demo's device namespace (nsenter, then ip netns exec); else None."""
    match = HINT.match(line.strip())
    if not match or not os.path.isfile(match.group(2)):
        return None
    with open(match.group(2), encoding="utf-8") as entry:
        text = entry.read()
    return match.group(2) if "exec nsenter --target=" in text and " ip netns exec glow-demo-" in text else None


def commands_outside_namespaces(screen):
    """The lines that offer glow_ctl as a command, other than a whole hint
    that runs it in the demo's device namespace."""
    return [line for line in screen.splitlines() if COMMAND.search(line) and not hint_entry(line)]


def namespaces():
    """The host's list of named network namespaces."""
    return {line.split()[0] for line in harness.ip("netns", "list", check=False).stdout.splitlines()
            if line.strip()}


def child_named(pid, name):
    with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as children:
        for child in children.read().split():
            with open(f"/proc/{child}/comm", encoding="ascii") as comm:
                if comm.read().strip() == name:
                    return int(child)
    raise AssertionError(f"process {pid} has no child {name}")


class Demo(SystemTest):
    @classmethod
    def setUpClass(cls):
        # One build folder for every demo here: only the first one builds.
        cls.build = tempfile.mkdtemp(prefix="glow-demo-test-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build, ignore_errors=True)

    def test_shows_each_led_once_after_the_exchange(self):
        before = namespaces()
        demo = subprocess.run(["bash", DEMO, "-l", "1", "-r", "fast", "-g", "on"], capture_output=True,
                              text=True, env={**os.environ, "GLOW_BUILD": self.build}, timeout=240)
        self.assertEqual(demo.returncode, 0, demo.stderr)
        shown = demo.stdout.split("now shows:\n", 1)[1].splitlines()
        self.assertEqual([line for line in shown if "LED" in line], [
            "LED 0: red off 0x0000, green off 0x0000, blue off 0x0000 (never written)",
            "LED 1: red fast 0x3333, green on 0xFFFF, blue off 0x0000 (write 0x0001)",
            "LED 2: red off 0x0000, green off 0x0000, blue off 0x0000 (never written)"])
        self.assertIn("\nnext sequence 0x0002\n", demo.stdout)
        self.assertIn("(exit status 0)", demo.stdout)
        # Every line of the demo's fits an 80-column terminal, but for the
        # one that names the build folder, which is where the person put it.
        self.assertEqual([line for line in demo.stdout.splitlines() if len(line) > 80 and self.build not in line],
                         [])
        self.assertEqual(namespaces(), before)

    def test_shortest_live_view_still_shows_the_exchange(self):
        # One second counts from glow_ctl's run: the view is still there
        # when the write arrives (off a terminal, as plain lines).
        demo = subprocess.run(["bash", DEMO, "--show", "-l", "1", "-r", "fast"], capture_output=True, text=True,
                              env={**os.environ, "GLOW_BUILD": self.build, "GLOW_DEMO_SECONDS": "1"}, timeout=240)
        self.assertEqual(demo.returncode, 0, demo.stdout + demo.stderr)
        self.assertIn("glow_emu: LED 1: red fast 0x3333, green off 0x0000, blue off 0x0000", demo.stdout)
        self.assertIn("(exit status 0)", demo.stdout)
        self.assertNotIn("recvfrom error", demo.stdout)

    def test_help_and_glow_ctls_exit_status(self):
        fresh = os.path.join(self.build, "never-made")
        env = {**os.environ, "GLOW_BUILD": fresh}
        before = namespaces()
        shown = subprocess.run(["bash", DEMO, "-l", "1", "--help"], capture_output=True, text=True, env=env,
                               timeout=30)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        for word in ("--show", "--arm-vm", "GLOW_DEMO_SECONDS", "-l/--led"):
            self.assertIn(word, shown.stdout)
        self.assertFalse(os.path.exists(fresh), "--help built something")
        # Only the demo's own names count: tests beside this one make theirs.
        self.assertEqual({name for name in namespaces() - before if name.startswith("glow-demo-")}, set())
        # glow_ctl's own refusals end the demo with its status 1.
        for args, kind, option in ((["-x"], "short", "x"), (["-l", "1", "--led"], "long_argument", "led")):
            message = self.getopt_says(kind, option).decode().split(": ", 1)[1]
            with self.subTest(args=args):
                demo = subprocess.run(["bash", DEMO, *args], capture_output=True, text=True,
                                      env={**os.environ, "GLOW_BUILD": self.build}, timeout=240)
                self.assertEqual(demo.returncode, 1, demo.stdout + demo.stderr)
                # Named as on the device, whatever the build folder's path.
                self.assertIn(f"glow_ctl: {message}", demo.stderr.splitlines(keepends=True))
                self.assertIn("(exit status 1)", demo.stdout)

    def test_live_view_shows_glow_ctls_error_and_a_hint_that_runs_as_printed(self):
        # --show after glow_ctl's options is still the demo's. At 80x24 the hint shows whole (with
        # TMPDIR /tmp: it names a file there), and glow_ctl's whole usage text.
        terminal = Terminal(["bash", DEMO, "-l", "1", "--rd", "on", "--show"],
                            {"GLOW_BUILD": self.build, "GLOW_DEMO_SECONDS": "120", "TMPDIR": "/tmp"},
                            columns=80, rows=24)
        try:
            terminal.wait_for("(exit status 1)", timeout=240)
            emu = child_named(terminal.pid, "glow_emu")
            self.assertTrue(harness.testbed.alive(emu), "the view ended before glow_ctl's error showed")
            screen = terminal.screen()
            self.assertIn(self.getopt_says("long", "rd").decode().split(": ", 1)[1].strip(), screen)
            self.assertEqual(commands_outside_namespaces(screen), [])
            hints = [line.strip() for line in screen.splitlines() if hint_entry(line)]
            self.assertEqual(len(hints), 1, screen)
            # The hint's line, run as printed from another terminal, is a
            # glow_ctl run in the demo's device namespace: the view shows it.
            run = subprocess.run(["sh", "-c", hints[0]], capture_output=True, text=True, timeout=30)
            self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
            terminal.wait_for("red slow   0x00FF  green norm   0x0F0F  blue ultra  0x5555")
            # A resize clears the screen and redraws the view with glow_ctl's
            # lines; the hint, now wider than the screen, is left out whole.
            terminal.resize(40)
            time.sleep(1)
            screen = terminal.screen()
            self.assertNotIn(hints[0][:39], screen)
            self.assertIn("(exit status 1)", screen)
        finally:
            terminal.close()

    def test_narrow_live_view_offers_no_command_outside_the_namespaces(self):
        # 60x20: glow_ctl's error and usage, no hint cut to a command that would run outside the
        # namespaces, and none in the last frame.
        terminal = Terminal(["bash", DEMO, "--show", "-l", "1", "--led"],
                            {"GLOW_BUILD": self.build, "GLOW_DEMO_SECONDS": "3"}, columns=60, rows=20)
        try:
            terminal.wait_for("(exit status 1)", timeout=240)
            screen = terminal.screen()
            error = self.getopt_says("long_argument", "led").decode().split(": ", 1)[1].strip()
            self.assertIn(f"glow_ctl: {error}", screen.splitlines())
            self.assertIn("Available values: off/slow/norm/fast/ultra/on", screen)
            self.assertEqual(commands_outside_namespaces(screen), [])
            terminal.wait_for("[exit status 1]", timeout=30)
            screen = terminal.screen()
            self.assertIn("(exit status 1)", screen)
            self.assertEqual(commands_outside_namespaces(screen), [])
        finally:
            terminal.close()

    def test_terminal_closed_or_killed_during_the_live_view(self):
        for how in ("terminal closed", "SIGTERM"):
            with self.subTest(how=how):
                self._end_live_view(how)

    def _end_live_view(self, how):
        before = namespaces()
        terminal = Terminal(["bash", DEMO, "--show", "-l", "1", "-r", "on"],
                            {"GLOW_BUILD": self.build, "GLOW_DEMO_SECONDS": "120"})
        demo = terminal.pid
        try:
            # glow_ctl has run: the demo now only waits for its view to end.
            terminal.wait_for("red on     0xFFFF  green off", timeout=240)
            emu = child_named(demo, "glow_emu")
            entry = next(hint_entry(line) for line in terminal.screen().splitlines() if hint_entry(line))
            if how == "terminal closed":
                terminal.hang_up()
            else:
                os.kill(demo, signal.SIGTERM)
            harness.poll(lambda: not (harness.testbed.alive(emu) or harness.testbed.alive(demo)), 15,
                         lambda: f"glow_emu {emu} or the demo {demo} still runs")
            self.assertFalse(os.path.exists(os.path.dirname(entry)), "the demo's scratch folder is left")
            self.assertEqual(namespaces(), before)
        finally:
            terminal.close()


@unittest.skipUnless(os.environ.get("GLOW_DEMO_ARM_VM") == "1", "the booted demo is the booted.demo test's")
class DemoOnArmVm(SystemTest):
    """demo.sh --arm-vm: the guest's glow_ctl status and lines in order, within 80 columns."""

    def demo(self, *args):
        return subprocess.run(["bash", DEMO, "--arm-vm", *args], capture_output=True, text=True, timeout=600)

    def test_guests_run_and_status(self):
        shown = self.demo("-l", "1", "-r", "fast")
        lines = shown.stdout.splitlines()
        self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
        self.assertEqual([line for line in lines if len(line) > 80], [])
        self.assertTrue(any(line.startswith("(exit status 0; ") for line in lines), shown.stdout)
        self.assertIn("LED 1: red fast 0x3333, green off 0x0000, blue off 0x0000 (write 0x0001)", lines)
        refused = self.demo("-x")
        lines = refused.stdout.splitlines()
        self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
        self.assertTrue(any(line.startswith("(exit status 1; ") for line in lines), refused.stdout)
        error = next(number for number, line in enumerate(lines) if "invalid option -- 'x'" in line)
        self.assertLess(error, next(number for number, line in enumerate(lines) if line.startswith("Usage: ")))


if __name__ == "__main__":
    # The demo makes its own test bed, as it does for a person.
    harness.main(in_testbed=False)
