"""The Pythonic layer: Sdk, Cloud, Connection and the list iterators.

Every method makes one or a few calls of the low-level module and raises
QuorvaError with the thread's last error when one fails. Handles stay inside these
objects; each is closed exactly once, by its context manager, by ``close()``, or when
its owner closes (find lists and connections before their login's logout, logins
before the SDK's cleanup), and find lists also when drained or garbage collected.

Threads: the C library lets any function run on any thread at once, and ctypes
releases the interpreter lock for each call, so calls from several Python threads
run in parallel. One list iterator is used by one thread at a time (its own lock
keeps a garbage-collector close from overlapping a ``next``). Open and close the
``Sdk`` while no other thread uses the library.
"""

from __future__ import annotations

import os
import threading
import weakref
from ctypes import POINTER, byref, c_char, c_uint, cast, create_string_buffer
from typing import (
    Any,
    Callable,
    Dict,
    Generic,
    Iterable,
    Mapping,
    Optional,
    Sequence,
    Set,
    Tuple,
    Type,
    TypeVar,
    Union,
)

from . import lowlevel as ll
from .errors import QuorvaError, last_error, make_error
from .records import (
    ChannelInfo,
    ChannelShareResponse,
    CloudLimit,
    ConnectMode,
    DeviceBase,
    DeviceInfo,
    DevicePopulation,
    DeviceShareInfo,
    DeviceShareRecord,
    DeviceShareRecordInfo,
    DistributeInfo,
    LogLevel,
    M3u8Info,
    NatInfo,
    OrgInfo,
    PageQuery,
    ShareRecord,
    Text,
    VideoTimeBlock,
    channel_info,
    encode,
    fill_struct,
    from_struct,
    m3u8_info,
    nat_info,
    put_text,
    share_info,
)

__all__ = ["Sdk", "Cloud", "Connection", "FindIterator", "DeviceShareRecords"]

T = TypeVar("T")

DEFAULT_LOG_FILE_SIZE = 30 * 1024 * 1024
DEFAULT_LOG_FILE_NUM = 10


def _fail(function: str) -> QuorvaError:
    # Read at once: the next library call on this thread may change the last error.
    return last_error(function)


def _call(function: str, *args: Any) -> None:
    """Runs a status function and raises on 0."""
    if not getattr(ll, function)(*args):
        raise _fail(function)


def _text_buffer(size: int = ll.QUORVA_TEXT_LEN):
    return create_string_buffer(size)


# ---------------------------------------------------------------------------
# Handle owners
# ---------------------------------------------------------------------------


class _Owner:
    """Something whose closing must first close the handles opened under it."""

    def __init__(self) -> None:
        self._children: Set[Any] = set()
        self._children_lock = threading.RLock()  # a GC close may run on this thread while held
        self.closed = False

    def adopt(self, child: Any) -> None:
        with self._children_lock:
            if self.closed:
                raise RuntimeError("already closed")
            self._children.add(child)

    def forget(self, child: Any) -> None:
        with self._children_lock:
            self._children.discard(child)

    def close_children(self) -> None:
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


class _FindState:
    """The handle of one find list, shared by its iterator and its finaliser."""

    def __init__(self, owner: _Owner, handle: int, close_name: str) -> None:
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
        self.owner.forget(self)
        ok = getattr(ll, self.close_name)(handle)
        if not ok:
            raise _fail(self.close_name)


class FindIterator(Generic[T]):
    """Entries of one find list, fetched by the Find call, handed out by FindNext.

    The list is closed (FindClose) when it is drained, on ``close()``, at the end of a
    ``with`` block, when the iterator is garbage collected, or when its login closes.
    """

    def __init__(
        self,
        owner: _Owner,
        handle: int,
        next_name: str,
        close_name: str,
        make: Callable[[], Tuple[Any, Any]],
        convert: Callable[[Any], T],
    ) -> None:
        self._state = _FindState(owner, handle, close_name)
        self._next_name = next_name
        self._make = make
        self._convert = convert
        try:
            owner.adopt(self._state)
        except RuntimeError:
            # the owner closed while the Find ran: the new list goes at once
            _close_quietly(self._state)
            raise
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
        return self._state.handle is None

    def close(self) -> None:
        """Closes the list; a second close does nothing."""
        self._state.close()

    def __enter__(self) -> "FindIterator[T]":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def _close_quietly(state: _FindState) -> None:
    try:
        state.close()
    except Exception:  # nothing to report to from a finaliser
        pass


def _plain(st_type: Type[Any]) -> Callable[[], Tuple[Any, None]]:
    return lambda: (st_type(), None)


