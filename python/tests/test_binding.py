"""The low-level module against the header and the built library.

The record layouts are checked by a C program generated from the ctypes
definitions and compiled against the header, so the two cannot drift apart.
"""

import ctypes
import platform
import re
import shutil
import subprocess
import sys

import pytest

from quorvasdk import errors, lowlevel as ll
from conftest import INCLUDE

# What _Generic names a field's type in C (arrays decay to pointers), and the same
# for a ctypes field, so a signedness or element-type change shows even at equal size.
def c_kinds() -> str:
    records = "".join(f'    {r.__name__}*: "{r.__name__}*", \\\n' for r in ll.RECORDS)
    return (
        "#define KIND(x) _Generic((x), \\\n"
        '    int: "int", unsigned int: "uint", long long: "llong", double: "double", \\\n'
        '    char*: "char*", unsigned char*: "uchar*", unsigned int*: "uint*", \\\n'
        + records
        + '    default: "other")\n'
    )

CTYPE_KINDS = {
    ctypes.c_int: "int",
    ctypes.c_uint: "uint",
    ctypes.c_longlong: "llong",
    ctypes.c_double: "double",
}
ELEMENT_KINDS = {ctypes.c_char: "char*", ctypes.c_ubyte: "uchar*", ctypes.c_uint: "uint*"}


def ctypes_kind(t) -> str:
    if t in CTYPE_KINDS:
        return CTYPE_KINDS[t]
    if issubclass(t, (ctypes.Array, ctypes._Pointer)):
        if isinstance(t._type_, type) and issubclass(t._type_, ctypes.Structure):
            return t._type_.__name__ + "*"
        return ELEMENT_KINDS.get(t._type_, "other")
    return "other"


def layout_program() -> str:
    lines = ["#include <stddef.h>", "#include <stdio.h>", '#include "QuorvaSDK.h"', c_kinds(), "int main(void) {"]
    for rec in ll.RECORDS:
        name = rec.__name__
        lines.append(f'    printf("{name} - %zu %zu -\\n", sizeof({name}), _Alignof({name}));')
        for field, *_ in rec._fields_:
            lines.append(
                f'    printf("{name} {field} %zu %zu %s\\n", offsetof({name}, {field}), '
                f"sizeof((({name}*)0)->{field}), KIND((({name}*)0)->{field}));"
            )
    lines += ["    return 0;", "}"]
    return "\n".join(lines) + "\n"


def python_layout() -> list:
    rows = []
    for rec in ll.RECORDS:
        rows.append(f"{rec.__name__} - {ctypes.sizeof(rec)} {ctypes.alignment(rec)} -")
        for field, ftype, *_ in rec._fields_:
            desc = getattr(rec, field)
            rows.append(f"{rec.__name__} {field} {desc.offset} {desc.size} {ctypes_kind(ftype)}")
    return rows


def test_record_layout_matches_the_c_compiler(tmp_path, header_text):
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if not cc:
        pytest.skip("no C compiler")
    src = tmp_path / "layout.c"
    src.write_text(layout_program())
    exe = tmp_path / "layout"
    subprocess.run([cc, "-std=c11", "-Wall", "-Werror", "-I", str(INCLUDE), str(src), "-o", str(exe)], check=True)
    c_rows = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout.splitlines()
    assert c_rows == python_layout()


# ---- record layouts per ABI ----

