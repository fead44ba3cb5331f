"""Shared fixtures: where the header, the library and the simulated cloud are.

QUORVA_INCLUDE (folder of QuorvaSDK.h), QUORVA_LIB (the library) and QUORVA_CLOUDSIM
(the quorva-cloudsim program) override the defaults under the source tree and its
build folder (QUORVA_BUILD_DIR, default build/).
"""

import os
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QUORVA_BUILD_DIR", ROOT / "build"))
INCLUDE = Path(os.environ.get("QUORVA_INCLUDE", ROOT / "include"))
HEADER = INCLUDE / "QuorvaSDK.h"

if "QUORVA_LIB" not in os.environ and (BUILD / "libquorvasdk.so").exists():
    os.environ["QUORVA_LIB"] = str(BUILD / "libquorvasdk.so")


@pytest.fixture(scope="session")
def header_text() -> str:
    if not HEADER.exists():
        pytest.skip(f"no header at {HEADER}")
    return HEADER.read_text()


@pytest.fixture(scope="session")
def library_path() -> str:
    path = os.environ.get("QUORVA_LIB")
    if not path or not Path(path).exists():
        pytest.skip("no built libquorvasdk (set QUORVA_LIB or build into build/)")
    return path
