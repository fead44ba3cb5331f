"""quorvasdk: the Quorva client SDK (libquorvasdk) from Python.

Two layers:

- ``quorvasdk.lowlevel``: the C interface as is (records as ctypes structures, the
  79 functions with their exact types);
- this package: ``Sdk``, ``Cloud``, ``Connection``, list iterators, records as
  dataclasses and ``QuorvaError``.

    import quorvasdk

    with quorvasdk.Sdk(log_path="/tmp/quorva-log") as sdk:
        with sdk.login("http://127.0.0.1:8080", "alice", "secret") as cloud:
            for dev in cloud.devices():
                print(dev.dev_user_name, dev.dev_name, dev.online)
"""

from ._loader import LibraryNotFoundError
from .errors import (
    ERRORS,
    AuthError,
    CloudRefusedError,
    ConnectionFailedError,
    ErrorCode,
    InvalidArgumentError,
    NotFoundError,
    QuorvaError,
    TimeoutError,
    error_class,
    error_name,
    error_text,
)
from .records import (
    NAT_SERVICES,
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
    StreamInfo,
    VideoTimeBlock,
)
from .sdk import Cloud, Connection, DeviceShareRecords, FindIterator, Sdk

__version__ = "1.0.0"

__all__ = [
    "ERRORS",
    "AuthError",
    "CloudRefusedError",
    "ConnectionFailedError",
    "ErrorCode",
    "InvalidArgumentError",
    "NotFoundError",
    "TimeoutError",
    "error_class",
    "NAT_SERVICES",
    "ChannelInfo",
    "ChannelShareResponse",
    "Cloud",
    "CloudLimit",
    "ConnectMode",
    "Connection",
    "DeviceBase",
    "DeviceInfo",
    "DevicePopulation",
    "DeviceShareInfo",
    "DeviceShareRecord",
    "DeviceShareRecordInfo",
    "DeviceShareRecords",
    "DistributeInfo",
    "FindIterator",
    "LibraryNotFoundError",
    "LogLevel",
    "M3u8Info",
    "NatInfo",
    "OrgInfo",
    "PageQuery",
    "QuorvaError",
    "Sdk",
    "ShareRecord",
    "StreamInfo",
    "VideoTimeBlock",
    "error_name",
    "error_text",
]
