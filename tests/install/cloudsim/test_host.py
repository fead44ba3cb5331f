"""What a host's pytest suite does with the installed plugin (pytest -p quorvasdk.testing)."""

import json
import urllib.error
import urllib.request

import pytest

from quorvasdk.testing import CloudSimError


@pytest.fixture
def cloudsim_args():
    return ["--seed", "7"]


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
