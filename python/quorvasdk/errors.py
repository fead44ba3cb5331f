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
        where = f"{function}: " if function else ""
        super().__init__(f"{where}{self.name} ({code}): {self.text}")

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
