"""Conversions between records and the C structures, and the texts they carry.

Field names follow the header's with the type prefix dropped and in snake case
(``szDevUserName`` -> ``dev_user_name``, ``dwOrgID`` -> ``org_id``); reserved fields
are left out. Texts are decoded as UTF-8; bytes that are not UTF-8 (or a character
cut in two at the end of a full field) are kept as surrogate escapes, so a text read
from a record and passed back to the library reaches it byte for byte.
"""

from __future__ import annotations

import ctypes
import dataclasses
import re
from datetime import datetime, timezone
from typing import Any, Dict, Optional, Type, TypeVar, Union, cast

Text = Union[str, bytes]

_ENCODING = "utf-8"
_ERRORS = "surrogateescape"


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
    """Bytes of a C text field as str (UTF-8, other bytes kept as surrogate escapes)."""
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
    for f in dataclasses.fields(cast(Any, cls)):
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
# Times
# ---------------------------------------------------------------------------

Time = Union[int, float, datetime]


def utc(seconds: float) -> Optional[datetime]:
    """Seconds since 1970 as an aware UTC ``datetime``; None for 0 (not given) or out of range."""
    if not seconds:
        return None
    try:
        return datetime.fromtimestamp(seconds, timezone.utc)
    except (OverflowError, OSError, ValueError):
        return None


def seconds(value: Time, what: str = "time") -> float:
    """Seconds since 1970 of a number or an aware ``datetime`` (a naive one is refused)."""
    if isinstance(value, datetime):
        if value.tzinfo is None or value.utcoffset() is None:
            raise ValueError(f"{what} is a naive datetime: give it a time zone (datetime.timezone.utc)")
        return value.timestamp()
    return float(value)


class UtcTime:
    """A record's seconds field read as an aware UTC ``datetime`` (None when it is 0)."""

    def __init__(self, field: str) -> None:
        self.field = field
        self.__doc__ = f"``{field}`` as an aware UTC datetime; None when it is 0."

    def __get__(self, record: Any, owner: Any = None) -> Any:
        if record is None:
            return self
        return utc(getattr(record, self.field))
