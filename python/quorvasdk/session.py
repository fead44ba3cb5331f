"""The SDK object, logins and ``Cloud``, which gathers every family of login calls.

Threads: the C library lets any function run on any thread at once, and ctypes
releases the interpreter lock for each call, so calls from several Python threads
run in parallel. One list iterator is used by one thread at a time (its own lock
keeps a garbage-collector close from overlapping a ``next``). Open and close the
``Sdk`` while no other thread uses the library.
"""

from __future__ import annotations

import enum
import os
import threading
from ctypes import byref
from typing import Dict, Optional, Tuple, Union

from . import lowlevel as ll
from ._convert import Text, encode, put_text
from ._core import Owner, call, fail
from .account import AccountCalls
from .channels import ChannelCalls
from .devices import DeviceCalls
from .live import LiveCalls
from .network import NetworkCalls, SdkNetworkCalls
from .orgs import OrgCalls
from .recordings import RecordingCalls
from .shares import SdkShareCalls, ShareCalls

__all__ = ["LogLevel", "Sdk", "Cloud"]

DEFAULT_LOG_FILE_SIZE = 30 * 1024 * 1024
DEFAULT_LOG_FILE_NUM = 10


class LogLevel(enum.IntEnum):
    """Log thresholds: a line is written when its level is at most the threshold."""

    OFF = 0
    ERR = ll.QUORVA_LOG_LEVEL_ERR
    WAR = ll.QUORVA_LOG_LEVEL_WAR
    INF = ll.QUORVA_LOG_LEVEL_INF
    DBG = ll.QUORVA_LOG_LEVEL_DBG


_sdk_lock = threading.Lock()
_sdk_users = 0
_sdk_era = 0  # counts QUORVA_Init calls: a list made in an earlier era was freed by its Cleanup


class Sdk(Owner, SdkShareCalls, SdkNetworkCalls):
    """The SDK object (QUORVA_Init / QUORVA_Cleanup) as a context manager::

        with quorvasdk.Sdk(log_path="/tmp/quorva-log") as sdk:
            with sdk.login("http://127.0.0.1:8080", "alice", "secret") as cloud:
                print([dev.dev_name for dev in cloud.devices()])

    Several Sdk objects may be open in one process: the first opens the library's SDK
    object, the last to close ends it. Closing logs out every login opened through
    this object and closes its lists and connections first.

    The log goes to ``log_path`` (created if missing), by default a "log" folder in
    the current directory: the library's own default, beside the executable, would
    be the Python interpreter's folder. ``library`` names the libquorvasdk file to load
    (else the loader's search order applies, see ``quorvasdk.lowlevel.load``).
    """

    def __init__(
        self,
        log_path: Optional[str] = None,
        log_level: Union[LogLevel, int] = LogLevel.INF,
        log_file_size: int = DEFAULT_LOG_FILE_SIZE,
        log_file_num: int = DEFAULT_LOG_FILE_NUM,
        write_log: bool = True,
        client_id: Optional[Text] = None,
        library: Optional[str] = None,
    ) -> None:
        super().__init__()
        self.closed = True
        self._config = (log_path, log_level, log_file_size, log_file_num, write_log, client_id)
        self._library = library

    def open(self) -> "Sdk":
        """Loads the library, sets the log up and initialises the SDK object; returns self.

        Raises ``LibraryNotFoundError`` when no library loads and ``QuorvaError`` when the
        log folder or the initialisation fails. A second open does nothing.
        """
        global _sdk_users, _sdk_era
        if not self.closed:
            return self
        ll.load(self._library)
        log_path, log_level, size, num, write_log, client_id = self._config
        # The log is set up before QUORVA_Init, so its first line goes there too.
        ll.QUORVA_SetWriteLogFlag(1 if write_log else 0)
        self.set_log(log_path if log_path is not None else os.path.join(os.getcwd(), "log"), log_level, size, num)
        with _sdk_lock:
            if _sdk_users == 0:
                if not ll.QUORVA_Init():
                    raise fail("QUORVA_Init")
                _sdk_era += 1
            _sdk_users += 1
            self.closed = False
        try:
            if client_id is not None:
                self.set_client_id(client_id)
        except BaseException:
            self.close()
            raise
        return self

    def close(self) -> None:
        """Logs out what is still open, then ends the SDK object if no other Sdk uses it.

        A second close does nothing; the first failure of a logout is raised after all ran.
        """
        global _sdk_users
        if self.closed:
            return
        try:
            self._close_children()
        finally:
            with _sdk_lock:
                self.closed = True
                _sdk_users -= 1
                if _sdk_users == 0:
                    ll.QUORVA_Cleanup()

    def _era(self) -> object:
        with _sdk_lock:
            return _sdk_era

    def _orphan(self, handle: int, close_name: str, era: object) -> None:
        # A list made without a login lives until FindClose or the Cleanup: close it
        # unless a Cleanup came since the Find started.
        with _sdk_lock:
            if _sdk_users > 0 and era == _sdk_era:
                getattr(ll, close_name)(handle)

    def __enter__(self) -> "Sdk":
        return self.open()

    def __exit__(self, *exc: object) -> None:
        self.close()

    def set_log(
        self,
        path: str,
        level: Union[LogLevel, int] = LogLevel.INF,
        file_size: int = DEFAULT_LOG_FILE_SIZE,
        file_num: int = DEFAULT_LOG_FILE_NUM,
    ) -> None:
        """Log folder (created if missing), level threshold, rotation size in bytes and
        archive count. Raises ``QuorvaError`` when the folder cannot be made."""
        call("QUORVA_SetLogToFile", int(level), encode(path, "log path"), file_size, file_num)

    def set_write_log(self, on: bool) -> None:
        """Turns the whole log on or off (process-wide). Never fails."""
        ll.QUORVA_SetWriteLogFlag(1 if on else 0)

    def set_client_id(self, client_id: Text) -> None:
        """Client ID sent with mobile-information and no-account requests ("" clears it).

        Raises ``QuorvaError`` (``InvalidArgumentError`` for one too long).
        """
        call("QUORVA_SetClientID", encode(client_id, "client_id"))

    def dump_memory_info(self) -> None:
        """Writes the library's live allocations to the log. Never fails."""
        ll.QUORVA_DumpMemoryInfo()

    def set_t2u_payload(self, payload: int) -> None:
        """Tunnel payload for later tunnels (process-wide). Raises ``QuorvaError`` on a refusal."""
        call("QUORVA_SetT2UPayLoad", payload)

    def login(
        self,
        url: Text,
        user: Text,
        password: Text,
        digest: bool = False,
        *,
        preset: bool = False,
        skip_cloud_login: bool = False,
    ) -> "Cloud":
        """Logs in to a cloud account; returns a ``Cloud`` that logs out when closed.

        ``digest``: ``password`` already holds the 32-character digest. ``preset``: the
        preset no-account login (empty user and password select the built-in pair).
        Logging in again with the same URL, user and password gives the same login
        handle (in any Sdk of the process); it is logged out when the last Cloud for it
        closes. A Cloud left open is closed with its Sdk.

        Raises ``AuthError`` for refused credentials, ``ConnectionFailedError`` when the
        cloud cannot be reached, ``ValueError`` for a text too long for its field and
        ``RuntimeError`` when the Sdk is not open::

            try:
                cloud = sdk.login(url, "alice", "wrong")
            except quorvasdk.AuthError as err:
                print(err.code, err.name, err.text)
        """
        self._require_open()
        account = ll.QUORVA_ACCOUNT_INFO_S()
        put_text(account, "szUrl", url)
        put_text(account, "szUserName", user)
        put_text(account, "szPassword", password)
        account.dwPasswdIsDigest = 1 if digest else 0
        account.dwIsPresetAccount = 1 if preset else 0
        account.dwSkipCloudLogin = 1 if skip_cloud_login else 0
        key = (bytes(account.szUrl), bytes(account.szUserName))
        with _account_lock(key):
            handle = ll.QUORVA_Login(byref(account))
            if not handle:
                raise fail("QUORVA_Login")
            with _registry_lock:
                login = _logins.get(handle)
                if login is None:
                    login = _logins[handle] = _Login(handle, key)
                login.users += 1
        return Cloud(login, self)

    def _require_open(self) -> None:
        if self.closed:
            raise RuntimeError("Sdk is not open (use it in a with block or call open())")


