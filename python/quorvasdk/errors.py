"""The exceptions raised for the library's error codes.

``QuorvaError`` is the base of all of them; the subclasses sort the codes by what a
caller does about them, and several are also the built-in exception of the same
meaning, so ``except TimeoutError`` or ``except ValueError`` catch them too::

    try:
        cloud.device_by_name("garage")
    except quorvasdk.NotFoundError:
        ...                       # no such device
    except quorvasdk.AuthError:
        ...                       # log in again
    except quorvasdk.QuorvaError as err:
        print(err.code, err.name, err.text)

The codes themselves are ``ErrorCode`` (an ``IntEnum`` generated from the header).
"""

from __future__ import annotations

import builtins
import re
from typing import Any, Dict, FrozenSet, Optional, Tuple, Type

from . import lowlevel as _ll
from ._codes import ERROR_TEXTS, ErrorCode

__all__ = [
    "ERRORS",
    "HINTS",
    "AuthError",
    "CloudRefusedError",
    "ConnectionFailedError",
    "ErrorCode",
    "InvalidArgumentError",
    "NotFoundError",
    "QuorvaError",
    "TimeoutError",
    "error_class",
    "error_name",
    "error_text",
    "make_error",
]

#: code -> (constant name, sentence), as QUORVA_ErrorName and QUORVA_ErrorText of the header.
ERRORS: Dict[int, Tuple[str, str]] = {int(c): ("QUORVA_ERR_" + c.name, ERROR_TEXTS[c]) for c in ErrorCode}


def error_name(code: int) -> str:
    """The header's constant name of ``code``, or ``QUORVA_ERR_<code>`` for an unknown one.

    >>> error_name(103)
    'QUORVA_ERR_NOT_FOUND'
    """
    entry = ERRORS.get(code)
    return entry[0] if entry else f"QUORVA_ERR_{code}"


def error_text(code: int) -> str:
    """The header's one-sentence description of ``code`` ("Unknown error code." if unlisted)."""
    entry = ERRORS.get(code)
    return entry[1] if entry else "Unknown error code."


class QuorvaError(Exception):
    """A failed call: ``code`` is the last error, ``name`` its constant, ``text`` its meaning.

    ``function`` names the C function that failed. ``response`` is set by a refused
    channel share: the account and the reason the cloud gave. Catch a subclass to
    handle one kind of failure; see ``error_class`` for which code raises which.
    """

    response: Any = None

    def __init__(self, code: int, function: Optional[str] = None) -> None:
        self.code = code
        self.name = error_name(code)
        self.text = error_text(code)
        self.function = function
        #: What the code means from this function, when that says more than ``text``.
        self.hint = HINTS.get((function, code)) or HINTS.get((None, code), "")
        where = f"{function}: " if function else ""
        hint = f" {self.hint}" if self.hint else ""
        super().__init__(f"{where}{self.name} ({code}): {self.text}{hint}")

    @property
    def error_code(self) -> Optional[ErrorCode]:
        """``code`` as an ``ErrorCode``, or None for a code the header does not list."""
        try:
            return ErrorCode(self.code)
        except ValueError:
            return None

    def __reduce__(self) -> Tuple[Any, ...]:  # keeps it picklable (multiprocessing, pytest-xdist)
        return (type(self), (self.code, self.function))


class NotFoundError(QuorvaError):
    """No such thing: an unknown handle, a device, record or registration that does not exist."""


class AuthError(QuorvaError):
    """The credentials were refused (wrong user name or password, HTTP 401)."""


class TimeoutError(QuorvaError, builtins.TimeoutError):
    """The request timed out; also a built-in ``TimeoutError``."""


class ConnectionFailedError(QuorvaError, builtins.ConnectionError):
    """The server or the device could not be reached; also a built-in ``ConnectionError``."""


