"""The same API for asyncio: coroutines and async iterators over a bounded thread pool.

Every call of the library blocks its thread and releases the interpreter lock, so each
one runs on a worker of the ``AsyncSdk``'s pool (``max_workers``, 8 by default) while
the event loop goes on. The classes here are made from the synchronous ones by one
rule, each public method wrapped once:

- a method returning a list (``FindIterator``) gives an ``AsyncFindIterator``: use it
  with ``async for`` (the Find runs at the first step) or ``await`` it to run the Find
  at once;
- ``login`` and ``connect`` give an ``AsyncCloud`` or ``AsyncConnection``: ``await`` it,
  or use it directly with ``async with``;
- every other method is a coroutine with the same arguments and result.

Cancelling a call leaves no handle open: a list, login or connection its worker made
after the cancellation is closed there. Closing the ``AsyncSdk`` first waits for the calls
still running on its pool, cancelled ones included (at most ``close_timeout`` seconds), so
no call reaches the library after its ``QUORVA_Cleanup``.

``aio.Sdk``, ``aio.Cloud`` and ``aio.Connection`` are the asynchronous classes (the same as
``AsyncSdk``, ``AsyncCloud`` and ``AsyncConnection``); the synchronous ones are
``quorvasdk.Sdk`` and its kin.

    import asyncio
    from quorvasdk import aio

    async def main():
        async with aio.AsyncSdk(log_path="/tmp/quorva-log") as sdk:
            async with sdk.login("http://127.0.0.1:8080", "alice", "secret") as cloud:
                async for dev in cloud.devices():
                    print(dev.dev_name)
                nats = await asyncio.gather(*(cloud.nat_info(n) for n in ("nvr-1", "cam-2")))

    asyncio.run(main())
"""

from __future__ import annotations

import asyncio
import concurrent.futures
import functools
import inspect
import threading
import typing
import warnings
from typing import Any, Awaitable, Callable, Dict, Generator, Generic, Optional, Tuple, Type, TypeVar

from ._core import FindIterator
from .network import Connection as _Connection
from .session import Cloud as _Cloud
from .session import Sdk as _Sdk

__all__ = ["AsyncSdk", "AsyncCloud", "AsyncConnection", "AsyncFindIterator", "Sdk", "Cloud", "Connection",
           "DEFAULT_WORKERS", "DEFAULT_CLOSE_TIMEOUT"]

T = TypeVar("T")

#: Workers of an AsyncSdk's pool unless ``max_workers`` says otherwise.
DEFAULT_WORKERS = 8

#: Seconds an AsyncSdk's close waits for the calls still running (a tunnel connection may
#: take two 15-second tunnel time-outs and its requests' 10 seconds each).
DEFAULT_CLOSE_TIMEOUT = 60.0

_END = object()


def _close_orphan(future: "concurrent.futures.Future[Any]") -> None:
    # Runs on the worker that made the result nobody awaits any more.
    if future.cancelled() or future.exception() is not None:
        return
    close = getattr(future.result(), "close", None)
    if callable(close):
        try:
            close()
        except Exception:  # nobody to tell: the caller was cancelled
            pass


class _Runner:
    """The bounded pool the calls of one AsyncSdk run on."""

    def __init__(self, max_workers: int) -> None:
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers, thread_name_prefix="quorvasdk")

    async def drain(self, timeout: float) -> bool:
        """Takes no more calls and waits until the running ones (and the closes of what
        cancelled ones made) have ended; False when ``timeout`` passed first."""
        ended = threading.Thread(target=self.pool.shutdown, kwargs={"wait": True}, daemon=True)
        ended.start()
        await asyncio.get_running_loop().run_in_executor(None, ended.join, timeout)
        return not ended.is_alive()

    async def run(self, fn: Callable[..., T], *args: Any, **kwargs: Any) -> T:
        work = self.pool.submit(functools.partial(fn, *args, **kwargs))
        try:
            return await asyncio.wrap_future(work)
        except asyncio.CancelledError:
            if not work.cancel():  # already running: whatever it opens is closed when it is done
                work.add_done_callback(_close_orphan)
            raise


def _next_or_end(it: FindIterator[T]) -> Any:
    return next(it, _END)


