"""The package installs with Debian's own pip and setuptools, offline."""

import os
import shutil
import subprocess
import sys
import venv
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[1]


def test_pip_installs_the_package_without_build_isolation(tmp_path):
    probe = subprocess.run([sys.executable, "-c", "import setuptools, pip"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("pip or setuptools not installed")
    # Build from a copy: an in-tree build leaves build/ and egg-info behind.
    src = tmp_path / "src"
    shutil.copytree(SOURCE, src, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__", "log"))
    env_dir = tmp_path / "venv"
    venv.create(env_dir, system_site_packages=True, with_pip=False)
    python = env_dir / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}  # only the installed copy
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index", str(src)],
                   check=True, cwd=tmp_path, env=env)
    out = subprocess.run(
        [str(python), "-c", "import quorvasdk, quorvasdk.lowlevel as ll; print(quorvasdk.__file__, len(ll.FUNCTIONS))"],
        check=True, capture_output=True, text=True, cwd=tmp_path, env=env).stdout.split()
    assert out[0].startswith(str(env_dir)) and out[1] == "79"
    assert (Path(out[0]).parent / "py.typed").exists()
