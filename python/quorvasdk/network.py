"""Reaching devices: NAT information, connections (direct or through a tunnel), this
client's NAT type and public address, and DDNS."""

from __future__ import annotations

import enum
import threading
from ctypes import byref, c_uint
from dataclasses import dataclass, field
from typing import Dict, Optional, Tuple, Union

from . import lowlevel as ll
from ._convert import Text, encode, from_struct
from ._core import LoginCalls, Owner, as_str, buf_text, call, fail, text_buffer

__all__ = ["ConnectMode", "NAT_SERVICES", "NatInfo", "Connection", "NetworkCalls", "SdkNetworkCalls"]


class ConnectMode(enum.IntEnum):
    """Connection modes of ``Cloud.connect``: direct (LOCAL, NAT) or through a tunnel
    (AUTO: hole punching, then relay; RELAY; BURROW: hole punching only)."""

    LOCAL = ll.QUORVA_CONNECT_MODE_LOCAL
    NAT = ll.QUORVA_CONNECT_MODE_NAT
    AUTO = ll.QUORVA_CONNECT_MODE_AUTO
    RELAY = ll.QUORVA_CONNECT_MODE_RELAY
    BURROW = ll.QUORVA_CONNECT_MODE_BURROW


#: Service names indexing the port arrays of the NAT information (QUORVA_NAT_PORT_*).
NAT_SERVICES = ("http", "https", "sdk", "rtsp", "service", "replay", "live", "stun", "stun_tunnel", "onvif")


