"""Streaming from Python against the C++ host loop, on the same emulated stream in the same run.

A tavix-sim process streams 2048-point laser frames. The C++ loop (bench_python_host_loop)
and the Python loop (kttavix: take each frame, read its points as numpy) take turns on it,
several times; reported are the medians of frames per second and of host CPU per frame,
unpaced (as fast as the emulator sends) and paced (both loops keep up, so the CPU per frame
is the figure), and their ratios Python / C++. Target: frames per second at least 0.8 of
the C++ loop's, and no copy of the points on the way.

    /usr/bin/python3 bench/python/stream_bench.py [--build build] [--frames 20000] [--rounds 3]
"""

import argparse
import os
import resource
import socket
import statistics
import subprocess
import sys
import time

ADDRESS = "127.112.8.1"
POINTS = 2048


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def python_loop(kttavix, frames):
    """frames per second and CPU seconds per frame of the Python loop, and its last frame."""
    with kttavix.Device(ADDRESS) as dev, dev.stream() as stream:
        frame = stream.next(timeout=10)
        start, cpu_start = time.perf_counter(), cpu_seconds()
        for frame in stream.frames(count=frames, timeout=10):
            frame.points
        seconds, cpu = time.perf_counter() - start, cpu_seconds() - cpu_start
    return frames / seconds, cpu / frames, frame


def cpp_loop(program, frames):
    output = subprocess.run([program, ADDRESS, str(frames + 1)], check=True, capture_output=True, text=True,
                            timeout=300).stdout.split()
    fields = dict(zip(output[::2], output[1::2]))
    taken = int(fields["frames"])
    return taken / float(fields["seconds"]), float(fields["cpu"]) / taken


def start_emulator(build, fps):
    emulator = subprocess.Popen([os.path.join(build, "tools/sim/tavix-sim"), "--address", ADDRESS, "--points",
                                 str(POINTS), "--fps", str(fps), "--no-images", "--no-discovery"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection((ADDRESS, 6677), timeout=0.2).close()
            return emulator
        except OSError:
            time.sleep(0.05)
    emulator.kill()
    raise RuntimeError("tavix-sim did not start")


def measure(kttavix, build, fps, frames, rounds):
    emulator = start_emulator(build, fps)
    program = os.path.join(build, "bench/python/bench_python_host_loop")
    cpp, python, frame = [], [], None
    try:
        for _ in range(rounds):
            cpp.append(cpp_loop(program, frames))
            rate, cpu, frame = python_loop(kttavix, frames)
            python.append((rate, cpu))
    finally:
        emulator.terminate()
        emulator.wait(timeout=10)
    return cpp, python, frame


def report(label, cpp, python):
    cpp_rate = statistics.median(r for r, _ in cpp)
    py_rate = statistics.median(r for r, _ in python)
    cpp_cpu = statistics.median(c for _, c in cpp)
    py_cpu = statistics.median(c for _, c in python)
    print(f"{label}: C++ {cpp_rate:9.0f} frames/s {cpp_cpu * 1e6:6.1f} us CPU/frame | "
          f"Python {py_rate:9.0f} frames/s {py_cpu * 1e6:6.1f} us CPU/frame | "
          f"ratio frames/s {py_rate / cpp_rate:.2f}, CPU/frame {py_cpu / cpp_cpu:.2f}")
    print(f"   runs C++ {[round(r) for r, _ in cpp]}  Python {[round(r) for r, _ in python]}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--frames", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--paced-fps", type=float, default=5000)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import kttavix

    for label, fps in (("unpaced", 0), (f"paced {args.paced_fps:g}/s", args.paced_fps)):
        cpp, python, frame = measure(kttavix, args.build, fps, args.frames, args.rounds)
        report(label, cpp, python)
    # No copy on the way: the points are a view on the result's 32-byte records (index at
    # offset 0, x y z from offset 8), and the view's base holds the result.
    points = frame.points
    view_checks = [points.shape == (POINTS, 3), not points.flags.owndata, type(points.base).__name__ == "PyCapsule",
                   points.strides == (32, 8), points.ctypes.data - frame.point_index.ctypes.data == 8]
    print("points are a view on the result's memory:", "yes" if all(view_checks) else f"NO {view_checks}")


if __name__ == "__main__":
    main()
