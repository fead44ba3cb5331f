"""What a host's pytest suite does with the installed plugin (pytest -p quorvasdk.testing)."""

import asyncio
import json
import re
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

import pytest

import quorvasdk
import quorvasdk.testing
from quorvasdk import aio
from quorvasdk.testing import CloudSimError

ALICE = ("alice", "alice-pass")


@pytest.fixture
def cloudsim_args():
    return ["--seed", "7"]


@pytest.fixture
def cloud(cloudsim, tmp_path):
    with quorvasdk.Sdk(log_path=str(tmp_path / "log")) as sdk, sdk.login(cloudsim.url, *ALICE) as c:
        yield c


def test_the_fixture_gives_a_running_simulator_and_its_admin_client(cloudsim):
    assert cloudsim.url.startswith("http://127.0.0.1:")
    assert cloudsim.admin.info()["seed"] == 7
    assert cloudsim.admin.info()["fixture"].endswith("share/quorva/cloudsim/sample.json")


def test_faults_by_command_and_the_journal_verified(cloudsim):
    rule = cloudsim.admin.add_fault(command="Register", user="bob", fault="result", result=16)
    for user, password in (("bob", "bob-pass"), ("alice", "alice-pass")):
        body = json.dumps({"t": "Register", "u": user, "p": password}).encode()
        with urllib.request.urlopen(urllib.request.Request(cloudsim.url + "/v2/s", data=body)) as r:
            assert json.loads(r.read())["result"] == (16 if user == "bob" else 0)
    assert cloudsim.admin.count(command="Register") == 2
    [line] = cloudsim.admin.journal(user="bob")
    assert line["fault"] == "result" and json.loads(line["body"])["p"] == "***"
    cloudsim.admin.remove_fault(rule)
    assert cloudsim.admin.faults() == []
    with pytest.raises(CloudSimError) as refused:
        cloudsim.admin.remove_fault(rule)
    assert refused.value.status == 404


def test_the_journal_is_read_across_pages(cloudsim):
    for i in range(250):
        with pytest.raises(urllib.error.HTTPError):
            urllib.request.urlopen(f"{cloudsim.url}/nothing/{i}")
    lines = cloudsim.admin.journal(path="/nothing/", limit=100)
    assert [line["path"] for line in lines] == [f"/nothing/{i}" for i in range(250)]
    assert cloudsim.admin.count(path="/nothing/") == 250


def test_state_one_record_at_a_time_and_the_clock(cloudsim):
    cloudsim.admin.add("users", "dave", {"password": "dave-pass"})
    cloudsim.admin.change("devices", "spare-cam", {"owner": "dave"})
    cloudsim.admin.remove_share("alice-nvr-1", "bob")
    state = cloudsim.admin.state()
    assert [d["name"] for d in state["devices"] if d["owner"] == "dave"] == ["spare-cam"]
    assert state["shares"] == []
    assert cloudsim.admin.clock(advance=60) == cloudsim.admin.clock() == state["clock"] + 60
    with pytest.raises(CloudSimError) as refused:
        cloudsim.admin.add("users", "dave", {"password": "again"})
    assert refused.value.status == 409


# Each test gets the simulator as it started, whatever the one before did to it; the same
# process serves them all.
PIDS = set()


@pytest.mark.parametrize("turn", [1, 2])
def test_each_test_finds_the_simulator_as_it_started(cloudsim, turn):
    PIDS.add(cloudsim.proc.pid)
    assert len(PIDS) == 1
    admin = cloudsim.admin
    assert (admin.count(), admin.faults(), admin.clock()) == (0, [], 1700000000)
    assert "dave" not in [u["name"] for u in admin.state()["users"]]
    admin.add_fault(call="QUORVA_GetDevPopulation", fault="status", status=503)
    admin.add("users", "dave", {"password": "dave-pass"})
    admin.clock(advance=3600)
    with pytest.raises(urllib.error.HTTPError):
        urllib.request.urlopen(cloudsim.url + "/v2/c")  # the population, refused by the rule
    assert admin.count(path="/v2/c") == 1


def test_the_session_simulator_is_one_for_the_session(cloudsim_session, cloudsim):
    assert cloudsim_session.proc.pid != cloudsim.proc.pid
    cloudsim_session.admin.take_snapshot("mine")
    assert [s["name"] for s in cloudsim_session.admin.snapshots()] == ["mine"]


