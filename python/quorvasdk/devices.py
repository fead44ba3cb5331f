"""Device lists, device lookup and editing."""

from __future__ import annotations

from ctypes import POINTER, byref, cast
from dataclasses import dataclass
from typing import Dict, Iterable, Optional, Tuple, Union

from . import lowlevel as ll
from ._convert import Text, encode, from_struct, put_text, UtcTime
from ._core import FindIterator, LoginCalls, as_str, call, plain

__all__ = ["DeviceInfo", "DeviceBase", "PageQuery", "DeviceCalls"]


@dataclass
class DeviceInfo:
    """One device of the account (device lists and lookups).

    ``online`` is 1 or 0. ``dev_time`` is the cloud's time value in seconds (0 when
    absent), also as ``dev_datetime``. ``t``, ``so``, ``cm``, ``df`` and ``cos`` are the
    cloud's keys of the same name, passed on unchanged: the library gives them no meaning.
    """

    dev_ip: str
    dev_user_name: str
    dev_name: str
    t: str
    dev_sn: str
    org_id: int
    dev_port: int
    dev_id: int
    dev_name2: str
    dev_type: int
    online: int
    share_flag: int
    dev_time: int
    so: str
    cm: int
    df: int
    cos: int

    dev_datetime = UtcTime("dev_time")

    @property
    def serial_number(self) -> str:
        """The serial number (alias of ``dev_sn``)."""
        return self.dev_sn

    @property
    def is_online(self) -> bool:
        """``online`` as a bool."""
        return bool(self.online)

    @property
    def is_shared(self) -> bool:
        """``share_flag`` as a bool: the device is shared with this account."""
        return bool(self.share_flag)


@dataclass
class DeviceBase:
    """The cloud's record of a device bound by ``Cloud.add_device``; ``dev_time`` is its text."""

    dev_name: str
    dev_user_name: str
    dev_sn: str
    dev_time: str


@dataclass(frozen=True)
class PageQuery:
    """One query item of a paged device list; the numbers go to the cloud unchanged."""

    type: int
    data: int
    cond: int


def _device(st: ll.QUORVA_CLOUD_DEV_INFO_S) -> DeviceInfo:
    return from_struct(DeviceInfo, st)


