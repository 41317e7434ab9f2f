"""Exceptions of kttavix: every failed library call raises one, carrying its result code."""

import builtins

from . import _core


class Error(Exception):
    """A library call failed.

    code is the library's result code, or the sensor's own status code passed through;
    name is its name ("KT_E_TIMEOUT", or "sensor status"), text says what it means and
    operation names what was attempted.
    """

    code: int
    name: str
    text: str
    operation: str


class ConnectionError(Error, builtins.ConnectionError):
    """No connection to the sensor: it cannot be made, it broke, or it is being restored."""


class TimeoutError(Error, builtins.TimeoutError):
    """The sensor did not answer, or no frame came, within the time limit."""


class StreamingError(Error):
    """The operation is refused while a detection or capture stream runs."""


class SensorError(Error):
    """The sensor refused the command with its own status code (for example busy)."""


_codes = _core.ResultCode
_FAMILIES = {
    int(_codes.KT_E_TCP_SEND_BROKEN): ConnectionError,
    int(_codes.KT_E_TCP_NULL_DATA): ConnectionError,
    int(_codes.KT_E_TCP_CREATE): ConnectionError,
    int(_codes.KT_E_TCP_CONNECT): ConnectionError,
    int(_codes.KT_E_RECOVERING): ConnectionError,
    int(_codes.KT_E_BROKEN): ConnectionError,
    int(_codes.KT_E_TIMEOUT): TimeoutError,
    int(_codes.KT_E_STREAMING): StreamingError,
    int(_codes.KT_E_SENSOR_BUSY): SensorError,
}


def error_for(code: int, operation: str) -> Error:
    """The exception for a failed call: its family's class, filled in."""
    name = _core.result_code_name(code)
    family = _FAMILIES.get(int(code))
    if family is None:
        family = SensorError if name == "sensor status" else Error
    text = _core.result_code_text(code)
    error = family(f"{operation} failed: {text} ({name}, {code})")
    error.code = code
    error.name = name
    error.text = text
    error.operation = operation
    return error
