"""Streaming: frames whose arrays are the library's own decode, seen without a copy, that
stay valid as long as any array refers to them."""

import gc
import time

import numpy
import pytest

import kttavix


def test_a_thousand_frames_carry_the_emulated_scene(address):
    with kttavix.Simulator(address=address, fps=4000, points=256, images=False, discovery=False) as sim, \
            kttavix.Device(sim.address) as dev, dev.stream() as stream:
        indices = []
        stamps = []
        for frame in stream.frames(count=1000, timeout=5):
            indices.append(frame.index)
            stamps.append(frame.timestamp)
            points = frame.points
            assert points.shape == (256, 3) and points.dtype == numpy.float64
            # The library decodes single-precision coordinates from the wire.
            numpy.testing.assert_allclose(points, sim.profile(frame.index), rtol=0, atol=1e-3)
            numpy.testing.assert_array_equal(frame.point_index, numpy.arange(256, dtype=numpy.uint32))
            assert frame.image_points.shape == (256, 2, 2)
        assert indices == list(range(indices[0], indices[0] + 1000))
        assert all(later > earlier for earlier, later in zip(stamps, stamps[1:]))
        assert stream.dropped == 0


def test_arrays_are_read_only_views_on_the_result(address):
    with kttavix.Simulator(address=address, fps=200, points=128, discovery=False) as sim, \
            kttavix.Device(sim.address) as dev, dev.stream(layout=kttavix.Layout.POINT) as stream:
        frame = stream.next()
        points, index, image = frame.points, frame.point_index, frame.image_points
        assert frame.points is points  # decoded once, the same view every time
        for array in (points, index, image, frame.left):
            assert not array.flags.writeable and not array.flags.owndata
            assert type(array.base).__name__ == "PyCapsule"
        # One record per point: index at offset 0, x, y, z from offset 8, 32 bytes apart.
        assert points.strides == (32, 8) and index.strides == (32,)
        assert points.ctypes.data - index.ctypes.data == 8
        assert frame.left.shape == (72, 1280) and frame.origins[0][1] > 0
        copy = frame.copy()
        assert copy.points.flags.owndata and copy.points.ctypes.data != points.ctypes.data
        numpy.testing.assert_array_equal(copy.points, points)
        copy.points[0, 0] = -1.0  # a copy is the caller's own
        assert points[0, 0] != -1.0


def test_arrays_outlive_the_frame_the_device_and_the_emulator(address):
    kept = []
    with kttavix.Simulator(address=address, fps=1000, points=64, discovery=False) as sim:
        dev = kttavix.Device(sim.address)
        dev.open()
        with dev.stream() as stream:
            for frame in stream.frames(count=50):
                kept.append((frame.points, frame.left, frame.points.copy(), frame.left.copy()))
                frame.release()
        del frame, stream
        dev.close()
        del dev
    gc.collect()
    for points, left, points_copy, left_copy in kept:
        numpy.testing.assert_array_equal(points, points_copy)
        numpy.testing.assert_array_equal(left, left_copy)
    view = kept[-1][0][10:20, 2]  # a view of a view still holds the result
    del kept
    gc.collect()
    assert view.shape == (10,) and numpy.isfinite(view).all()


def test_released_frames_refuse_new_arrays(device):
    with device.stream() as stream:
        frame = stream.next()
        points = frame.points
        frame.release()
        assert frame.released and points.shape == (100, 3)
        with pytest.raises(ValueError):
            frame.left


# Either bound of the queue, by frames or by the bytes of their packets (a few frames' worth).
@pytest.mark.parametrize("bound", [{"queue": 10}, {"queue_bytes": 4096}])
def test_a_bounded_queue_drops_the_oldest_frames(address, bound):
    with kttavix.Simulator(address=address, fps=5000, points=16, images=False, discovery=False) as sim, \
            kttavix.Device(sim.address) as dev, dev.stream(**bound) as stream:
        first = stream.next()
        dropped_before = stream.dropped  # frames may already have been dropped before the first was taken
        deadline = time.monotonic() + 5
        while stream.dropped < dropped_before + 20 and time.monotonic() < deadline:
            time.sleep(0.02)
        dropped = stream.dropped - dropped_before
        assert dropped >= 20
        assert dev.stats["queue_high_water"] <= 10
        later = stream.next()
        # Each drop took the oldest frame waiting, so those after the first went first.
        assert later.index >= first.index + 1 + dropped


def test_a_stopped_stream_ends_the_iteration(device):
    stream = device.stream()
    with stream:
        assert len(list(stream.frames(count=3))) == 3
    assert list(stream.frames(count=1)) == [] and stream.next() is None


def test_a_sensor_gone_mid_stream_neither_hides_the_blocks_error_nor_blocks_close(address):
    sim = kttavix.Simulator(address=address, fps=200, points=16, discovery=False)
    sim.start()
    dev = kttavix.Device(address)
    dev.open()
    with pytest.raises(RuntimeError, match="inside the block"):
        with dev.stream() as stream:
            stream.next()
            sim.stop()  # stopping the stream on the way out now fails
            raise RuntimeError("inside the block")
    dev.close()
    assert not dev.is_open


@pytest.mark.parametrize("result_type,detect_type,word", [
    (12, kttavix.DetectType.CIRCLE, None),
    (18, kttavix.DetectType.INFRARED_MARK, 0),
], ids=["circles", "infrared-marks"])
def test_shape_results_come_as_views_too(address, result_type, detect_type, word):
    with kttavix.Simulator(address=address, result_type=result_type, discovery=False) as sim, \
            kttavix.Device(sim.address) as dev:
        dev.select(detect_type, word)
        with dev.stream() as stream:
            found = None
            for frame in stream.frames(count=200):
                assert frame.type == int(detect_type) and frame.points is None
                if result_type == 12 and frame.circles:
                    found = frame.circles[0]["circles"][0]["points"]
                elif result_type == 18 and len(frame.marks):
                    found = frame.marks
                if found is not None:
                    break
    assert found is not None and found.size > 0
    assert type(found.base).__name__ == "PyCapsule" and not found.flags.writeable


def test_stream_health_and_host_times_are_readable(address):
    before = time.monotonic_ns()
    with kttavix.Simulator(address=address, fps=1000, points=64, images=False, discovery=False) as sim, \
            kttavix.Device(sim.address) as dev, dev.stream() as stream:
        frames = [frame.copy() for frame in stream.frames(count=200, timeout=5)]
        stats = stream.stats
        mapped = dev.map_time(frames[-1].timestamp)
    host_times = [frame.host_time for frame in frames]
    assert before < host_times[0] and host_times == sorted(host_times) and host_times[-1] < time.monotonic_ns()
    assert stats["frames_received"] >= 200 and stats["results_taken"] >= 200
    assert stats["results_dropped"] == 0 and stats["frame_gaps"] == 0
    assert stats["object_reports_undelivered"] == 0
    assert stats["last_frame_host_time"] >= host_times[-1]
    assert isinstance(stats["drift_ppm"], float)
    # The fit maps the last time stamp near the time its frame arrived (within a second).
    assert abs(mapped - host_times[-1]) < 1_000_000_000
