"""Binding of libKtTavixDevice; use the kttavix package, which builds on it."""

import enum
from typing import Dict, List, Optional, Tuple, Union

import numpy
import numpy.typing

__version__: str

class ResultCode(enum.IntEnum):
    KT_OK: int
    KT_E_ARGUMENT: int
    KT_E_SENSOR_BUSY: int
    KT_E_STORED_DATA: int
    KT_E_NOT_SUPPORTED_BY_OBJECT: int
    KT_E_RESULT_DATA_MISSING: int
    KT_E_RESULT_DATA_SHORT: int
    KT_E_RESULT_DATA_UNREADABLE: int
    KT_E_NET_THIRD_ADDRESS: int
    KT_E_NET_ADDRESS: int
    KT_E_NET_MASK: int
    KT_E_TCP_SEND_BROKEN: int
    KT_E_TCP_NULL_DATA: int
    KT_E_TCP_CREATE: int
    KT_E_TCP_CONNECT: int
    KT_E_CALLBACK_THREAD: int
    KT_E_RECOVERING: int
    KT_E_STREAM_STOPPED: int
    KT_E_EXCEPTION: int
    KT_E_NO_FRAME_BLOCK: int
    KT_E_NO_DETECT_RESULT: int
    KT_E_RESULT_QUEUE_EMPTY: int
    KT_E_REPLY_LENGTH: int
    KT_E_REPLY_MISSING: int
    KT_E_UNKNOWN_COMMAND: int
    KT_E_NO_CAPTURE_STREAM: int
    KT_E_STREAMING: int
    KT_E_LASER_BODY_SHORT: int
    KT_E_KEPT_PACKET_UNREADABLE: int
    KT_E_DATA_MISSING: int
    KT_E_BROKEN: int
    KT_E_TIMEOUT: int
    KT_E_NOT_SUPPORTED: int

class DetectType(enum.IntEnum):
    """What the sensor detects; Device.select() picks one."""
    LASER: int
    LASER1: int
    LASER_OBJECT: int
    LASER_PEAK_VALLEY: int
    LINE: int
    RECT: int
    TRIANGLE: int
    WORKPIECE_SLOT: int
    COW_NIPPLE: int
    RED_DATES: int
    ASPARAGUS: int
    OBJECT_3D: int
    CIRCLE: int
    LASER17: int
    INFRARED_MARK: int
    INFRARED_MARK19: int
    LASER20: int
    LASER21: int

class DataArea(enum.IntEnum):
    """The sensor's stored-data areas."""
    MATRIX: int
    KEY: int
    KERNEL: int

class Layout(enum.IntEnum):
    """How laser points are decoded."""
    POSITION: int
    POINT: int

def result_code_name(code: int) -> str:
    """The result code's name ("KT_E_TIMEOUT"), or "sensor status" for a code the sensor reported."""
def result_code_text(code: int) -> str:
    """One line saying what the result code means."""
def set_log_level(level: int) -> None:
    """Highest level of the library's log lines on stderr: 0 none ... 4 debug (default 2)."""
def get_log_level() -> int:
    """The library's current log level."""
def parameters() -> List[Tuple[str, str, str, bool, bool, str]]:
    """Every sensor parameter: (name, value kinds, description, readable, writable, form)."""

class DeviceInfo:
    """The description of one sensor, as discovery reports it or as built from its address."""
    def __init__(self, address: str, resolution: int = 1, clock: int = 1) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def address(self) -> str: ...
    @property
    def mac(self) -> str: ...
    @property
    def guid(self) -> str: ...
    @property
    def device_id(self) -> str: ...
    @property
    def text(self) -> str: ...
    @property
    def name2(self) -> str: ...
    @property
    def address2(self) -> str: ...
    @property
    def mac2(self) -> str: ...
    @property
    def version(self) -> str: ...
    @property
    def protocol(self) -> int: ...
    @property
    def hardware_flags(self) -> int: ...
    @property
    def clock(self) -> int: ...
    @property
    def resolution(self) -> Tuple[int, int]: ...

def discover(timeout: float = 5.0) -> List[DeviceInfo]:
    """Searches every network of this host for sensors and returns their descriptions."""