class DeviceShareRecords(FindIterator[DeviceShareRecord]):
    """Share records of one device; ``info`` is the device and its record count."""

    info: DeviceShareRecordInfo


def _open_find(
    cls: Type[FindIterator[T]],
    owner: _Owner,
    find_name: str,
    args: Sequence[Any],
    next_name: str,
    close_name: str,
    make: Callable[[], Tuple[Any, Any]],
    convert: Callable[[Any], T],
) -> FindIterator[T]:
    handle = getattr(ll, find_name)(*args)
    if not handle:
        err = _fail(find_name)
        if err.code == ll.QUORVA_ERR_NO_DATA:
            # an empty reply: nothing was opened, the iterator is drained from the start
            empty = cls.__new__(cls)
            empty._state = _FindState(owner, 0, close_name)
            empty._state.handle = None
            return empty
        raise err
    return cls(owner, handle, next_name, close_name, make, convert)


# ---------------------------------------------------------------------------
# SDK object
# ---------------------------------------------------------------------------

_sdk_lock = threading.Lock()
_sdk_users = 0


class Sdk(_Owner):
    """The SDK object (QUORVA_Init / QUORVA_Cleanup) as a context manager.

    Several Sdk objects may be open in one process: the first opens the library's SDK
    object, the last to close ends it. Closing logs out every login opened through
    this object and closes its lists and connections first.

    The log goes to ``log_path`` (created if missing), by default a "log" folder in
    the current directory: the library's own default, beside the executable, would
    be the Python interpreter's folder.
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

    # -- lifecycle --

    def open(self) -> "Sdk":
        global _sdk_users
        if not self.closed:
            return self
        ll.load(self._library)
        log_path, log_level, size, num, write_log, client_id = self._config
        # The log is set up before QUORVA_Init, so its first line goes there too.
        ll.QUORVA_SetWriteLogFlag(1 if write_log else 0)
        self.set_log(log_path if log_path is not None else os.path.join(os.getcwd(), "log"), log_level, size, num)
        with _sdk_lock:
            if _sdk_users == 0 and not ll.QUORVA_Init():
                raise _fail("QUORVA_Init")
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
        """Logs out what is still open, then ends the SDK object if no other Sdk uses it."""
        global _sdk_users
        if self.closed:
            return
        try:
            self.close_children()
        finally:
            with _sdk_lock:
                self.closed = True
                _sdk_users -= 1
                if _sdk_users == 0:
                    ll.QUORVA_Cleanup()

    def __enter__(self) -> "Sdk":
        return self.open()

    def __exit__(self, *exc: object) -> None:
        self.close()

    # -- settings --

    def set_log(
        self,
        path: str,
        level: Union[LogLevel, int] = LogLevel.INF,
        file_size: int = DEFAULT_LOG_FILE_SIZE,
        file_num: int = DEFAULT_LOG_FILE_NUM,
    ) -> None:
        """Log folder (created if missing), level threshold, rotation size and archive count."""
        _call("QUORVA_SetLogToFile", int(level), encode(path, "log path"), file_size, file_num)

    def set_write_log(self, on: bool) -> None:
        ll.QUORVA_SetWriteLogFlag(1 if on else 0)

    def set_client_id(self, client_id: Text) -> None:
        """Client ID sent with mobile-information and no-account requests ("" clears it)."""
        _call("QUORVA_SetClientID", encode(client_id, "client_id"))

    def dump_memory_info(self) -> None:
        """Writes the library's live allocations to the log."""
        ll.QUORVA_DumpMemoryInfo()

    def set_t2u_payload(self, payload: int) -> None:
        """Tunnel payload for later tunnels (process-wide)."""
        _call("QUORVA_SetT2UPayLoad", payload)

    # -- logins --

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
        """Logs in to a cloud account; the Cloud logs out when closed.

        ``digest``: ``password`` already holds the 32-character digest. ``preset``: the
        preset no-account login (empty user and password select the built-in pair).
        Logging in again with the same URL, user and password gives the same login
        handle (in any Sdk of the process); it is logged out when the last Cloud for it
        closes. A Cloud left open is closed with its Sdk.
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
                raise _fail("QUORVA_Login")
            with _registry_lock:
                login = _logins.get(handle)
                if login is None:
                    login = _logins[handle] = _Login(handle, key)
                login.users += 1
        return Cloud(login, self)

    def _require_open(self) -> None:
        if self.closed:
            raise RuntimeError("Sdk is not open (use it in a with block or call open())")

    # -- calls without a login --

    def nat_type(self, cloud_url: Text) -> int:
        """This client's NAT type against the NAT service of the cloud ``cloud_url``."""
        value = c_uint()
        _call("QUORVA_GetNATType", encode(cloud_url, "cloud_url"), byref(value))
        return value.value

    def ddns_info(self, url: Text, domain: Text, password: Text = "") -> Tuple[str, int]:
        """Address and port of ``domain`` at the DDNS endpoint ``url``."""
        ip = _text_buffer()
        port = c_uint()
        _call("QUORVA_GetDDNSInfo", encode(url, "url"), encode(domain, "domain"), encode(password, "password"), ip,
              byref(port))
        return ip.value.decode("utf-8", "surrogateescape"), port.value

    def device_share_records(self, cloud_url: Text, user: Text, password: Text,
                             dev_user_name: Text) -> DeviceShareRecords:
        """Share records of one device, with the account's credentials instead of a login."""
        self._require_open()
        info = ll.QUORVA_DEV_SHARE_RECORD_INFO_S()
        it = _open_find(DeviceShareRecords, self, "QUORVA_FindCloudDevShareRecordListByDynamic",
                        (encode(cloud_url, "cloud_url"), encode(user, "user"), encode(password, "password"),
                         encode(dev_user_name, "dev_user_name"), byref(info)),
                        "QUORVA_FindNextCloudDevShareRecordInfo", "QUORVA_FindCloseCloudDevShareRecordList",
                        _plain(ll.QUORVA_DEV_SHARE_RECORD_S), lambda st: from_struct(DeviceShareRecord, st))
        it.info = from_struct(DeviceShareRecordInfo, info)
        return it  # type: ignore[return-value]

    def set_channel_share(self, cloud_url: Text, *, user_name: Text, passwd: Text, dev_user_name: Text,
                          st: Text = "", sdt: int = 0, sp: Text = "", ch: Text = "", chn: Text = "",
                          sd: Text = "") -> None:
        """Channel share without a login, with the account's credentials; see
        Cloud.set_channel_share. A refusal raises QuorvaError QUORVA_ERR_SYSTEM_FAIL."""
        _set_channel_share("QUORVA_SetDevChannelShareByDynamic", encode(cloud_url, "cloud_url"),
                           dev_user_name=dev_user_name, st=st, sdt=sdt, sp=sp, ch=ch, chn=chn, sd=sd,
                           passwd=passwd, user_name=user_name)

    def delete_channel_share(self, cloud_url: Text, *, user_name: Text, passwd: Text, dev_user_name: Text,
                             of: Text = "", ch: Text = "", st: Text = "") -> None:
        """Cancels channel shares without a login; see Cloud.delete_channel_share."""
        cancel = fill_struct(ll.QUORVA_DEV_CHANNEL_SHARE_CANCEL_S(), of=of, dev_user_name=dev_user_name, ch=ch,
                             st=st, passwd=passwd, user_name=user_name)
        _call("QUORVA_DeleteDevChannelShareByDynamic", encode(cloud_url, "cloud_url"), byref(cancel))


