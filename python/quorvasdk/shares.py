"""Device shares, share records and channel shares, with a login or with the
account's credentials alone (the ``Sdk`` calls)."""

from __future__ import annotations

from ctypes import POINTER, byref, cast
from dataclasses import dataclass
from typing import Any, Dict, Iterable, List, Mapping, Optional, Tuple

from . import lowlevel as ll
from ._convert import Text, decode, encode, fill_struct, from_struct, put_text, UtcTime
from ._core import FindIterator, LoginCalls, Owner, as_str, call, fail, open_find, plain
from ._core import targets as share_targets

__all__ = [
    "DeviceShareInfo",
    "ShareRecord",
    "DeviceShareRecordInfo",
    "DeviceShareRecord",
    "ChannelShareResponse",
    "DeviceShareRecords",
    "ShareCalls",
    "SdkShareCalls",
]


@dataclass
class DeviceShareInfo:
    """A shared device and the accounts it is shared with (``share_users``).

    ``dev_time`` is in seconds (also ``dev_datetime``); ``so`` is the cloud's key of that
    name, passed on unchanged.
    """

    share_flag: int
    dev_time: int
    dev_user_name: str
    so: str
    share_users: List[str]

    dev_datetime = UtcTime("dev_time")


@dataclass
class ShareRecord:
    """Share record of the account. ``dev_time`` is in seconds (also ``dev_datetime``);
    the other short names are the cloud's keys ("stu", "stm", "ste", "du", "sd"), unchanged."""

    dev_time: int
    stu: str
    stm: str
    ste: str
    dev_name: str
    dev_user_name: str
    du: str
    sd: str

    dev_datetime = UtcTime("dev_time")


@dataclass
class DeviceShareRecordInfo:
    """The device of a device share-record list and how many records it has."""

    dev_user_name: str
    dev_name: str
    record_num: int


@dataclass
class DeviceShareRecord:
    """Share record of one device; the short names are the cloud's keys, unchanged."""

    stu: str
    stm: str
    ste: str
    sdt: int
    sdte: int
    sp: str
    ch: int
    sd: str
    chn: str


@dataclass
class ChannelShareResponse:
    """The account a channel share was refused for (``su``, also ``refused_user``) and
    the reason the cloud gave (``fr``, also ``reason``)."""

    su: str
    fr: str

    @property
    def refused_user(self) -> str:
        """The account the share was refused for (alias of ``su``)."""
        return self.su

    @property
    def reason(self) -> str:
        """The cloud's reason for the refusal (alias of ``fr``)."""
        return self.fr


class DeviceShareRecords(FindIterator[DeviceShareRecord]):
    """Share records of one device; ``info`` is the device and its record count."""

    info: DeviceShareRecordInfo


def _share_info(st: ll.QUORVA_DEV_SHARE_INFO_S) -> DeviceShareInfo:
    users = [decode(st.pstShareUser[i].szShareUser) for i in range(st.dwShareUserNum)] if st.pstShareUser else []
    return from_struct(DeviceShareInfo, st, share_users=users)


def _share_users(max_users: int) -> Tuple[Any, Any]:
    users = (ll.QUORVA_SHARE_USER_S * max(max_users, 1))()
    st = ll.QUORVA_DEV_SHARE_INFO_S(dwShareUserNum=max_users, pstShareUser=cast(users, POINTER(ll.QUORVA_SHARE_USER_S)))
    return st, users


def _device_share_records(owner: Owner, find_name: str, args: Tuple[Any, ...]) -> DeviceShareRecords:
    info = ll.QUORVA_DEV_SHARE_RECORD_INFO_S()
    it = open_find(DeviceShareRecords, owner, find_name, (*args, byref(info)),
                   "QUORVA_FindNextCloudDevShareRecordInfo", "QUORVA_FindCloseCloudDevShareRecordList",
                   plain(ll.QUORVA_DEV_SHARE_RECORD_S), lambda st: from_struct(DeviceShareRecord, st))
    it.info = from_struct(DeviceShareRecordInfo, info)
    return it


def _set_channel_share(function: str, first: Any, **share: Any) -> None:
    st = fill_struct(ll.QUORVA_DEV_CHANNEL_SHARE_S(), **share)
    response = ll.QUORVA_CHANNEL_SHARE_RESPONSE_S()
    if not getattr(ll, function)(first, byref(st), byref(response)):
        err = fail(function)
        err.response = from_struct(ChannelShareResponse, response)
        raise err


