"""Every record of the package in one namespace, and the conversions they are made with.

Each record is defined beside the calls that return it (``quorvasdk.devices``,
``quorvasdk.shares``, ...); this module gathers them for
``from quorvasdk.records import *``, with the conversions (``from_struct``, ``fill_struct``, ``field_name``, ``encode``, ``utc``, ...).
"""

# The conversions are used as records.from_struct and so on.
from ._convert import Text, Time, decode, encode, field_name, fill_struct, from_struct, put_text, seconds, utc  # noqa: F401
from .account import CloudLimit
from .channels import ChannelInfo, DevicePopulation, DistributeInfo, StreamInfo
from .devices import DeviceBase, DeviceInfo, PageQuery
from .network import NAT_SERVICES, ConnectMode, NatInfo
from .orgs import OrgInfo
from .recordings import M3u8Info, VideoTimeBlock
from .session import LogLevel
from .shares import ChannelShareResponse, DeviceShareInfo, DeviceShareRecord, DeviceShareRecordInfo, ShareRecord

__all__ = [
    "ChannelInfo",
    "ChannelShareResponse",
    "CloudLimit",
    "ConnectMode",
    "DeviceBase",
    "DeviceInfo",
    "DevicePopulation",
    "DeviceShareInfo",
    "DeviceShareRecord",
    "DeviceShareRecordInfo",
    "DistributeInfo",
    "LogLevel",
    "M3u8Info",
    "NAT_SERVICES",
    "NatInfo",
    "OrgInfo",
    "PageQuery",
    "ShareRecord",
    "StreamInfo",
    "Text",
    "Time",
    "VideoTimeBlock",
]