# Each record's size, alignment and field offsets as the compilers of each ABI lay it out;
# the same table as tests/c/header_c_test.c. ILP32 Linux (i386) aligns long long and double
# to 4 inside records, Win32 to 8 with 4-byte pointers; Win64 is LP64 for these records.
ABIS = ("LP64", "ILP32 Linux", "Win32", "Win64")
LAYOUTS = {
    "QUORVA_ACCOUNT_INFO_S": [
        ("sizeof", 268, 268, 268, 268),
        ("alignment", 4, 4, 4, 4),
        ("szUrl", 0, 0, 0, 0),
        ("szUserName", 64, 64, 64, 64),
        ("szPassword", 128, 128, 128, 128),
        ("dwIsPresetAccount", 256, 256, 256, 256),
        ("dwPasswdIsDigest", 260, 260, 260, 260),
        ("dwSkipCloudLogin", 264, 264, 264, 264),
    ],
    "QUORVA_MOBILE_INFO_S": [
        ("sizeof", 156, 156, 156, 156),
        ("alignment", 4, 4, 4, 4),
        ("szPm", 0, 0, 0, 0),
        ("szMo", 32, 32, 32, 32),
        ("szMv", 48, 48, 48, 48),
        ("dwDf", 64, 64, 64, 64),
        ("dwJf", 68, 68, 68, 68),
        ("szJn", 72, 72, 72, 72),
        ("szAl", 104, 104, 104, 104),
        ("szV", 136, 136, 136, 136),
        ("dwPf", 152, 152, 152, 152),
    ],
    "QUORVA_CLOUD_LIMIT_INFO_S": [
        ("sizeof", 12, 12, 12, 12),
        ("alignment", 4, 4, 4, 4),
        ("dwTu", 0, 0, 0, 0),
        ("dwRt", 4, 4, 4, 4),
        ("dwPn", 8, 8, 8, 8),
    ],
    "QUORVA_NO_ACCOUNT_INFO_S": [
        ("sizeof", 520, 520, 520, 520),
        ("alignment", 1, 1, 1, 1),
        ("szDeviceSN", 0, 0, 0, 0),
        ("szDevName", 260, 260, 260, 260),
    ],
    "QUORVA_CLOUD_DEV_INFO_S": [
        ("sizeof", 1360, 1356, 1360, 1360),
        ("alignment", 8, 4, 8, 8),
        ("szDevIP", 0, 0, 0, 0),
        ("szDevUserName", 16, 16, 16, 16),
        ("szDevName", 276, 276, 276, 276),
        ("szT", 536, 536, 536, 536),
        ("szDevSN", 600, 600, 600, 600),
        ("dwOrgID", 664, 664, 664, 664),
        ("dwDevPort", 668, 668, 668, 668),
        ("dwDevID", 672, 672, 672, 672),
        ("szDevName2", 676, 676, 676, 676),
        ("dwDevType", 936, 936, 936, 936),
        ("dwOnline", 940, 940, 940, 940),
        ("dwShareFlag", 944, 944, 944, 944),
        ("llDevTime", 952, 948, 952, 952),
        ("szSO", 960, 956, 960, 960),
        ("dwCM", 1220, 1216, 1220, 1220),
        ("dwDF", 1224, 1220, 1224, 1224),
        ("dwCOS", 1228, 1224, 1228, 1228),
        ("byRes", 1232, 1228, 1232, 1232),
    ],
    "QUORVA_PAGE_QUERY_ITEM_S": [
        ("sizeof", 140, 140, 140, 140),
        ("alignment", 4, 4, 4, 4),
        ("dwQueryType", 0, 0, 0, 0),
        ("dwQueryData", 4, 4, 4, 4),
        ("dwQueryCond", 8, 8, 8, 8),
        ("byRes", 12, 12, 12, 12),
    ],
    "QUORVA_PAGE_FIND_COND_S": [
        ("sizeof", 2252, 2252, 2252, 2252),
        ("alignment", 4, 4, 4, 4),
        ("dwQuantity", 0, 0, 0, 0),
        ("dwStart", 4, 4, 4, 4),
        ("dwQueryNum", 8, 8, 8, 8),
        ("astQueryItem", 12, 12, 12, 12),
    ],
    "QUORVA_CLOUD_DEV_BASE_S": [
        ("sizeof", 320, 320, 320, 320),
        ("alignment", 1, 1, 1, 1),
        ("szRes", 0, 0, 0, 0),
        ("szDevName", 64, 64, 64, 64),
        ("szDevUserName", 128, 128, 128, 128),
        ("szDevSN", 192, 192, 192, 192),
        ("szDevTime", 256, 256, 256, 256),
    ],
    "QUORVA_BATCH_DEV_ITEM_S": [
        ("sizeof", 264, 264, 264, 264),
        ("alignment", 4, 4, 4, 4),
        ("szDevUserName", 0, 0, 0, 0),
        ("dwResult", 260, 260, 260, 260),
    ],
    "QUORVA_BATCH_DEV_LIST_S": [
        ("sizeof", 16, 8, 8, 16),
        ("alignment", 8, 4, 4, 8),
        ("dwDevNum", 0, 0, 0, 0),
        ("pstDevItem", 8, 4, 4, 8),
    ],
    "QUORVA_CLOUD_ORG_INFO_S": [
        ("sizeof", 396, 396, 396, 396),
        ("alignment", 4, 4, 4, 4),
        ("dwOrgID", 0, 0, 0, 0),
        ("dwParentID", 4, 4, 4, 4),
        ("szOrgName", 8, 8, 8, 8),
        ("byRes", 268, 268, 268, 268),
    ],
    "QUORVA_CHL_STREAM_INFO_S": [
        ("sizeof", 68, 68, 68, 68),
        ("alignment", 4, 4, 4, 4),
        ("dwStreamID", 0, 0, 0, 0),
        ("dwRes", 4, 4, 4, 4),
        ("dwHeight", 8, 8, 8, 8),
        ("dwWidth", 12, 12, 12, 12),
        ("dwFrameRate", 16, 16, 16, 16),
        ("dwBitRate", 20, 20, 20, 20),
        ("byRes", 24, 24, 24, 24),
    ],
    "QUORVA_CLOUD_DEV_CHL_INFO_S": [
        ("sizeof", 1200, 1200, 1200, 1200),
        ("alignment", 4, 4, 4, 4),
        ("dwChannelID", 0, 0, 0, 0),
        ("szChannelSN", 4, 4, 4, 4),
        ("szChannelName", 264, 264, 264, 264),
        ("astStreamInfo", 524, 524, 524, 524),
        ("dwChannelStatus", 1068, 1068, 1068, 1068),
        ("byRes", 1072, 1072, 1072, 1072),
    ],
    "QUORVA_CLOUD_DEV_POPUL_INFO_S": [
        ("sizeof", 8, 8, 8, 8),
        ("alignment", 4, 4, 4, 4),
        ("dwDevTotal", 0, 0, 0, 0),
        ("dwDevOnline", 4, 4, 4, 4),
    ],
    "QUORVA_CLOUD_DISTRIBUTE_INFO_S": [
        ("sizeof", 76, 76, 76, 76),
        ("alignment", 4, 4, 4, 4),
        ("dwEDF", 0, 0, 0, 0),
        ("dwBL", 4, 4, 4, 4),
        ("dwDM", 8, 8, 8, 8),
        ("szDDC", 12, 12, 12, 12),
    ],
    "QUORVA_SHARE_USER_S": [
        ("sizeof", 388, 388, 388, 388),
        ("alignment", 1, 1, 1, 1),
        ("szShareUser", 0, 0, 0, 0),
        ("byRes", 260, 260, 260, 260),
    ],
    "QUORVA_DEV_SHARE_INFO_S": [
        ("sizeof", 552, 540, 544, 552),
        ("alignment", 8, 4, 8, 8),
        ("dwShareFlag", 0, 0, 0, 0),
        ("llDevTime", 8, 4, 8, 8),
        ("szDevUserName", 16, 12, 16, 16),
        ("szSO", 276, 272, 276, 276),
        ("dwShareUserNum", 536, 532, 536, 536),
        ("pstShareUser", 544, 536, 540, 544),
    ],
    "QUORVA_SHARE_TARGET_S": [
        ("sizeof", 196, 196, 196, 196),
        ("alignment", 4, 4, 4, 4),
        ("szTargetName", 0, 0, 0, 0),
        ("dwResult", 64, 64, 64, 64),
        ("byRes", 68, 68, 68, 68),
    ],
    "QUORVA_DEV_SHARE_CFG_S": [
        ("sizeof", 800, 796, 796, 800),
        ("alignment", 8, 4, 4, 8),
        ("dwSdt", 0, 0, 0, 0),
        ("szDevUserAuth", 4, 4, 4, 4),
        ("szSd", 264, 264, 264, 264),
        ("szDevUserName", 524, 524, 524, 524),
        ("dwRes", 784, 784, 784, 784),
        ("dwSize", 788, 788, 788, 788),
        ("pstShareTarget", 792, 792, 792, 792),
    ],
    "QUORVA_BATCH_DEV_SHARE_ITEM_S": [
        ("sizeof", 408, 400, 400, 408),
        ("alignment", 8, 4, 4, 8),
        ("szDevUserName", 0, 0, 0, 0),
        ("dwRes", 260, 260, 260, 260),
        ("dwTargetNum", 264, 264, 264, 264),
        ("pstShareTarget", 272, 268, 268, 272),
        ("byRes", 280, 272, 272, 280),
    ],
    "QUORVA_BATCH_DEV_SHARE_LIST_S": [
        ("sizeof", 16, 12, 12, 16),
        ("alignment", 8, 4, 4, 8),
        ("dwOf", 0, 0, 0, 0),
        ("dwDevNum", 4, 4, 4, 4),
        ("pstDevShareItem", 8, 8, 8, 8),
    ],
    "QUORVA_SHARE_RECORD_S": [
        ("sizeof", 1368, 1368, 1368, 1368),
        ("alignment", 8, 4, 8, 8),
        ("llDevTime", 0, 0, 0, 0),
        ("szStu", 8, 8, 8, 8),
        ("szStm", 72, 72, 72, 72),
        ("szSte", 136, 136, 136, 136),
        ("szDevName", 200, 200, 200, 200),
        ("szDevUserName", 460, 460, 460, 460),
        ("szDu", 720, 720, 720, 720),
        ("szSd", 980, 980, 980, 980),
        ("byRes", 1240, 1240, 1240, 1240),
    ],
    "QUORVA_DEV_SHARE_RECORD_INFO_S": [
        ("sizeof", 100, 100, 100, 100),
        ("alignment", 4, 4, 4, 4),
        ("szDevUserName", 0, 0, 0, 0),
        ("szDevName", 64, 64, 64, 64),
        ("dwRecordNum", 96, 96, 96, 96),
    ],
    "QUORVA_DEV_SHARE_RECORD_S": [
        ("sizeof", 1008, 996, 1008, 1008),
        ("alignment", 8, 4, 8, 8),
        ("szStu", 0, 0, 0, 0),
        ("szStm", 260, 260, 260, 260),
        ("szSte", 292, 292, 292, 292),
        ("llSdt", 328, 324, 328, 328),
        ("llSdte", 336, 332, 336, 336),
        ("szSp", 344, 340, 344, 344),
        ("llCh", 608, 600, 608, 608),
        ("szSd", 616, 608, 616, 616),
        ("szChn", 876, 868, 876, 876),
        ("byRes", 940, 932, 940, 940),
    ],
    "QUORVA_DEV_CHANNEL_SHARE_S": [
        ("sizeof", 1208, 1204, 1208, 1208),
        ("alignment", 8, 4, 8, 8),
        ("szDevUserName", 0, 0, 0, 0),
        ("szSt", 64, 64, 64, 64),
        ("llSdt", 328, 324, 328, 328),
        ("szSp", 336, 332, 336, 336),
        ("szCh", 596, 592, 596, 596),
        ("szChn", 628, 624, 628, 628),
        ("szSd", 692, 688, 692, 692),
        ("byRes", 952, 948, 952, 952),
        ("szPasswd", 1080, 1076, 1080, 1080),
        ("szUserName", 1144, 1140, 1144, 1144),
    ],
    "QUORVA_DEV_CHANNEL_SHARE_CANCEL_S": [
        ("sizeof", 288, 288, 288, 288),
        ("alignment", 1, 1, 1, 1),
        ("szOf", 0, 0, 0, 0),
        ("szDevUserName", 32, 32, 32, 32),
        ("szCh", 96, 96, 96, 96),
        ("szSt", 128, 128, 128, 128),
        ("szPasswd", 160, 160, 160, 160),
        ("szUserName", 224, 224, 224, 224),
    ],
    "QUORVA_CHANNEL_SHARE_RESPONSE_S": [
        ("sizeof", 324, 324, 324, 324),
        ("alignment", 1, 1, 1, 1),
        ("szSu", 0, 0, 0, 0),
        ("szFr", 64, 64, 64, 64),
    ],
    "QUORVA_FIND_VIDEO_TIME_COND_S": [
        ("sizeof", 24, 20, 24, 24),
        ("alignment", 8, 4, 8, 8),
        ("dwChannelID", 0, 0, 0, 0),
        ("dBeginTime", 8, 4, 8, 8),
        ("dEndTime", 16, 12, 16, 16),
    ],
    "QUORVA_VIDEO_TIME_BLOCK_S": [
        ("sizeof", 144, 144, 144, 144),
        ("alignment", 8, 4, 8, 8),
        ("dBeginTime", 0, 0, 0, 0),
        ("dEndTime", 8, 8, 8, 8),
        ("byRes", 16, 16, 16, 16),
    ],
    "QUORVA_VIDEO_M3U8_INFO_S": [
        ("sizeof", 40, 32, 32, 40),
        ("alignment", 8, 4, 8, 8),
        ("dObjBeginTime", 0, 0, 0, 0),
        ("dObjEndTime", 8, 8, 8, 8),
        ("dExpire", 16, 16, 16, 16),
        ("dwM3u8Size", 24, 24, 24, 24),
        ("pszM3u8", 32, 28, 28, 32),
    ],
    "QUORVA_DEV_NAT_INFO_S": [
        ("sizeof", 2808, 2808, 2808, 2808),
        ("alignment", 4, 4, 4, 4),
        ("adwLocalPort", 0, 0, 0, 0),
        ("adwNatPort", 1020, 1020, 1020, 1020),
        ("szIP", 2040, 2040, 2040, 2040),
        ("szLocalIP", 2056, 2056, 2056, 2056),
        ("szDu", 2072, 2072, 2072, 2072),
        ("szDp", 2332, 2332, 2332, 2332),
        ("szDeviceSN", 2396, 2396, 2396, 2396),
        ("szStunIP", 2460, 2460, 2460, 2460),
        ("szOnlineStatus", 2476, 2476, 2476, 2476),
        ("szEk", 2508, 2508, 2508, 2508),
        ("szEt", 2524, 2524, 2524, 2524),
        ("szSm", 2540, 2540, 2540, 2540),
        ("szCloudSrvUrl", 2548, 2548, 2548, 2548),
    ],
    "QUORVA_CONNECT_INFO_S": [
        ("sizeof", 44, 44, 44, 44),
        ("alignment", 4, 4, 4, 4),
        ("szIP", 0, 0, 0, 0),
        ("szClientPublicIP", 16, 16, 16, 16),
        ("dwActualConnectMode", 32, 32, 32, 32),
        ("dwHttpPort", 36, 36, 36, 36),
        ("dwRtspPort", 40, 40, 40, 40),
    ],
}


