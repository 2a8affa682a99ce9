# SPDX-License-Identifier: MIT
"""The test bed of the system tests, the demo and the benchmark: two network namespaces joined
by a veth pair (the device's end named as the build's interface, the controller's ctl0), or the
controller's alone with a tap device for a virtual machine.

It is made inside private namespaces (enter): a mount namespace whose /run is a tmpfs of its
own, so the named network namespaces are seen by nobody else and vanish with it, and a network
namespace, so nothing reaches the host's network; for anyone but root, a user namespace first.

    python3 testbed.py check                 exit 0 where a bed can be made here; else one line why, exit 1
    python3 testbed.py enter -- COMMAND...   runs COMMAND inside the private namespaces
    python3 testbed.py create DEVICE_NS CONTROLLER_NS INTERFACE OWN CONTROLLER [ADDRESS...]
    python3 testbed.py tap CONTROLLER_NS TAP CONTROLLER [ADDRESS...]
    python3 testbed.py delete NS...
    python3 testbed.py listening NS PORT PID [SECONDS]
    python3 testbed.py alive PID
    python3 testbed.py entry PATH PID DEVICE_NS PROGRAM

create, tap, delete and listening run inside (enter); OWN may be empty. A namespace of the
same name is refused, untouched. listening waits until a UDP port is bound, failing when PID
ends first or SECONDS (10) pass; alive exits 0 while PID runs; entry writes an executable PATH
that runs PROGRAM in DEVICE_NS from another terminal while PID, inside this bed, lasts.
"""

import os
import shlex
import subprocess
import sys
import time

# Set inside the private namespaces: "user" (a user namespace was made) or "root".
INSIDE = "GLOW_TESTBED"
HERE = os.path.abspath(__file__)

# Where a user namespace is refused: (setting's file, refusing value, reason, way out).
_SETTINGS = (
    ("/proc/sys/user/max_user_namespaces", "0", "user namespaces are off (user.max_user_namespaces = 0)",
     "sysctl -w user.max_user_namespaces=15000"),
    ("/proc/sys/kernel/unprivileged_userns_clone", "0",
     "unprivileged user namespaces are off (kernel.unprivileged_userns_clone = 0)",
     "sysctl -w kernel.unprivileged_userns_clone=1"),
    ("/proc/sys/kernel/apparmor_restrict_unprivileged_userns", "1",
     "AppArmor restricts unprivileged user namespaces (kernel.apparmor_restrict_unprivileged_userns = 1)",
     "sysctl -w kernel.apparmor_restrict_unprivileged_userns=0"),
)


def unshare_flags():
    """unshare's options for the private namespaces."""
    own = ["--mount", "--net", "--propagation", "private"]
    return own if os.geteuid() == 0 else ["--user", "--map-root-user", *own]


def _setting(path):
    try:
        with open(path, encoding="ascii") as value:
            return value.read().strip()
    except OSError:
        return None


def _explain(said):
    """One line: why no bed can be made here, and the two ways out."""
    for path, refusing, reason, fix in _SETTINGS:
        if _setting(path) == refusing:
            return f"no test bed here: {reason}; run as root, or allow them: {fix}"
    if "No space left on device" in said:
        return ("no test bed here: the limit on user namespaces is reached (user.max_user_namespaces); "
                "run as root, or raise it: sysctl -w user.max_user_namespaces=15000")
    return (f"no test bed here: the kernel refused a user namespace ({said or 'no reason given'}); "
            "run as root, or allow unprivileged user namespaces (a container's seccomp profile may forbid them)")


def refusal():
    """None where a bed can be made here (tried the whole way once); else one line why."""
    if os.environ.get(INSIDE):
        return None
    try:
        probe = subprocess.run(["unshare", *unshare_flags(), "--", sys.executable, HERE, "_probe"],
                               capture_output=True, text=True, timeout=30, check=False)
    except FileNotFoundError:
        return "no test bed here: unshare is missing (Debian's util-linux)"
    if probe.returncode == 0:
        return None
    said = " ".join(probe.stderr.split())
    if said.startswith("unshare: "):
        return _explain(said.removeprefix("unshare: "))
    return f"no test bed here: the namespaces were made, but not the bed in them ({said}); run as root"


def _inside(argv):
    """In the private namespaces: /run a tmpfs of its own, then argv."""
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=0755,size=1m", "glow-testbed", "/run"], check=True)
    os.mkdir("/run/netns")
    with open("/proc/self/uid_map", encoding="ascii") as mapped:
        os.environ[INSIDE] = "root" if mapped.read().split() == ["0", "0", "4294967295"] else "user"
    if argv:
        os.execvp(argv[0], argv)


def _probe():
    _inside([])
    create("probe-dev", "probe-ctl", "probe0", "", [])


def enter(argv):
    """Replaces this process by argv inside the private namespaces (the same PID); returns
    None where inside already, or the one line why no bed can be made."""
    if os.environ.get(INSIDE):
        return None
    problem = refusal()
    if problem:
        return problem
    os.execvp("unshare", ["unshare", *unshare_flags(), "--", sys.executable, HERE, "_inside", *argv])
    return None  # not reached: execvp does not return


