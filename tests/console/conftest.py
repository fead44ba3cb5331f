"""The simulator with real media (--media, one folder for the session so each segment is made
once), the SDK logged in as alice, and helpers for ffprobe and a headless chromium."""
import json
import os
import shutil
import subprocess
import tempfile
import urllib.request

import pytest

import quorvasdk

ALICE = ("alice", "alice-pass")


@pytest.fixture(scope="session")
def media_dir(tmp_path_factory):
    return str(tmp_path_factory.mktemp("media"))


@pytest.fixture
def cloudsim_args(media_dir):
    if shutil.which("ffmpeg") is None:
        return []
    return ["--media", media_dir]


@pytest.fixture
def cloud(cloudsim, tmp_path):
    with quorvasdk.Sdk(log_path=str(tmp_path / "log")) as sdk:
        with sdk.login(cloudsim.url, *ALICE) as c:
            yield c


def need(program, package):
    if shutil.which(program) is None:
        pytest.skip("%s not installed (Debian package %s; scripts/install-deps.sh installs it)" % (program, package))


def get_json(url):
    with urllib.request.urlopen(url, timeout=10) as res:
        return json.loads(res.read().decode())


def ffprobe(*args, timeout=60):
    need("ffprobe", "ffmpeg")
    out = subprocess.run(["ffprobe", "-v", "error", "-of", "json", *args], capture_output=True, text=True,
                         timeout=timeout)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def artefact_dir():
    path = os.environ.get("QUORVA_ARTEFACTS") or tempfile.mkdtemp(prefix="console-artefacts-")
    os.makedirs(path, exist_ok=True)
    return path
