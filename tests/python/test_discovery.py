"""Discovery finds in-process emulated sensors. It broadcasts from every interface, so it
runs only inside a private network namespace made for the test (a child process started
with unshare), never in the host's own networks."""

import os
import shutil
import subprocess
import sys

import pytest

SEARCH = """
import kttavix
sims = [kttavix.Simulator(address=a, number=n, fps=10) for n, a in enumerate(["127.0.0.5", "127.0.0.6"])]
for sim in sims:
    sim.start()
found = kttavix.discover(timeout=10)
for info in sorted(found, key=lambda info: info.address):
    print(info.address, info.name, info.mac, info.protocol, info.resolution, repr(info))
with kttavix.Device(found[0]) as dev, dev.stream() as stream:
    print("frames", len(list(stream.frames(count=5))))
for sim in sims:
    sim.stop()
"""


def namespace_command():
    """unshare's arguments for a private network namespace, or None where none can be made."""
    unshare = shutil.which("unshare")
    ip = shutil.which("ip") or "/usr/sbin/ip"
    if not unshare or not os.path.exists(ip):
        return None
    for isolate in (["--net"], ["--user", "--map-root-user", "--net"]):
        probe = subprocess.run([unshare, *isolate, "true"], capture_output=True)
        if probe.returncode == 0:
            return [unshare, *isolate, "sh", "-c", f'"{ip}" link set lo up && exec "$0" "$@"']
    return None


def test_discover_lists_emulated_sensors_in_a_private_namespace():
    command = namespace_command()
    if command is None:
        pytest.skip("no private network namespace can be made here (needs unshare and root or user namespaces)")
    result = subprocess.run(command + [sys.executable, "-c", SEARCH], capture_output=True, text=True, timeout=60,
                            env=dict(os.environ))
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith("127.0.0.5 tavix-sim-1 ") and "DeviceInfo(name='tavix-sim-1'" in lines[0]
    assert lines[1].startswith("127.0.0.6 tavix-sim-2 ")
    assert " 3 (1280, 960) " in lines[0]
    assert lines[2] == "frames 5"