class Frame:
    """One result of the sensor; its arrays are read-only views on the result's own memory."""
    @property
    def type(self) -> int: ...
    @property
    def timestamp(self) -> int:
        """Time stamp of the frame, in microseconds."""
    @property
    def index(self) -> int:
        """Running index of the frame."""
    @property
    def host_time(self) -> int:
        """When the frame was received: nanoseconds of the host's monotonic clock; 0 for a result of no stream."""
    @property
    def description(self) -> str: ...
    @property
    def points(self) -> Optional[numpy.typing.NDArray[numpy.float64]]:
        """N x 3 float64 (x, y, z) view, or None for results without laser points."""
    @property
    def point_index(self) -> Optional[numpy.typing.NDArray[numpy.uint32]]: ...
    @property
    def image_points(self) -> Optional[numpy.typing.NDArray[numpy.int32]]:
        """N x 2 x 2 int32: [i, 0] = (x, y) in the left image, [i, 1] in the right one."""
    @property
    def left(self) -> Optional[numpy.typing.NDArray[numpy.uint8]]: ...
    @property
    def right(self) -> Optional[numpy.typing.NDArray[numpy.uint8]]: ...
    @property
    def origins(self) -> Optional[Tuple[Tuple[int, int], Tuple[int, int]]]: ...
    @property
    def circles(self) -> Optional[List[Dict[str, object]]]:
        """Circle results: one dict per circle object (type, left_roi, right_roi, circles)."""
    @property
    def marks(self) -> Optional[numpy.typing.NDArray[numpy.uint8]]:
        """Infrared mark results: N x 176 uint8 view of the sorted mark records."""
    @property
    def released(self) -> bool: ...
    def release(self) -> None:
        """Gives the result back to the library's pool now; arrays taken before stay valid."""
    def copy(self) -> "kttavix.FrameCopy":  # type: ignore[name-defined]
        """The frame's data as plain, writable copies."""
    def __enter__(self) -> "Frame": ...
    def __exit__(self, *args: object) -> None: ...

class DetectObject:
    """One detection kind (line to asparagus) attached to a device; kinds raise TypeError for what they lack."""
    @property
    def type(self) -> int: ...
    def detect(self) -> None:
        """Triggers one detection."""
    def set_distance(self, minimum: int, maximum: int) -> None:
        """Sets and sends the detection distance range (shapes)."""
    @property
    def distance(self) -> Tuple[int, int]: ...
    check_shape_count: int
    rect_sizes: List[Tuple[float, float]]
    triangles: List[Tuple[float, float, float]]
    catch_direction: int
    def send_standard_file(self, path: str) -> None: ...
    def send_machine_data_file(self, path: str) -> None: ...
    nipple_range: Tuple[int, int]
    def set_target_width(self, width: float) -> None: ...

class Device:
    """One sensor; see kttavix.Device for the friendly form."""
    def __init__(self, info: DeviceInfo) -> None: ...
    def open(self) -> None: ...
    def close(self) -> None: ...
    @property
    def is_open(self) -> bool: ...
    @property
    def info(self) -> DeviceInfo: ...
    @property
    def version(self) -> Dict[str, str]: ...
    @property
    def status(self) -> int: ...
    @property
    def q_matrix(self) -> numpy.typing.NDArray[numpy.float64]: ...
    @property
    def rois(self) -> Tuple[Tuple[int, int, int, int], Tuple[int, int, int, int]]: ...
    @property
    def resolution(self) -> Tuple[int, int]: ...
    @property
    def fix_disparity(self) -> int: ...
    command_timeout: float
    def select(self, type: int, word: Optional[int] = None) -> None: ...
    def detect(self, request: bytes = b"", layout: Layout = ...) -> Optional[Frame]: ...
    def capture(self, timeout: float = 5.0) -> Tuple[Optional[numpy.ndarray], Optional[numpy.ndarray]]: ...
    @property
    def streaming(self) -> bool: ...
    @property
    def dropped(self) -> int: ...
    def read_data(self, area: DataArea, length: Optional[int] = None) -> bytes: ...
    def write_data(self, area: DataArea, data: bytes) -> None: ...
    def read_custom_data(self, offset: int, length: int) -> bytes: ...
    def write_custom_data(self, offset: int, data: bytes) -> None: ...
    def algorithm_info(self) -> List[bytes]: ...
    def algorithm_data(self, name: str) -> bytes: ...
    def read_multi_eye_data(self) -> bytes: ...
    def write_multi_eye_data(self, data: bytes) -> None: ...
    def get_network(self) -> Tuple[str, str, str]: ...
    def set_network(self, address: str, mac: str, address2: str) -> None: ...
    def get_second_adapter(self) -> str: ...
    def set_second_adapter(self, address: str) -> None: ...
    def get_third_server(self) -> Tuple[str, int, bool]: ...
    def set_third_server(self, address: str, port: int, send_images: bool) -> None: ...
    def get_wifi(self) -> Tuple[str, str, str, str]: ...
    def set_wifi(self, ssid: str, password: str, mac: str, extra: str = "") -> None: ...
    def rename(self, name: str) -> None: ...
    def detect_object(self, type: int) -> DetectObject: ...
    def set_model_distance(self, near: int, far: int) -> None: ...
    def set_model_thresholds(self, first: float, second: float, third: float) -> None: ...
    def set_model_min_side(self, side: int) -> None: ...
    @property
    def stream_stats(self) -> Dict[str, Union[int, float]]:
        """The library's stream health counters by name."""
    def map_time(self, sensor_time: int) -> int:
        """The host time (ns) of a frame time stamp (us) of the current stream."""
    def _get_parameter(self, name: str) -> str: ...
    def _set_parameter(self, name: str, text: str) -> None: ...
    def _start_stream(self, layout: Layout, queue: int, recovery: bool, queue_bytes: int) -> None: ...
    def _stop_stream(self) -> None: ...
    def _next_frame(self, timeout: float) -> Optional[Frame]: ...