def _set_channel_share(function: str, first: Any, /, **share: Any) -> None:
    st = fill_struct(ll.QUORVA_DEV_CHANNEL_SHARE_S(), **share)
    response = ll.QUORVA_CHANNEL_SHARE_RESPONSE_S()
    if not getattr(ll, function)(first, byref(st), byref(response)):
        err = _fail(function)
        err.response = from_struct(ChannelShareResponse, response)
        raise err


# ---------------------------------------------------------------------------
# Logins
# ---------------------------------------------------------------------------


# The library gives one handle to every login of the same URL, user and password, so the
# handles are counted process-wide, and a login and a logout of one account never overlap
# (else a new Cloud could get a handle that the logout is about to end).
_registry_lock = threading.Lock()
_logins: Dict[int, "_Login"] = {}
_account_locks: Dict[Tuple[bytes, bytes], threading.Lock] = {}


def _account_lock(key: Tuple[bytes, bytes]) -> threading.Lock:
    with _registry_lock:
        return _account_locks.setdefault(key, threading.Lock())


class _Login(_Owner):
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
                self.close_children()
            finally:
                if not ll.QUORVA_Logout(self.handle):
                    raise _fail("QUORVA_Logout")


class Cloud:
    """A login to a cloud account (QUORVA_Login / QUORVA_Logout) as a context manager."""

    def __init__(self, login: _Login, sdk: Sdk) -> None:
        self._login = login
        self._sdk = sdk
        self._released = False
        self._lock = threading.Lock()
        try:
            sdk.adopt(self)
        except RuntimeError:  # the Sdk closed meanwhile
            self._released = True
            login.release()
            raise

    @property
    def handle(self) -> int:
        """The login handle (lpUserID) for calls of the low-level module."""
        self._require_open()
        return self._login.handle

    @property
    def closed(self) -> bool:
        return self._released or self._login.closed

    def close(self) -> None:
        """Logs out (when no other Cloud shares the login); closes its lists and connections first."""
        with self._lock:
            if self._released:
                return
            self._released = True
        self._sdk.forget(self)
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

    def _find(self, cls: Type[FindIterator[Any]], find_name: str, args: Sequence[Any], next_name: str,
              close_name: str, make: Callable[[], Tuple[Any, Any]], convert: Callable[[Any], Any]) -> Any:
        return _open_find(cls, self._login, find_name, (self._h(), *args), next_name, close_name, make, convert)

    # -- mobile information and no-account binding --

    def report_mobile_info(self, *, pm: Text = "", mo: Text = "", mv: Text = "", df: bool = False, jf: bool = False,
                           jn: Text = "", al: Text = "", v: Text = "", pf: bool = False) -> CloudLimit:
        """Reports the phone's details; returns the account's limits."""
        info = fill_struct(ll.QUORVA_MOBILE_INFO_S(), pm=pm, mo=mo, mv=mv, df=int(df), jf=int(jf), jn=jn, al=al,
                           v=v, pf=int(pf))
        limits = ll.QUORVA_CLOUD_LIMIT_INFO_S()
        _call("QUORVA_ReportMobileInfo", self._h(), byref(info), byref(limits))
        return from_struct(CloudLimit, limits)

    def no_account_binding(self, device_sn: Text, dev_name: Text = "") -> None:
        info = fill_struct(ll.QUORVA_NO_ACCOUNT_INFO_S(), device_sn=device_sn, dev_name=dev_name)
        _call("QUORVA_NoAccountBinding", self._h(), byref(info))

    def no_account_cancel(self, device_sn: Text) -> None:
        info = fill_struct(ll.QUORVA_NO_ACCOUNT_INFO_S(), device_sn=device_sn)
        _call("QUORVA_NoAccountCancel", self._h(), byref(info))

    # -- device lists --

    def devices(self) -> FindIterator[DeviceInfo]:
        """The account's full device list (also refreshes the login's device cache)."""
        return self._find(FindIterator, "QUORVA_FindCloudDevList", (), "QUORVA_FindNextDevInfo",
                          "QUORVA_FindCloseDevList", _plain(ll.QUORVA_CLOUD_DEV_INFO_S),
                          lambda st: from_struct(DeviceInfo, st))

    def devices_page(self, quantity: int, start: int = 0,
                     queries: Iterable[Union[PageQuery, Tuple[int, int, int]]] = ()) -> FindIterator[DeviceInfo]:
        """One page of the device list: ``quantity`` devices from index ``start``."""
        items = [q if isinstance(q, PageQuery) else PageQuery(*q) for q in queries]
        if len(items) > ll.QUORVA_MAX_PAGE_QUERY_ITEM:
            raise ValueError(f"at most {ll.QUORVA_MAX_PAGE_QUERY_ITEM} query items")
        cond = ll.QUORVA_PAGE_FIND_COND_S(dwQuantity=quantity, dwStart=start, dwQueryNum=len(items))
        for slot, item in zip(cond.astQueryItem, items):
            slot.dwQueryType, slot.dwQueryData, slot.dwQueryCond = item.type, item.data, item.cond
        return self._find(FindIterator, "QUORVA_FindCloudDevList_V30", (byref(cond),), "QUORVA_FindNextDevInfo_V30",
                          "QUORVA_FindCloseDevList_V30", _plain(ll.QUORVA_CLOUD_DEV_INFO_S),
                          lambda st: from_struct(DeviceInfo, st))

    # -- device lookup and editing --

    def device_by_reg_code(self, register_code: Text) -> DeviceInfo:
        st = ll.QUORVA_CLOUD_DEV_INFO_S()
        _call("QUORVA_GetDevInfoByRegCode", self._h(), encode(register_code, "register_code"), byref(st))
        return from_struct(DeviceInfo, st)

    def device_by_name(self, dev_name: Text) -> DeviceInfo:
        st = ll.QUORVA_CLOUD_DEV_INFO_S()
        _call("QUORVA_GetDevInfoByName", self._h(), encode(dev_name, "dev_name"), byref(st))
        return from_struct(DeviceInfo, st)

    def add_device(self, register_code: Text, dev_name: Text) -> DeviceBase:
        """Binds a device by its register code; returns the cloud's record of it."""
        st = ll.QUORVA_CLOUD_DEV_BASE_S()
        _call("QUORVA_AddDevice", self._h(), encode(register_code, "register_code"), encode(dev_name, "dev_name"),
              byref(st))
        return from_struct(DeviceBase, st)

    def rename_device(self, dev_user_name: Text, dev_name: Text) -> None:
        """Renames a device of the account (it must be in the device cache: list or add it first)."""
        _call("QUORVA_ModifyDevName", self._h(), encode(dev_user_name, "dev_user_name"), encode(dev_name, "dev_name"))

    def rename_shared_device(self, dev_user_name: Text, dev_name: Text) -> None:
        _call("QUORVA_ModifyShareDevName", self._h(), encode(dev_user_name, "dev_user_name"),
              encode(dev_name, "dev_name"))

    def delete_device(self, dev_user_name: Text) -> None:
        """Unbinds a device (it must be in the device cache)."""
        _call("QUORVA_DeleteDevice", self._h(), encode(dev_user_name, "dev_user_name"))

    def delete_devices(self, dev_user_names: Iterable[Text]) -> Dict[str, int]:
        """Unbinds several devices; returns each one's result (0 unbound, else the cloud's code)."""
        names = list(dev_user_names)
        items = (ll.QUORVA_BATCH_DEV_ITEM_S * max(len(names), 1))()
        for item, name in zip(items, names):
            put_text(item, "szDevUserName", name)
        batch = ll.QUORVA_BATCH_DEV_LIST_S(len(names), cast(items, POINTER(ll.QUORVA_BATCH_DEV_ITEM_S)))
        _call("QUORVA_DeleteBatchCloudDevice", self._h(), byref(batch))
        return {_as_str(name): items[i].dwResult for i, name in enumerate(names)}

    # -- organisations --

    def orgs(self) -> FindIterator[OrgInfo]:
        return self._find(FindIterator, "QUORVA_FindCloudOrgList", (), "QUORVA_FindNextCloudOrgInfo",
                          "QUORVA_FindCloseCloudOrgList", _plain(ll.QUORVA_CLOUD_ORG_INFO_S),
                          lambda st: from_struct(OrgInfo, st))

    def add_org(self, org_name: Text, parent_id: int = 0) -> int:
        """Creates an organisation under ``parent_id``; returns its ID."""
        org_id = c_uint()
        _call("QUORVA_AddCloudOrg", self._h(), parent_id, encode(org_name, "org_name"), byref(org_id))
        return org_id.value

    def rename_org(self, org_id: int, org_name: Text) -> None:
        _call("QUORVA_ModifyCloudOrg", self._h(), org_id, encode(org_name, "org_name"))

    def delete_org(self, org_id: int, del_mode: int = 0) -> None:
        _call("QUORVA_DeleteCloudOrg", self._h(), org_id, del_mode)

    def add_device_to_org(self, dev_sn: Text, org_id: int) -> None:
        st = fill_struct(ll.QUORVA_CLOUD_DEV_BASE_S(), dev_sn=dev_sn)
        _call("QUORVA_AddDeviceToOrg", self._h(), byref(st), org_id)

    # -- channels, population, distribution --

    def channels(self, device_sn: Text) -> FindIterator[ChannelInfo]:
        """Channels of a recorder, by serial number."""
        return self._find(FindIterator, "QUORVA_FindDeviceChlList", (encode(device_sn, "device_sn"),),
                          "QUORVA_FindNextCloudDevChlInfo", "QUORVA_FindCloseCloudDevChlList",
                          _plain(ll.QUORVA_CLOUD_DEV_CHL_INFO_S), channel_info)

    def population(self) -> DevicePopulation:
        st = ll.QUORVA_CLOUD_DEV_POPUL_INFO_S()
        _call("QUORVA_GetDevPopulation", self._h(), byref(st))
        return from_struct(DevicePopulation, st)

    def distribute_info(self, serial_num: Text) -> DistributeInfo:
        st = ll.QUORVA_CLOUD_DISTRIBUTE_INFO_S()
        _call("QUORVA_GetDistributeInfo", self._h(), encode(serial_num, "serial_num"), byref(st))
        return from_struct(DistributeInfo, st)

    # -- device shares --

    def device_shares(self, max_users: int = 64) -> FindIterator[DeviceShareInfo]:
        """Shared devices, each with up to ``max_users`` account names."""
        def make() -> Tuple[Any, Any]:
            users = (ll.QUORVA_SHARE_USER_S * max(max_users, 1))()
            st = ll.QUORVA_DEV_SHARE_INFO_S(dwShareUserNum=max_users,
                                            pstShareUser=cast(users, POINTER(ll.QUORVA_SHARE_USER_S)))
            return st, users
        return self._find(FindIterator, "QUORVA_FindDevShareList", (), "QUORVA_FindNextDevShareInfo",
                          "QUORVA_FindCloseDevShareList", make, share_info)

    def device_share_info(self, dev_user_name: Text, max_users: int = 64) -> DeviceShareInfo:
        users = (ll.QUORVA_SHARE_USER_S * max(max_users, 1))()
        st = ll.QUORVA_DEV_SHARE_INFO_S(dwShareUserNum=max_users,
                                        pstShareUser=cast(users, POINTER(ll.QUORVA_SHARE_USER_S)))
        _call("QUORVA_GetDevShareInfoByName", self._h(), encode(dev_user_name, "dev_user_name"), byref(st))
        return share_info(st)

    def start_device_share(self, dev_user_name: Text, targets: Iterable[Text], *, sdt: int = 0,
                           dev_user_auth: Text = "", sd: Text = "") -> Dict[str, int]:
        """Shares a device with accounts; returns each target's result (0 or its error code)."""
        names = list(targets)
        if not names:
            raise ValueError("targets must name at least one account")
        array = _targets(names)
        cfg = fill_struct(ll.QUORVA_DEV_SHARE_CFG_S(), sdt=sdt, dev_user_auth=dev_user_auth, sd=sd,
                          dev_user_name=dev_user_name)
        cfg.dwSize = len(names)
        cfg.pstShareTarget = cast(array, POINTER(ll.QUORVA_SHARE_TARGET_S))
        _call("QUORVA_StartDeviceShare", self._h(), byref(cfg))
        return {_as_str(n): array[i].dwResult for i, n in enumerate(names)}

    def stop_device_share(self, dev_user_name: Text, target: Optional[Text] = None) -> None:
        """Stops sharing a device with ``target``, or with everyone when it is None."""
        _call("QUORVA_StopDeviceShare", self._h(), encode(dev_user_name, "dev_user_name"),
              0 if target is None else 1, encode("" if target is None else target, "target"))

    def stop_device_shares(self, shares: Mapping[Text, Iterable[Text]],
                           only_targets: bool = True) -> Dict[str, Dict[str, int]]:
        """Stops the sharing of several devices: {device user name: [targets]}.

        ``only_targets``: stop sharing with the listed targets only, else all sharing.
        Returns each target's result per device.
        """
        devices = [(dev, list(ts)) for dev, ts in shares.items()]
        items = (ll.QUORVA_BATCH_DEV_SHARE_ITEM_S * max(len(devices), 1))()
        arrays = []
        for item, (dev, names) in zip(items, devices):
            put_text(item, "szDevUserName", dev)
            array = _targets(names)
            arrays.append(array)
            item.dwTargetNum = len(names)
            item.pstShareTarget = cast(array, POINTER(ll.QUORVA_SHARE_TARGET_S))
        batch = ll.QUORVA_BATCH_DEV_SHARE_LIST_S(1 if only_targets else 0, len(devices),
                                                 cast(items, POINTER(ll.QUORVA_BATCH_DEV_SHARE_ITEM_S)))
        _call("QUORVA_StopBatchCloudDevShare", self._h(), byref(batch))
        return {_as_str(dev): {_as_str(n): arrays[d][i].dwResult for i, n in enumerate(names)}
                for d, (dev, names) in enumerate(devices)}

    # -- share records --

    def share_records(self) -> FindIterator[ShareRecord]:
        return self._find(FindIterator, "QUORVA_FindCloudShareRecordList", (), "QUORVA_FindNextCloudShareRecordInfo",
                          "QUORVA_FindCloseCloudShareRecordList", _plain(ll.QUORVA_SHARE_RECORD_S),
                          lambda st: from_struct(ShareRecord, st))

    def device_share_records(self, dev_user_name: Text) -> DeviceShareRecords:
        """Share records of one device; the iterator's ``info`` names the device."""
        info = ll.QUORVA_DEV_SHARE_RECORD_INFO_S()
        it = self._find(DeviceShareRecords, "QUORVA_FindCloudDevShareRecordList",
                        (encode(dev_user_name, "dev_user_name"), byref(info)),
                        "QUORVA_FindNextCloudDevShareRecordInfo", "QUORVA_FindCloseCloudDevShareRecordList",
                        _plain(ll.QUORVA_DEV_SHARE_RECORD_S), lambda st: from_struct(DeviceShareRecord, st))
        it.info = from_struct(DeviceShareRecordInfo, info)
        return it

    # -- channel shares --

    def set_channel_share(self, *, dev_user_name: Text, st: Text = "", sdt: int = 0, sp: Text = "", ch: Text = "",
                          chn: Text = "", sd: Text = "", passwd: Text = "", user_name: Text = "") -> None:
        """Shares single channels of a device. A refusal raises QuorvaError whose
        ``response`` (ChannelShareResponse) names the account and the reason."""
        _set_channel_share("QUORVA_SetDevChannelShare", self._h(), dev_user_name=dev_user_name, st=st, sdt=sdt, sp=sp,
                           ch=ch, chn=chn, sd=sd, passwd=passwd, user_name=user_name)

    def delete_channel_share(self, *, dev_user_name: Text, of: Text = "", ch: Text = "", st: Text = "",
                             passwd: Text = "", user_name: Text = "") -> None:
        cancel = fill_struct(ll.QUORVA_DEV_CHANNEL_SHARE_CANCEL_S(), of=of, dev_user_name=dev_user_name, ch=ch, st=st,
                             passwd=passwd, user_name=user_name)
        _call("QUORVA_DeleteDevChannelShare", self._h(), byref(cancel))

    # -- live streams --

    def live_id(self, serial_num: Text, *, channel: int, stream: int, cm: int = 0, lmc: int = 0) -> Tuple[str, int]:
        """Live-stream identifier of a device channel and stream, and the live mode."""
        buf = _text_buffer()
        mode = c_uint()
        _call("QUORVA_GetLiveID", self._h(), channel, stream, cm, lmc, encode(serial_num, "serial_num"), buf,
              byref(mode))
        return _buf_text(buf), mode.value

    def rtmp_url(self, live_id: Text, url_type: int = 0) -> str:
        buf = _text_buffer()
        _call("QUORVA_GetRtmpUrl", self._h(), encode(live_id, "live_id"), url_type, buf)
        return _buf_text(buf)

    def start_pull_stream(self, live_id: Text, client_id: Text) -> str:
        """Starts a pull request; returns its request ID."""
        buf = _text_buffer()
        _call("QUORVA_StartPullStream", self._h(), encode(live_id, "live_id"), encode(client_id, "client_id"), buf)
        return _buf_text(buf)

    def push_stream_status(self, live_id: Text) -> int:
        status = c_uint()
        _call("QUORVA_GetPushStreamStatus", self._h(), encode(live_id, "live_id"), byref(status))
        return status.value

    def stop_pull_stream(self, live_id: Text, request_id: Text) -> None:
        _call("QUORVA_StopPullStream", self._h(), encode(live_id, "live_id"), encode(request_id, "request_id"))

    # -- pull-stream keepalive registry --

    def keep_alive(self, client_id: Text) -> int:
        """Keeps every registered pull request alive; returns the delay before the next call."""
        delay = c_uint()
        _call("QUORVA_KeepAlivePullStream", self._h(), encode(client_id, "client_id"), byref(delay))
        return delay.value

    def add_keep_alive(self, request_id: Text, live_id: Text) -> None:
        _call("QUORVA_AddKeepAlivePullStreamParam", self._h(), encode(request_id, "request_id"),
              encode(live_id, "live_id"))

    def delete_keep_alive(self, request_id: Text) -> None:
        _call("QUORVA_DeleteKeepAlivePullStreamParam", self._h(), encode(request_id, "request_id"))

    def find_keep_alive(self, request_id: Text) -> str:
        """The live identifier registered for ``request_id``."""
        buf = _text_buffer()
        _call("QUORVA_FindKeepAlivePullStreamParam", self._h(), encode(request_id, "request_id"), buf)
        return _buf_text(buf)

    def clean_keep_alive(self) -> None:
        _call("QUORVA_CleanKeepAlivePullStreamParam", self._h())

    # -- cloud recordings --

    def video_times(self, serial_num: Text, *, channel: int, begin: float, end: float) -> FindIterator[VideoTimeBlock]:
        """Time blocks with recordings of a device channel between ``begin`` and ``end``."""
        cond = ll.QUORVA_FIND_VIDEO_TIME_COND_S(channel, begin, end)
        return self._find(FindIterator, "QUORVA_FindVideoTimeList", (byref(cond), encode(serial_num, "serial_num")),
                          "QUORVA_FindNextVideoTime", "QUORVA_FindCloseVideoTimeList",
                          _plain(ll.QUORVA_VIDEO_TIME_BLOCK_S), lambda st: from_struct(VideoTimeBlock, st))

    def video_m3u8(self, serial_num: Text, *, channel: int, begin: float, end: float,
                   max_size: int = 1 << 20) -> M3u8Info:
        """M3U8 playlist of a recording window (text cut to ``max_size`` - 1 bytes)."""
        cond = ll.QUORVA_FIND_VIDEO_TIME_COND_S(channel, begin, end)
        buf = create_string_buffer(max_size)
        st = ll.QUORVA_VIDEO_M3U8_INFO_S(dwM3u8Size=max_size, pszM3u8=cast(buf, POINTER(c_char)))
        _call("QUORVA_GetVideoM3u8Info", self._h(), byref(cond), encode(serial_num, "serial_num"), byref(st))
        return m3u8_info(st, buf)

    # -- reachability and connection --

    def nat_info(self, device: Text, *, query_type: int = 0, entry_select: int = 0) -> NatInfo:
        """How the device (its user name in the account) is reachable."""
        st = ll.QUORVA_DEV_NAT_INFO_S()
        _call("QUORVA_GetDeviceNatInfo", self._h(), encode(device, "device"), query_type, entry_select, byref(st))
        return nat_info(st)

    def connect(self, device: Text, mode: Union[ConnectMode, int] = ConnectMode.AUTO, *,
                nat: Optional[NatInfo] = None, no_nat_probe: bool = False, query_type: int = 0,
                entry_select: int = 0) -> "Connection":
        """Opens a connection to a device; the Connection disconnects when closed.

        The device's NAT information is read first unless ``nat`` is given.
        """
        info = nat if nat is not None else self.nat_info(device, query_type=query_type, entry_select=entry_select)
        raw = ll.QUORVA_DEV_NAT_INFO_S.from_buffer_copy(info.raw)
        out = ll.QUORVA_CONNECT_INFO_S()
        handle = ll.QUORVA_Connect(self._h(), encode(device, "device"), int(mode), 0, 1 if no_nat_probe else 0,
                                   byref(raw), byref(out))
        if not handle:
            raise _fail("QUORVA_Connect")
        return Connection(self._login, handle, out, nat_info(raw))

    def nat_ip(self, stun_ip: Text) -> Tuple[str, int]:
        """This client's public address and port as the STUN server sees it (cached per login)."""
        buf = _text_buffer(ll.QUORVA_IP_ADDR_LEN)
        port = c_uint()
        _call("QUORVA_GetNatIP", self._h(), encode(stun_ip, "stun_ip"), buf, byref(port))
        return _buf_text(buf), port.value


