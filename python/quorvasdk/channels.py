"""Channels of a recorder, the device population and the distribution information."""

from __future__ import annotations

from ctypes import byref
from dataclasses import dataclass
from typing import List

from . import lowlevel as ll
from ._convert import Text, encode, from_struct
from ._core import FindIterator, LoginCalls, call, plain

__all__ = ["StreamInfo", "ChannelInfo", "DevicePopulation", "DistributeInfo", "ChannelCalls"]


@dataclass
class StreamInfo:
    """One stream of a channel: size in pixels, frame rate and bit rate (0 for an unused slot)."""

    stream_id: int
    height: int
    width: int
    frame_rate: int
    bit_rate: int


@dataclass
class ChannelInfo:
    """One channel of a recorder with its streams; ``channel_status`` as the cloud gave it."""

    channel_id: int
    channel_sn: str
    channel_name: str
    stream_info: List[StreamInfo]
    channel_status: int


@dataclass
class DevicePopulation:
    """How many devices the account has, and how many of them are online."""

    dev_total: int
    dev_online: int


@dataclass
class DistributeInfo:
    """The distribution information of a device ("edf", "bl", "dm", "ddc" as the cloud sent them)."""

    edf: int
    bl: int
    dm: int
    ddc: str


def _channel(st: ll.QUORVA_CLOUD_DEV_CHL_INFO_S) -> ChannelInfo:
    streams = [from_struct(StreamInfo, s) for s in st.astStreamInfo]
    return from_struct(ChannelInfo, st, stream_info=streams)


class ChannelCalls(LoginCalls):
    """The channel, population and distribution family of ``Cloud``."""

    def channels(self, device_sn: Text) -> FindIterator[ChannelInfo]:
        """Channels of a recorder, by serial number, as an iterator of ``ChannelInfo``.

        Raises ``QuorvaError`` when the list cannot be read::

            for ch in cloud.channels("QV1000000001"):
                print(ch.channel_id, ch.channel_name, [s.width for s in ch.stream_info if s.width])
        """
        return self._find(FindIterator, "QUORVA_FindDeviceChlList", (encode(device_sn, "device_sn"),),
                          "QUORVA_FindNextCloudDevChlInfo", "QUORVA_FindCloseCloudDevChlList",
                          plain(ll.QUORVA_CLOUD_DEV_CHL_INFO_S), _channel)

    def population(self) -> DevicePopulation:
        """The account's device count and online count. Raises ``QuorvaError`` on a failure."""
        st = ll.QUORVA_CLOUD_DEV_POPUL_INFO_S()
        call("QUORVA_GetDevPopulation", self._h(), byref(st))
        return from_struct(DevicePopulation, st)

    def distribute_info(self, serial_num: Text) -> DistributeInfo:
        """The distribution information of the device ``serial_num``. Raises ``QuorvaError``."""
        st = ll.QUORVA_CLOUD_DISTRIBUTE_INFO_S()
        call("QUORVA_GetDistributeInfo", self._h(), encode(serial_num, "serial_num"), byref(st))
        return from_struct(DistributeInfo, st)
