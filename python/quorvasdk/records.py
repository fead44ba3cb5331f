"""Records as dataclasses, and the conversions between them and the C structures.

Field names follow the header's with the type prefix dropped and in snake case
(``szDevUserName`` -> ``dev_user_name``, ``dwOrgID`` -> ``org_id``); reserved fields
are left out. Texts are decoded as UTF-8; bytes that are not UTF-8 (or a character
cut in two at the end of a full field) are kept as surrogate escapes, so a text read
from a record and passed back to the library reaches it byte for byte.
"""

from __future__ import annotations

import ctypes
import dataclasses
import enum
import re
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Type, TypeVar, Union

from . import lowlevel as ll

__all__ = [
    "ConnectMode",
    "LogLevel",
    "NAT_SERVICES",
    "CloudLimit",
    "DeviceInfo",
    "DeviceBase",
    "OrgInfo",
    "StreamInfo",
    "ChannelInfo",
    "DevicePopulation",
    "DistributeInfo",
    "DeviceShareInfo",
    "ShareRecord",
    "DeviceShareRecordInfo",
    "DeviceShareRecord",
    "ChannelShareResponse",
    "VideoTimeBlock",
    "M3u8Info",
    "NatInfo",
    "PageQuery",
    "field_name",
]

Text = Union[str, bytes]

_ENCODING = "utf-8"
_ERRORS = "surrogateescape"


class ConnectMode(enum.IntEnum):
    """Connection modes of QUORVA_Connect."""

    LOCAL = ll.QUORVA_CONNECT_MODE_LOCAL
    NAT = ll.QUORVA_CONNECT_MODE_NAT
    AUTO = ll.QUORVA_CONNECT_MODE_AUTO
    RELAY = ll.QUORVA_CONNECT_MODE_RELAY
    BURROW = ll.QUORVA_CONNECT_MODE_BURROW


class LogLevel(enum.IntEnum):
    """Log thresholds: a line is written when its level is at most the threshold."""

    OFF = 0
    ERR = ll.QUORVA_LOG_LEVEL_ERR
    WAR = ll.QUORVA_LOG_LEVEL_WAR
    INF = ll.QUORVA_LOG_LEVEL_INF
    DBG = ll.QUORVA_LOG_LEVEL_DBG


#: Service names indexing the port arrays of the NAT information (QUORVA_NAT_PORT_*).
NAT_SERVICES = ("http", "https", "sdk", "rtsp", "service", "replay", "live", "stun", "stun_tunnel", "onvif")

# ---------------------------------------------------------------------------
# Texts
# ---------------------------------------------------------------------------


def encode(value: Text, what: str = "text") -> bytes:
    """A text for the library: str as UTF-8, bytes as they are; no NUL inside.

    A NUL would end the text early in C and name another device or account.
    """
    if isinstance(value, str):
        data = value.encode(_ENCODING, _ERRORS)
    elif isinstance(value, (bytes, bytearray)):
        data = bytes(value)
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    if b"\0" in data:
        raise ValueError(f"{what} contains a NUL character")
    return data


def decode(data: bytes) -> str:
    return data.decode(_ENCODING, _ERRORS)


def put_text(st: ctypes.Structure, name: str, value: Text) -> None:
    """Stores a text in a char array field, refusing one that would not leave room for the NUL."""
    data = encode(value, name)
    size = getattr(type(st), name).size
    if len(data) >= size:
        raise ValueError(f"{name} holds at most {size - 1} bytes, got {len(data)}")
    setattr(st, name, data)


# ---------------------------------------------------------------------------
# Names
# ---------------------------------------------------------------------------

_PREFIXES = ("adw", "ast", "psz", "pst", "sz", "dw", "ll", "by", "d")


def field_name(c_name: str) -> str:
    """The Python name of a record field: type prefix dropped, snake case."""
    rest = c_name
    for prefix in _PREFIXES:
        if c_name.startswith(prefix) and c_name[len(prefix):][:1].isupper():
            rest = c_name[len(prefix):]
            break
    rest = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", rest)
    rest = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", rest)
    return rest.lower()


def _c_fields(st_type: Type[ctypes.Structure]) -> Dict[str, str]:
    return {field_name(name): name for name, *_ in st_type._fields_}


def _value(raw: Any) -> Any:
    if isinstance(raw, bytes):
        return decode(raw)
    if isinstance(raw, ctypes.Array):
        return list(raw)
    return raw


T = TypeVar("T")


def from_struct(cls: Type[T], st: ctypes.Structure, /, **overrides: Any) -> T:
    """A dataclass from a structure: each field taken from the C field of the same name."""
    names = _c_fields(type(st))
    values = {}
    for f in dataclasses.fields(cls):  # type: ignore[arg-type]
        if not f.init:
            continue
        if f.name in overrides:
            values[f.name] = overrides[f.name]
        else:
            values[f.name] = _value(getattr(st, names[f.name]))
    return cls(**values)


