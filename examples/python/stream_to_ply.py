"""Streams laser profiles from a sensor and writes their points to a PLY file with numpy.

    /usr/bin/python3 examples/python/stream_to_ply.py 127.0.0.5 points.ply --frames 200
    /usr/bin/python3 examples/python/stream_to_ply.py --simulate points.ply

--simulate runs an emulated sensor in this process instead of connecting to one. Each point
is x, y, z (millimetres) with the frame's index as a property. As `tavix stream --output`
does, each profile is placed along the travel axis (y): frame index f lies (f - first) times
--scan-step millimetres further on than the first frame, so the file holds the scanned
surface; --scan-step 0 stacks the profiles on top of each other.
"""

import argparse
import contextlib

import numpy

import kttavix


def write_ply(path, points, frames):
    """Binary little-endian PLY: float64 x, y, z and uint32 frame per vertex."""
    vertices = numpy.empty(len(points), dtype=[("x", "<f8"), ("y", "<f8"), ("z", "<f8"), ("frame", "<u4")])
    vertices["x"], vertices["y"], vertices["z"] = points.T
    vertices["frame"] = frames
    header = ("ply\nformat binary_little_endian 1.0\n"
              f"element vertex {len(vertices)}\n"
              "property double x\nproperty double y\nproperty double z\nproperty uint frame\nend_header\n")
    with open(path, "wb") as out:
        out.write(header.encode("ascii"))
        out.write(vertices.tobytes())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("address", nargs="?", default="127.0.0.5", help="the sensor's IPv4 address")
    parser.add_argument("output", help="PLY file to write")
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--scan-step", type=float, default=1.0,
                        help="millimetres the object travels per frame (0: profiles on top of each other)")
    parser.add_argument("--simulate", action="store_true", help="stream from an in-process emulated sensor")
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        if args.simulate:
            stack.enter_context(kttavix.Simulator(address=args.address, fps=200, discovery=False))
        dev = stack.enter_context(kttavix.Device(args.address))
        stream = stack.enter_context(dev.stream())
        profiles, indices = [], []
        for frame in stream.frames(count=args.frames):
            profiles.append(frame.points)  # a view on the frame's own memory; no copy yet
            indices.append(numpy.full(len(frame.points), frame.index, dtype=numpy.uint32))
    points = numpy.concatenate(profiles)  # the one copy: into the file's array
    frames = numpy.concatenate(indices)
    if len(frames):
        points[:, 1] += args.scan_step * (frames.astype(numpy.float64) - float(frames[0]))
    write_ply(args.output, points, frames)
    print(f"{args.output}: {len(points)} points from {len(profiles)} frames")


if __name__ == "__main__":
    main()
