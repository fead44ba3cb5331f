"""Finds and loads libquorvasdk.

Order: the file named by the QUORVA_LIB environment variable; the library folders of
the install prefix named by QUORVA_PREFIX; a copy beside the package (inside the
package folder or the folder holding it); the library folder pkg-config gives for
quorvasdk (PKG_CONFIG_PATH is honoured); the system's loader path (ld.so.conf,
LD_LIBRARY_PATH). The first that loads wins; when none does, the error lists every
place tried with the loader's reason.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path
from typing import List, Optional, Tuple

__all__ = ["LibraryNotFoundError", "candidates", "load_library"]


class LibraryNotFoundError(OSError):
    """No libquorvasdk could be loaded; ``tried`` holds (place, reason) pairs."""

    def __init__(self, tried: List[Tuple[str, str]]) -> None:
        self.tried = tried
        lines = "\n".join(f"  {place}: {reason}" for place, reason in tried)
        super().__init__(
            "libquorvasdk could not be loaded. Set QUORVA_LIB to the library file or "
            "QUORVA_PREFIX to its install prefix, put it beside the quorvasdk package, "
            "or install it on the loader path. Tried:\n"
            + lines
        )


def _file_names() -> List[str]:
    if sys.platform == "win32":
        return ["quorvasdk.dll", "libquorvasdk.dll"]
    if sys.platform == "darwin":
        return ["libquorvasdk.1.dylib", "libquorvasdk.dylib"]
    return ["libquorvasdk.so.1", "libquorvasdk.so"]


def _prefix_dirs(prefix: Path) -> List[Path]:
    # lib/<multiarch> (Debian's layout), lib64, lib
    multiarch = sysconfig.get_config_var("MULTIARCH")
    names = ([f"lib/{multiarch}"] if multiarch else []) + ["lib64", "lib", "bin"]
    return [prefix / name for name in names]


def _pkg_config_libdir() -> Optional[str]:
    tool = shutil.which("pkg-config") or shutil.which("pkgconf")
    if not tool:
        return None
    try:
        out = subprocess.run([tool, "--variable=libdir", "quorvasdk"], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.SubprocessError):
        return None
    return out.stdout.strip() if out.returncode == 0 and out.stdout.strip() else None


def candidates() -> List[Tuple[str, str]]:
    """The places to try, in order, as (kind, path or name) pairs."""
    found: List[Tuple[str, str]] = []
    env = os.environ.get("QUORVA_LIB")
    if env:
        found.append(("QUORVA_LIB", env))
    prefix = os.environ.get("QUORVA_PREFIX")
    if prefix:
        for folder in _prefix_dirs(Path(prefix)):
            for name in _file_names():
                found.append(("QUORVA_PREFIX", str(folder / name)))
    here = Path(__file__).resolve().parent
    for folder in (here, here.parent):
        for name in _file_names():
            found.append(("beside the package", str(folder / name)))
    libdir = _pkg_config_libdir()
    if libdir:
        for name in _file_names():
            found.append(("pkg-config", str(Path(libdir) / name)))
    system = ctypes.util.find_library("quorvasdk")
    names = _file_names() + ([system] if system and system not in _file_names() else [])
    for name in names:
        found.append(("loader path", name))
    return found


def load_library(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads the library from ``path`` if given, else from the first place that works."""
    places = [("argument", path)] if path else candidates()
    tried: List[Tuple[str, str]] = []
    for i, (kind, place) in enumerate(places):
        try:
            return ctypes.CDLL(place)
        except OSError as exc:
            tried.append((f"{kind} {place}", str(exc) or "not loadable"))
        last_of_kind = i + 1 == len(places) or places[i + 1][0] != kind
        if kind in ("argument", "QUORVA_LIB", "QUORVA_PREFIX") and last_of_kind:
            # A library named explicitly must be the one used: never fall back silently.
            break
    if not tried:
        tried.append(("(nothing)", "no candidate"))
    raise LibraryNotFoundError(tried)