# The library gives one handle to every login of the same URL, user and password, so the
# handles are counted process-wide, and a login and a logout of one account never overlap
# (else a new Cloud could get a handle that the logout is about to end).
_registry_lock = threading.Lock()
_logins: Dict[int, "_Login"] = {}
_account_locks: Dict[Tuple[bytes, bytes], threading.Lock] = {}


def _account_lock(key: Tuple[bytes, bytes]) -> threading.Lock:
    with _registry_lock:
        return _account_locks.setdefault(key, threading.Lock())


class _Login(Owner):
    """One login handle, shared by the Cloud objects that logged in with the same account."""

    def __init__(self, handle: int, key: Tuple[bytes, bytes]) -> None:
        super().__init__()
        self.handle = handle
        self.key = key
        self.users = 0

    def release(self) -> None:
        """One Cloud less; the last one logs out, after closing the lists and connections."""
        with _account_lock(self.key):
            with _registry_lock:
                self.users -= 1
                if self.users > 0:
                    return
                del _logins[self.handle]
            with self._children_lock:
                self.closed = True
            try:
                self._close_children()
            finally:
                if not ll.QUORVA_Logout(self.handle):
                    raise fail("QUORVA_Logout")


class Cloud(AccountCalls, DeviceCalls, OrgCalls, ChannelCalls, ShareCalls, LiveCalls, RecordingCalls,
            NetworkCalls):
    """A login to a cloud account (QUORVA_Login / QUORVA_Logout) as a context manager,
    made by ``Sdk.login``.

    Its methods are grouped by family (devices, orgs, channels, shares, live streams,
    recordings, network); each raises ``QuorvaError`` (a subclass by meaning) with the
    thread's last error when its call fails, and ``RuntimeError`` once logged out::

        with sdk.login(url, "alice", "secret") as cloud:
            for dev in cloud.devices():
                print(dev.dev_user_name, dev.dev_name, "online" if dev.is_online else "offline")
    """

    def __init__(self, login: _Login, sdk: Sdk) -> None:
        self._login = login
        self._sdk = sdk
        self._released = False
        self._lock = threading.Lock()
        try:
            sdk._adopt(self)
        except RuntimeError:  # the Sdk closed meanwhile
            self._released = True
            login.release()
            raise

    @property
    def handle(self) -> int:
        """The login handle (lpUserID) for calls of the low-level module.

        Raises ``RuntimeError`` once logged out.
        """
        self._require_open()
        return int(self._login.handle)

    @property
    def closed(self) -> bool:
        """True once this Cloud is closed or its login logged out."""
        return self._released or self._login.closed

    def close(self) -> None:
        """Logs out (when no other Cloud shares the login); closes its lists and connections
        first. A second close does nothing; raises ``QuorvaError`` if the logout fails."""
        with self._lock:
            if self._released:
                return
            self._released = True
        self._sdk._forget(self)
        self._login.release()

    def __enter__(self) -> "Cloud":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def _require_open(self) -> None:
        if self.closed:
            raise RuntimeError("Cloud is logged out")

    def _h(self) -> int:
        return self.handle
