"""kttavix: find, configure and stream networked 3D laser vision sensors from Python.

    import kttavix
    with kttavix.Device("127.0.0.5") as dev, dev.stream() as s:
        for frame in s.frames(count=100):
            print(frame.index, frame.points.shape)   # N x 3 float64, a view without copy

Built on libKtTavixDevice. Every blocking call releases the GIL and can be interrupted with
Ctrl-C; every failure raises kttavix.Error (see kttavix.errors). kttavix.Simulator runs an
emulated sensor in-process, so that all of this works without hardware.
"""

from dataclasses import dataclass
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

import numpy

from . import _core
from ._core import (DataArea, DetectObject, DetectType, DeviceInfo, Frame, Layout, ResultCode, discover,
                    get_log_level, result_code_name, result_code_text, set_log_level)
from ._sim import Simulator as _CoreSimulator
from .errors import ConnectionError, Error, SensorError, StreamingError, TimeoutError

__version__: str = _core.__version__

__all__ = [
    "ConnectionError", "DataArea", "DetectObject", "DetectType", "Device", "DeviceInfo", "Error", "Frame", "FrameCopy",
    "Layout", "NetworkSettings", "Params", "ResultCode", "SensorError", "Simulator", "Stream", "StreamingError",
    "ThirdServer", "TimeoutError", "WifiSettings", "discover", "get_log_level", "result_code_name", "result_code_text",
    "set_log_level",
]

_KIND_TYPES = {"u": int, "i": int, "s": int, "c": int, "d": float, "b": bool}
_KIND_NAMES = {int: "int", float: "float", bool: "bool"}


@dataclass(frozen=True)
class _ParamInfo:
    cli_name: str
    kinds: str
    description: str
    readable: bool
    writable: bool
    form: str

    @property
    def type_text(self) -> str:
        names = [_KIND_NAMES[_KIND_TYPES[k]] for k in self.kinds]
        return names[0] if len(names) == 1 else "tuple[" + ", ".join(names) + "]"

    def parse(self, text: str):
        values = []
        for kind, token in zip(self.kinds, text.split(",")):
            if kind == "b":
                values.append(token in ("on", "1", "true"))
            else:
                values.append(_KIND_TYPES[kind](token))
        return values[0] if len(values) == 1 else tuple(values)

    def format(self, value) -> str:
        values = value if isinstance(value, (tuple, list, numpy.ndarray)) else (value,)
        return ",".join(self._one(v) for v in numpy.asarray(values, dtype=object).ravel())

    @staticmethod
    def _one(value) -> str:
        if isinstance(value, (bool, numpy.bool_)):
            return "1" if value else "0"
        if isinstance(value, (float, numpy.floating)):
            return repr(float(value))
        return str(int(value))


# Python names use underscores where the tool's names use dashes.
_PARAMS: Dict[str, _ParamInfo] = {
    row[0].replace("-", "_"): _ParamInfo(*row) for row in _core.parameters()
}


class Params:
    """The sensor's parameters by name: dev.params["frame_rate"] = 30.

    names() lists every name with its Python type; reading asks the sensor, writing sends
    the value (a number, a bool for on/off, or a tuple for parameters with several values).
    """

    def __init__(self, device: "_core.Device"):
        self._device = device

    @staticmethod
    def names() -> Dict[str, str]:
        """{name: type} of every parameter, e.g. {"frame_rate": "int", "awb": "bool", ...}."""
        return {name: param.type_text for name, param in _PARAMS.items()}

    @staticmethod
    def describe(name: str) -> str:
        """What the parameter is, its type, and whether it can be read and written."""
        param = _PARAMS[name]
        access = "/".join(a for a, ok in (("read", param.readable), ("write", param.writable)) if ok)
        return f"{name} ({param.type_text}, {access}): {param.description}; {param.form}"

    def __getitem__(self, name: str):
        param = _param_info(name)
        if not param.readable:
            raise KeyError(f"{name} can only be written")
        return param.parse(self._device._get_parameter(param.cli_name))

    def __setitem__(self, name: str, value) -> None:
        param = _param_info(name)
        if not param.writable:
            raise KeyError(f"{name} can only be read")
        self._device._set_parameter(param.cli_name, param.format(value))

    def __contains__(self, name: object) -> bool:
        return name in _PARAMS

    def __iter__(self) -> Iterator[str]:
        return iter(_PARAMS)

    def __len__(self) -> int:
        return len(_PARAMS)

    def __repr__(self) -> str:
        return f"Params({', '.join(_PARAMS)})"