@dataclass
class NatInfo:
    """How a device is reachable. Ports are by service name (``NAT_SERVICES``).

    ``ip`` and ``nat_ports`` are its public side, ``local_ip`` and ``local_ports`` its
    local one; ``du``, ``dp``, ``ek``, ``et`` and ``sm`` are the cloud's keys, unchanged.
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


def nat_info(st: ll.QUORVA_DEV_NAT_INFO_S) -> NatInfo:
    local = {name: st.adwLocalPort[i] for i, name in enumerate(NAT_SERVICES)}
    mapped = {name: st.adwNatPort[i] for i, name in enumerate(NAT_SERVICES)}
    copy = ll.QUORVA_DEV_NAT_INFO_S.from_buffer_copy(st)
    return from_struct(NatInfo, st, local_ports=local, nat_ports=mapped, raw=copy)


class Connection:
    """An open connection to a device (QUORVA_Connect / QUORVA_Disconnect), made by
    ``Cloud.connect``; a context manager that disconnects at its end.

    ``host`` with ``http_port`` and ``rtsp_port`` reach the device's services
    ("127.0.0.1" and local ports for a tunnel); ``mode`` is the mode used.
    """

    def __init__(self, login: Owner, handle: int, info: ll.QUORVA_CONNECT_INFO_S, nat: NatInfo) -> None:
        self.handle: Optional[int] = handle
        #: Address to reach the device's services at.
        self.host = as_str(info.szIP)
        #: This client's public address as the device side saw it.
        self.client_public_ip = as_str(info.szClientPublicIP)
        #: Port of the device's web service at ``host``.
        self.http_port = int(info.dwHttpPort)
        #: Port of the device's RTSP service at ``host``.
        self.rtsp_port = int(info.dwRtspPort)
        #: The mode used (a ``ConnectMode``, or the number the library gave).
        self.mode: Union[ConnectMode, int]
        try:
            self.mode = ConnectMode(info.dwActualConnectMode)
        except ValueError:
            self.mode = int(info.dwActualConnectMode)
        #: The NAT information after the call (tunnel ends in the HTTP and RTSP entries).
        self.nat = nat
        self._login = login
        self._lock = threading.Lock()
        try:
            login._adopt(self)
        except RuntimeError:  # logged out while the connection opened: a connection is its own login object
            self.handle = None
            ll.QUORVA_Disconnect(handle)
            raise

    @property
    def closed(self) -> bool:
        """True once disconnected."""
        return self.handle is None

    def close(self) -> None:
        """Disconnects (ends the tunnel); a second close does nothing.

        Raises ``NotFoundError`` if the library no longer knows the connection.
        """
        with self._lock:
            handle, self.handle = self.handle, None
        if handle is None:
            return
        self._login._forget(self)
        call("QUORVA_Disconnect", handle)

    def __enter__(self) -> "Connection":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self.host} http {self.http_port} rtsp {self.rtsp_port}"
        return f"<Connection {getattr(self.mode, 'name', self.mode)} {state}>"


class NetworkCalls(LoginCalls):
    """The reachability and connection family of ``Cloud``."""

    def nat_info(self, device: Text, *, query_type: int = 0, entry_select: int = 0) -> NatInfo:
        """How the device (its user name in the account) is reachable.

        Raises ``QuorvaError`` when the cloud has no NAT information for it::

            nat = cloud.nat_info("alice-nvr-1")
            print(nat.online, nat.ip, nat.nat_ports["http"])
        """
        st = ll.QUORVA_DEV_NAT_INFO_S()
        call("QUORVA_GetDeviceNatInfo", self._h(), encode(device, "device"), query_type, entry_select, byref(st))
        return nat_info(st)

    def connect(self, device: Text, mode: Union[ConnectMode, int] = ConnectMode.AUTO, *,
                nat: Optional[NatInfo] = None, no_nat_probe: bool = False, query_type: int = 0,
                entry_select: int = 0) -> Connection:
        """Opens a connection to a device; returns a ``Connection`` that disconnects when closed.

        The device's NAT information is read first unless ``nat`` is given. Raises
        ``ConnectionFailedError`` when the device cannot be reached::

            with cloud.connect("alice-nvr-1", quorvasdk.ConnectMode.AUTO) as conn:
                page = urllib.request.urlopen(f"http://{conn.host}:{conn.http_port}/").read()
        """
        info = nat if nat is not None else self.nat_info(device, query_type=query_type, entry_select=entry_select)
        raw = ll.QUORVA_DEV_NAT_INFO_S.from_buffer_copy(info.raw)
        out = ll.QUORVA_CONNECT_INFO_S()
        handle = ll.QUORVA_Connect(self._h(), encode(device, "device"), int(mode), 0, 1 if no_nat_probe else 0,
                                   byref(raw), byref(out))
        if not handle:
            raise fail("QUORVA_Connect")
        return Connection(self._login, handle, out, nat_info(raw))

    def nat_ip(self, stun_ip: Text) -> Tuple[str, int]:
        """This client's public address and port as the STUN server ``stun_ip`` sees it
        (cached per login). Raises ``QuorvaError`` when the server does not answer."""
        buf = text_buffer(ll.QUORVA_IP_ADDR_LEN)
        port = c_uint()
        call("QUORVA_GetNatIP", self._h(), encode(stun_ip, "stun_ip"), buf, byref(port))
        return buf_text(buf), port.value


class SdkNetworkCalls:
    """The calls of ``Sdk`` that need no login: NAT type and DDNS."""

    def nat_type(self, cloud_url: Text) -> int:
        """This client's NAT type against the NAT service of the cloud ``cloud_url``.

        Raises ``QuorvaError`` when the probe fails.
        """
        value = c_uint()
        call("QUORVA_GetNATType", encode(cloud_url, "cloud_url"), byref(value))
        return value.value

    def ddns_info(self, url: Text, domain: Text, password: Text = "") -> Tuple[str, int]:
        """Address and port of ``domain`` at the DDNS endpoint ``url``.

        Raises ``QuorvaError`` (QUORVA_ERR_DDNS_FAIL) when the lookup fails::

            host, port = sdk.ddns_info("http://ddns.example", "alice-nvr-1")
        """
        ip = text_buffer()
        port = c_uint()
        call("QUORVA_GetDDNSInfo", encode(url, "url"), encode(domain, "domain"), encode(password, "password"), ip,
             byref(port))
        return buf_text(ip), port.value


