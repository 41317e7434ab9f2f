"""Receives the full-rate points that `tavix publish --zmq` sends and writes them with numpy.

    /usr/bin/python3 examples/python/zmq_subscriber.py tcp://HOST:5556 --frames 500 --output points.npy
    /usr/bin/python3 examples/python/zmq_subscriber.py tcp://HOST:5556 --sensor 127.0.0.5

Every message is two frames: the sensor's id (the topic), then a 40-byte little-endian
header followed by the points as float32 x, y, z (docs/publish-zeromq.md). Each frame is printed
as it arrives; at the end the points of every frame go to one .npy file, a structured
array with the fields sensor, frame, x, y, z.
"""

import argparse
import signal
import struct
import sys

import numpy
import zmq

MAGIC = 0x505A544B  # "KTZP"
VERSION = 1
LAYOUT_XYZ = 1
HEADER = struct.Struct("<IHHIIQQQ")  # magic, version, layout, points, header bytes, frame, sensor time, host time


def parse(body):
    """(frame index, sensor time, host time, points as an (n, 3) float32 view), or None."""
    if len(body) < HEADER.size:
        return None
    magic, version, layout, count, header_bytes, frame, sensor_time, host_time = HEADER.unpack_from(body)
    if magic != MAGIC or version != VERSION or layout != LAYOUT_XYZ or len(body) != header_bytes + 12 * count:
        return None
    points = numpy.frombuffer(body, dtype="<f4", count=3 * count, offset=header_bytes).reshape(count, 3)
    return frame, sensor_time, host_time, points


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("endpoint", help="where tavix publish binds, as seen from here (tcp://HOST:PORT)")
    parser.add_argument("--sensor", default="", help="only this sensor's frames (its id exactly)")
    parser.add_argument("--frames", type=int, default=0, help="stop after this many frames (0: until Ctrl-C)")
    parser.add_argument("--timeout", type=float, default=0, help="stop when nothing arrives for this many seconds")
    parser.add_argument("--output", help=".npy file for the points")
    parser.add_argument("--quiet", action="store_true", help="no line per frame")
    args = parser.parse_args()

    context = zmq.Context()
    socket = context.socket(zmq.SUB)
    socket.setsockopt(zmq.LINGER, 0)
    # A subscription matches topics by prefix: "10.0.0.1" also takes "10.0.0.12", so the
    # topic is compared exactly below.
    socket.setsockopt(zmq.SUBSCRIBE, args.sensor.encode())
    socket.connect(args.endpoint)
    stop = []
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda *_: stop.append(True))

    frames, counts, last_index, received, refused = [], {}, {}, 0, 0
    poll_ms = 100
    idle = 0.0
    while not stop and (args.frames == 0 or received < args.frames):
        if not socket.poll(poll_ms):
            idle += poll_ms / 1000
            if args.timeout and idle >= args.timeout:
                break
            continue
        idle = 0.0
        parts = socket.recv_multipart(copy=False)
        topic = bytes(parts[0].buffer).decode(errors="replace")
        parsed = parse(parts[1].buffer) if len(parts) == 2 else None
        if parsed is None or (args.sensor and topic != args.sensor):
            refused += parsed is None
            continue
        index, sensor_time, host_time, points = parsed
        gap = index - last_index[topic] - 1 if topic in last_index else 0
        last_index[topic] = index
        counts[topic] = counts.get(topic, 0) + 1
        received += 1
        if args.output:
            frames.append((topic, index, points.copy()))  # the message's memory is not kept
        if not args.quiet:
            z = f", z {points[:, 2].min():.2f} to {points[:, 2].max():.2f}" if len(points) else ""
            missed = f", {gap} missed" if gap > 0 else ""
            print(f"{topic} frame {index}: {len(points)} points{z}, sensor time {sensor_time} us{missed}", flush=True)
    socket.close()
    context.term()

    for sensor in sorted(counts):
        print(f"{sensor}: {counts[sensor]} frames, last frame {last_index[sensor]}")
    if refused:
        print(f"{refused} messages not in the documented format", file=sys.stderr)
    if args.output:
        total = sum(len(points) for _, _, points in frames)
        width = max([len(topic) for topic, _, _ in frames] + [1])
        table = numpy.empty(total, dtype=[("sensor", f"U{width}"), ("frame", "<u8"),
                                          ("x", "<f4"), ("y", "<f4"), ("z", "<f4")])
        at = 0
        for topic, index, points in frames:
            rows = table[at:at + len(points)]
            rows["sensor"], rows["frame"] = topic, index
            rows["x"], rows["y"], rows["z"] = points.T
            at += len(points)
        numpy.save(args.output, table)
        print(f"{args.output}: {total} points from {len(frames)} frames")
    return 0 if received or args.frames == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
