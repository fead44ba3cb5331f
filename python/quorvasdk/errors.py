"""Error codes of the last error and the exception raised for them."""

from __future__ import annotations

from typing import Any, Dict, Optional, Tuple

from . import lowlevel as _ll

__all__ = ["ERRORS", "QuorvaError", "error_name", "error_text", "raise_last_error"]

#: code -> (constant name, description), as QUORVA_ErrorName and QUORVA_ErrorText of the header.
ERRORS: Dict[int, Tuple[str, str]] = {
    0: ("QUORVA_ERR_SUCCESS", "No error."),
    1: ("QUORVA_ERR_FAIL", "The operation failed, or the cloud refused it for an unlisted reason."),
    4: ("QUORVA_ERR_NULL_POINTER", "An internal object is missing, or the SDK is not initialised."),
    5: ("QUORVA_ERR_INVALID_PARAM", "An argument is invalid."),
    8: ("QUORVA_ERR_CONNECT_FAIL", "The connection to the device could not be opened."),
    9: ("QUORVA_ERR_PARSE_FAIL", "The cloud reply is malformed or lacks a needed field."),
    10: ("QUORVA_ERR_T2U_FAIL", "The tunnel or STUN library refused the call."),
    11: ("QUORVA_ERR_STRING_TOO_LONG", "A text is too long for its field."),
    12: ("QUORVA_ERR_NO_DATA", "No data: the reply is empty or the list is drained."),
    14: ("QUORVA_ERR_HTTP_GET_FAIL", "An authenticated GET request failed."),
    16: ("QUORVA_ERR_NAT_TYPE_FAIL", "The NAT type probe failed."),
    21: ("QUORVA_ERR_CLOUD_RESULT_15", "The cloud answered result 15."),
    22: ("QUORVA_ERR_USER_PWD_NOT_MATCH", "The user name and password do not match."),
    23: ("QUORVA_ERR_CLOUD_RESULT_18", "The cloud answered result 18."),
    34: ("QUORVA_ERR_HTTP_UNAUTHORIZED", "The server refused the credentials (HTTP 401)."),
    47: ("QUORVA_ERR_FIND_HANDLE_NOT_EXIST", "The find handle is unknown or of another kind."),
    53: ("QUORVA_ERR_NAT_INFO_FAIL", "The device's NAT information is not available."),
    54: ("QUORVA_ERR_DDNS_FAIL", "The DDNS lookup failed."),
    55: ("QUORVA_ERR_VIDEO_INFO_FAIL", "The cloud recording information could not be read."),
    101: ("QUORVA_ERR_START_PULL_STREAM_FAIL", "The pull stream could not be started."),
    102: ("QUORVA_ERR_PUSH_STREAM_STATUS_FAIL", "The push stream status could not be read."),
    103: ("QUORVA_ERR_NOT_FOUND", "The handle is unknown, or the pull stream could not be stopped."),
    104: ("QUORVA_ERR_RTMP_URL_FAIL", "The RTMP address could not be read."),
    105: ("QUORVA_ERR_LIVE_ID_FAIL", "The live-stream identifier could not be read."),
    107: ("QUORVA_ERR_DEV_POPULATION_FAIL", "The device population could not be read."),
    108: ("QUORVA_ERR_KEEPALIVE_FAIL", "The pull-stream keepalive failed."),
    109: ("QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL", "The pull request is not registered for keepalive."),
    110: ("QUORVA_ERR_KEEPALIVE_LIST_EMPTY", "No pull request is registered for keepalive."),
    111: ("QUORVA_ERR_CLOUD_RESULT_22", "The cloud answered result 22."),
    112: ("QUORVA_ERR_CLOUD_RESULT_43", "The cloud answered result 43."),
    113: ("QUORVA_ERR_CLOUD_RESULT_44", "The cloud answered result 44."),
    114: ("QUORVA_ERR_TIMEOUT", "The request timed out (or the cloud answered result 45)."),
    115: ("QUORVA_ERR_CLOUD_RESULT_50", "The cloud answered result 50."),
    116: ("QUORVA_ERR_CLOUD_RESULT_46", "The cloud answered result 46."),
    117: ("QUORVA_ERR_CLOUD_RESULT_47", "The cloud answered result 47."),
    118: ("QUORVA_ERR_CLOUD_RESULT_48", "The cloud answered result 48."),
    119: ("QUORVA_ERR_CLOUD_RESULT_49", "The cloud answered result 49."),
    120: ("QUORVA_ERR_KEEPALIVE_PARAM_FIND_FAIL", "No live identifier is registered for the pull request."),
    200: ("QUORVA_ERR_CONNECT_SERVER_FAIL", "The server could not be reached."),
    401: ("QUORVA_ERR_HTTP_401", "The server answered HTTP 401."),
    4294967295: ("QUORVA_ERR_SYSTEM_FAIL", "A transport or system failure occurred."),
}


def error_name(code: int) -> str:
    """The header's constant name of ``code``, or ``QUORVA_ERR_<code>`` for an unknown one."""
    entry = ERRORS.get(code)
    return entry[0] if entry else f"QUORVA_ERR_{code}"


def error_text(code: int) -> str:
    """A one-sentence description of ``code``."""
    entry = ERRORS.get(code)
    return entry[1] if entry else "Unknown error code."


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
