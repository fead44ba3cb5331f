"""Low-level binding: the C interface of libquorvasdk exactly as include/QuorvaSDK.h.

Every record is a ``ctypes.Structure`` with the header's name and fields, every
constant a module attribute, every one of the 79 functions declared with its
argument and result types. Handles are ``c_void_p`` (never cut to 32 bits), the last
error is ``c_uint``. Input texts are ``c_char_p``; output buffers are
``POINTER(c_char)`` so an immutable ``bytes`` object can never be written into.

The library is loaded at the first use of a function::

    from quorvasdk import lowlevel as ll
    ll.QUORVA_Init()
    print(ll.QUORVA_GetLastError())

or explicitly with ``ll.load("/path/to/libquorvasdk.so")``. ``ctypes`` releases the
interpreter lock for the length of each call, so calls from several Python threads
run in parallel as the C library allows.
"""

from __future__ import annotations

import threading
from ctypes import (
    CDLL,
    CFUNCTYPE,
    POINTER,
    Structure,
    c_char,
    c_char_p,
    c_double,
    c_int,
    c_longlong,
    c_ubyte,
    c_uint,
    c_void_p,
)
from typing import Any, Dict, List, Optional, Tuple, Type

from ._loader import load_library

# ---------------------------------------------------------------------------
# Constants
# ---------------------------------------------------------------------------

QUORVA_VERSION_MAJOR = 1
QUORVA_VERSION_MINOR = 0
QUORVA_VERSION_PATCH = 0
QUORVA_VERSION_NUM = (QUORVA_VERSION_MAJOR << 16) | (QUORVA_VERSION_MINOR << 8) | QUORVA_VERSION_PATCH
QUORVA_VERSION_STR = "1.0.0"

# The error codes, generated from the header's table.
from ._codes import *  # noqa: F401,F403

QUORVA_LOG_LEVEL_ERR = 1
QUORVA_LOG_LEVEL_WAR = 2
QUORVA_LOG_LEVEL_INF = 3
QUORVA_LOG_LEVEL_DBG = 4

QUORVA_CONNECT_MODE_LOCAL = 1
QUORVA_CONNECT_MODE_NAT = 2
QUORVA_CONNECT_MODE_AUTO = 3
QUORVA_CONNECT_MODE_RELAY = 4
QUORVA_CONNECT_MODE_BURROW = 5

QUORVA_TEXT_LEN = 260
QUORVA_IP_ADDR_LEN = 32

QUORVA_MAX_PAGE_QUERY_ITEM = 16
QUORVA_MAX_CHL_STREAM = 8
QUORVA_MAX_NAT_PORT = 255

QUORVA_NAT_PORT_HTTP = 0
QUORVA_NAT_PORT_HTTPS = 1
QUORVA_NAT_PORT_SDK = 2
QUORVA_NAT_PORT_RTSP = 3
QUORVA_NAT_PORT_SERVICE = 4
QUORVA_NAT_PORT_REPLAY = 5
QUORVA_NAT_PORT_LIVE = 6
QUORVA_NAT_PORT_STUN = 7
QUORVA_NAT_PORT_STUN_TUNNEL = 8
QUORVA_NAT_PORT_ONVIF = 9

# ---------------------------------------------------------------------------
# Records
# ---------------------------------------------------------------------------


class QUORVA_ACCOUNT_INFO_S(Structure):
    _fields_ = [
        ("szUrl", c_char * 64),
        ("szUserName", c_char * 64),
        ("szPassword", c_char * 128),
        ("dwIsPresetAccount", c_uint),
        ("dwPasswdIsDigest", c_uint),
        ("dwSkipCloudLogin", c_uint),
    ]


QUORVA_CLOUD_TIME_CALLBACK = CFUNCTYPE(None, c_void_p, c_char_p, c_longlong)


class QUORVA_MOBILE_INFO_S(Structure):
    _fields_ = [
        ("szPm", c_char * 32),
        ("szMo", c_char * 16),
        ("szMv", c_char * 16),
        ("dwDf", c_uint),
        ("dwJf", c_uint),
        ("szJn", c_char * 32),
        ("szAl", c_char * 32),
        ("szV", c_char * 16),
        ("dwPf", c_uint),
    ]


class QUORVA_CLOUD_LIMIT_INFO_S(Structure):
    _fields_ = [
        ("dwTu", c_int),
        ("dwRt", c_int),
        ("dwPn", c_int),
    ]