class DeviceCalls(LoginCalls):
    """The device family of ``Cloud``."""

    def devices(self) -> FindIterator[DeviceInfo]:
        """The account's full device list, as an iterator of ``DeviceInfo``.

        Also refreshes the login's device cache, which ``rename_device`` and
        ``delete_device`` need. Raises ``QuorvaError`` when the list cannot be read::

            for dev in cloud.devices():
                print(dev.dev_user_name, dev.dev_name, dev.is_online)
        """
        return self._find(FindIterator, "QUORVA_FindCloudDevList", (), "QUORVA_FindNextDevInfo",
                          "QUORVA_FindCloseDevList", plain(ll.QUORVA_CLOUD_DEV_INFO_S), _device)

    def devices_page(self, quantity: int, start: int = 0,
                     queries: Iterable[Union[PageQuery, Tuple[int, int, int]]] = ()) -> FindIterator[DeviceInfo]:
        """One page of the device list: ``quantity`` devices from index ``start``.

        ``queries`` are ``PageQuery`` items (or (type, data, cond) tuples), at most
        ``lowlevel.QUORVA_MAX_PAGE_QUERY_ITEM``; more raise ``ValueError``. Returns an
        iterator of ``DeviceInfo``; raises ``QuorvaError`` when the page cannot be read::

            first_page = list(cloud.devices_page(quantity=20, start=0))
        """
        items = [q if isinstance(q, PageQuery) else PageQuery(*q) for q in queries]
        if len(items) > ll.QUORVA_MAX_PAGE_QUERY_ITEM:
            raise ValueError(f"at most {ll.QUORVA_MAX_PAGE_QUERY_ITEM} query items")
        cond = ll.QUORVA_PAGE_FIND_COND_S(dwQuantity=quantity, dwStart=start, dwQueryNum=len(items))
        for slot, item in zip(cond.astQueryItem, items):
            slot.dwQueryType, slot.dwQueryData, slot.dwQueryCond = item.type, item.data, item.cond
        return self._find(FindIterator, "QUORVA_FindCloudDevList_V30", (byref(cond),), "QUORVA_FindNextDevInfo_V30",
                          "QUORVA_FindCloseDevList_V30", plain(ll.QUORVA_CLOUD_DEV_INFO_S), _device)

    def device_by_reg_code(self, register_code: Text) -> DeviceInfo:
        """The device with register code ``register_code``.

        Raises ``NotFoundError`` when the cloud knows no such code.
        """
        st = ll.QUORVA_CLOUD_DEV_INFO_S()
        call("QUORVA_GetDevInfoByRegCode", self._h(), encode(register_code, "register_code"), byref(st))
        return _device(st)

    def device_by_name(self, dev_name: Text) -> DeviceInfo:
        """The device of the account named ``dev_name``.

        Raises ``NotFoundError`` when the account has no such device.
        """
        st = ll.QUORVA_CLOUD_DEV_INFO_S()
        call("QUORVA_GetDevInfoByName", self._h(), encode(dev_name, "dev_name"), byref(st))
        return _device(st)

    def add_device(self, register_code: Text, dev_name: Text) -> DeviceBase:
        """Binds a device by its register code and names it; returns the cloud's record of it.

        Raises ``QuorvaError`` (``CloudRefusedError`` for a numbered refusal)::

            base = cloud.add_device("RC-9001", "Garage")
            cloud.rename_device(base.dev_user_name, "Garage door")
        """
        st = ll.QUORVA_CLOUD_DEV_BASE_S()
        call("QUORVA_AddDevice", self._h(), encode(register_code, "register_code"),
             encode(dev_name, "dev_name"), byref(st))
        return from_struct(DeviceBase, st)

    def rename_device(self, dev_user_name: Text, dev_name: Text) -> None:
        """Renames a device of the account.

        The device must be in the login's device cache: list the devices or add it first;
        else raises ``NotFoundError``.
        """
        call("QUORVA_ModifyDevName", self._h(), encode(dev_user_name, "dev_user_name"),
             encode(dev_name, "dev_name"))

    def rename_shared_device(self, dev_user_name: Text, dev_name: Text) -> None:
        """Renames, for this account, a device shared with it. Raises ``QuorvaError`` on a refusal."""
        call("QUORVA_ModifyShareDevName", self._h(), encode(dev_user_name, "dev_user_name"),
             encode(dev_name, "dev_name"))

    def delete_device(self, dev_user_name: Text) -> None:
        """Unbinds a device; it must be in the device cache, else raises ``NotFoundError``."""
        call("QUORVA_DeleteDevice", self._h(), encode(dev_user_name, "dev_user_name"))

    def delete_devices(self, dev_user_names: Iterable[Text]) -> Dict[str, int]:
        """Unbinds several devices; returns each one's result (0 unbound, else the cloud's code).

        Raises ``QuorvaError`` when the request as a whole fails::

            results = cloud.delete_devices(["cam-1", "cam-2"])
            failed = [name for name, result in results.items() if result]
        """
        names = list(dev_user_names)
        items = (ll.QUORVA_BATCH_DEV_ITEM_S * max(len(names), 1))()
        for item, name in zip(items, names):
            put_text(item, "szDevUserName", name)
        batch = ll.QUORVA_BATCH_DEV_LIST_S(len(names), cast(items, POINTER(ll.QUORVA_BATCH_DEV_ITEM_S)))
        call("QUORVA_DeleteBatchCloudDevice", self._h(), byref(batch))
        return {as_str(name): items[i].dwResult for i, name in enumerate(names)}