def _param_info(name: str) -> _ParamInfo:
    try:
        return _PARAMS[name]
    except KeyError:
        raise KeyError(f"no parameter {name!r}; Params.names() lists them") from None


class NetworkSettings(NamedTuple):
    """The sensor's wired settings."""

    address: str
    mac: str
    address2: str


class ThirdServer(NamedTuple):
    """The third-party server the sensor reports to."""

    address: str
    port: int
    send_images: bool


class WifiSettings(NamedTuple):
    """The sensor's Wi-Fi settings; repr() does not show the password."""

    ssid: str
    password: str
    mac: str
    extra: str = ""

    def __repr__(self) -> str:
        return f"WifiSettings(ssid={self.ssid!r}, password='***', mac={self.mac!r}, extra={self.extra!r})"


@dataclass
class FrameCopy:
    """A frame's data detached from the library: plain, writable numpy arrays."""

    type: int
    index: int
    timestamp: int
    points: Optional[numpy.ndarray]
    point_index: Optional[numpy.ndarray]
    image_points: Optional[numpy.ndarray]
    left: Optional[numpy.ndarray]
    right: Optional[numpy.ndarray]
    host_time: int = 0


def _copy_frame(frame: Frame) -> FrameCopy:
    """Copies the frame's arrays, so that nothing refers to the library's memory."""

    def copied(array):
        return None if array is None else array.copy()

    return FrameCopy(frame.type, frame.index, frame.timestamp, copied(frame.points), copied(frame.point_index),
                     copied(frame.image_points), copied(frame.left), copied(frame.right), frame.host_time)


Frame.copy = _copy_frame


class Stream:
    """A detection stream of one device; use it as a context manager (Device.stream)."""

    def __init__(self, device: "Device", layout: Layout, queue: int, recovery: bool, queue_bytes: int = 0):
        self._device = device
        self._layout = layout
        self._queue = queue
        self._queue_bytes = queue_bytes
        self._recovery = recovery

    def __enter__(self) -> "Stream":
        self.start()
        return self

    def __exit__(self, exc_type, exc, traceback) -> None:
        try:
            self.stop()
        except Error:
            if exc_type is None:
                raise  # else the exception that ended the block is the one to see

    def start(self) -> None:
        """Starts the stream (results left from an earlier one are discarded)."""
        self._device._ensure_selected()
        self._device._core._start_stream(self._layout, self._queue, self._recovery, self._queue_bytes)

    def stop(self) -> None:
        """Stops the stream; no-op when it is not running."""
        if self._device._core.streaming:
            self._device._core._stop_stream()

    def frames(self, count: Optional[int] = None, timeout: float = 5.0) -> Iterator[Frame]:
        """Yields frames as they come: count of them (None: until the stream stops).

        Raises kttavix.TimeoutError when no frame comes within timeout seconds; ends once
        the stream is stopped.
        """
        taken = 0
        while self._device._core.streaming and (count is None or taken < count):
            frame = self._device._core._next_frame(timeout)
            if frame is None:
                return
            taken += 1
            yield frame

    def next(self, timeout: float = 5.0) -> Optional[Frame]:
        """The next frame, or None once the stream was stopped."""
        if not self._device._core.streaming:
            return None
        return self._device._core._next_frame(timeout)

    @property
    def dropped(self) -> int:
        """Frames the library dropped because its queue was full."""
        return self._device._core.dropped

    @property
    def stats(self) -> Dict[str, Union[int, float]]:
        """The library's stream health counters (Device.stats)."""
        return self._device.stats


def _parameter_property(name: str, param: _ParamInfo) -> property:
    def get(self):
        return self.params[name]

    def put(self, value):
        self.params[name] = value

    return property(get if param.readable else None, put if param.writable else None,
                    doc=f"{param.description} ({param.type_text}); same as params[{name!r}].")


