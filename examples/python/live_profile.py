"""Shows the current laser profile of a sensor live in a matplotlib window (z over x).

    /usr/bin/python3 examples/python/live_profile.py 127.0.0.5
    /usr/bin/python3 examples/python/live_profile.py --simulate

Needs matplotlib (apt-get install python3-matplotlib); without it the example says so and
ends. Close the window or press Ctrl-C to stop.
"""

import argparse
import contextlib
import sys

import kttavix


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("address", nargs="?", default="127.0.0.5", help="the sensor's IPv4 address")
    parser.add_argument("--simulate", action="store_true", help="stream from an in-process emulated sensor")
    parser.add_argument("--frames", type=int, default=None, help="stop after this many frames")
    args = parser.parse_args()
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        print("live_profile: matplotlib is not installed (apt-get install python3-matplotlib); skipped")
        return 0

    with contextlib.ExitStack() as stack:
        if args.simulate:
            stack.enter_context(kttavix.Simulator(address=args.address, fps=30, discovery=False))
        dev = stack.enter_context(kttavix.Device(args.address))
        stream = stack.enter_context(dev.stream())
        figure, axes = plt.subplots()
        (line,) = axes.plot([], [], ".", markersize=2)
        axes.set_xlabel("x (mm)")
        axes.set_ylabel("z (mm)")
        axes.invert_yaxis()  # nearer the sensor is higher
        plt.show(block=False)
        for frame in stream.frames(count=args.frames):
            points = frame.points
            line.set_data(points[:, 0], points[:, 2])
            axes.relim()
            axes.autoscale_view()
            axes.set_title(f"frame {frame.index}")
            plt.pause(0.001)
            if not plt.fignum_exists(figure.number):
                break
    return 0


if __name__ == "__main__":
    sys.exit(main())