def this_abi():
    """The column of the running interpreter's ABI, or None where the table has none."""
    pointer = ctypes.sizeof(ctypes.c_void_p)
    if sys.platform == "win32":
        return "Win64" if pointer == 8 else "Win32"
    if pointer == 8:
        return "LP64"
    if sys.platform.startswith("linux") and platform.machine() in ("i386", "i486", "i586", "i686", "x86"):
        return "ILP32 Linux"
    return None


def expected_rows(abi: str) -> list:
    column = 1 + ABIS.index(abi)
    return [(rec, row[0], row[column]) for rec, rows in LAYOUTS.items() for row in rows]


def test_layout_table_names_every_field_of_every_record():
    assert list(LAYOUTS) == [r.__name__ for r in ll.RECORDS]
    for rec in ll.RECORDS:
        assert [row[0] for row in LAYOUTS[rec.__name__]] == ["sizeof", "alignment"] + [f for f, *_ in rec._fields_]


def test_ctypes_layout_is_the_table_of_this_abi():
    abi = this_abi()
    if abi is None:
        pytest.skip(f"no layout table for {platform.machine()} with {ctypes.sizeof(ctypes.c_void_p)}-byte pointers")
    got = []
    for rec in ll.RECORDS:
        got += [(rec.__name__, "sizeof", ctypes.sizeof(rec)), (rec.__name__, "alignment", ctypes.alignment(rec))]
        got += [(rec.__name__, field, getattr(rec, field).offset) for field, *_ in rec._fields_]
    assert got == expected_rows(abi)