def _cancel(**fields: Any) -> Any:
    return fill_struct(ll.QUORVA_DEV_CHANNEL_SHARE_CANCEL_S(), **fields)


class ShareCalls(LoginCalls):
    """The share family of ``Cloud``."""

    def device_shares(self, max_users: int = 64) -> FindIterator[DeviceShareInfo]:
        """Shared devices as an iterator of ``DeviceShareInfo``, each with up to
        ``max_users`` account names. Raises ``QuorvaError`` when the list cannot be read."""
        return self._find(FindIterator, "QUORVA_FindDevShareList", (), "QUORVA_FindNextDevShareInfo",
                          "QUORVA_FindCloseDevShareList", lambda: _share_users(max_users), _share_info)

    def device_share_info(self, dev_user_name: Text, max_users: int = 64) -> DeviceShareInfo:
        """The sharing of one device, with up to ``max_users`` account names.

        Raises ``NotFoundError`` when the device is not shared.
        """
        st, users = _share_users(max_users)
        call("QUORVA_GetDevShareInfoByName", self._h(), encode(dev_user_name, "dev_user_name"), byref(st))
        del users
        return _share_info(st)

    def start_device_share(self, dev_user_name: Text, targets: Iterable[Text], *, sdt: int = 0,
                           dev_user_auth: Text = "", sd: Text = "") -> Dict[str, int]:
        """Shares a device with accounts; returns each target's result (0 or its error code).

        Raises ``ValueError`` without a target and ``QuorvaError`` when the request fails::

            results = cloud.start_device_share("alice-nvr-1", ["bob"])
            assert results == {"bob": 0}
        """
        names = list(targets)
        if not names:
            raise ValueError("targets must name at least one account")
        array = share_targets(names)
        cfg = fill_struct(ll.QUORVA_DEV_SHARE_CFG_S(), sdt=sdt, dev_user_auth=dev_user_auth, sd=sd,
                          dev_user_name=dev_user_name)
        cfg.dwSize = len(names)
        cfg.pstShareTarget = cast(array, POINTER(ll.QUORVA_SHARE_TARGET_S))
        call("QUORVA_StartDeviceShare", self._h(), byref(cfg))
        return {as_str(n): array[i].dwResult for i, n in enumerate(names)}

    def stop_device_share(self, dev_user_name: Text, target: Optional[Text] = None) -> None:
        """Stops sharing a device with ``target``, or with everyone when it is None.

        Raises ``QuorvaError`` on a refusal.
        """
        call("QUORVA_StopDeviceShare", self._h(), encode(dev_user_name, "dev_user_name"),
             0 if target is None else 1, encode("" if target is None else target, "target"))

    def stop_device_shares(self, shares: Mapping[Text, Iterable[Text]],
                           only_targets: bool = True) -> Dict[str, Dict[str, int]]:
        """Stops the sharing of several devices: {device user name: [targets]}.

        ``only_targets``: stop sharing with the listed targets only, else all sharing.
        Returns each target's result per device; raises ``QuorvaError`` when the request
        fails::

            cloud.stop_device_shares({"alice-nvr-1": ["bob", "carol"]})
        """
        devices = [(dev, list(ts)) for dev, ts in shares.items()]
        items = (ll.QUORVA_BATCH_DEV_SHARE_ITEM_S * max(len(devices), 1))()
        arrays = []
        for item, (dev, names) in zip(items, devices):
            put_text(item, "szDevUserName", dev)
            array = share_targets(names)
            arrays.append(array)
            item.dwTargetNum = len(names)
            item.pstShareTarget = cast(array, POINTER(ll.QUORVA_SHARE_TARGET_S))
        batch = ll.QUORVA_BATCH_DEV_SHARE_LIST_S(1 if only_targets else 0, len(devices),
                                                 cast(items, POINTER(ll.QUORVA_BATCH_DEV_SHARE_ITEM_S)))
        call("QUORVA_StopBatchCloudDevShare", self._h(), byref(batch))
        return {as_str(dev): {as_str(n): arrays[d][i].dwResult for i, n in enumerate(names)}
                for d, (dev, names) in enumerate(devices)}

    def share_records(self) -> FindIterator[ShareRecord]:
        """The account's share records, as an iterator of ``ShareRecord``. Raises ``QuorvaError``."""
        return self._find(FindIterator, "QUORVA_FindCloudShareRecordList", (), "QUORVA_FindNextCloudShareRecordInfo",
                          "QUORVA_FindCloseCloudShareRecordList", plain(ll.QUORVA_SHARE_RECORD_S),
                          lambda st: from_struct(ShareRecord, st))

    def device_share_records(self, dev_user_name: Text) -> DeviceShareRecords:
        """Share records of one device; the iterator's ``info`` names the device.

        Raises ``QuorvaError`` when the list cannot be read::

            records = cloud.device_share_records("alice-nvr-1")
            print(records.info.record_num, [r.stu for r in records])
        """
        return _device_share_records(self._login, "QUORVA_FindCloudDevShareRecordList",
                                     (self._h(), encode(dev_user_name, "dev_user_name")))

    def set_channel_share(self, *, dev_user_name: Text, st: Text = "", sdt: int = 0, sp: Text = "", ch: Text = "",
                          chn: Text = "", sd: Text = "", passwd: Text = "", user_name: Text = "") -> None:
        """Shares single channels of a device (the keywords are the cloud's keys).

        A refusal raises ``QuorvaError`` whose ``response`` (``ChannelShareResponse``)
        names the account and the reason::

            try:
                cloud.set_channel_share(dev_user_name="alice-nvr-1", st="bob", ch="1")
            except quorvasdk.QuorvaError as err:
                print(err.response.refused_user, err.response.reason)
        """
        _set_channel_share("QUORVA_SetDevChannelShare", self._h(), dev_user_name=dev_user_name, st=st, sdt=sdt, sp=sp,
                           ch=ch, chn=chn, sd=sd, passwd=passwd, user_name=user_name)

    def delete_channel_share(self, *, dev_user_name: Text, of: Text = "", ch: Text = "", st: Text = "",
                             passwd: Text = "", user_name: Text = "") -> None:
        """Cancels channel shares of a device (the keywords are the cloud's keys).

        Raises ``QuorvaError`` on a refusal.
        """
        cancel = _cancel(of=of, dev_user_name=dev_user_name, ch=ch, st=st, passwd=passwd, user_name=user_name)
        call("QUORVA_DeleteDevChannelShare", self._h(), byref(cancel))