def test_faults_by_sdk_call_say_which_call_and_which_code(cloudsim, cloud):
    for rule, kind, code in [({"fault": "reset"}, quorvasdk.ConnectionFailedError, 14),
                             ({"fault": "truncate"}, quorvasdk.ConnectionFailedError, 14),
                             ({"fault": "status", "status": 503}, quorvasdk.QuorvaError, 1),
                             ({"fault": "status", "status": 401}, quorvasdk.AuthError, 34)]:
        cloudsim.admin.add_fault(call="QUORVA_GetDeviceNatInfo", count=1, **rule)
        with pytest.raises(quorvasdk.QuorvaError) as failed:
            cloud.nat_info("alice-nvr-1")
        assert type(failed.value) is kind and failed.value.code == code, rule
        assert str(failed.value).startswith("QUORVA_GetDeviceNatInfo: ") and f"({code})" in str(failed.value)
    assert isinstance(failed.value, quorvasdk.QuorvaError)
    assert cloud.nat_info("alice-nvr-1").device_sn == "QV1000000001"
    calls = {c["call"] for c in cloudsim.admin.calls()}
    assert "QUORVA_GetDeviceNatInfo" in calls and "QUORVA_Connect" not in calls


def test_a_rename_before_the_device_list_says_to_list_first(cloud):
    with pytest.raises(quorvasdk.NotFoundError, match="list the devices first"):
        cloud.rename_device("alice-nvr-1", "Office")
    list(cloud.devices())
    cloud.rename_device("alice-nvr-1", "Office")


def test_defaults_connect_through_the_tunnel(cloudsim, cloud, monkeypatch):
    monkeypatch.delenv("VARRO_SIM_SERVICE", raising=False)
    nat = cloud.nat_info("alice-cam-2")
    assert nat.stun_ip.startswith("127.77.")
    assert cloud.nat_ip(nat.stun_ip)[0] == "127.0.0.1"
    with cloud.connect("alice-cam-2", quorvasdk.network.ConnectMode.AUTO, nat=nat) as conn:
        assert conn.mode == quorvasdk.network.ConnectMode.RELAY
        with urllib.request.urlopen(f"http://{conn.host}:{conn.http_port}/", timeout=10) as page:
            assert b"QV1000000002" in page.read()


def test_aio_gives_only_asynchronous_classes():
    assert aio.Sdk is aio.AsyncSdk and aio.Cloud is aio.AsyncCloud and aio.Connection is aio.AsyncConnection
    for name in aio.__all__:
        value = getattr(aio, name)
        assert not isinstance(value, type) or value.__module__ == "quorvasdk.aio", name


def test_async_close_waits_for_a_cancelled_call(cloudsim, tmp_path):
    cloudsim.admin.add_fault(call="QUORVA_GetDevPopulation", fault="delay", ms=1500)

    async def main():
        async with aio.Sdk(log_path=str(tmp_path / "log")) as sdk:
            cloud = await sdk.login(cloudsim.url, *ALICE)
            slow = asyncio.ensure_future(cloud.population())
            await asyncio.sleep(0.3)
            slow.cancel()
            started = time.monotonic()
        return time.monotonic() - started

    waited = asyncio.run(main())
    assert waited >= 0.8  # the rest of the call's 1.5 s
    assert not [t for t in threading.enumerate() if t.name.startswith("quorvasdk")]
    assert "not initialised" not in (tmp_path / "log" / "quorvasdk.log").read_text()


def test_testing_works_without_pytest(cloudsim):
    script = ("import sys; sys.modules['pytest'] = None\n"
              "from quorvasdk.testing import CloudSim\n"
              "with CloudSim(sys.argv[1]) as sim:\n"
              "    print(sim.admin.info()['url'] == sim.url)\n")
    out = subprocess.run([sys.executable, "-c", script, cloudsim.program],
                         capture_output=True, text=True, timeout=60)
    assert out.stdout.strip() == "True", out.stderr


def test_the_help_names_only_fixtures_there_are(request):
    doc = quorvasdk.testing.__doc__
    named = set(re.findall(r"^``(\w+)``$", doc, re.M))
    for args in re.findall(r"def test_\w+\(([^)]*)\)", doc):
        named |= {a.strip() for a in args.split(",")}
    assert {"cloudsim", "cloudsim_session", "cloudsim_args", "cloudsim_fixture"} <= named
    for name in named:
        request.getfixturevalue(name)
