"""kttavix: find, configure and stream networked 3D laser vision sensors from Python."""

from dataclasses import dataclass
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

import numpy
import numpy.typing

from ._core import (DataArea as DataArea, DetectObject as DetectObject, DetectType as DetectType,
                    DeviceInfo as DeviceInfo, Frame as Frame, Layout as Layout, ResultCode as ResultCode, discover as discover, get_log_level as get_log_level,
                    result_code_name as result_code_name, result_code_text as result_code_text,
                    set_log_level as set_log_level)
from ._sim import Simulator as _CoreSimulator
from .errors import (ConnectionError as ConnectionError, Error as Error, SensorError as SensorError,
                     StreamingError as StreamingError, TimeoutError as TimeoutError)

__version__: str
__all__: list

class Params:
    """The sensor's parameters by name: dev.params["frame_rate"] = 30."""
    def __init__(self, device: Any) -> None: ...
    @staticmethod
    def names() -> Dict[str, str]:
        """{name: type} of every parameter."""
    @staticmethod
    def describe(name: str) -> str:
        """What the parameter is, its type, and whether it can be read and written."""
    def __getitem__(self, name: str) -> Any: ...
    def __setitem__(self, name: str, value: Any) -> None: ...
    def __contains__(self, name: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...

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

@dataclass
class FrameCopy:
    """A frame's data detached from the library: plain, writable numpy arrays."""
    type: int
    index: int
    timestamp: int
    points: Optional[numpy.typing.NDArray[numpy.float64]]
    point_index: Optional[numpy.typing.NDArray[numpy.uint32]]
    image_points: Optional[numpy.typing.NDArray[numpy.int32]]
    left: Optional[numpy.typing.NDArray[numpy.uint8]]
    right: Optional[numpy.typing.NDArray[numpy.uint8]]
    host_time: int

class Stream:
    """A detection stream of one device; use it as a context manager (Device.stream)."""
    def __enter__(self) -> "Stream": ...
    def __exit__(self, *exc: object) -> None: ...
    def start(self) -> None:
        """Starts the stream (results left from an earlier one are discarded)."""
    def stop(self) -> None:
        """Stops the stream; no-op when it is not running."""
    def frames(self, count: Optional[int] = None, timeout: float = 5.0) -> Iterator[Frame]:
        """Yields frames as they come; raises kttavix.TimeoutError when none comes in time."""
    def next(self, timeout: float = 5.0) -> Optional[Frame]:
        """The next frame, or None once the stream was stopped."""
    @property
    def dropped(self) -> int:
        """Frames the library dropped because its queue was full."""
    @property
    def stats(self) -> Dict[str, Union[int, float]]:
        """The library's stream health counters (Device.stats)."""

class Device:
    """One sensor; a context manager that opens on entry and closes on exit."""
    params: Params
    def __init__(self, target: Union[str, DeviceInfo, Any], *, resolution: int = 1, clock: int = 1,
                 command_timeout: Optional[float] = None) -> None: ...
    def __enter__(self) -> "Device": ...
    def __exit__(self, *exc: object) -> None: ...
    def open(self) -> None:
        """Connects and initialises the sensor (no-op when open)."""
    def close(self) -> None:
        """Stops a stream started here and drops the connection."""
    @property
    def is_open(self) -> bool: ...
    @property
    def info(self) -> DeviceInfo: ...
    @property
    def version(self) -> Dict[str, str]:
        """The sensor's version texts, asked for now."""
    @property
    def status(self) -> int: ...
    @property
    def q_matrix(self) -> numpy.typing.NDArray[numpy.float64]:
        """The 4 x 4 reprojection matrix (a copy)."""
    @property
    def rois(self) -> Tuple[Tuple[int, int, int, int], Tuple[int, int, int, int]]: ...
    @property
    def resolution(self) -> Tuple[int, int]: ...
    @property
    def fix_disparity(self) -> int: ...
    command_timeout: float
    """Seconds a command waits for the sensor (default 10; negative: no limit)."""
    def select(self, detect_type: DetectType, word: Optional[int] = None) -> None:
        """Selects the detect type of later results."""
    def detect(self, request: bytes = b"", layout: Layout = ...) -> Optional[Frame]:
        """Runs one detection and returns its Frame (None when the sensor sent none)."""
    def capture(self, timeout: float = 5.0) -> Tuple[Optional[numpy.typing.NDArray[numpy.uint8]],
                                                     Optional[numpy.typing.NDArray[numpy.uint8]]]:
        """Asks for one image pair: (left, right) uint8 arrays."""
    def stream(self, layout: Layout = ..., queue: int = 0, recovery: bool = False,
               queue_bytes: int = 0) -> Stream:
        """A detection stream: with dev.stream() as s: for frame in s.frames(count=...): ..."""
    def read_data(self, area: DataArea, length: Optional[int] = None) -> bytes:
        """Reads a stored-data area: MATRIX whole (or length bytes); KEY and KERNEL need their exact length."""
    def write_data(self, area: DataArea, data: bytes) -> None:
        """Writes a stored-data area (KEY and KERNEL go out masked with the device ID)."""
    def read_custom_data(self, offset: int, length: int) -> bytes: ...
    def write_custom_data(self, offset: int, data: bytes) -> None: ...
    def algorithm_info(self) -> List[bytes]:
        """The sensor's algorithm library table: one 108-byte record per library."""
    def algorithm_data(self, name: str) -> bytes: ...
    def read_multi_eye_data(self) -> bytes: ...
    def write_multi_eye_data(self, data: bytes) -> None: ...
    network: NetworkSettings
    """The sensor's wired settings; assigning moves the sensor there."""
    second_adapter: str
    third_server: ThirdServer
    wifi: WifiSettings
    def rename(self, name: str) -> None:
        """Renames the sensor (discovery reports the new name)."""
    def detect_object(self, detect_type: DetectType) -> DetectObject:
        """A detect object (LINE to ASPARAGUS) attached to this device."""
    def set_model_distance(self, near: int, far: int) -> None: ...
    def set_model_thresholds(self, first: float, second: float, third: float) -> None: ...
    def set_model_min_side(self, side: int) -> None: ...
    @property
    def stats(self) -> Dict[str, Union[int, float]]:
        """The library's stream health counters, with the sensor clock's drift in ppm."""
    def map_time(self, sensor_time: int) -> int:
        """The host time (ns, as time.monotonic_ns()) of a frame time stamp (us) of the current stream."""
    # The sensor parameters (Params.names()), each also reachable as params[name].
    @property
    def expose(self) -> Tuple[int, int]:
        """Exposure mode and value."""
    @expose.setter
    def expose(self, value: Tuple[int, int]) -> None: ...
    @property
    def awb(self) -> bool:
        """Automatic white balance."""
    @awb.setter
    def awb(self, value: bool) -> None: ...
    @property
    def frame_rate(self) -> int:
        """Frames per second."""
    @frame_rate.setter
    def frame_rate(self, value: int) -> None: ...
    acc: bool
    """Acceleration (write-only)."""
    denoise: bool
    """Denoising (write-only)."""
    @property
    def trans_pic_mode(self) -> bool:
        """Image transfer mode."""
    @trans_pic_mode.setter
    def trans_pic_mode(self, value: bool) -> None: ...
    dynamic_roi: bool
    """Dynamic region of interest (write-only)."""
    @property
    def trigger_mode(self) -> int:
        """Trigger mode."""
    @trigger_mode.setter
    def trigger_mode(self, value: int) -> None: ...
    @property
    def robot_calib(self) -> Tuple[float, ...]:
        """Robot calibration, 16 values row by row."""
    @robot_calib.setter
    def robot_calib(self, value: Tuple[float, ...]) -> None: ...
    laser_detect_mode: int
    """Laser detection mode (write-only)."""
    detect_object_count: int
    """Objects to detect (write-only)."""
    @property
    def camera_gain(self) -> int:
        """Camera gain."""
    @camera_gain.setter
    def camera_gain(self, value: int) -> None: ...
    detect_mode: int
    """Detection mode (write-only)."""
    @property
    def detect_thres(self) -> Tuple[int, int]:
        """Two detection thresholds."""
    @detect_thres.setter
    def detect_thres(self, value: Tuple[int, int]) -> None: ...
    @property
    def eye_roi(self) -> bool:
        """The sensor's own region of interest."""
    @eye_roi.setter
    def eye_roi(self, value: bool) -> None: ...
    @property
    def edge_image(self) -> bool:
        """Edge images."""
    @edge_image.setter
    def edge_image(self, value: bool) -> None: ...
    @property
    def expose_thres(self) -> Tuple[int, int]:
        """Exposure threshold type and value."""
    @expose_thres.setter
    def expose_thres(self, value: Tuple[int, int]) -> None: ...
    @property
    def enhanced_detection(self) -> bool:
        """Enhanced detection."""
    @enhanced_detection.setter
    def enhanced_detection(self, value: bool) -> None: ...
    @property
    def low_level_laser(self) -> bool:
        """Low-level laser detection."""
    @low_level_laser.setter
    def low_level_laser(self, value: bool) -> None: ...
    @property
    def gap(self) -> int:
        """Gap."""
    @gap.setter
    def gap(self, value: int) -> None: ...
    debug_code: float
    """Debug code (write-only)."""
    log_type: int
    """Log type (write-only)."""
    @property
    def detect_roi(self) -> Tuple[int, ...]:
        """Left then right detection region, four fields each."""
    @detect_roi.setter
    def detect_roi(self, value: Tuple[int, ...]) -> None: ...
    flash_light: bool
    """Flash light (write-only)."""
    @property
    def image_quality(self) -> int:
        """Image compression of transferred images (kept by the library)."""
    @image_quality.setter
    def image_quality(self, value: int) -> None: ...

class Simulator(_CoreSimulator):
    """An emulated sensor in this process, as a context manager."""
    def __enter__(self) -> "Simulator": ...
    def __exit__(self, *exc: object) -> None: ...
