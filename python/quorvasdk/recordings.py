"""Cloud recordings: the time blocks of a channel and the M3U8 playlist of a window."""

from __future__ import annotations

import ctypes
from ctypes import POINTER, byref, c_char, cast, create_string_buffer
from dataclasses import dataclass

from . import lowlevel as ll
from ._convert import Text, Time, decode, encode, from_struct, seconds, UtcTime
from ._core import FindIterator, LoginCalls, call, plain

__all__ = ["VideoTimeBlock", "M3u8Info", "RecordingCalls"]


@dataclass
class VideoTimeBlock:
    """A time block with recordings, in seconds since 1970 (also ``begin`` and ``end``)."""

    begin_time: float
    end_time: float

    begin = UtcTime("begin_time")
    end = UtcTime("end_time")


@dataclass
class M3u8Info:
    """The playlist of a recording window (``m3u8``), its object times and its expiry, in
    seconds since 1970 (also ``obj_begin``, ``obj_end`` and ``expires``)."""

    obj_begin_time: float
    obj_end_time: float
    expire: float
    m3u8: str

    obj_begin = UtcTime("obj_begin_time")
    obj_end = UtcTime("obj_end_time")
    expires = UtcTime("expire")


def _window(channel: int, begin: Time, end: Time) -> ll.QUORVA_FIND_VIDEO_TIME_COND_S:
    return ll.QUORVA_FIND_VIDEO_TIME_COND_S(channel, seconds(begin, "begin"), seconds(end, "end"))


class RecordingCalls(LoginCalls):
    """The recording family of ``Cloud``. Times are seconds since 1970 or aware datetimes."""

    def video_times(self, serial_num: Text, *, channel: int, begin: Time, end: Time) -> FindIterator[VideoTimeBlock]:
        """Time blocks with recordings of a device channel between ``begin`` and ``end``.

        Returns an iterator of ``VideoTimeBlock``; a naive datetime raises ``ValueError``,
        a failure ``QuorvaError``::

            day = datetime(2023, 11, 14, tzinfo=timezone.utc)
            blocks = list(cloud.video_times("QV1000000001", channel=1, begin=day, end=day + timedelta(days=1)))
        """
        cond = _window(channel, begin, end)
        return self._find(FindIterator, "QUORVA_FindVideoTimeList", (byref(cond), encode(serial_num, "serial_num")),
                          "QUORVA_FindNextVideoTime", "QUORVA_FindCloseVideoTimeList",
                          plain(ll.QUORVA_VIDEO_TIME_BLOCK_S), lambda st: from_struct(VideoTimeBlock, st))

    def video_m3u8(self, serial_num: Text, *, channel: int, begin: Time, end: Time,
                   max_size: int = 1 << 20) -> M3u8Info:
        """M3U8 playlist of a recording window (text cut to ``max_size`` - 1 bytes).

        Raises ``QuorvaError`` when the cloud has no playlist for the window::

            playlist = cloud.video_m3u8("QV1000000001", channel=1, begin=1699990000, end=1699993600).m3u8
        """
        cond = _window(channel, begin, end)
        buf = create_string_buffer(max_size)
        st = ll.QUORVA_VIDEO_M3U8_INFO_S(dwM3u8Size=max_size, pszM3u8=cast(buf, POINTER(c_char)))
        call("QUORVA_GetVideoM3u8Info", self._h(), byref(cond), encode(serial_num, "serial_num"), byref(st))
        return _m3u8(st, buf)


def _m3u8(st: ll.QUORVA_VIDEO_M3U8_INFO_S, buf: "ctypes.Array[c_char]") -> M3u8Info:
    return from_struct(M3u8Info, st, m3u8=decode(buf.value))
