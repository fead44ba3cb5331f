"""Error codes of the last error and the exception raised for them."""

from __future__ import annotations

from typing import Any, Dict, Optional, Tuple

from . import lowlevel as _ll

__all__ = ["ERRORS", "QuorvaError", "error_name", "error_text", "raise_last_error"]

#: code -> (constant name, short description), as the header's QUORVA_ERR_ table.
ERRORS: Dict[int, Tuple[str, str]] = {
    0: ("QUORVA_ERR_SUCCESS", "no error"),
    1: ("QUORVA_ERR_FAIL", "general failure or unlisted cloud refusal"),
    4: ("QUORVA_ERR_NULL_POINTER", "internal object missing or SDK not initialised"),
    5: ("QUORVA_ERR_INVALID_PARAM", "an argument failed its check"),
    8: ("QUORVA_ERR_CONNECT_FAIL", "connecting to the device failed"),
    9: ("QUORVA_ERR_PARSE_FAIL", "reply not JSON or missing a needed field"),
    10: ("QUORVA_ERR_T2U_FAIL", "tunnel or STUN library refused"),
    11: ("QUORVA_ERR_STRING_TOO_LONG", "text too long for a field"),
    12: ("QUORVA_ERR_NO_DATA", "empty reply or list drained"),
    14: ("QUORVA_ERR_HTTP_GET_FAIL", "authenticated GET failed"),
    16: ("QUORVA_ERR_NAT_TYPE_FAIL", "NAT type probe failed"),
    21: ("QUORVA_ERR_CLOUD_RESULT_15", "cloud result 15"),
    22: ("QUORVA_ERR_USER_PWD_NOT_MATCH", "user name and password do not match"),
    23: ("QUORVA_ERR_CLOUD_RESULT_18", "cloud result 18"),
    34: ("QUORVA_ERR_HTTP_UNAUTHORIZED", "authenticated GET answered HTTP 401"),
    47: ("QUORVA_ERR_FIND_HANDLE_NOT_EXIST", "unknown find handle"),
    53: ("QUORVA_ERR_NAT_INFO_FAIL", "device NAT information not available"),
    54: ("QUORVA_ERR_DDNS_FAIL", "DDNS lookup failed"),
    55: ("QUORVA_ERR_VIDEO_INFO_FAIL", "recording playlist request failed"),
    101: ("QUORVA_ERR_START_PULL_STREAM_FAIL", "starting the pull stream failed"),
    102: ("QUORVA_ERR_PUSH_STREAM_STATUS_FAIL", "reading the push status failed"),
    103: ("QUORVA_ERR_NOT_FOUND", "unknown login or connection handle, or stopping the pull failed"),
    104: ("QUORVA_ERR_RTMP_URL_FAIL", "reading the RTMP address failed"),
    105: ("QUORVA_ERR_LIVE_ID_FAIL", "reading the live identifier failed"),
    107: ("QUORVA_ERR_DEV_POPULATION_FAIL", "reading the device population failed"),
    108: ("QUORVA_ERR_KEEPALIVE_FAIL", "keeping the pull streams alive failed"),
    109: ("QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL", "pull request not registered for keepalive"),
    110: ("QUORVA_ERR_KEEPALIVE_LIST_EMPTY", "no keepalive parameters"),
    111: ("QUORVA_ERR_CLOUD_RESULT_22", "cloud result 22"),
    112: ("QUORVA_ERR_CLOUD_RESULT_43", "cloud result 43"),
    113: ("QUORVA_ERR_CLOUD_RESULT_44", "cloud result 44"),
    114: ("QUORVA_ERR_TIMEOUT", "HTTP time-out, or cloud result 45"),
    115: ("QUORVA_ERR_CLOUD_RESULT_50", "cloud result 50"),
    116: ("QUORVA_ERR_CLOUD_RESULT_46", "cloud result 46"),
    117: ("QUORVA_ERR_CLOUD_RESULT_47", "cloud result 47"),
    118: ("QUORVA_ERR_CLOUD_RESULT_48", "cloud result 48"),
    119: ("QUORVA_ERR_CLOUD_RESULT_49", "cloud result 49"),
    120: ("QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL", "pull request not registered for keepalive"),
    200: ("QUORVA_ERR_CONNECT_SERVER_FAIL", "could not connect to the server"),
    401: ("QUORVA_ERR_HTTP_401", "HTTP 401"),
    4294967295: ("QUORVA_ERR_SYSTEM_FAIL", "other transport or system failure"),
}


def error_name(code: int) -> str:
    """The header's constant name of ``code``, or ``QUORVA_ERR_<code>`` for an unknown one."""
    entry = ERRORS.get(code)
    return entry[0] if entry else f"QUORVA_ERR_{code}"


def error_text(code: int) -> str:
    """A short description of ``code``."""
    entry = ERRORS.get(code)
    return entry[1] if entry else "unknown error code"


class QuorvaError(Exception):
    """A failed call: ``code`` is the last error, ``name`` its constant, ``text`` its meaning.

    ``function`` names the C function that failed. ``response`` is set by a refused
    channel share: the account and the reason the cloud gave.
    """

    response: Any = None

    def __init__(self, code: int, function: Optional[str] = None) -> None:
        self.code = code
        self.name = error_name(code)
        self.text = error_text(code)
        self.function = function
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.name} ({code}): {self.text}")

    def __reduce__(self):  # keeps the exception picklable (multiprocessing, pytest-xdist)
        return (type(self), (self.code, self.function))


def raise_last_error(function: str) -> None:
    """Raises QuorvaError with this thread's last error; call it right after the failure."""
    raise QuorvaError(int(_ll.QUORVA_GetLastError()), function)
