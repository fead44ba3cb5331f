"""quorva-cloudsim in a host's own tests.

Load the plugin with ``pytest -p quorvasdk.testing`` (an installed package loads it through
its ``pytest11`` entry point), then::

    import quorvasdk

    def test_share_refused(cloudsim):
        cloudsim.admin.add_fault(call="QUORVA_StartDeviceShare", fault="result", result=18)
        with quorvasdk.Sdk() as sdk, sdk.login(cloudsim.url, "alice", "alice-pass") as cloud:
            ...
        assert cloudsim.admin.count(command="ShareSet", user="alice") == 1

Fixtures:

``cloudsim``
    a simulator for the test, as it was when it started: one process per set of options for
    the session, restored before each test to a snapshot taken at its start (state, clock,
    fault rules, generators, journal); ``.url`` is what ``QUORVA_Login`` takes, ``.admin``
    an :class:`Admin` client.
``cloudsim_session``
    one simulator shared by every test of the session as it is, never restored (its options:
    ``cloudsim_session_args``).
``cloudsim_args``
    the extra command-line options of ``cloudsim`` (override it in a ``conftest.py`` or a
    test module; default none).
``cloudsim_fixture``
    the fixture file (default: ``--cloudsim-fixture``, else the installed sample).

The program is ``--cloudsim-program``, else ``$QUORVA_CLOUDSIM``, else ``quorva-cloudsim``
on ``PATH``. :class:`CloudSim` and :class:`Admin` use only the standard library: they work
without pytest (a ``with CloudSim() as sim:`` block is a simulator of one's own, stopped at
its end); pytest is imported only for the fixtures.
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

__all__ = ["Admin", "CloudSim", "CloudSimError"]

Record = Dict[str, Any]  # a JSON object of the admin API


def _segment(name: Any) -> str:
    """A name as one segment of an admin path."""
    return urllib.parse.quote(str(name), safe="")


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
        self._call("POST", f"{kind}/{_segment(key)}", record)

    def change(self, kind: str, key: Any, patch: Record) -> None:
        """A JSON merge patch: members replace, objects merge, None removes."""
        self._call("PATCH", f"{kind}/{_segment(key)}", patch)

    def remove(self, kind: str, key: Any) -> None:
        self._call("DELETE", f"{kind}/{_segment(key)}")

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
        """Saves the state to the ``--state-file`` now; the file's name."""
        return str(self._call("POST", "snapshot")["file"])

    # Named snapshots in memory: state, clock, fault rules, generators, journal position.
    def take_snapshot(self, name: str) -> None:
        self._call("POST", f"snapshots/{_segment(name)}")

    def restore_snapshot(self, name: str) -> None:
        """Back to the snapshot in one call (its journal lines stay, later ones go)."""
        self._call("POST", f"snapshots/{_segment(name)}/restore")

    def drop_snapshot(self, name: str) -> None:
        self._call("DELETE", f"snapshots/{_segment(name)}")

    def snapshots(self) -> List[Record]:
        return list(self._call("GET", "snapshots"))

    def calls(self) -> List[Record]:
        """The SDK functions a rule's ``call`` may name, with the requests each sends."""
        return list(self._call("GET", "calls"))

    def device(self, name: str) -> Record:
        """One device of the state, by user name or serial number."""
        return dict(self._call("GET", f"devices/{_segment(name)}"))

    # Domain events.
    def expire(self, user: str) -> None:
        self._call("POST", f"users/{_segment(user)}/expire")

    def restore(self, user: str) -> None:
        self._call("POST", f"users/{_segment(user)}/restore")

    def offline(self, device: str) -> None:
        self._call("POST", f"devices/{_segment(device)}/offline")

    def online(self, device: str) -> None:
        self._call("POST", f"devices/{_segment(device)}/online")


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


# The start of each pooled simulator, restored before each test.
_START = "quorvasdk-testing-start"


class _Pool:
    """The session's simulators of ``cloudsim``, one per program, fixture and options."""

    def __init__(self) -> None:
        self._sims: Dict[Tuple[Any, ...], CloudSim] = {}

    def get(self, program: Optional[str], fixture: Optional[str], args: Sequence[str]) -> CloudSim:
        key = (program, fixture, tuple(args))
        sim = self._sims.get(key)
        if sim is not None and sim.proc.poll() is not None:  # a test stopped it
            sim.__exit__()
            sim = None
        if sim is None:
            sim = CloudSim(program, fixture, args)
            try:
                sim.admin.take_snapshot(_START)
            except CloudSimError:
                sim.__exit__()
                raise
            self._sims[key] = sim
        else:
            sim.admin.restore_snapshot(_START)
        return sim

    def close(self) -> None:
        for sim in self._sims.values():
            sim.__exit__()
        self._sims.clear()


try:
    import pytest
except ImportError:  # CloudSim and Admin work without it; only the fixtures need it
    pytest = None  # type: ignore[assignment]

if pytest is not None:

    def pytest_addoption(parser: Any) -> None:
        group = parser.getgroup("quorva-cloudsim")
        group.addoption("--cloudsim-program", default=None, help="the quorva-cloudsim program to run")
        group.addoption("--cloudsim-fixture", default=None, help="fixture file (default: the installed sample)")

    @pytest.fixture
    def cloudsim_args() -> List[str]:
        """Extra options of the simulator; override in a conftest.py."""
        return []

    @pytest.fixture(scope="session")
    def cloudsim_session_args() -> List[str]:
        """Extra options of the session's shared simulator; override in a conftest.py."""
        return []

    @pytest.fixture
    def cloudsim_fixture(request: Any) -> Optional[str]:
        """The fixture file; override in a conftest.py, or pass --cloudsim-fixture."""
        fixture = request.config.getoption("--cloudsim-fixture")
        return None if fixture is None else str(fixture)

    @pytest.fixture(scope="session")
    def _cloudsim_pool() -> Iterator[_Pool]:
        pool = _Pool()
        yield pool
        pool.close()

    @pytest.fixture
    def cloudsim(request: Any, _cloudsim_pool: _Pool, cloudsim_args: List[str],
                 cloudsim_fixture: Optional[str]) -> CloudSim:
        """A simulator as it started: ``.url`` to log in to, ``.admin`` its admin client."""
        try:
            return _cloudsim_pool.get(request.config.getoption("--cloudsim-program"), cloudsim_fixture,
                                      cloudsim_args)
        except CloudSimError as e:
            pytest.fail(str(e), pytrace=False)

    @pytest.fixture(scope="session")
    def cloudsim_session(request: Any, cloudsim_session_args: List[str]) -> Iterator[CloudSim]:
        """One simulator for the whole session, shared as it is."""
        fixture = request.config.getoption("--cloudsim-fixture")
        try:
            sim = CloudSim(request.config.getoption("--cloudsim-program"), fixture, cloudsim_session_args)
        except CloudSimError as e:
            pytest.fail(str(e), pytrace=False)
        with sim:
            yield sim
