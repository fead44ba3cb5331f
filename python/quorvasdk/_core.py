"""What every family of calls shares: raising the last error, the owners that close
the handles opened under them, and find lists as iterators.

Handles stay inside the objects of this package; each is closed exactly once, by its
context manager, by ``close()``, or when its owner closes (find lists and connections
before their login's logout, logins before the SDK's cleanup), and find lists also
when drained or garbage collected. A handle is never given to the library after the
library may have freed it.
"""

from __future__ import annotations

import threading
import weakref
from ctypes import Array, byref, c_char, create_string_buffer
from typing import Any, Callable, Generic, Optional, Sequence, Set, Tuple, Type, TypeVar

from . import lowlevel as ll
from ._convert import Text, put_text
from .errors import QuorvaError, last_error, make_error

__all__ = ["FindIterator"]

T = TypeVar("T")


def fail(function: str) -> QuorvaError:
    # Read at once: the next library call on this thread may change the last error.
    return last_error(function)


def call(function: str, *args: Any) -> None:
    """Runs a status function and raises on 0."""
    if not getattr(ll, function)(*args):
        raise fail(function)


def text_buffer(size: int = ll.QUORVA_TEXT_LEN) -> "Array[c_char]":
    return create_string_buffer(size)


def as_str(value: Text) -> str:
    return value if isinstance(value, str) else value.decode("utf-8", "surrogateescape")


def buf_text(buf: "Array[c_char]") -> str:
    return as_str(buf.value)


# ---------------------------------------------------------------------------
# Handle owners
# ---------------------------------------------------------------------------


class Owner:
    """Something whose closing must first close the handles opened under it."""

    def __init__(self) -> None:
        self._children: Set[Any] = set()
        self._children_lock = threading.RLock()  # a GC close may run on this thread while held
        self.closed = False

    def _adopt(self, child: Any) -> None:
        with self._children_lock:
            if self.closed:
                raise RuntimeError("already closed")
            self._children.add(child)

    def _forget(self, child: Any) -> None:
        with self._children_lock:
            self._children.discard(child)

    def _close_children(self) -> None:
        """Closes every child; the first failure is raised once all were tried."""
        with self._children_lock:
            children = list(self._children)
        first: Optional[BaseException] = None
        for child in children:
            try:
                child.close()
            except Exception as exc:  # the other children still get closed
                first = first or exc
        if first is not None:
            raise first

    def _era(self) -> object:
        """A token taken before a Find; ``_orphan`` gets it back with the new list."""
        return None

    def _orphan(self, handle: int, close_name: str, era: object) -> None:
        """A list the Find made while this owner closed. A login's logout frees its lists
        with the login object, so by default the handle is only dropped: closing it could
        close another login's list that got the same address since."""


class _FindState:
    """The handle of one find list, shared by its iterator and its finaliser."""

    def __init__(self, owner: Owner, handle: Optional[int], close_name: str) -> None:
        self.owner = owner
        self.handle: Optional[int] = handle
        self.close_name = close_name
        self.lock = threading.Lock()

    def close(self) -> None:
        with self.lock:
            self.close_locked()

    def close_locked(self) -> None:
        handle, self.handle = self.handle, None
        if handle is None:
            return
        self.owner._forget(self)
        if not getattr(ll, self.close_name)(handle):
            raise fail(self.close_name)


def _close_quietly(state: _FindState) -> None:
    try:
        state.close()
    except Exception:  # nothing to report to from a finaliser
        pass


class FindIterator(Generic[T]):
    """Entries of one find list, fetched by the Find call, handed out by FindNext.

    Iterate it once (``for dev in cloud.devices(): ...`` or ``list(...)``). The list is
    closed (FindClose) when it is drained, on ``close()``, at the end of a ``with``
    block, when the iterator is garbage collected, or when its login closes. An empty
    list is an iterator that ends at once.

    Raises ``QuorvaError`` (a subclass by meaning) from ``next()`` when FindNext fails
    for another reason than the end of the list.
    """

    def __init__(
        self,
        owner: Owner,
        handle: Optional[int],
        next_name: str,
        close_name: str,
        make: Callable[[], Tuple[Any, Any]],
        convert: Callable[[Any], T],
    ) -> None:
        self._state = _FindState(owner, handle, close_name)
        self._next_name = next_name
        self._make = make
        self._convert = convert
        self._finalizer = weakref.finalize(self, _close_quietly, self._state)

    def __iter__(self) -> "FindIterator[T]":
        return self

    def __next__(self) -> T:
        state = self._state
        with state.lock:
            if state.handle is None:
                raise StopIteration
            record, keep = self._make()
            ok = getattr(ll, self._next_name)(state.handle, byref(record))
            if not ok:
                code = int(ll.QUORVA_GetLastError())
                state.close_locked()
                if code == ll.QUORVA_ERR_NO_DATA:
                    raise StopIteration
                raise make_error(code, self._next_name)
            del keep
            return self._convert(record)

    @property
    def closed(self) -> bool:
        """True once the list is closed (drained, closed, or its login logged out)."""
        return self._state.handle is None

    def close(self) -> None:
        """Closes the list (FindClose); a second close does nothing. Raises QuorvaError
        if the library refuses the close."""
        self._state.close()

    def __enter__(self) -> "FindIterator[T]":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def plain(st_type: Type[Any]) -> Callable[[], Tuple[Any, None]]:
    return lambda: (st_type(), None)


FI = TypeVar("FI", bound="FindIterator[Any]")


def open_find(
    cls: Type[FI],
    owner: Owner,
    find_name: str,
    args: Sequence[Any],
    next_name: str,
    close_name: str,
    make: Callable[[], Tuple[Any, Any]],
    convert: Callable[[Any], Any],
) -> FI:
    """Runs a Find function and wraps its list; an empty reply gives a drained iterator."""
    era = owner._era()
    handle = getattr(ll, find_name)(*args)
    if not handle:
        err = fail(find_name)
        if err.code == ll.QUORVA_ERR_NO_DATA:
            # nothing was opened: the iterator is drained from the start
            return cls(owner, None, next_name, close_name, make, convert)
        raise err
    it = cls(owner, handle, next_name, close_name, make, convert)
    try:
        owner._adopt(it._state)
    except RuntimeError:
        # The owner closed while the Find ran: the list is the owner's to free now.
        it._state.handle = None
        it._finalizer.detach()
        owner._orphan(handle, close_name, era)
        raise
    return it


class LoginCalls:
    """Base of the families of calls made with a login handle (mixed into ``Cloud``)."""

    _login: Any

    def _h(self) -> int:
        raise NotImplementedError

    def _find(self, cls: Type[FI], find_name: str, args: Sequence[Any], next_name: str, close_name: str,
              make: Callable[[], Tuple[Any, Any]], convert: Callable[[Any], Any]) -> FI:
        return open_find(cls, self._login, find_name, (self._h(), *args), next_name, close_name, make, convert)


def targets(names: Sequence[Text]) -> Any:
    """An array of share targets holding ``names``."""
    array = (ll.QUORVA_SHARE_TARGET_S * max(len(names), 1))()
    for target, name in zip(array, names):
        put_text(target, "szTargetName", name)
    return array