class QUORVA_NO_ACCOUNT_INFO_S(Structure):
    _fields_ = [
        ("szDeviceSN", c_char * 260),
        ("szDevName", c_char * 260),
    ]


class QUORVA_CLOUD_DEV_INFO_S(Structure):
    _fields_ = [
        ("szDevIP", c_char * 16),
        ("szDevUserName", c_char * 260),
        ("szDevName", c_char * 260),
        ("szT", c_char * 64),
        ("szDevSN", c_char * 64),
        ("dwOrgID", c_uint),
        ("dwDevPort", c_uint),
        ("dwDevID", c_uint),
        ("szDevName2", c_char * 260),
        ("dwDevType", c_uint),
        ("dwOnline", c_uint),
        ("dwShareFlag", c_uint),
        ("llDevTime", c_longlong),
        ("szSO", c_char * 260),
        ("dwCM", c_uint),
        ("dwDF", c_uint),
        ("dwCOS", c_uint),
        ("byRes", c_ubyte * 128),
    ]


class QUORVA_PAGE_QUERY_ITEM_S(Structure):
    _fields_ = [
        ("dwQueryType", c_int),
        ("dwQueryData", c_int),
        ("dwQueryCond", c_int),
        ("byRes", c_ubyte * 128),
    ]


class QUORVA_PAGE_FIND_COND_S(Structure):
    _fields_ = [
        ("dwQuantity", c_int),
        ("dwStart", c_int),
        ("dwQueryNum", c_int),
        ("astQueryItem", QUORVA_PAGE_QUERY_ITEM_S * QUORVA_MAX_PAGE_QUERY_ITEM),
    ]


class QUORVA_CLOUD_DEV_BASE_S(Structure):
    _fields_ = [
        ("szRes", c_char * 64),
        ("szDevName", c_char * 64),
        ("szDevUserName", c_char * 64),
        ("szDevSN", c_char * 64),
        ("szDevTime", c_char * 64),
    ]


class QUORVA_BATCH_DEV_ITEM_S(Structure):
    _fields_ = [
        ("szDevUserName", c_char * 260),
        ("dwResult", c_uint),
    ]


class QUORVA_BATCH_DEV_LIST_S(Structure):
    _fields_ = [
        ("dwDevNum", c_uint),
        ("pstDevItem", POINTER(QUORVA_BATCH_DEV_ITEM_S)),
    ]


class QUORVA_CLOUD_ORG_INFO_S(Structure):
    _fields_ = [
        ("dwOrgID", c_uint),
        ("dwParentID", c_uint),
        ("szOrgName", c_char * 260),
        ("byRes", c_ubyte * 128),
    ]


class QUORVA_CHL_STREAM_INFO_S(Structure):
    _fields_ = [
        ("dwStreamID", c_uint),
        ("dwRes", c_uint),
        ("dwHeight", c_uint),
        ("dwWidth", c_uint),
        ("dwFrameRate", c_uint),
        ("dwBitRate", c_uint),
        ("byRes", c_ubyte * 44),
    ]


class QUORVA_CLOUD_DEV_CHL_INFO_S(Structure):
    _fields_ = [
        ("dwChannelID", c_uint),
        ("szChannelSN", c_char * 260),
        ("szChannelName", c_char * 260),
        ("astStreamInfo", QUORVA_CHL_STREAM_INFO_S * QUORVA_MAX_CHL_STREAM),
        ("dwChannelStatus", c_uint),
        ("byRes", c_ubyte * 128),
    ]


class QUORVA_CLOUD_DEV_POPUL_INFO_S(Structure):
    _fields_ = [
        ("dwDevTotal", c_uint),
        ("dwDevOnline", c_uint),
    ]


class QUORVA_CLOUD_DISTRIBUTE_INFO_S(Structure):
    _fields_ = [
        ("dwEDF", c_uint),
        ("dwBL", c_uint),
        ("dwDM", c_uint),
        ("szDDC", c_char * 64),
    ]


class QUORVA_SHARE_USER_S(Structure):
    _fields_ = [
        ("szShareUser", c_char * 260),
        ("byRes", c_ubyte * 128),
    ]


