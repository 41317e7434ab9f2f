"""Blocking waits give up the GIL and end on Ctrl-C: a wait for a frame that does not come,
and a command that the sensor never answers."""

import os
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

import kttavix
from conftest import next_address

# Each script blocks in one call, after printing "waiting", for much longer than the test
# lasts; the parent then sends SIGINT.
WAITS = {
    "frame": """
        with kttavix.Simulator(address=ADDRESS, fps=0.05, discovery=False) as sim, \\
                kttavix.Device(sim.address) as dev, dev.stream() as stream:
            stream.next()  # the first frame comes at once, the next in 20 s
            print("waiting", flush=True)
            stream.next(timeout=60)
    """,
    "command": """
        sensor = SilentSensor(ADDRESS)
        sensor.accept_in_background()
        dev = kttavix.Device(ADDRESS, command_timeout=60)
        print("waiting", flush=True)
        dev.open()
    """,
}


@pytest.mark.parametrize("wait", sorted(WAITS))
def test_ctrl_c_ends_a_blocking_wait(wait, address):
    script = "import kttavix\nfrom conftest import SilentSensor\nADDRESS = %r\ntry:\n%s\nexcept KeyboardInterrupt:\n" \
             "    print('interrupted', flush=True)\n" % (address, textwrap.indent(textwrap.dedent(WAITS[wait]), "    "))
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True,
                             cwd=os.path.dirname(__file__))
    try:
        assert child.stdout.readline().strip() == "waiting"
        child.send_signal(signal.SIGINT)
        output, _ = child.communicate(timeout=15)
    finally:
        child.kill()
        child.wait()
    assert output.strip() == "interrupted"


def count_while(call):
    """Runs call while another Python thread counts; the count it reached."""
    count = 0
    done = threading.Event()

    def counter():
        nonlocal count
        while not done.is_set():
            count += 1

    thread = threading.Thread(target=counter)
    thread.start()
    try:
        call()
    finally:
        done.set()
        thread.join(timeout=5)
    return count


def test_waits_release_the_gil(address, silent_sensor):
    silent = kttavix.Device(address, command_timeout=0.5)

    def open_silent():
        with pytest.raises(kttavix.TimeoutError):
            silent.open()

    assert count_while(open_silent) > 1000

    with kttavix.Simulator(address=next_address(__name__), fps=0.05, discovery=False) as sim, \
            kttavix.Device(sim.address) as dev, dev.stream() as stream:
        stream.next()  # the first frame comes at once, the next in 20 s

        def wait_for_a_frame():
            with pytest.raises(kttavix.TimeoutError):
                stream.next(timeout=0.5)

        assert count_while(wait_for_a_frame) > 1000