# A compiler of each ABI, where this machine has it: the table is checked at compile time,
# so a cross compiler whose programs cannot run here still checks its column.
ABI_COMPILERS = [
    ("cc", None),
    ("i686-linux-gnu-gcc", "ILP32 Linux"),
    ("aarch64-linux-gnu-gcc", "LP64"),
    ("i686-w64-mingw32-gcc", "Win32"),
    ("x86_64-w64-mingw32-gcc", "Win64"),
]


@pytest.mark.parametrize("compiler,abi", ABI_COMPILERS, ids=[c for c, _ in ABI_COMPILERS])
def test_layout_table_holds_for_the_compiler_of_each_abi(tmp_path, header_text, compiler, abi):
    cc = shutil.which(compiler)
    abi = abi or this_abi()
    if not cc or not abi:
        pytest.skip(f"no {compiler}" if not cc else "no layout table for this machine")
    measure = {
        "sizeof": "sizeof({rec})",
        "alignment": "offsetof(struct {{ char c; {rec} t; }}, t)",
    }
    lines = ["#include <stddef.h>", '#include "QuorvaSDK.h"']
    for rec, what, want in expected_rows(abi):
        got = measure.get(what, "offsetof({rec}, {what})").format(rec=rec, what=what)
        lines.append(f'_Static_assert({got} == {want}, "{abi}: {rec} {what} is not {want}");')
    src = tmp_path / "table.c"
    src.write_text("\n".join(lines) + "\n")
    run = subprocess.run([cc, "-std=c11", "-fsyntax-only", "-Wall", "-Werror", "-I", str(INCLUDE), str(src)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr


def test_every_record_of_the_header_is_declared(header_text):
    in_header = re.findall(r"typedef struct (QUORVA_\w+_S) \{", header_text)
    assert [r.__name__ for r in ll.RECORDS] == in_header


def test_every_numeric_constant_matches_the_header(header_text):
    defines = dict(re.findall(r"^#define (QUORVA_\w+)\s+(\d+)u?\b", header_text, re.M))
    assert defines, "no constants found"
    for name, value in defines.items():
        assert getattr(ll, name) == int(value), name


def test_error_table_names_every_code_of_the_header(header_text):
    codes = {int(v): n for n, v in re.findall(r"^#define (QUORVA_ERR_\w+)\s+(\d+)u", header_text, re.M)}
    assert {code: name for code, (name, _) in errors.ERRORS.items()} == codes
    assert all(text for _, text in errors.ERRORS.values())


# ---- prototypes ----

PROTOTYPE = re.compile(r"QUORVA_API\s+([\w\s\*]+?)\s*\b(QUORVA_\w+)\s*\(([^)]*)\)\s*;", re.S)


def c_to_ctypes(c_type: str):
    """The ctypes type the binding must use for a C parameter or result type."""
    const = "const" in c_type.split()
    t = re.sub(r"\bconst\b", "", c_type).replace(" ", "")
    simple = {
        "void*": ctypes.c_void_p,
        "int": ctypes.c_int,
        "unsignedint": ctypes.c_uint,
        "unsignedint*": ctypes.POINTER(ctypes.c_uint),
        "QUORVA_CLOUD_TIME_CALLBACK": ll.QUORVA_CLOUD_TIME_CALLBACK,
    }
    if t == "char*":
        return ctypes.c_char_p if const else ctypes.POINTER(ctypes.c_char)
    if t in simple:
        return simple[t]
    m = re.fullmatch(r"(QUORVA_\w+_S)\*", t)
    assert m, f"unmapped C type {c_type!r}"
    return ctypes.POINTER(getattr(ll, m.group(1)))


def header_prototypes(header_text: str) -> dict:
    protos = {}
    for ret, name, params in PROTOTYPE.findall(header_text):
        params = " ".join(params.split())
        args = []
        if params != "void":
            for p in params.split(","):
                # drop the parameter name, keep the type (with its '*')
                p = p.strip()
                args.append(re.sub(r"\s*\b\w+$", "", p) if re.search(r"[\s\*]\w+$", p) else p)
        protos[name] = (c_to_ctypes(ret), [c_to_ctypes(a) for a in args])
    return protos


def test_every_function_has_the_header_types(header_text):
    protos = header_prototypes(header_text)
    assert len(protos) == 79
    assert list(ll.FUNCTIONS) == list(protos)
    for name, (ret, args) in protos.items():
        assert ll.FUNCTIONS[name] == (ret, args), name


def exported_names(path: str) -> set:
    nm = shutil.which("nm")
    if not nm:
        pytest.skip("no nm")
    out = subprocess.run([nm, "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1].split("@")[0] for line in out.splitlines() if line.split()[1:2] == ["T"]}


def test_declared_functions_are_exactly_the_exports(library_path):
    assert exported_names(library_path) == set(ll.FUNCTIONS)


def test_loaded_functions_carry_the_declared_types(library_path):
    lib = ll.load()
    assert lib.QUORVA_Login.restype is ctypes.c_void_p
    assert lib.QUORVA_GetLastError.restype is ctypes.c_uint
    for name, (ret, args) in ll.FUNCTIONS.items():
        func = getattr(ll, name)
        assert func.restype is ret and list(func.argtypes) == args, name


def test_error_table_matches_the_headers_helpers(tmp_path, header_text):
    if "QUORVA_ErrorText" not in header_text:
        pytest.skip("this header has no QUORVA_ErrorName / QUORVA_ErrorText")
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if not cc:
        pytest.skip("no C compiler")
    calls = "".join(f'    printf("%s|%s\\n", QUORVA_ErrorName({code}u), QUORVA_ErrorText({code}u));\n'
                    for code in errors.ERRORS)
    src = tmp_path / "names.c"
    src.write_text('#include <stdio.h>\n#include "QuorvaSDK.h"\nint main(void) {\n' + calls + "    return 0;\n}\n")
    exe = tmp_path / "names"
    subprocess.run([cc, "-std=c99", "-Wall", "-Werror", "-I", str(INCLUDE), str(src), "-o", str(exe)], check=True)
    out = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout.splitlines()
    assert out == [f"{name}|{text}" for name, text in errors.ERRORS.values()]
