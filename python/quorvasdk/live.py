"""Live streams: identifiers, RTMP addresses, pull requests and their keepalive registry."""

from __future__ import annotations

from ctypes import byref, c_uint
from typing import Tuple

from ._convert import Text, encode
from ._core import LoginCalls, buf_text, call, text_buffer

__all__ = ["LiveCalls"]


class LiveCalls(LoginCalls):
    """The live-stream family of ``Cloud``."""

    def live_id(self, serial_num: Text, *, channel: int, stream: int, cm: int = 0, lmc: int = 0) -> Tuple[str, int]:
        """Live-stream identifier of a device channel and stream, and the live mode.

        ``cm`` and ``lmc`` go to the cloud unchanged. Raises ``QuorvaError``::

            live_id, mode = cloud.live_id("QV1000000001", channel=1, stream=0)
            url = cloud.rtmp_url(live_id)
        """
        buf = text_buffer()
        mode = c_uint()
        call("QUORVA_GetLiveID", self._h(), channel, stream, cm, lmc, encode(serial_num, "serial_num"), buf,
             byref(mode))
        return buf_text(buf), mode.value

    def rtmp_url(self, live_id: Text, url_type: int = 0) -> str:
        """The RTMP address of a live stream (``url_type`` goes to the cloud). Raises ``QuorvaError``."""
        buf = text_buffer()
        call("QUORVA_GetRtmpUrl", self._h(), encode(live_id, "live_id"), url_type, buf)
        return buf_text(buf)

    def start_pull_stream(self, live_id: Text, client_id: Text) -> str:
        """Starts a pull request of a live stream; returns its request ID. Raises ``QuorvaError``."""
        buf = text_buffer()
        call("QUORVA_StartPullStream", self._h(), encode(live_id, "live_id"), encode(client_id, "client_id"), buf)
        return buf_text(buf)

    def push_stream_status(self, live_id: Text) -> int:
        """The push status of a live stream, as the cloud gives it. Raises ``QuorvaError``."""
        status = c_uint()
        call("QUORVA_GetPushStreamStatus", self._h(), encode(live_id, "live_id"), byref(status))
        return status.value

    def stop_pull_stream(self, live_id: Text, request_id: Text) -> None:
        """Stops a pull request. Raises ``NotFoundError`` when the cloud does not stop it."""
        call("QUORVA_StopPullStream", self._h(), encode(live_id, "live_id"), encode(request_id, "request_id"))

    def keep_alive(self, client_id: Text) -> int:
        """Keeps every registered pull request alive; returns the seconds before the next call.

        Raises ``QuorvaError`` when nothing is registered or the cloud refuses::

            cloud.add_keep_alive(request_id, live_id)
            delay = cloud.keep_alive("client-1")
        """
        delay = c_uint()
        call("QUORVA_KeepAlivePullStream", self._h(), encode(client_id, "client_id"), byref(delay))
        return delay.value

    def add_keep_alive(self, request_id: Text, live_id: Text) -> None:
        """Registers a pull request (and its live stream) for ``keep_alive``. Raises ``QuorvaError``."""
        call("QUORVA_AddKeepAlivePullStreamParam", self._h(), encode(request_id, "request_id"),
             encode(live_id, "live_id"))

    def delete_keep_alive(self, request_id: Text) -> None:
        """Removes a pull request from the keepalive registry; raises ``NotFoundError`` if it is not there."""
        call("QUORVA_DeleteKeepAlivePullStreamParam", self._h(), encode(request_id, "request_id"))

    def find_keep_alive(self, request_id: Text) -> str:
        """The live identifier registered for ``request_id``; raises ``NotFoundError`` if none is."""
        buf = text_buffer()
        call("QUORVA_FindKeepAlivePullStreamParam", self._h(), encode(request_id, "request_id"), buf)
        return buf_text(buf)

    def clean_keep_alive(self) -> None:
        """Empties the login's keepalive registry. Raises ``QuorvaError`` on a failure."""
        call("QUORVA_CleanKeepAlivePullStreamParam", self._h())