class QUORVA_DEV_SHARE_INFO_S(Structure):
    _fields_ = [
        ("dwShareFlag", c_uint),
        ("llDevTime", c_longlong),
        ("szDevUserName", c_char * 260),
        ("szSO", c_char * 260),
        ("dwShareUserNum", c_uint),
        ("pstShareUser", POINTER(QUORVA_SHARE_USER_S)),
    ]


class QUORVA_SHARE_TARGET_S(Structure):
    _fields_ = [
        ("szTargetName", c_char * 64),
        ("dwResult", c_uint),
        ("byRes", c_ubyte * 128),
    ]


class QUORVA_DEV_SHARE_CFG_S(Structure):
    _fields_ = [
        ("dwSdt", c_uint),
        ("szDevUserAuth", c_char * 260),
        ("szSd", c_char * 260),
        ("szDevUserName", c_char * 260),
        ("dwRes", c_uint),
        ("dwSize", c_uint),
        ("pstShareTarget", POINTER(QUORVA_SHARE_TARGET_S)),
    ]


class QUORVA_BATCH_DEV_SHARE_ITEM_S(Structure):
    _fields_ = [
        ("szDevUserName", c_char * 260),
        ("dwRes", c_uint),
        ("dwTargetNum", c_uint),
        ("pstShareTarget", POINTER(QUORVA_SHARE_TARGET_S)),
        ("byRes", c_ubyte * 128),
    ]


class QUORVA_BATCH_DEV_SHARE_LIST_S(Structure):
    _fields_ = [
        ("dwOf", c_uint),
        ("dwDevNum", c_uint),
        ("pstDevShareItem", POINTER(QUORVA_BATCH_DEV_SHARE_ITEM_S)),
    ]


class QUORVA_SHARE_RECORD_S(Structure):
    _fields_ = [
        ("llDevTime", c_longlong),
        ("szStu", c_char * 64),
        ("szStm", c_char * 64),
        ("szSte", c_char * 64),
        ("szDevName", c_char * 260),
        ("szDevUserName", c_char * 260),
        ("szDu", c_char * 260),
        ("szSd", c_char * 260),
        ("byRes", c_ubyte * 128),
    ]


class QUORVA_DEV_SHARE_RECORD_INFO_S(Structure):
    _fields_ = [
        ("szDevUserName", c_char * 64),
        ("szDevName", c_char * 32),
        ("dwRecordNum", c_uint),
    ]


class QUORVA_DEV_SHARE_RECORD_S(Structure):
    _fields_ = [
        ("szStu", c_char * 260),
        ("szStm", c_char * 32),
        ("szSte", c_char * 32),
        ("llSdt", c_longlong),
        ("llSdte", c_longlong),
        ("szSp", c_char * 260),
        ("llCh", c_longlong),
        ("szSd", c_char * 260),
        ("szChn", c_char * 64),
        ("byRes", c_ubyte * 64),
    ]


class QUORVA_DEV_CHANNEL_SHARE_S(Structure):
    _fields_ = [
        ("szDevUserName", c_char * 64),
        ("szSt", c_char * 260),
        ("llSdt", c_longlong),
        ("szSp", c_char * 260),
        ("szCh", c_char * 32),
        ("szChn", c_char * 64),
        ("szSd", c_char * 260),
        ("byRes", c_ubyte * 128),
        ("szPasswd", c_char * 64),
        ("szUserName", c_char * 64),
    ]


class QUORVA_DEV_CHANNEL_SHARE_CANCEL_S(Structure):
    _fields_ = [
        ("szOf", c_char * 32),
        ("szDevUserName", c_char * 64),
        ("szCh", c_char * 32),
        ("szSt", c_char * 32),
        ("szPasswd", c_char * 64),
        ("szUserName", c_char * 64),
    ]


class QUORVA_CHANNEL_SHARE_RESPONSE_S(Structure):
    _fields_ = [
        ("szSu", c_char * 64),
        ("szFr", c_char * 260),
    ]


class QUORVA_FIND_VIDEO_TIME_COND_S(Structure):
    _fields_ = [
        ("dwChannelID", c_uint),
        ("dBeginTime", c_double),
        ("dEndTime", c_double),
    ]


class QUORVA_VIDEO_TIME_BLOCK_S(Structure):
    _fields_ = [
        ("dBeginTime", c_double),
        ("dEndTime", c_double),
        ("byRes", c_ubyte * 128),
    ]


