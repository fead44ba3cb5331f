"""quorva-cloudsim in a host's own pytest suite.

Load the plugin with ``pytest -p quorvasdk.testing`` (an installed package loads it through
its ``pytest11`` entry point), then::

    def test_lists_devices(cloudsim, sdk_login):
        cloudsim.admin.add_fault(command="ShareSet", fault="result", result=18)
        ...
        assert cloudsim.admin.count(command="ShareSet", user="alice") == 1

Fixtures:

``cloudsim``
    a simulator started for the test on a free loopback port and stopped after it;
    ``.url`` is what ``QUORVA_Login`` takes, ``.admin`` an :class:`Admin` client.
``cloudsim_args``
    the extra command-line options (override it in a ``conftest.py``; default none).
``cloudsim_fixture``
    the fixture file (default: ``--cloudsim-fixture``, else the installed sample).

The program is ``--cloudsim-program``, else ``$QUORVA_CLOUDSIM``, else ``quorva-cloudsim``
on ``PATH``. Only the standard library is used here.
"""

from __future__ import annotations

import json
import os
import selectors
import shutil
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
from email.message import Message
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

import pytest

__all__ = ["Admin", "CloudSim", "CloudSimError"]

Record = Dict[str, Any]  # a JSON object of the admin API


class CloudSimError(Exception):
    """The simulator refused an admin request (``status`` and its ``error`` text) or did not start."""

    def __init__(self, message: str, status: int = 0) -> None:
        super().__init__(message)
        self.status = status


class Admin:
    """The admin API of a running simulator (docs/cloudsim.md, "Admin API")."""

    def __init__(self, url: str, timeout: float = 10.0) -> None:
        self.url = url.rstrip("/")
        self.timeout = timeout

    def request(self, method: str, path: str, body: Any = None,
                query: Optional[Dict[str, Any]] = None) -> Tuple[Any, Message]:
        """One request under ``/_sim/``; returns the decoded JSON reply and its headers."""
        target = self.url + "/_sim/" + path.lstrip("/")
        if query:
            target += "?" + urllib.parse.urlencode({k: v for k, v in query.items() if v is not None})
        data = None if body is None else json.dumps(body).encode()
        # Changes are typed JSON, with a body or without: the simulator refuses other types.
        req = urllib.request.Request(target, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=self.timeout) as reply:
                text = reply.read()
                return (json.loads(text) if text else None), reply.headers
        except urllib.error.HTTPError as e:
            text = e.read()
            try:
                why = json.loads(text).get("error", "")
            except ValueError:
                why = text.decode(errors="replace")
            raise CloudSimError(f"{method} /_sim/{path}: {e.code} {why}", e.code) from None

    def _call(self, method: str, where: str, body: Any = None, query: Optional[Dict[str, Any]] = None) -> Any:
        return self.request(method, where, body, query)[0]

    # The whole state.
    def info(self) -> Record:
        return dict(self._call("GET", "info"))

    def state(self) -> Record:
        return dict(self._call("GET", "state"))

    def put_state(self, state: Record) -> None:
        self._call("PUT", "state", state)

    def reset(self) -> None:
        """State back to the fixture, the generator to its seed, no fault rules, empty journal."""
        self._call("POST", "reset")
        self._call("DELETE", "journal")

    # Fault rules.
    def add_fault(self, **rule: Any) -> int:
        return int(self._call("POST", "faults", rule)["ids"][0])

    def add_faults(self, rules: Sequence[Record]) -> List[int]:
        return [int(i) for i in self._call("POST", "faults", list(rules))["ids"]]

    def faults(self) -> List[Record]:
        return list(self._call("GET", "faults"))

    def remove_fault(self, rule_id: int) -> None:
        self._call("DELETE", f"faults/{rule_id}")

    def clear_faults(self) -> None:
        self._call("DELETE", "faults")

    # The journal: filters method, path (prefix or glob), command, user, since (inclusive).
    def journal(self, **filters: Any) -> List[Record]:
        """Every kept line the filters match, page after page."""
        lines: List[Record] = []
        query = dict(filters)
        while True:
            page, headers = self.request("GET", "journal", None, query)
            lines.extend(page)
            following = headers.get("X-Sim-Next-Since")
            if not following:
                return lines
            query["since"] = following

    def count(self, **filters: Any) -> int:
        return int(self._call("GET", "journal/count", None, filters)["count"])

    def clear_journal(self) -> None:
        self._call("DELETE", "journal")

    # One record at a time: kind is "users", "devices" or "orgs"; key its name (an org's ID).
    def add(self, kind: str, key: Any, record: Record) -> None:
        self._call("POST", f"{kind}/{urllib.parse.quote(str(key), safe='')}", record)

    def change(self, kind: str, key: Any, patch: Record) -> None:
        """A JSON merge patch: members replace, objects merge, None removes."""
        self._call("PATCH", f"{kind}/{urllib.parse.quote(str(key), safe='')}", patch)

    def remove(self, kind: str, key: Any) -> None:
        self._call("DELETE", f"{kind}/{urllib.parse.quote(str(key), safe='')}")

    def add_share(self, share: Record) -> None:
        self._call("POST", "shares", share)

    def remove_share(self, device: str, target: str, channel: str = "") -> None:
        self._call("DELETE", "shares", None, {"device": device, "target": target, "channel": channel})

    # The simulated clock (seconds since 1970) and the state file.
    def clock(self, to: Optional[int] = None, advance: Optional[int] = None) -> int:
        body: Optional[Record] = None
        if to is not None:
            body = {"set": to}
        elif advance is not None:
            body = {"advance": advance}
        return int(self._call("POST", "clock", body)["clock"])

    def snapshot(self) -> str:
        return str(self._call("POST", "snapshot")["file"])

    # Domain events.
    def expire(self, user: str) -> None:
        self._call("POST", f"users/{urllib.parse.quote(user, safe='')}/expire")

    def restore(self, user: str) -> None:
        self._call("POST", f"users/{urllib.parse.quote(user, safe='')}/restore")

    def offline(self, device: str) -> None:
        self._call("POST", f"devices/{urllib.parse.quote(device, safe='')}/offline")

    def online(self, device: str) -> None:
        self._call("POST", f"devices/{urllib.parse.quote(device, safe='')}/online")


