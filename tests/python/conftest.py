"""Shared fixtures: emulated sensors on loopback addresses of their own (127.112.x.y)."""

import itertools
import os
import socket

import pytest

import kttavix

# Each test file takes its own third octet, so that files running in parallel never meet.
_OCTETS = {"test_device": 1, "test_stream": 2, "test_interrupt": 3, "test_programs": 4, "test_discovery": 5,
           "test_settings": 6}
_counters = {}


def next_address(module_name: str) -> str:
    """A fresh loopback address for the calling test file."""
    octet = _OCTETS[module_name.rsplit(".", 1)[-1]]
    counter = _counters.setdefault(octet, itertools.count(1))
    return f"127.112.{octet}.{next(counter)}"


@pytest.fixture
def address(request) -> str:
    return next_address(request.module.__name__)


@pytest.fixture
def simulator(address):
    """A running emulated sensor: 100 points per frame, no images, 1000 frames per second."""
    with kttavix.Simulator(address=address, fps=1000, points=100, images=False, discovery=False) as sim:
        yield sim


@pytest.fixture
def device(simulator):
    with kttavix.Device(simulator.address) as dev:
        yield dev


class SilentSensor:
    """Accepts the command connection and never answers: every command waits."""

    def __init__(self, address: str):
        self.listener = socket.create_server((address, 6677))
        self.listener.settimeout(5)
        self.clients = []

    def accept_in_background(self):
        import threading

        def accept():
            try:
                self.clients.append(self.listener.accept()[0])
            except OSError:
                pass

        threading.Thread(target=accept, daemon=True).start()

    def close(self):
        for client in self.clients:
            client.close()
        self.listener.close()


@pytest.fixture
def silent_sensor(address):
    sensor = SilentSensor(address)
    sensor.accept_in_background()
    yield sensor
    sensor.close()


def tavix_sim_path() -> str:
    return os.environ.get("KT_TAVIX_SIM", "")
