"""The emulated sensor of tavix-sim, in-process; use kttavix.Simulator."""

from typing import Dict, List

import numpy
import numpy.typing

class Simulator:
    """An emulated sensor; see kttavix.Simulator."""
    def __init__(self, address: str = "127.0.0.5", fps: float = 100.0, points: int = 400, images: bool = True,
                 discovery: bool = True, protocol: int = 3, clock: int = 1, resolution: int = 1, busy: int = 0,
                 faults: Dict[str, float] = ..., number: int = 0, result_type: int = 0,
                 single_client: bool = False) -> None: ...
    def start(self) -> None:
        """Starts answering on address:6677 (and discovery); no-op when running."""
    def stop(self) -> None:
        """Stops and closes every socket; no-op when stopped."""
    @property
    def running(self) -> bool: ...
    @property
    def address(self) -> str: ...
    @property
    def fps(self) -> float: ...
    @property
    def points(self) -> int: ...
    def profile(self, frame: int) -> numpy.typing.NDArray[numpy.float64]:
        """The 3D points (N x 3) the emulated sensor sends for stream frame number frame."""
    def events(self) -> List[str]:
        """The latest client events (connections, requests), oldest first."""