class CloudRefusedError(QuorvaError):
    """The cloud refused the request with a numbered result; ``cloud_result`` is that number."""

    @property
    def cloud_result(self) -> Optional[int]:
        """The cloud's result number (15 for QUORVA_ERR_CLOUD_RESULT_15), None if not numbered."""
        match = re.fullmatch(r"QUORVA_ERR_CLOUD_RESULT_(\d+)", self.name)
        return int(match.group(1)) if match else None


class InvalidArgumentError(QuorvaError, ValueError):
    """An argument failed the library's check; also a built-in ``ValueError``."""


_BY_CODE: Dict[int, Type[QuorvaError]] = {
    ErrorCode.NOT_FOUND: NotFoundError,
    ErrorCode.FIND_HANDLE_NOT_EXIST: NotFoundError,
    ErrorCode.KEEPALIVE_PARAM_DELETE_FAIL: NotFoundError,
    ErrorCode.KEEPALIVE_PARAM_FIND_FAIL: NotFoundError,
    ErrorCode.USER_PWD_NOT_MATCH: AuthError,
    ErrorCode.HTTP_UNAUTHORIZED: AuthError,
    ErrorCode.HTTP_401: AuthError,
    ErrorCode.TIMEOUT: TimeoutError,
    ErrorCode.CONNECT_SERVER_FAIL: ConnectionFailedError,
    ErrorCode.CONNECT_FAIL: ConnectionFailedError,
    # The device and NAT interfaces report every failed exchange (refused, reset, cut short,
    # no answer in time) as this code.
    ErrorCode.HTTP_GET_FAIL: ConnectionFailedError,
    ErrorCode.INVALID_PARAM: InvalidArgumentError,
    **{c: CloudRefusedError for c in ErrorCode if c.name.startswith("CLOUD_RESULT_")},
}

#: Calls whose QUORVA_ERR_NO_DATA means "no such": a lookup by name or code that found
#: nothing, an edit of a device missing from the login's device cache.
LOOKUPS: FrozenSet[str] = frozenset({
    "QUORVA_GetDevInfoByRegCode",
    "QUORVA_GetDevInfoByName",
    "QUORVA_GetDevShareInfoByName",
    "QUORVA_ModifyDevName",
    "QUORVA_DeleteDevice",
})


# An edit looks the device up in the login's device cache, which a full list fills.
_NOT_LISTED = ("The device is not in this login's device list: list the devices first (Cloud.devices()), "
               "or the account has no such device.")

#: (function, code) -> what the code means from that function; (None, code) for every function.
HINTS: Dict[Tuple[Optional[str], int], str] = {
    (None, ErrorCode.HTTP_GET_FAIL):
        "The exchange with the cloud failed: no connection, a reset, a reply cut short, or no answer in time.",
    ("QUORVA_GetDeviceNatInfo", ErrorCode.FAIL):
        "The cloud answered result 1 (an HTTP error status other than 401 answers so).",
    ("QUORVA_GetDeviceNatInfo", ErrorCode.NO_DATA):
        "The cloud has no NAT information for the device (not one of the account's).",
    ("QUORVA_ModifyDevName", ErrorCode.NO_DATA): _NOT_LISTED,
    ("QUORVA_DeleteDevice", ErrorCode.NO_DATA): _NOT_LISTED,
}


def error_class(code: int, function: Optional[str] = None) -> Type[QuorvaError]:
    """The exception class raised for ``code`` from the C function ``function``.

    >>> error_class(114).__mro__[1:3]
    (<class 'quorvasdk.errors.QuorvaError'>, <class 'TimeoutError'>)
    """
    if code == ErrorCode.NO_DATA and function in LOOKUPS:
        return NotFoundError
    return _BY_CODE.get(code, QuorvaError)


def make_error(code: int, function: Optional[str] = None) -> QuorvaError:
    """The exception for ``code`` raised by ``function``, of the class ``error_class`` picks."""
    return error_class(code, function)(code, function)


def last_error(function: str) -> QuorvaError:
    """The exception for this thread's last error; call it right after the failure."""
    return make_error(int(_ll.QUORVA_GetLastError()), function)
