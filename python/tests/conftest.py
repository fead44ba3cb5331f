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


# ---- the simulated cloud ----

# The simulator's state for these tests (its sample with one device offline and hole
# punching refused to another).
FIXTURE = Path(__file__).resolve().parent / "cloud.json"


class CloudSim:
    """A running quorva-cloudsim: ``url`` to log in to, the admin API, the STUN address."""

    def __init__(self, proc, url: str, host: str) -> None:
        self.proc = proc
        self.url = url
        self.host = host

    def admin(self, method: str, path: str, body=None):
        import json
        import urllib.request

        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.url + "/_sim/" + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as reply:
            return json.loads(reply.read() or b"null")

    def state(self) -> dict:
        return self.admin("GET", "state")

    def fault(self, **rule) -> None:
        self.admin("POST", "faults", rule)

    def device(self, name: str) -> dict:
        return next(d for d in self.state()["devices"] if d["name"] == name)


def _cloudsim_program() -> Path:
    path = Path(os.environ.get("QUORVA_CLOUDSIM", BUILD / "tools" / "cloudsim" / "quorva-cloudsim"))
    if not path.exists():
        pytest.skip(f"no quorva-cloudsim at {path} (build it, or set QUORVA_CLOUDSIM)")
    return path


@pytest.fixture(scope="session")
def cloudsim_session(tmp_path_factory):
    """One simulator for the session on port 0.

    The SDK asks a device's STUN server on fixed ports (4000, then 3478), so the
    simulator listens on a loopback address of its own (127.x.y.z) with STUN on 4000
    there: no other run on the machine uses that address.
    """
    import json
    import random
    import subprocess

    program = _cloudsim_program()
    fixture = json.loads(FIXTURE.read_text())
    rng = random.Random()
    last_error = ""
    for _ in range(8):
        host = f"127.{rng.randint(1, 254)}.{rng.randint(1, 254)}.{rng.randint(2, 254)}"
        for dev in fixture["devices"]:
            if "nat" in dev:
                dev["nat"]["stunIp"] = host
        path = tmp_path_factory.mktemp("cloudsim") / "fixture.json"
        path.write_text(json.dumps(fixture))
        proc = subprocess.Popen(
            [str(program), "--fixture", str(path), "--listen", f"{host}:0", "--stun", "4000"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = proc.stdout.readline()
        if line.startswith("listening on "):
            proc.stdout.readline()  # the STUN line
            sim = CloudSim(proc, line.split()[-1], host)
            try:
                yield sim
            finally:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
                proc.stdout.close()
                proc.stderr.close()
            return
        last_error = proc.stderr.read()
        proc.wait()
        proc.stdout.close()
        proc.stderr.close()
    pytest.fail(f"quorva-cloudsim did not start: {last_error}")


@pytest.fixture
def cloudsim(cloudsim_session):
    """The simulator with the fixture's state, no fault rules and an empty journal."""
    cloudsim_session.admin("POST", "reset")
    cloudsim_session.admin("DELETE", "journal")
    return cloudsim_session


@pytest.fixture
def sdk(library_path, tmp_path):
    import quorvasdk

    with quorvasdk.Sdk(log_path=str(tmp_path / "log"), log_level=quorvasdk.LogLevel.DBG) as s:
        yield s


@pytest.fixture
def alice(sdk, cloudsim):
    with sdk.login(cloudsim.url, "alice", "alice-pass") as cloud:
        yield cloud