class SdkShareCalls:
    """The share calls of ``Sdk``: with the account's credentials instead of a login."""

    def _require_open(self) -> None:
        raise NotImplementedError

    def device_share_records(self, cloud_url: Text, user: Text, password: Text,
                             dev_user_name: Text) -> DeviceShareRecords:
        """Share records of one device, with the account's credentials instead of a login.

        The iterator's ``info`` names the device; raises ``QuorvaError`` when the list
        cannot be read and ``RuntimeError`` when the Sdk is not open.
        """
        self._require_open()
        assert isinstance(self, Owner)
        return _device_share_records(self, "QUORVA_FindCloudDevShareRecordListByDynamic",
                                     (encode(cloud_url, "cloud_url"), encode(user, "user"),
                                      encode(password, "password"), encode(dev_user_name, "dev_user_name")))

    def set_channel_share(self, cloud_url: Text, *, user_name: Text, passwd: Text, dev_user_name: Text,
                          st: Text = "", sdt: int = 0, sp: Text = "", ch: Text = "", chn: Text = "",
                          sd: Text = "") -> None:
        """Channel share without a login, with the account's credentials; see
        ``Cloud.set_channel_share``. A refusal raises ``QuorvaError`` (QUORVA_ERR_SYSTEM_FAIL)
        with its ``response``."""
        _set_channel_share("QUORVA_SetDevChannelShareByDynamic", encode(cloud_url, "cloud_url"),
                           dev_user_name=dev_user_name, st=st, sdt=sdt, sp=sp, ch=ch, chn=chn, sd=sd,
                           passwd=passwd, user_name=user_name)

    def delete_channel_share(self, cloud_url: Text, *, user_name: Text, passwd: Text, dev_user_name: Text,
                             of: Text = "", ch: Text = "", st: Text = "") -> None:
        """Cancels channel shares without a login; see ``Cloud.delete_channel_share``.

        Raises ``QuorvaError`` on a refusal.
        """
        cancel = _cancel(of=of, dev_user_name=dev_user_name, ch=ch, st=st, passwd=passwd, user_name=user_name)
        call("QUORVA_DeleteDevChannelShareByDynamic", encode(cloud_url, "cloud_url"), byref(cancel))