class Connection:
    """An open connection to a device (QUORVA_Connect / QUORVA_Disconnect).

    ``host`` with ``http_port`` and ``rtsp_port`` reach the device's services
    ("127.0.0.1" and local ports for a tunnel); ``mode`` is the mode used.
    """

    def __init__(self, login: _Login, handle: int, info: ll.QUORVA_CONNECT_INFO_S, nat: NatInfo) -> None:
        self.handle: Optional[int] = handle
        self.host = _as_str(info.szIP)
        self.client_public_ip = _as_str(info.szClientPublicIP)
        self.http_port = int(info.dwHttpPort)
        self.rtsp_port = int(info.dwRtspPort)
        try:
            self.mode: Union[ConnectMode, int] = ConnectMode(info.dwActualConnectMode)
        except ValueError:
            self.mode = int(info.dwActualConnectMode)
        #: The NAT information after the call (tunnel ends in the HTTP and RTSP entries).
        self.nat = nat
        self._login = login
        self._lock = threading.Lock()
        try:
            login.adopt(self)
        except RuntimeError:  # logged out while the connection opened
            self.handle = None
            ll.QUORVA_Disconnect(handle)
            raise

    @property
    def closed(self) -> bool:
        return self.handle is None

    def close(self) -> None:
        """Disconnects (ends the tunnel); a second close does nothing."""
        with self._lock:
            handle, self.handle = self.handle, None
        if handle is None:
            return
        self._login.forget(self)
        _call("QUORVA_Disconnect", handle)

    def __enter__(self) -> "Connection":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self.host} http {self.http_port} rtsp {self.rtsp_port}"
        return f"<Connection {getattr(self.mode, 'name', self.mode)} {state}>"


# ---------------------------------------------------------------------------
# Helpers
# ---------------------------------------------------------------------------


def _targets(names: Sequence[Text]) -> Any:
    array = (ll.QUORVA_SHARE_TARGET_S * max(len(names), 1))()
    for target, name in zip(array, names):
        put_text(target, "szTargetName", name)
    return array


def _as_str(value: Text) -> str:
    return value if isinstance(value, str) else value.decode("utf-8", "surrogateescape")


def _buf_text(buf: Any) -> str:
    return _as_str(buf.value)