class Device:
    """One sensor. Use it as a context manager: it opens on entry and closes on exit.

    target is an IPv4 address (the description is then built with the given resolution
    code and clock variant) or a DeviceInfo from discover(). Every parameter of
    Params.names() is also a property (dev.frame_rate = 30).
    """

    def __init__(self, target: Union[str, DeviceInfo, Any], *, resolution: int = 1, clock: int = 1,
                 command_timeout: Optional[float] = None):
        if isinstance(target, str):
            info = DeviceInfo(target, resolution, clock)
        elif isinstance(target, DeviceInfo):
            info = target
        elif hasattr(target, "address"):
            info = DeviceInfo(target.address, resolution, clock)
        else:
            raise TypeError("Device needs an address, a DeviceInfo or an object with .address")
        self._core = _core.Device(info)
        self._selected = False
        self.params = Params(self._core)
        if command_timeout is not None:
            self._core.command_timeout = command_timeout

    def __enter__(self) -> "Device":
        self.open()
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "open" if self.is_open else "closed"
        return f"Device({self.info.address!r}, {state})"

    def open(self) -> None:
        """Connects and initialises the sensor (no-op when open)."""
        self._core.open()

    def close(self) -> None:
        """Stops a stream started here and drops the connection."""
        self._core.close()

    is_open = property(lambda self: self._core.is_open, doc="True while connected.")
    info = property(lambda self: self._core.info, doc="The sensor's description (DeviceInfo).")
    version = property(lambda self: self._core.version, doc="The sensor's version texts, asked for now.")
    status = property(lambda self: self._core.status, doc="The last system status word the sensor reported.")
    q_matrix = property(lambda self: self._core.q_matrix, doc="The 4 x 4 reprojection matrix (a copy).")
    rois = property(lambda self: self._core.rois, doc="Detect regions of the left and right image.")
    resolution = property(lambda self: self._core.resolution, doc="Image size (width, height).")
    fix_disparity = property(lambda self: self._core.fix_disparity, doc="The sensor's fixed disparity.")
    command_timeout = property(lambda self: self._core.command_timeout,
                               lambda self, seconds: setattr(self._core, "command_timeout", seconds),
                               doc="Seconds a command waits for the sensor (default 10; negative: no limit).")

    def select(self, detect_type: DetectType, word: Optional[int] = None) -> None:
        """Selects the detect type of later results (infrared marks take a 32-bit word too).

        Without a call, the first detection or stream selects DetectType.LASER.
        """
        self._core.select(detect_type, word)
        self._selected = True

    def _ensure_selected(self) -> None:
        if not self._selected:
            self.select(DetectType.LASER)

    def detect(self, request: bytes = b"", layout: Layout = Layout.POSITION) -> Optional[Frame]:
        """Runs one detection and returns its Frame (None when the sensor sent none)."""
        self._ensure_selected()
        return self._core.detect(request, layout)

    def capture(self, timeout: float = 5.0) -> Tuple[Optional[numpy.ndarray], Optional[numpy.ndarray]]:
        """Asks for one image pair: (left, right) uint8 arrays."""
        return self._core.capture(timeout)

    def read_data(self, area: DataArea, length: Optional[int] = None) -> bytes:
        """Reads a stored-data area: MATRIX whole (or length bytes); KEY and KERNEL need their exact length."""
        return self._core.read_data(area, length)

    def write_data(self, area: DataArea, data: bytes) -> None:
        """Writes a stored-data area (KEY and KERNEL go out masked with the device ID)."""
        self._core.write_data(area, data)

    def read_custom_data(self, offset: int, length: int) -> bytes:
        """Reads length bytes of custom data at offset."""
        return self._core.read_custom_data(offset, length)

    def write_custom_data(self, offset: int, data: bytes) -> None:
        """Writes custom data at offset."""
        self._core.write_custom_data(offset, data)

    def algorithm_info(self) -> List[bytes]:
        """The sensor's algorithm library table: one 108-byte record per library."""
        return self._core.algorithm_info()

    def algorithm_data(self, name: str) -> bytes:
        """The named algorithm data."""
        return self._core.algorithm_data(name)

    def read_multi_eye_data(self) -> bytes:
        """The multi-eye data area, whole."""
        return self._core.read_multi_eye_data()

    def write_multi_eye_data(self, data: bytes) -> None:
        """Writes the multi-eye data area."""
        self._core.write_multi_eye_data(data)

    network = property(lambda self: NetworkSettings(*self._core.get_network()),
                       lambda self, value: self._core.set_network(*NetworkSettings(*value)),
                       doc="The sensor's wired settings (NetworkSettings); assigning moves the sensor there.")
    second_adapter = property(lambda self: self._core.get_second_adapter(),
                              lambda self, address: self._core.set_second_adapter(address),
                              doc="Address of the sensor's second network adapter.")
    third_server = property(lambda self: ThirdServer(*self._core.get_third_server()),
                            lambda self, value: self._core.set_third_server(*ThirdServer(*value)),
                            doc="The third-party server the sensor reports to (ThirdServer).")
    wifi = property(lambda self: WifiSettings(*self._core.get_wifi()),
                    lambda self, value: self._core.set_wifi(*WifiSettings(*value)),
                    doc="The sensor's Wi-Fi settings (WifiSettings).")

    def detect_object(self, detect_type: DetectType) -> DetectObject:
        """A detect object (LINE to ASPARAGUS) attached to this device: set its parameters, then detect()."""
        return self._core.detect_object(detect_type)

    def set_model_distance(self, near: int, far: int) -> None:
        """Sets the 3D model detection's distance range (near < far)."""
        self._core.set_model_distance(near, far)

    def set_model_thresholds(self, first: float, second: float, third: float) -> None:
        """Sets the 3D model detection's three thresholds."""
        self._core.set_model_thresholds(first, second, third)

    def set_model_min_side(self, side: int) -> None:
        """Sets the 3D model detection's minimum side length."""
        self._core.set_model_min_side(side)

    def rename(self, name: str) -> None:
        """Renames the sensor (discovery reports the new name)."""
        self._core.rename(name)

    def stream(self, layout: Layout = Layout.POSITION, queue: int = 0, recovery: bool = False,
               queue_bytes: int = 0) -> Stream:
        """A detection stream: with dev.stream() as s: for frame in s.frames(count=...): ...

        layout is how laser points are decoded; queue bounds how many frames the library
        keeps while the host is behind (0: its default, 3000) and queue_bytes how many bytes
        of their packets (0: its default, 16 MiB), the oldest being dropped and counted
        (Stream.dropped) when either is reached; recovery lets the library restore a broken
        connection and restart the stream by itself.
        """
        return Stream(self, layout, queue, recovery, queue_bytes)

    @property
    def stats(self) -> Dict[str, Union[int, float]]:
        """The library's stream health counters: frames received, results queued, taken and
        dropped (queue full), packets dropped, frame gaps, wrong time steps, reconnects, bytes
        received, queue depth and high water, the last frame's host time, and the sensor
        clock's drift against the host's in ppm."""
        return self._core.stream_stats

    def map_time(self, sensor_time: int) -> int:
        """The host time (ns, as time.monotonic_ns()) at which a frame stamped sensor_time
        (Frame.timestamp, us) arrives with the least delay, from the library's fit of the
        sensor's clock against the host's over the recent frames."""
        return self._core.map_time(sensor_time)


for _name, _param_row in _PARAMS.items():
    setattr(Device, _name, _parameter_property(_name, _param_row))
del _name, _param_row


class Simulator(_CoreSimulator):
    """An emulated sensor in this process (the emulator of tavix-sim), as a context manager.

    It listens on address:6677 (use its own loopback address per simulator, 127.x.y.z) and
    streams the conveyor scene at fps frames per second with the given points per frame.
    faults: {"drop_every": seconds, "state_every": seconds}. Opening it by address needs
    nothing else; for discover() to find it without broadcasting into the host's networks,
    run inside a private network namespace (`unshare --net`, see docs/python.md).
    """

    def __enter__(self) -> "Simulator":
        self.start()
        return self

    def __exit__(self, *exc) -> None:
        self.stop()

    def __repr__(self) -> str:
        return f"Simulator({self.address!r}, fps={self.fps}, points={self.points}, running={self.running})"
