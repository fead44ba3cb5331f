"""quorvasdk: the Quorva client SDK (libquorvasdk) from Python.

Layers:

- ``quorvasdk.lowlevel``: the C interface as is (records as ctypes structures, the
  79 functions with their exact types);
- this package: ``Sdk``, ``Cloud`` (its calls by family in ``quorvasdk.devices``,
  ``.orgs``, ``.channels``, ``.shares``, ``.live``, ``.recordings``, ``.network``,
  ``.account``), ``Connection``, list iterators, records as dataclasses, and
  ``QuorvaError`` with its subclasses by meaning (``quorvasdk.errors``);
- ``quorvasdk.aio``: the same API for asyncio.

    import quorvasdk

    with quorvasdk.Sdk(log_path="/tmp/quorva-log") as sdk:
        with sdk.login("http://127.0.0.1:8080", "alice", "secret") as cloud:
            for dev in cloud.devices():
                print(dev.dev_user_name, dev.dev_name, dev.is_online)
"""

from . import errors, records
from ._core import FindIterator
from ._loader import LibraryNotFoundError
from .errors import *  # noqa: F401,F403
from .network import Connection
from .records import *  # noqa: F401,F403
from .session import Cloud, Sdk
from .shares import DeviceShareRecords

__version__ = "1.0.0"

__all__ = [
    "Cloud",
    "Connection",
    "DeviceShareRecords",
    "FindIterator",
    "LibraryNotFoundError",
    "Sdk",
]
__all__ += errors.__all__
__all__ += records.__all__