class QUORVA_VIDEO_M3U8_INFO_S(Structure):
    _fields_ = [
        ("dObjBeginTime", c_double),
        ("dObjEndTime", c_double),
        ("dExpire", c_double),
        ("dwM3u8Size", c_int),
        ("pszM3u8", POINTER(c_char)),
    ]


class QUORVA_DEV_NAT_INFO_S(Structure):
    _fields_ = [
        ("adwLocalPort", c_uint * QUORVA_MAX_NAT_PORT),
        ("adwNatPort", c_uint * QUORVA_MAX_NAT_PORT),
        ("szIP", c_char * 16),
        ("szLocalIP", c_char * 16),
        ("szDu", c_char * 260),
        ("szDp", c_char * 64),
        ("szDeviceSN", c_char * 64),
        ("szStunIP", c_char * 16),
        ("szOnlineStatus", c_char * 32),
        ("szEk", c_char * 16),
        ("szEt", c_char * 16),
        ("szSm", c_char * 8),
        ("szCloudSrvUrl", c_char * 260),
    ]


class QUORVA_CONNECT_INFO_S(Structure):
    _fields_ = [
        ("szIP", c_char * 16),
        ("szClientPublicIP", c_char * 16),
        ("dwActualConnectMode", c_uint),
        ("dwHttpPort", c_uint),
        ("dwRtspPort", c_uint),
    ]


#: Every record of the header, in header order.
RECORDS: Tuple[Type[Structure], ...] = tuple(
    obj
    for name, obj in list(globals().items())
    if name.startswith("QUORVA_") and name.endswith("_S") and isinstance(obj, type)
    and issubclass(obj, Structure)
)

# ---------------------------------------------------------------------------
# Functions
# ---------------------------------------------------------------------------

_P = POINTER
_handle = c_void_p
_text = c_char_p  # const char*: input text
_buf = POINTER(c_char)  # char*: output buffer the library writes
_uint_out = POINTER(c_uint)

