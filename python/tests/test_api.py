"""The public API as help() shows it, and the readable views of the records."""

import enum
import inspect
from datetime import datetime, timedelta, timezone

import pytest

import quorvasdk
import quorvasdk.aio
from quorvasdk import lowlevel as ll, records

MODULES = [quorvasdk, quorvasdk.errors, quorvasdk.aio]


def public_objects():
    """(qualified name, object) for every public class, function, method and property."""
    for module in MODULES:
        for name in module.__all__:
            obj = getattr(module, name)
            if inspect.isclass(obj):
                yield f"{module.__name__}.{name}", obj
                if issubclass(obj, enum.Enum):
                    continue
                for attr, value in vars(obj).items():
                    if attr.startswith("_") or attr in getattr(obj, "__dataclass_fields__", {}):
                        continue
                    if isinstance(value, (property, staticmethod, classmethod)) or inspect.isfunction(value):
                        yield f"{module.__name__}.{name}.{attr}", value
                # the families mixed into Sdk and Cloud
                for base in obj.__mro__[1:]:
                    if base.__module__.startswith("quorvasdk.") and base.__name__.endswith("Calls"):
                        for attr, value in vars(base).items():
                            if not attr.startswith("_") and inspect.isfunction(value):
                                yield f"{base.__module__}.{base.__name__}.{attr}", value
            elif inspect.isfunction(obj):
                yield f"{module.__name__}.{name}", obj


def test_every_public_object_has_a_docstring():
    seen = dict(public_objects())
    assert len(seen) > 100
    missing = [name for name, obj in seen.items() if not (inspect.getdoc(obj) or "").strip()]
    assert missing == []


def test_every_cloud_and_sdk_call_says_what_it_raises():
    silent = []
    for cls in (quorvasdk.Sdk, quorvasdk.Cloud):
        for name, member in inspect.getmembers(cls, inspect.isfunction):
            doc = inspect.getdoc(member) or ""
            if not name.startswith("_") and "rais" not in doc.lower() and "never fails" not in doc.lower():
                silent.append(f"{cls.__name__}.{name}")
    assert silent == []


def test_times_read_as_aware_utc_datetimes():
    dev = records.from_struct(quorvasdk.DeviceInfo, ll.QUORVA_CLOUD_DEV_INFO_S(llDevTime=1700000000))
    assert dev.dev_datetime == datetime(2023, 11, 14, 22, 13, 20, tzinfo=timezone.utc)
    assert records.from_struct(quorvasdk.DeviceInfo, ll.QUORVA_CLOUD_DEV_INFO_S()).dev_datetime is None
    block = quorvasdk.VideoTimeBlock(1699990000.5, 1700000000.0)
    assert block.begin.tzinfo is timezone.utc and block.end - block.begin == timedelta(seconds=9999.5)
    assert quorvasdk.M3u8Info(0, 0, 1e300, "").expires is None  # out of range, not an exception


@pytest.mark.parametrize("value, expected", [
    (1700000000, 1700000000.0),
    (datetime(2023, 11, 14, 22, 13, 20, tzinfo=timezone.utc), 1700000000.0),
    (datetime(2023, 11, 15, 0, 13, 20, tzinfo=timezone(timedelta(hours=2))), 1700000000.0),
])
def test_times_are_taken_as_seconds_or_aware_datetimes(value, expected):
    assert records.seconds(value) == expected


def test_naive_datetimes_are_refused(alice):
    with pytest.raises(ValueError, match="naive"):
        alice.video_times("QV1000000001", channel=1, begin=datetime(2023, 11, 14), end=1700000000)


def test_package_metadata_agrees_with_the_project():
    import re
    from pathlib import Path

    root = Path(__file__).resolve().parents[2]
    pyproject = (root / "python" / "pyproject.toml").read_text()
    version = re.search(r'^version = "([^"]+)"', pyproject, re.M).group(1)
    project = re.search(r"project\(quorvasdk VERSION (\S+)", (root / "CMakeLists.txt").read_text()).group(1)
    assert version == quorvasdk.__version__ == ll.QUORVA_VERSION_STR == project
    assert 'license = {text = "Apache-2.0"}' in pyproject
    assert "Apache License" in (root / "LICENSE").read_text() and "Version 2.0" in (root / "LICENSE").read_text()