def ip(*args, check=True):
    return subprocess.run(["ip", *args], check=check, capture_output=True, text=True)


def add(*names):
    """Makes the named network namespaces, none of which may exist yet, or none."""
    for name in names:
        if os.path.exists(f"/run/netns/{name}"):
            raise RuntimeError(f"namespace {name} exists already; it is left alone")
    made = []
    try:
        for name in names:
            ip("netns", "add", name)
            made.append(name)
    except subprocess.CalledProcessError:
        delete(*made)
        raise


def _configure(names, steps):
    """Runs ip's steps; where one fails, deletes the namespaces and raises."""
    for step in steps:
        done = ip(*step, check=False)
        if done.returncode != 0:
            delete(*names)
            raise RuntimeError(f"ip {' '.join(step)}: {done.stderr.strip()}")


def create(device, controller, interface, own, addresses):
    """device and controller joined by a veth pair, interface and ctl0; each address a /16."""
    add(device, controller)
    steps = [["-n", device, "link", "add", interface, "type", "veth", "peer", "name", "ctl0", "netns", controller]]
    steps += [["-n", device, "addr", "add", f"{own}/16", "dev", interface]] if own else []
    steps += [["-n", controller, "addr", "add", f"{address}/16", "dev", "ctl0"] for address in addresses]
    steps += [["-n", device, "link", "set", "lo", "up"], ["-n", controller, "link", "set", "lo", "up"],
              ["-n", device, "link", "set", interface, "up"], ["-n", controller, "link", "set", "ctl0", "up"]]
    _configure((device, controller), steps)


def tap(controller, device, addresses):
    """The controller namespace alone, its addresses on the tap device."""
    add(controller)
    steps = [["-n", controller, "tuntap", "add", "dev", device, "mode", "tap"]]
    steps += [["-n", controller, "addr", "add", f"{address}/16", "dev", device] for address in addresses]
    steps += [["-n", controller, "link", "set", "lo", "up"], ["-n", controller, "link", "set", device, "up"]]
    _configure((controller,), steps)


def delete(*names):
    for name in names:
        ip("netns", "del", name, check=False)


def bound(namespace, port):
    """Whether a UDP socket is bound to port in the namespace."""
    found = subprocess.run(["ip", "netns", "exec", namespace, "ss", "-Hlun", f"sport = :{port}"],
                           capture_output=True, text=True, check=False).stdout
    return bool(found.strip())


def wait_listening(namespace, port, running, timeout=10.0):
    """Waits until port is bound in namespace (glow_emu is ready): None, or what went wrong."""
    deadline = time.monotonic() + timeout
    while not bound(namespace, port):
        if not running():
            return f"it ended before port {port} was bound"
        if time.monotonic() > deadline:
            return f"port {port} was not bound within {timeout:g} s"
        time.sleep(0.01)
    return None


def alive(pid):
    """Whether process pid runs (a zombie does not)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:  # gone, also between the open and the read
        return False


def write_entry(path, pid, device, program):
    """An executable at path that enters the namespaces of process pid (inside this bed), then
    the device's by name: once the bed is gone, that name is nowhere."""
    enter_user = ["--user", "--preserve-credentials"] if os.environ.get(INSIDE) == "user" else []
    command = ["nsenter", f"--target={pid}", *enter_user, "--mount", "--net", "--",
               "ip", "netns", "exec", device, program]
    with open(path, "w", encoding="utf-8") as entry:
        entry.write("#!/bin/sh\n# glow_ctl in the demo's device namespace, while the demo runs.\n"
                    f'exec {shlex.join(command)} "$@"\n')
    os.chmod(path, 0o755)


def main(argv):
    verb, args = (argv[0], argv[1:]) if argv else ("", [])
    try:
        if verb == "check" and not args:
            problem = refusal()
            return f"{problem}" if problem else 0
        if verb == "enter" and args[:1] == ["--"] and len(args) > 1:
            problem = enter(args[1:])
            return problem or os.execvp(args[1], args[1:])
        if verb == "_inside":
            return _inside(args)
        if verb == "_probe":
            return _probe()
        if verb == "create" and len(args) >= 5:
            return create(args[0], args[1], args[2], args[3], args[4:])
        if verb == "tap" and len(args) >= 3:
            return tap(args[0], args[1], args[2:])
        if verb == "delete":
            return delete(*args)
        if verb == "listening" and len(args) in (3, 4):
            pid = int(args[2])
            problem = wait_listening(args[0], int(args[1]), lambda: alive(pid),
                                     float(args[3]) if len(args) == 4 else 10.0)
            return f"glow_emu did not start in {args[0]}: {problem}" if problem else 0
        if verb == "alive" and len(args) == 1:
            return 0 if alive(int(args[0])) else 1
        if verb == "entry" and len(args) == 4:
            return write_entry(args[0], int(args[1]), args[2], args[3])
    except (RuntimeError, subprocess.CalledProcessError, OSError) as error:
        return f"testbed.py {verb}: {error}"
    return __doc__.split("\n\n")[2]


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