class AsyncFindIterator(Generic[T]):
    """A find list for ``async for``; ``await`` it to run the Find call at once.

    The list closes when drained, on ``await close()``, at the end of ``async with``, or
    when its login closes; ``info`` is the device of a device share-record list. Raises
    what the synchronous ``FindIterator`` raises (``QuorvaError`` and its subclasses)::

        async for dev in cloud.devices():
            print(dev.dev_user_name)
        records = await cloud.device_share_records("alice-nvr-1")
        print(records.info.record_num)
    """

    def __init__(self, runner: _Runner, start: Callable[[], FindIterator[T]]) -> None:
        self._runner = runner
        self._start = start
        self._it: Optional[FindIterator[T]] = None

    async def _open(self) -> "AsyncFindIterator[T]":
        if self._it is None:
            self._it = await self._runner.run(self._start)
        return self

    def __await__(self) -> Generator[Any, None, "AsyncFindIterator[T]"]:
        return self._open().__await__()

    def __aiter__(self) -> "AsyncFindIterator[T]":
        return self

    async def __anext__(self) -> T:
        await self._open()
        item = await self._runner.run(_next_or_end, self._it)
        if item is _END:
            raise StopAsyncIteration
        return typing.cast(T, item)

    @property
    def info(self) -> Any:
        """The ``info`` of the list (device share records), once the Find ran."""
        return getattr(self._it, "info", None)

    @property
    def closed(self) -> bool:
        """True once the list is closed; False before the Find ran."""
        return self._it is not None and self._it.closed

    async def close(self) -> None:
        """Closes the list; raises ``QuorvaError`` if the library refuses the close."""
        if self._it is not None:
            await self._runner.run(self._it.close)

    async def __aenter__(self) -> "AsyncFindIterator[T]":
        return await self._open()

    async def __aexit__(self, *exc: object) -> None:
        await self.close()


class _Opening(Generic[T]):
    """What login and connect return: await it for the object, or ``async with`` it."""

    def __init__(self, coro: Awaitable[T]) -> None:
        self._coro = coro
        self._value: Optional[T] = None

    def __await__(self) -> Generator[Any, None, T]:
        return self._coro.__await__()

    async def __aenter__(self) -> T:
        self._value = value = await self._coro
        return typing.cast(T, await typing.cast(Any, value).__aenter__())

    async def __aexit__(self, *exc: object) -> None:
        await typing.cast(Any, self._value).__aexit__(*exc)


class _AsyncWrapper:
    """An asynchronous view of a synchronous object; ``sync`` is that object."""

    _wraps: Type[Any]

    def __init__(self, sync: Any, runner: _Runner) -> None:
        self.sync = sync
        self._runner = runner

    async def __aenter__(self) -> Any:
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self._runner.run(self.sync.close)

    def __repr__(self) -> str:
        return f"<async {self.sync!r}>"

    def __getattr__(self, name: str) -> Any:
        # Plain attributes (closed, host, http_port, ...) read through; the methods are
        # made at import time from the synchronous class.
        value = getattr(self.sync, name)
        if name.startswith("_") or callable(value):
            raise AttributeError(f"{type(self).__name__} has no attribute {name!r}")
        return value


class AsyncConnection(_AsyncWrapper):
    """``Connection`` for asyncio: ``await conn.close()``; ``host``, ``http_port``,
    ``rtsp_port``, ``mode`` and ``nat`` as in ``Connection``."""

    _wraps = _Connection


class AsyncCloud(_AsyncWrapper):
    """``Cloud`` for asyncio: every method a coroutine (lists async iterators), made by
    ``AsyncSdk.login``; ``async with`` logs out at its end."""

    _wraps = _Cloud


