"""A device opened on the in-process emulator: its description, parameters, one-shot
detection, image capture, and the errors its failures raise."""

import builtins

import numpy
import pytest

import kttavix
from conftest import next_address

# (name, value to set) for every parameter that can be set and read back.
READ_BACK = [
    ("expose", (1, 5000)),
    ("awb", True),
    ("frame_rate", 30),
    ("trans_pic_mode", True),
    ("trigger_mode", 3),
    ("robot_calib", tuple(i * 1.5 - 4.25 for i in range(16))),
    ("camera_gain", 12),
    ("detect_thres", (-5, 9)),
    ("eye_roi", True),
    ("edge_image", True),
    ("expose_thres", (0, 77)),
    ("enhanced_detection", True),
    ("low_level_laser", True),
    ("gap", 6),
    ("detect_roi", (1, 1279, 2, 958, 3, 1277, 4, 956)),
    ("image_quality", 3),
]


def test_open_reads_the_description_and_the_geometry(simulator):
    dev = kttavix.Device(simulator.address)
    assert not dev.is_open
    with dev:
        assert dev.is_open
        assert dev.info.address == simulator.address
        assert f"address={simulator.address!r}" in repr(dev.info) and "open" in repr(dev)
        assert dev.version["device_id"].startswith("SIM")
        q = dev.q_matrix
        assert q.shape == (4, 4) and q.dtype == numpy.float64 and q[0, 0] == 1.0
        left, right = dev.rois
        assert len(left) == 4 and len(right) == 4
        assert dev.resolution == (1280, 960)
    assert not dev.is_open


def test_every_readable_parameter_is_covered_by_the_read_back_table():
    readable_writable = {name for name in kttavix.Params.names()
                         if "read/write" in kttavix.Params.describe(name)}
    assert readable_writable == {name for name, _ in READ_BACK}


@pytest.mark.parametrize("name,value", READ_BACK, ids=[name for name, _ in READ_BACK])
def test_parameters_set_and_read_back(device, name, value):
    device.params[name] = value
    assert device.params[name] == value
    assert getattr(device, name) == value  # the same through the property


def test_parameter_types_follow_the_table(device):
    names = kttavix.Params.names()
    assert names["frame_rate"] == "int" and names["awb"] == "bool" and names["debug_code"] == "float"
    assert names["detect_thres"] == "tuple[int, int]"
    assert isinstance(device.params["awb"], bool)
    assert isinstance(device.params["robot_calib"][0], float)
    device.debug_code = 2.5  # write-only rows still send
    device.params["acc"] = False


@pytest.mark.parametrize("action,exception", [
    (lambda dev: dev.params["acc"], KeyError),                    # write-only
    (lambda dev: dev.params["no_such_thing"], KeyError),
    (lambda dev: dev.params.__setitem__("frame_rate", 70000), ValueError),  # 16 bits
    (lambda dev: dev.params.__setitem__("detect_thres", (1,)), ValueError),  # two values
    (lambda dev: dev.params.__setitem__("awb", "maybe"), ValueError),
    (lambda dev: setattr(dev, "acc", None), (TypeError, ValueError)),
    (lambda dev: dev.acc, AttributeError),
], ids=["write-only", "unknown", "out-of-range", "too-few", "not-a-flag", "none", "write-only-property"])
def test_parameter_misuse_is_refused_before_anything_is_sent(device, action, exception):
    with pytest.raises(exception):
        action(device)


def test_one_shot_detection_and_image_capture(address):
    with kttavix.Simulator(address=address, points=64, discovery=False) as sim, kttavix.Device(sim.address) as dev:
        frame = dev.detect()
        assert frame.type == kttavix.DetectType.LASER
        assert frame.points.shape == (64, 3)
        left, right = dev.capture(timeout=5)
        assert left.dtype == numpy.uint8 and left.ndim == 2 and left.shape == right.shape
        assert left.max() > 0  # the laser line is drawn


def test_a_stream_refuses_settings_until_it_stops(device):
    with device.stream() as stream:
        with pytest.raises(kttavix.StreamingError) as refused:
            device.frame_rate = 25
        assert refused.value.code == kttavix.ResultCode.KT_E_STREAMING
        assert refused.value.name == "KT_E_STREAMING"
        assert next(stream.frames(count=1)).points.shape == (100, 3)
    device.frame_rate = 25


@pytest.mark.parametrize("case", ["nothing-listening", "not-open"])
def test_connection_failures_raise_connection_errors(case):
    dev = kttavix.Device(next_address(__name__))
    with pytest.raises(kttavix.ConnectionError) as failure:
        if case == "nothing-listening":
            dev.open()
        else:
            dev.frame_rate
    expected = "KT_E_TCP_CONNECT" if case == "nothing-listening" else "KT_E_BROKEN"
    assert failure.value.name == expected
    assert isinstance(failure.value, builtins.ConnectionError) and isinstance(failure.value, kttavix.Error)
    assert expected in str(failure.value)


def test_a_busy_sensor_raises_a_sensor_error(address):
    with kttavix.Simulator(address=address, busy=10, discovery=False) as sim, kttavix.Device(sim.address) as dev:
        with pytest.raises(kttavix.SensorError) as busy:
            dev.expose = (1, 100)
        assert busy.value.code == kttavix.ResultCode.KT_E_SENSOR_BUSY


def test_a_silent_sensor_times_out(silent_sensor, address):
    dev = kttavix.Device(address, command_timeout=0.3)
    with pytest.raises(kttavix.TimeoutError) as late:
        dev.open()
    assert isinstance(late.value, builtins.TimeoutError)
    assert late.value.code == kttavix.ResultCode.KT_E_TIMEOUT


def test_no_frame_within_the_time_limit_raises_a_timeout(address):
    with kttavix.Simulator(address=address, fps=2, discovery=False) as sim, kttavix.Device(sim.address) as dev:
        with dev.stream() as stream:
            next(stream.frames(count=1, timeout=10))  # the first frame comes at once
            with pytest.raises(kttavix.TimeoutError):
                next(stream.frames(count=1, timeout=0.1))
