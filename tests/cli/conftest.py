"""Runs quorva against a quorva-cloudsim started for the test session.

QUORVA and QUORVA_CLOUDSIM name the two programs, QUORVA_FIXTURE the fixture; the tests run
inside a network namespace of their own (run_cli_tests.sh), so the fixed STUN and tunnel
ports are theirs alone.
"""
import json
import os
import select
import signal
import subprocess
import tempfile
import time
import urllib.request

import pytest

QUORVA = os.environ.get("QUORVA", "quorva")
CLOUDSIM = os.environ.get("QUORVA_CLOUDSIM", "quorva-cloudsim")
FIXTURE = os.environ.get("QUORVA_FIXTURE", "")


def read_line(proc, limit=60):
    """The next line of a child's stdout (read unbuffered), or what came of it within limit seconds."""
    end = time.monotonic() + limit
    line = b""
    while not line.endswith(b"\n") and select.select([proc.stdout], [], [], max(0, end - time.monotonic()))[0]:
        byte = os.read(proc.stdout.fileno(), 1)
        if not byte:
            break
        line += byte
    return line.decode().strip()


def reap(pid, limit=30):
    """The wait status of a forked child, or None when it had to be killed after limit seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.1)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return None


class Sim:
    def __init__(self):
        args = [CLOUDSIM, "--listen", "127.0.0.1:0", "--stun", "4000"]  # the port the SDK asks
        if FIXTURE:
            args += ["--fixture", FIXTURE]
        self.errors = tempfile.NamedTemporaryFile(mode="w+", prefix="cloudsim-", suffix=".err")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.errors, stdin=subprocess.DEVNULL,
                                     text=True)
        first = read_line(self.proc)
        if not first.startswith("listening on "):
            self.proc.kill()
            raise RuntimeError("cloudsim did not start: %r %s" % (first, self.stderr()))
        self.url = first[len("listening on "):]

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read()

    def check_alive(self):
        if self.proc.poll() is not None:
            raise RuntimeError("cloudsim ended with status %s:\n%s" % (self.proc.returncode, self.stderr()))

    def admin(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url + path, data=data, method=method)
        with urllib.request.urlopen(req, timeout=10) as res:
            text = res.read().decode()
        return json.loads(text) if text else None

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Result:
    def __init__(self, proc):
        self.rc = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def json(self):
        return json.loads(self.out)

    def __repr__(self):
        return "rc=%d\nstdout:\n%s\nstderr:\n%s" % (self.rc, self.out, self.err)


class Cli:
    """quorva with the simulator's address, a user and a password from the environment."""

    def __init__(self, sim, logdir):
        self.sim = sim
        self.logdir = logdir

    def run(self, *args, user="alice", password="alice-pass", cloud=None, stdin=None, env=None, timeout=60):
        cmd = [QUORVA, "--log-dir", self.logdir]
        if cloud is not False:
            cmd += ["--cloud", cloud or self.sim.url]
        if user:
            cmd += ["--user", user]
        cmd += list(args)
        e = dict(os.environ)
        e.pop("QUORVA_PASSWORD", None)
        e["VARRO_SIM_SERVICE"] = self.sim.url  # the tunnel stand-in learns its peers here
        # The simulator's STUN answers bindings only, without the NAT behaviour discovery the
        # stand-in measures with: its NAT type is scripted ("open").
        e.setdefault("VARRO_SIM_NAT_TYPE", "2")
        if password is not None:
            e["QUORVA_PASSWORD"] = password
        e.update(env or {})
        proc = subprocess.run(cmd, input=stdin, capture_output=True, text=True, env=e, timeout=timeout,
                              stdin=None if stdin is not None else subprocess.DEVNULL)
        return Result(proc)

    def ok(self, *args, **kw):
        r = self.run(*args, **kw)
        assert r.rc == 0, r
        return r

    def data(self, *args, **kw):
        """The "data" of the --json document, after checking its envelope."""
        r = self.ok("--json", *args, **kw)
        doc = r.json()
        assert doc["ok"] is True, r
        return doc["data"]


@pytest.fixture(scope="session")
def sim():
    s = Sim()
    yield s
    s.stop()


@pytest.fixture
def cli(sim):
    sim.check_alive()
    sim.admin("POST", "/_sim/reset")
    with tempfile.TemporaryDirectory() as logdir:
        yield Cli(sim, logdir)
    sim.check_alive()