class AsyncSdk(_AsyncWrapper):
    """``Sdk`` for asyncio, with the pool its calls run on.

    Takes the arguments of ``Sdk``, ``max_workers``, the size of the pool (at most that
    many library calls at once), and ``close_timeout``, how long ``close`` waits for the
    calls still running. ``async with`` opens it and closes it at its end::

        async with aio.AsyncSdk(log_path="/tmp/quorva-log", max_workers=16) as sdk:
            cloud = await sdk.login(url, "alice", "secret")
    """

    _wraps = _Sdk

    def __init__(self, *args: Any, max_workers: int = DEFAULT_WORKERS,
                 close_timeout: float = DEFAULT_CLOSE_TIMEOUT, **kwargs: Any) -> None:
        super().__init__(_Sdk(*args, **kwargs), _Runner(max_workers))
        self.close_timeout = close_timeout

    async def __aenter__(self) -> "AsyncSdk":
        await self._runner.run(self.sync.open)
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.close()

    async def close(self) -> None:
        """Ends the pool once the calls still running on it have returned (a cancelled call
        runs on to its end), then closes the ``Sdk``: its logins, then ``QUORVA_Cleanup``.
        Warns (``RuntimeWarning``) and closes all the same when ``close_timeout`` passes
        first. The ``AsyncSdk`` takes no calls afterwards."""
        if not await self._runner.drain(self.close_timeout):
            warnings.warn(f"AsyncSdk.close: calls still running after {self.close_timeout} s; closing anyway",
                          RuntimeWarning, stacklevel=2)
        await asyncio.get_running_loop().run_in_executor(None, self.sync.close)


#: The asynchronous classes under the names of the synchronous ones.
Sdk = AsyncSdk
Cloud = AsyncCloud
Connection = AsyncConnection


_ASYNC_OF: Dict[type, Type[_AsyncWrapper]] = {_Sdk: AsyncSdk, _Cloud: AsyncCloud, _Connection: AsyncConnection}


def _returns(method: Callable[..., Any]) -> Any:
    hint = typing.get_type_hints(method).get("return")
    return getattr(hint, "__origin__", None) or hint


def _wrap(owner: str, name: str, method: Callable[..., Any]) -> Callable[..., Any]:
    """The asynchronous form of one synchronous method, chosen by what it returns."""
    kind = _returns(method)
    returns: Any = inspect.signature(method).return_annotation
    if inspect.isclass(kind) and issubclass(kind, FindIterator):
        returns = "AsyncFindIterator"
        def find(self: _AsyncWrapper, *args: Any, **kwargs: Any) -> AsyncFindIterator[Any]:
            bound = getattr(self.sync, name)
            return AsyncFindIterator(self._runner, functools.partial(bound, *args, **kwargs))
        wrapper: Callable[..., Any] = find
    elif kind in _ASYNC_OF and kind is not _Sdk:
        async def make(self: _AsyncWrapper, *args: Any, **kwargs: Any) -> Any:
            made = await self._runner.run(getattr(self.sync, name), *args, **kwargs)
            return _ASYNC_OF[kind](made, self._runner)

        def opening(self: _AsyncWrapper, *args: Any, **kwargs: Any) -> _Opening[Any]:
            return _Opening(make(self, *args, **kwargs))
        wrapper = opening
        returns = _ASYNC_OF[kind].__name__
    else:
        async def call(self: _AsyncWrapper, *args: Any, **kwargs: Any) -> Any:
            result = await self._runner.run(getattr(self.sync, name), *args, **kwargs)
            return self if result is self.sync else result
        wrapper = call
    functools.update_wrapper(wrapper, method)
    setattr(wrapper, "__signature__", inspect.signature(method).replace(return_annotation=returns))
    wrapper.__module__, wrapper.__qualname__ = __name__, f"{owner}.{name}"
    wrapper.__doc__ = f"Asynchronous ``{method.__qualname__}``.\n\n{inspect.getdoc(method) or ''}"
    return wrapper


def _property(name: str, prop: property) -> property:
    return property(lambda self: getattr(self.sync, name), doc=prop.__doc__)


_CLASSES: Tuple[Type[_AsyncWrapper], ...] = (AsyncSdk, AsyncCloud, AsyncConnection)
for _cls in _CLASSES:
    for _name in dir(_cls._wraps):
        if _name.startswith("_") or _name in vars(_cls):
            continue
        _member = inspect.getattr_static(_cls._wraps, _name)
        if isinstance(_member, property):
            setattr(_cls, _name, _property(_name, _member))
        elif inspect.isfunction(_member):
            setattr(_cls, _name, _wrap(_cls.__name__, _name, _member))