class CloudSim:
    """A quorva-cloudsim process on a free loopback port; a context manager."""

    def __init__(self, program: Optional[str] = None, fixture: Optional[str] = None,
                 args: Sequence[str] = (), start_timeout: float = 10.0) -> None:
        self.program = program or os.environ.get("QUORVA_CLOUDSIM") or shutil.which("quorva-cloudsim")
        if not self.program:
            raise CloudSimError("no quorva-cloudsim on PATH (install the quorva-cloudsim package, "
                                "or set QUORVA_CLOUDSIM or --cloudsim-program)")
        command = [self.program, "--listen", "127.0.0.1:0"]
        if fixture:
            command += ["--fixture", str(fixture)]
        command += list(args)
        self._stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self._stderr)
        line = self._first_line(start_timeout)
        if not line.startswith("listening on "):
            self.stop()
            self._stderr.seek(0)
            why = self._stderr.read().decode(errors="replace").strip()
            self._stderr.close()
            raise CloudSimError(f"quorva-cloudsim did not start: {why or line or 'no address printed'}")
        self.url = line.split()[-1]
        self.admin = Admin(self.url)

    def _first_line(self, timeout: float) -> str:
        assert self.proc.stdout is not None
        with selectors.DefaultSelector() as sel:
            sel.register(self.proc.stdout, selectors.EVENT_READ)
            deadline = time.monotonic() + timeout
            data = b""
            while b"\n" not in data:
                left = deadline - time.monotonic()
                if left <= 0 or not sel.select(left):
                    break
                chunk = os.read(self.proc.stdout.fileno(), 256)
                if not chunk:
                    break
                data += chunk
        return data.decode(errors="replace").split("\n")[0]

    def stop(self, grace: float = 5.0) -> Optional[int]:
        """SIGTERM, then SIGKILL after ``grace`` seconds; the exit status."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(grace)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.stdout is not None:
            self.proc.stdout.close()
        return self.proc.returncode

    def __enter__(self) -> "CloudSim":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.stop()
        self._stderr.close()


def pytest_addoption(parser: Any) -> None:
    group = parser.getgroup("quorva-cloudsim")
    group.addoption("--cloudsim-program", default=None, help="the quorva-cloudsim program to run")
    group.addoption("--cloudsim-fixture", default=None, help="fixture file (default: the installed sample)")


@pytest.fixture
def cloudsim_args() -> List[str]:
    """Extra options of the simulator; override in a conftest.py."""
    return []


@pytest.fixture
def cloudsim_fixture(request: Any) -> Optional[str]:
    """The fixture file; override in a conftest.py, or pass --cloudsim-fixture."""
    fixture = request.config.getoption("--cloudsim-fixture")
    return None if fixture is None else str(fixture)


@pytest.fixture
def cloudsim(request: Any, cloudsim_args: List[str], cloudsim_fixture: Optional[str]) -> Iterator[CloudSim]:
    """A simulator for the test: ``.url`` to log in to, ``.admin`` its admin client."""
    try:
        sim = CloudSim(request.config.getoption("--cloudsim-program"), cloudsim_fixture, cloudsim_args)
    except CloudSimError as e:
        pytest.fail(str(e), pytrace=False)
    with sim:
        yield sim