#: name -> (result type, argument types), in header order.
FUNCTIONS: Dict[str, Tuple[Any, List[Any]]] = {
    # SDK frame
    "QUORVA_Init": (c_int, []),
    "QUORVA_Cleanup": (c_int, []),
    "QUORVA_GetLastError": (c_uint, []),
    "QUORVA_SetClientID": (c_int, [_text]),
    # Logging
    "QUORVA_SetLogPath": (c_int, [_text]),
    "QUORVA_ConfigLogFile": (c_int, [c_int, c_int]),
    "QUORVA_SetLogToFile": (c_int, [c_int, _text, c_int, c_int]),
    "QUORVA_SetWriteLogFlag": (c_int, [c_int]),
    "QUORVA_DumpMemoryInfo": (c_int, []),
    # Login
    "QUORVA_Login": (_handle, [_P(QUORVA_ACCOUNT_INFO_S)]),
    "QUORVA_Logout": (c_int, [_handle]),
    "QUORVA_SetCloudTimeCallBack": (
        c_int,
        [_handle, QUORVA_CLOUD_TIME_CALLBACK, _text, c_uint, c_uint, c_uint],
    ),
    # Mobile information and no-account binding
    "QUORVA_ReportMobileInfo": (
        c_int,
        [_handle, _P(QUORVA_MOBILE_INFO_S), _P(QUORVA_CLOUD_LIMIT_INFO_S)],
    ),
    "QUORVA_NoAccountBinding": (c_int, [_handle, _P(QUORVA_NO_ACCOUNT_INFO_S)]),
    "QUORVA_NoAccountCancel": (c_int, [_handle, _P(QUORVA_NO_ACCOUNT_INFO_S)]),
    # Device lists
    "QUORVA_FindCloudDevList": (_handle, [_handle]),
    "QUORVA_FindCloudDevList_V30": (_handle, [_handle, _P(QUORVA_PAGE_FIND_COND_S)]),
    "QUORVA_FindNextDevInfo": (c_int, [_handle, _P(QUORVA_CLOUD_DEV_INFO_S)]),
    "QUORVA_FindNextDevInfo_V30": (c_int, [_handle, _P(QUORVA_CLOUD_DEV_INFO_S)]),
    "QUORVA_FindCloseDevList": (c_int, [_handle]),
    "QUORVA_FindCloseDevList_V30": (c_int, [_handle]),
    # Device lookup and editing
    "QUORVA_GetDevInfoByRegCode": (c_int, [_handle, _text, _P(QUORVA_CLOUD_DEV_INFO_S)]),
    "QUORVA_GetDevInfoByName": (c_int, [_handle, _text, _P(QUORVA_CLOUD_DEV_INFO_S)]),
    "QUORVA_AddDevice": (c_int, [_handle, _text, _text, _P(QUORVA_CLOUD_DEV_BASE_S)]),
    "QUORVA_ModifyDevName": (c_int, [_handle, _text, _text]),
    "QUORVA_ModifyShareDevName": (c_int, [_handle, _text, _text]),
    "QUORVA_DeleteDevice": (c_int, [_handle, _text]),
    "QUORVA_DeleteBatchCloudDevice": (c_int, [_handle, _P(QUORVA_BATCH_DEV_LIST_S)]),
    # Organisations
    "QUORVA_FindCloudOrgList": (_handle, [_handle]),
    "QUORVA_FindNextCloudOrgInfo": (c_int, [_handle, _P(QUORVA_CLOUD_ORG_INFO_S)]),
    "QUORVA_FindCloseCloudOrgList": (c_int, [_handle]),
    "QUORVA_AddCloudOrg": (c_int, [_handle, c_uint, _text, _uint_out]),
    "QUORVA_ModifyCloudOrg": (c_int, [_handle, c_uint, _text]),
    "QUORVA_DeleteCloudOrg": (c_int, [_handle, c_uint, c_uint]),
    "QUORVA_AddDeviceToOrg": (c_int, [_handle, _P(QUORVA_CLOUD_DEV_BASE_S), c_uint]),
    # Channels, population, distribution
    "QUORVA_FindDeviceChlList": (_handle, [_handle, _text]),
    "QUORVA_FindNextCloudDevChlInfo": (c_int, [_handle, _P(QUORVA_CLOUD_DEV_CHL_INFO_S)]),
    "QUORVA_FindCloseCloudDevChlList": (c_int, [_handle]),
    "QUORVA_GetDevPopulation": (c_int, [_handle, _P(QUORVA_CLOUD_DEV_POPUL_INFO_S)]),
    "QUORVA_GetDistributeInfo": (c_int, [_handle, _text, _P(QUORVA_CLOUD_DISTRIBUTE_INFO_S)]),
    # Device shares
    "QUORVA_FindDevShareList": (_handle, [_handle]),
    "QUORVA_FindNextDevShareInfo": (c_int, [_handle, _P(QUORVA_DEV_SHARE_INFO_S)]),
    "QUORVA_FindCloseDevShareList": (c_int, [_handle]),
    "QUORVA_GetDevShareInfoByName": (c_int, [_handle, _text, _P(QUORVA_DEV_SHARE_INFO_S)]),
    "QUORVA_StartDeviceShare": (c_int, [_handle, _P(QUORVA_DEV_SHARE_CFG_S)]),
    "QUORVA_StopDeviceShare": (c_int, [_handle, _text, c_uint, _text]),
    "QUORVA_StopBatchCloudDevShare": (c_int, [_handle, _P(QUORVA_BATCH_DEV_SHARE_LIST_S)]),
    # Share records
    "QUORVA_FindCloudShareRecordList": (_handle, [_handle]),
    "QUORVA_FindNextCloudShareRecordInfo": (c_int, [_handle, _P(QUORVA_SHARE_RECORD_S)]),
    "QUORVA_FindCloseCloudShareRecordList": (c_int, [_handle]),
    "QUORVA_FindCloudDevShareRecordList": (
        _handle,
        [_handle, _text, _P(QUORVA_DEV_SHARE_RECORD_INFO_S)],
    ),
    "QUORVA_FindCloudDevShareRecordListByDynamic": (
        _handle,
        [_text, _text, _text, _text, _P(QUORVA_DEV_SHARE_RECORD_INFO_S)],
    ),
    "QUORVA_FindNextCloudDevShareRecordInfo": (c_int, [_handle, _P(QUORVA_DEV_SHARE_RECORD_S)]),
    "QUORVA_FindCloseCloudDevShareRecordList": (c_int, [_handle]),
    # Channel shares
    "QUORVA_SetDevChannelShare": (
        c_int,
        [_handle, _P(QUORVA_DEV_CHANNEL_SHARE_S), _P(QUORVA_CHANNEL_SHARE_RESPONSE_S)],
    ),
    "QUORVA_SetDevChannelShareByDynamic": (
        c_int,
        [_text, _P(QUORVA_DEV_CHANNEL_SHARE_S), _P(QUORVA_CHANNEL_SHARE_RESPONSE_S)],
    ),
    "QUORVA_DeleteDevChannelShareByDynamic": (c_int, [_text, _P(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S)]),
    "QUORVA_DeleteDevChannelShare": (c_int, [_handle, _P(QUORVA_DEV_CHANNEL_SHARE_CANCEL_S)]),
    # Live streams
    "QUORVA_GetLiveID": (c_int, [_handle, c_uint, c_uint, c_uint, c_uint, _text, _buf, _uint_out]),
    "QUORVA_GetRtmpUrl": (c_int, [_handle, _text, c_uint, _buf]),
    "QUORVA_StartPullStream": (c_int, [_handle, _text, _text, _buf]),
    "QUORVA_GetPushStreamStatus": (c_int, [_handle, _text, _uint_out]),
    "QUORVA_StopPullStream": (c_int, [_handle, _text, _text]),
    # Pull-stream keepalive registry
    "QUORVA_KeepAlivePullStream": (c_int, [_handle, _text, _uint_out]),
    "QUORVA_AddKeepAlivePullStreamParam": (c_int, [_handle, _text, _text]),
    "QUORVA_DeleteKeepAlivePullStreamParam": (c_int, [_handle, _text]),
    "QUORVA_FindKeepAlivePullStreamParam": (c_int, [_handle, _text, _buf]),
    "QUORVA_CleanKeepAlivePullStreamParam": (c_int, [_handle]),
    # Cloud recordings
    "QUORVA_FindVideoTimeList": (_handle, [_handle, _P(QUORVA_FIND_VIDEO_TIME_COND_S), _text]),
    "QUORVA_FindNextVideoTime": (c_int, [_handle, _P(QUORVA_VIDEO_TIME_BLOCK_S)]),
    "QUORVA_FindCloseVideoTimeList": (c_int, [_handle]),
    "QUORVA_GetVideoM3u8Info": (
        c_int,
        [_handle, _P(QUORVA_FIND_VIDEO_TIME_COND_S), _text, _P(QUORVA_VIDEO_M3U8_INFO_S)],
    ),
    # Device reachability, tunnel, connection
    "QUORVA_GetDeviceNatInfo": (c_int, [_handle, _text, c_uint, c_uint, _P(QUORVA_DEV_NAT_INFO_S)]),
    "QUORVA_SetT2UPayLoad": (c_int, [c_uint]),
    "QUORVA_Connect": (
        _handle,
        [_handle, _text, c_uint, c_uint, c_uint, _P(QUORVA_DEV_NAT_INFO_S), _P(QUORVA_CONNECT_INFO_S)],
    ),
    "QUORVA_Disconnect": (c_int, [_handle]),
    "QUORVA_GetNatIP": (c_int, [_handle, _text, _buf, _uint_out]),
    "QUORVA_GetNATType": (c_int, [_text, _uint_out]),
    "QUORVA_GetDDNSInfo": (c_int, [_text, _text, _text, _buf, _uint_out]),
}

