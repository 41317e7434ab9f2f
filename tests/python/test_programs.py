"""The module against the tavix-sim program, and the module as `cmake --install` puts it."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import time

import numpy
import pytest

import kttavix
from conftest import tavix_sim_path


def wait_for_port(address, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            socket.create_connection((address, 6677), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def test_streams_from_the_tavix_sim_program(address):
    if not os.path.exists(tavix_sim_path()):
        pytest.skip("tavix-sim is not built")
    program = subprocess.Popen([tavix_sim_path(), "--address", address, "--points", "300", "--fps", "500",
                                "--no-discovery"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert wait_for_port(address)
        with kttavix.Device(address) as dev, dev.stream() as stream:
            frames = list(stream.frames(count=50))
        assert [f.points.shape for f in frames] == [(300, 3)] * 50
        assert all(f.left is not None and f.left.dtype == numpy.uint8 for f in frames)
    finally:
        program.terminate()
        program.wait(timeout=10)


def test_the_installed_module_imports_and_uses_the_installed_library():
    build = os.environ.get("KT_BUILD_DIR")
    if not build:
        pytest.skip("KT_BUILD_DIR is not set (run through ctest)")
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True)
        sites = [root for root, dirs, _ in os.walk(prefix) if "kttavix" in dirs]
        assert len(sites) == 1
        env = {"PATH": os.environ.get("PATH", ""), "PYTHONPATH": sites[0], "PYTHONDONTWRITEBYTECODE": "1"}
        env.update({name: os.environ[name] for name in ("LD_PRELOAD", "ASAN_OPTIONS") if name in os.environ})
        check = ("import kttavix, sys; print(kttavix.__file__); "
                 "print([l.split()[-1] for l in open('/proc/self/maps') if 'libKtTavixDevice' in l][0])")
        result = subprocess.run([sys.executable, "-c", check], env=env, capture_output=True, text=True,
                                cwd=prefix, timeout=60)
        assert result.returncode == 0, result.stderr
        module_file, library = result.stdout.split()
        assert module_file.startswith(prefix) and library.startswith(prefix)


def test_the_module_has_the_version_the_programs_report():
    if not os.path.exists(tavix_sim_path()):
        pytest.skip("tavix-sim is not built")
    assert re.fullmatch(r"\d+\.\d+\.\d+", kttavix.__version__)
    lines = subprocess.run([tavix_sim_path(), "--version"], capture_output=True, text=True, check=True,
                           timeout=30).stdout.splitlines()
    assert lines[:2] == [f"tavix-sim {kttavix.__version__}", f"libKtTavixDevice {kttavix.__version__}"]


EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python")


def run_example(name, *args):
    env = dict(os.environ, MPLBACKEND="Agg")
    return subprocess.run([sys.executable, os.path.join(EXAMPLES, name), *args], capture_output=True, text=True,
                          timeout=60, env=env)


def read_example_ply(path):
    header, body = path.read_bytes().split(b"end_header\n", 1)
    vertices = numpy.frombuffer(body, dtype=[("x", "<f8"), ("y", "<f8"), ("z", "<f8"), ("frame", "<u4")])
    assert f"element vertex {len(vertices)}\n".encode() in header
    return vertices


def test_the_ply_example_writes_every_streamed_point_along_the_scan(address, tmp_path):
    output = tmp_path / "points.ply"
    result = run_example("stream_to_ply.py", address, str(output), "--simulate", "--frames", "20",
                         "--scan-step", "2.5")
    assert result.returncode == 0, result.stderr
    vertices = read_example_ply(output)
    assert len(vertices) == 8000 and len(set(vertices["frame"])) == 20  # 20 frames of 400 points
    assert numpy.isfinite(vertices["z"]).all()
    # Each profile lies 2.5 mm per frame index further along y than the first, as tavix
    # stream --output places them: the cloud is the scanned surface, not a flat line. The
    # emulator's laser line lies at one y, which the first profile keeps.
    first = vertices["frame"].min()
    base = vertices[vertices["frame"] == first]["y"]
    for frame in sorted(set(vertices["frame"])):
        profile = vertices[vertices["frame"] == frame]
        assert numpy.allclose(profile["y"] - base, 2.5 * (frame - first)), frame
    assert numpy.ptp(vertices["y"]) >= 2.5 * 19

    stacked = tmp_path / "stacked.ply"
    result = run_example("stream_to_ply.py", address, str(stacked), "--simulate", "--frames", "5",
                         "--scan-step", "0")
    assert result.returncode == 0, result.stderr
    assert numpy.ptp(read_example_ply(stacked)["y"]) == 0.0


def test_the_live_plot_example_runs_or_says_why_not(address):
    result = run_example("live_profile.py", address, "--simulate", "--frames", "5")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "" or "matplotlib is not installed" in result.stdout