def fill_struct(record: ctypes.Structure, /, **values: Any) -> ctypes.Structure:
    """Writes keyword values into a structure by their Python names; texts are checked."""
    st = record
    names = _c_fields(type(st))
    for key, value in values.items():
        if key not in names:
            raise TypeError(f"{type(st).__name__} has no field {key!r}")
        if isinstance(value, (str, bytes, bytearray)):
            put_text(st, names[key], value)
        else:
            setattr(st, names[key], value)
    return st


# ---------------------------------------------------------------------------
# Records
# ---------------------------------------------------------------------------


@dataclass
class CloudLimit:
    """Limits the cloud returns for the mobile report."""

    tu: int
    rt: int
    pn: int


@dataclass
class DeviceInfo:
    """One device of the account (device lists and lookups)."""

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


@dataclass
class DeviceBase:
    """The cloud's record of a device bound by add_device."""

    dev_name: str
    dev_user_name: str
    dev_sn: str
    dev_time: str


@dataclass
class OrgInfo:
    org_id: int
    parent_id: int
    org_name: str


@dataclass
class StreamInfo:
    stream_id: int
    height: int
    width: int
    frame_rate: int
    bit_rate: int


@dataclass
class ChannelInfo:
    channel_id: int
    channel_sn: str
    channel_name: str
    stream_info: List[StreamInfo]
    channel_status: int


@dataclass
class DevicePopulation:
    dev_total: int
    dev_online: int


@dataclass
class DistributeInfo:
    edf: int
    bl: int
    dm: int
    ddc: str


@dataclass
class DeviceShareInfo:
    share_flag: int
    dev_time: int
    dev_user_name: str
    so: str
    share_users: List[str]


@dataclass
class ShareRecord:
    """Share record of the account."""

    dev_time: int
    stu: str
    stm: str
    ste: str
    dev_name: str
    dev_user_name: str
    du: str
    sd: str


@dataclass
class DeviceShareRecordInfo:
    """The device of a device share-record list."""

    dev_user_name: str
    dev_name: str
    record_num: int


@dataclass
class DeviceShareRecord:
    """Share record of one device."""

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
    """The account a channel share was refused for, and why."""

    su: str
    fr: str


@dataclass
class VideoTimeBlock:
    begin_time: float
    end_time: float


@dataclass
class M3u8Info:
    obj_begin_time: float
    obj_end_time: float
    expire: float
    m3u8: str


@dataclass
class NatInfo:
    """How a device is reachable. Ports are by service name (NAT_SERVICES).

    ``raw`` is the C record itself, handed to QUORVA_Connect by ``Cloud.connect``.
    """

    local_ports: Dict[str, int]
    nat_ports: Dict[str, int]
    ip: str
    local_ip: str
    du: str
    dp: str
    device_sn: str
    stun_ip: str
    online_status: str
    ek: str
    et: str
    sm: str
    cloud_srv_url: str
    raw: ll.QUORVA_DEV_NAT_INFO_S = field(repr=False, compare=False, default_factory=ll.QUORVA_DEV_NAT_INFO_S)

    @property
    def online(self) -> bool:
        """False when the cloud reports the device offline ("false")."""
        return self.online_status != "false"


@dataclass(frozen=True)
class PageQuery:
    """One query item of a paged device list; the numbers go to the cloud unchanged."""

    type: int
    data: int
    cond: int


# ---------------------------------------------------------------------------
# Conversions with more than a field-by-field copy
# ---------------------------------------------------------------------------


def channel_info(st: ll.QUORVA_CLOUD_DEV_CHL_INFO_S) -> ChannelInfo:
    streams = [from_struct(StreamInfo, s) for s in st.astStreamInfo]
    return from_struct(ChannelInfo, st, stream_info=streams)


def share_info(st: ll.QUORVA_DEV_SHARE_INFO_S) -> DeviceShareInfo:
    users = [decode(st.pstShareUser[i].szShareUser) for i in range(st.dwShareUserNum)] if st.pstShareUser else []
    return from_struct(DeviceShareInfo, st, share_users=users)


def nat_info(st: ll.QUORVA_DEV_NAT_INFO_S) -> NatInfo:
    local = {name: st.adwLocalPort[i] for i, name in enumerate(NAT_SERVICES)}
    mapped = {name: st.adwNatPort[i] for i, name in enumerate(NAT_SERVICES)}
    copy = ll.QUORVA_DEV_NAT_INFO_S.from_buffer_copy(st)
    return from_struct(NatInfo, st, local_ports=local, nat_ports=mapped, raw=copy)


def m3u8_info(st: ll.QUORVA_VIDEO_M3U8_INFO_S, buf: ctypes.Array) -> M3u8Info:
    return from_struct(M3u8Info, st, m3u8=decode(buf.value))


def optional_text(value: Optional[Text], what: str) -> Optional[bytes]:
    return None if value is None else encode(value, what)