# ---------------------------------------------------------------------------
# Loading
# ---------------------------------------------------------------------------

_lock = threading.Lock()
_lib: Optional[CDLL] = None


def declare(lib: CDLL) -> CDLL:
    """Sets the result and argument types of every function on ``lib``."""
    for name, (restype, argtypes) in FUNCTIONS.items():
        func = getattr(lib, name)
        func.restype = restype
        func.argtypes = argtypes
    return lib


def load(path: Optional[str] = None) -> CDLL:
    """Loads the library (once per process) and declares its functions.

    ``path`` names the file; without it the loader's order applies (QUORVA_LIB,
    beside the package, the system's loader path). A later call with another path
    than the loaded one raises ``RuntimeError``.
    """
    global _lib
    with _lock:
        if _lib is None:
            _lib = declare(load_library(path))
        elif path is not None and _lib._name != path:
            raise RuntimeError(f"libquorvasdk already loaded from {_lib._name}")
        return _lib


def library() -> CDLL:
    """The loaded library, loading it on first use."""
    return _lib if _lib is not None else load()


def __getattr__(name: str) -> Any:
    # QUORVA_ functions resolve lazily, so importing needs no library.
    if name in FUNCTIONS:
        return getattr(library(), name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> List[str]:
    return sorted(list(globals()) + list(FUNCTIONS))
