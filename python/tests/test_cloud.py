"""The Pythonic layer against quorva-cloudsim (sample fixture, reset for each test)."""

import gc
import hashlib
import threading
import urllib.request

import pytest

import quorvasdk
from quorvasdk import lowlevel as ll
from quorvasdk import ConnectMode, PageQuery, QuorvaError


def open_lists(cloud) -> set:
    """Handles of the login's lists the layer still holds open."""
    return {child.handle for child in cloud._login._children if hasattr(child, "close_name")}


def stale_next(handle: int) -> int:
    """FindNext on a handle the layer closed: the library must no longer know it."""
    st = ll.QUORVA_CLOUD_DEV_INFO_S()
    assert ll.QUORVA_FindNextDevInfo(handle, st) == 0
    return ll.QUORVA_GetLastError()


# ---- login ----

@pytest.mark.parametrize("user, password, digest, code", [
    ("alice", "alice-pass", False, None),
    ("alice", hashlib.md5(b"alice-pass").hexdigest(), True, None),
    ("carol", "carol-pass", False, None),   # the account takes the digest only
    ("bob", "bob-pass", False, None),       # plain only: the library falls back to it
    ("alice", "wrong", False, ll.QUORVA_ERR_USER_PWD_NOT_MATCH),
    ("nobody", "x", False, ll.QUORVA_ERR_USER_PWD_NOT_MATCH),
])
def test_login(sdk, cloudsim, user, password, digest, code):
    if code is None:
        with sdk.login(cloudsim.url, user, password, digest=digest) as cloud:
            assert cloud.handle
        return
    with pytest.raises(quorvasdk.AuthError) as info:
        sdk.login(cloudsim.url, user, password, digest=digest)
    assert (info.value.code, info.value.name) == (code, "QUORVA_ERR_USER_PWD_NOT_MATCH")


@pytest.mark.parametrize("fault, code, cls", [
    ({"fault": "garbage"}, ll.QUORVA_ERR_PARSE_FAIL, QuorvaError),
    ({"fault": "reset"}, ll.QUORVA_ERR_SYSTEM_FAIL, QuorvaError),        # unsigned: 4294967295, not -1
    ({"fault": "result", "result": 18}, ll.QUORVA_ERR_CLOUD_RESULT_18, quorvasdk.CloudRefusedError),
    ({"fault": "status", "status": 401}, ll.QUORVA_ERR_HTTP_401, quorvasdk.AuthError),
])
def test_cloud_failures_raise_the_last_error(alice, cloudsim, fault, code, cls):
    cloudsim.fault(route="/v2/m", count=1, **fault)
    with pytest.raises(QuorvaError) as info:
        list(alice.devices())
    assert type(info.value) is cls
    assert info.value.code == code and info.value.name == quorvasdk.error_name(code)
    assert info.value.function == "QUORVA_FindCloudDevList"
    assert [d.dev_user_name for d in alice.devices()] == ["alice-nvr-1", "alice-cam-2"]  # fault used up


# ---- find lists as iterators ----

def test_device_list_is_decoded_and_closed_when_drained(alice):
    it = alice.devices()
    handle = it._state.handle
    devices = list(it)
    assert it.closed and stale_next(handle) == ll.QUORVA_ERR_FIND_HANDLE_NOT_EXIST
    first = devices[0]
    assert isinstance(first, quorvasdk.DeviceInfo)
    assert (first.dev_user_name, first.dev_name, first.dev_sn, first.online) == \
        ("alice-nvr-1", "Front office NVR", "QV1000000001", 1)
    assert [d.online for d in devices] == [1, 0]


def test_lists_close_on_break_gc_close_and_logout(sdk, cloudsim):
    with sdk.login(cloudsim.url, "alice", "alice-pass") as cloud:
        for dev in cloud.devices():
            (handle,) = open_lists(cloud)
            break
        # the loop's iterator is gone with the break: its list is closed
        assert not open_lists(cloud) and stale_next(handle) == ll.QUORVA_ERR_FIND_HANDLE_NOT_EXIST

        it = cloud.devices()
        handle = it._state.handle
        next(it)
        del it
        gc.collect()
        assert stale_next(handle) == ll.QUORVA_ERR_FIND_HANDLE_NOT_EXIST

        with cloud.devices() as it:
            handle = it._state.handle
        assert it.closed and stale_next(handle) == ll.QUORVA_ERR_FIND_HANDLE_NOT_EXIST
        it.close()  # a second close does nothing

        open_list = cloud.orgs()
        handle = open_list._state.handle
    # logout closed the list first, so nothing ever used the handle afterwards
    assert open_list.closed and list(open_list) == []
    assert not cloud._login._children


def closing_during_find(monkeypatch, find_name, close_name, close_owner):
    """Makes ``find_name`` run ``close_owner`` right after the library made its list (as a
    logout on another thread would); returns the lists made and those given to FindClose."""
    made, closed = [], []
    real_find, real_close = getattr(ll, find_name), getattr(ll, close_name)

    def find(*args):
        handle = real_find(*args)
        made.append(handle)
        close_owner()
        return handle

    def close(handle):
        closed.append(handle)
        return real_close(handle)

    monkeypatch.setattr(ll, find_name, find, raising=False)
    monkeypatch.setattr(ll, close_name, close, raising=False)
    return made, closed


def test_a_list_made_while_its_login_logs_out_is_left_to_the_logout(sdk, cloudsim, monkeypatch):
    # The logout frees the login's lists: closing the handle after it could close another
    # login's list that got the same address since.
    cloud = sdk.login(cloudsim.url, "alice", "alice-pass")
    made, closed = closing_during_find(monkeypatch, "QUORVA_FindCloudDevList", "QUORVA_FindCloseDevList", cloud.close)
    with pytest.raises(RuntimeError):
        cloud.devices()
    assert made and made[0] and closed == []


@pytest.mark.parametrize("other_sdk_open", [True, False])
def test_a_list_made_while_its_sdk_closes_is_closed_unless_cleaned_up(library_path, tmp_path, cloudsim, monkeypatch,
                                                                       other_sdk_open):
    outer = quorvasdk.Sdk(log_path=str(tmp_path))
    if other_sdk_open:
        outer.open()
    try:
        inner = quorvasdk.Sdk(log_path=str(tmp_path)).open()
        made, closed = closing_during_find(monkeypatch, "QUORVA_FindCloudDevShareRecordListByDynamic",
                                           "QUORVA_FindCloseCloudDevShareRecordList", inner.close)
        with pytest.raises(RuntimeError):
            inner.device_share_records(cloudsim.url, "alice", "alice-pass", "alice-nvr-1")
        # still alive while another Sdk keeps the library up; freed by the Cleanup otherwise
        assert made[0] and closed == (made if other_sdk_open else [])
    finally:
        outer.close()


def test_empty_list_is_an_empty_iterator(sdk, cloudsim):
    with sdk.login(cloudsim.url, "carol", "carol-pass") as carol:
        empty = carol.devices()
        assert isinstance(empty, quorvasdk.FindIterator) and empty.closed and list(empty) == []


def test_paged_list_with_query_items(alice):
    online = list(alice.devices_page(10, 0, [PageQuery(type=1, data=1, cond=0)]))
    assert [d.dev_name for d in online] == ["alice-nvr-1"]
    assert len(list(alice.devices_page(1, 1))) == 1
    with pytest.raises(ValueError):
        alice.devices_page(10, 0, [(1, 1, 0)] * (ll.QUORVA_MAX_PAGE_QUERY_ITEM + 1))


# ---- device lookup and editing, organisations ----

def test_device_lookup_and_editing(alice, cloudsim):
    assert alice.device_by_reg_code("RC-9001").dev_user_name == "spare-cam"
    with pytest.raises(quorvasdk.NotFoundError) as info:
        alice.device_by_reg_code("RC-none")
    assert info.value.name == "QUORVA_ERR_NO_DATA"

    base = alice.add_device("RC-9001", "Spare \u00e9t\u00e9")
    assert isinstance(base, quorvasdk.DeviceBase)
    assert (base.dev_user_name, base.dev_sn, base.dev_name) == ("spare-cam", "QV9000000001", "Spare \u00e9t\u00e9")
    assert cloudsim.device("spare-cam")["owner"] == "alice"

    alice.rename_device("spare-cam", "Renamed")
    assert cloudsim.device("spare-cam")["displayName"] == "Renamed"
    results = alice.delete_devices(["spare-cam", "no-such-device"])
    assert set(results) == {"spare-cam", "no-such-device"}
    assert cloudsim.device("spare-cam")["owner"] == ""
    assert results["no-such-device"] != 0


def test_organisations(alice, cloudsim):
    assert [(o.org_id, o.parent_id, o.org_name) for o in alice.orgs()] == [(1, 0, "Head office"), (2, 1, "Branch")]
    new_id = alice.add_org("Depot", parent_id=1)
    alice.rename_org(new_id, "North depot")
    alice.add_device_to_org("QV1000000002", new_id)
    assert cloudsim.device("alice-cam-2")["orgId"] == new_id
    assert ("North depot", 1) in [(o.org_name, o.parent_id) for o in alice.orgs()]
    alice.delete_org(new_id)
    assert new_id not in [o.org_id for o in alice.orgs()]


def test_channels_population_distribution(alice):
    channels = list(alice.channels("QV1000000001"))
    assert [(c.channel_id, c.channel_name, c.channel_status) for c in channels] == \
        [(1, "Entrance", 1), (2, "Car park", 0)]
    first = channels[0].stream_info[0]
    assert (first.width, first.height, first.frame_rate, first.bit_rate) == (1920, 1080, 25, 4096)
    assert len(channels[0].stream_info) == ll.QUORVA_MAX_CHL_STREAM
    assert alice.population() == quorvasdk.DevicePopulation(dev_total=2, dev_online=1)
    assert alice.distribute_info("QV1000000001") == quorvasdk.DistributeInfo(edf=1, bl=0, dm=2, ddc="eu-1")


# ---- shares ----

def test_device_shares_and_share_records(alice, sdk, cloudsim):
    shares = {s.dev_user_name: s for s in alice.device_shares()}
    assert shares["alice-nvr-1"].share_users == ["bob"]
    assert list(alice.device_shares(max_users=0))[0].share_users == []

    records = alice.device_share_records("alice-nvr-1")
    assert records.info == quorvasdk.DeviceShareRecordInfo("alice-nvr-1", "Front office NVR", 1)
    assert [(r.stu, r.stm, r.sp) for r in records] == [("bob", "2023-11-14 10:00:00", "1")]
    assert [r.dev_user_name for r in alice.share_records()] == ["alice-nvr-1"]
    dynamic = sdk.device_share_records(cloudsim.url, "alice", "alice-pass", "alice-nvr-1")
    assert [r.stu for r in dynamic] == ["bob"] and dynamic.closed

    results = alice.start_device_share("alice-nvr-1", ["carol"])
    assert list(results) == ["carol"]
    assert {s["target"] for s in cloudsim.state()["shares"]} == {"bob", "carol"}
    alice.stop_device_share("alice-nvr-1", "carol")
    assert alice.stop_device_shares({"alice-nvr-1": ["bob"]}).keys() == {"alice-nvr-1"}
    assert cloudsim.state()["shares"] == []
    with pytest.raises(ValueError):
        alice.start_device_share("alice-nvr-1", [])


def test_channel_share_takes_keywords(alice, cloudsim):
    alice.set_channel_share(dev_user_name="alice-nvr-1", st="carol", ch="1", chn="Entrance", sp="1",
                            user_name="alice", passwd="alice-pass")
    assert any(s["target"] == "carol" and s["channel"] == "1" for s in cloudsim.state()["shares"])
    alice.delete_channel_share(dev_user_name="alice-nvr-1", st="carol", ch="1", of="1",
                               user_name="alice", passwd="alice-pass")
    assert not any(s["target"] == "carol" for s in cloudsim.state()["shares"])
    with pytest.raises(QuorvaError) as info:
        alice.set_channel_share(dev_user_name="alice-nvr-1", st="nobody", ch="1", user_name="alice",
                                passwd="alice-pass")
    assert info.value.name == "QUORVA_ERR_FAIL"
    assert info.value.response == quorvasdk.ChannelShareResponse(su="nobody", fr="15")


def test_channel_share_without_a_login(sdk, cloudsim):
    sdk.set_channel_share(cloudsim.url, user_name="alice", passwd="alice-pass", dev_user_name="alice-nvr-1",
                          st="carol", ch="2")
    assert any(s["target"] == "carol" and s["channel"] == "2" for s in cloudsim.state()["shares"])
    sdk.delete_channel_share(cloudsim.url, user_name="alice", passwd="alice-pass", dev_user_name="alice-nvr-1",
                             st="carol", ch="2", of="1")
    assert not any(s["target"] == "carol" for s in cloudsim.state()["shares"])
    with pytest.raises(QuorvaError) as info:
        sdk.set_channel_share(cloudsim.url, user_name="alice", passwd="alice-pass", dev_user_name="alice-nvr-1",
                              st="nobody", ch="2")
    assert info.value.code == ll.QUORVA_ERR_SYSTEM_FAIL and info.value.response.su == "nobody"


# ---- live streams, keepalive, recordings ----

def test_live_stream_pull_and_keepalive(alice, cloudsim):
    live_id, mode = alice.live_id("QV1000000001", channel=1, stream=0)
    assert live_id and mode == 1
    assert alice.rtmp_url(live_id).startswith("rtmp://")
    assert alice.push_stream_status(live_id) == 1
    request_id = alice.start_pull_stream(live_id, "tester-1")
    alice.add_keep_alive(request_id, live_id)
    assert alice.find_keep_alive(request_id) == live_id
    assert alice.keep_alive("tester-1") > 0
    alice.stop_pull_stream(live_id, request_id)
    alice.clean_keep_alive()
    with pytest.raises(QuorvaError) as info:
        alice.keep_alive("tester-1")
    assert info.value.name == "QUORVA_ERR_KEEPALIVE_FAIL"
    with pytest.raises(QuorvaError) as info:
        alice.live_id("QV-UNKNOWN", channel=1, stream=0)
    assert info.value.name == "QUORVA_ERR_LIVE_ID_FAIL"


def test_recordings(alice):
    blocks = list(alice.video_times("QV1000000001", channel=1, begin=1699980000, end=1700000000))
    assert blocks == [quorvasdk.VideoTimeBlock(1699990000.0, 1699993600.0),
                      quorvasdk.VideoTimeBlock(1699997200.0, 1699998000.0)]
    info = alice.video_m3u8("QV1000000001", channel=1, begin=1699990000, end=1699993600)
    assert info.m3u8.startswith("#EXTM3U") and info.m3u8.rstrip().endswith("#EXT-X-ENDLIST")
    assert (info.obj_begin_time, info.obj_end_time) == (1699990000.0, 1699993600.0)
    cut = alice.video_m3u8("QV1000000001", channel=1, begin=1699990000, end=1699993600, max_size=8)
    assert cut.m3u8 == info.m3u8[:7]


# ---- calls without a login, mobile information, no-account binding ----

def test_calls_without_a_login(sdk, cloudsim, alice):
    assert sdk.ddns_info(cloudsim.url + "/ddns", "front-office.ddns.example") == ("203.0.113.20", 8000)
    with pytest.raises(QuorvaError) as info:
        sdk.ddns_info(cloudsim.url + "/ddns", "unknown.ddns.example")
    assert info.value.name == "QUORVA_ERR_DDNS_FAIL"
    assert alice.report_mobile_info(pm="Pixel", mo="7", v="1.0", df=True) == quorvasdk.CloudLimit(10, 30, 4)
    assert cloudsim.state()["users"][0]["mobile"]


def test_no_account_binding(sdk, cloudsim):
    with sdk.login(cloudsim.url, "", "", preset=True) as cloud:
        cloud.no_account_binding("QV9000000001", "Spare")
        assert cloudsim.device("spare-cam")["owner"] == "noaccount_default"
        cloud.no_account_cancel("QV9000000001")
        assert cloudsim.device("spare-cam")["owner"] == ""


# ---- reachability and connections ----

def test_nat_info_and_public_address(alice, cloudsim):
    nat = alice.nat_info("alice-nvr-1")
    assert (nat.device_sn, nat.local_ip, nat.stun_ip, nat.online) == \
        ("QV1000000001", "192.168.1.10", cloudsim.host, True)
    assert (nat.local_ports["http"], nat.local_ports["rtsp"], nat.local_ports["sdk"]) == (80, 554, 8000)
    assert nat.nat_ports["sdk"] == 18000 and nat.nat_ports["http"] > 0
    ip, port = alice.nat_ip(cloudsim.host)
    assert ip.startswith("127.") and port > 0


def test_connect_direct_modes(alice, cloudsim):
    with alice.connect("alice-nvr-1", ConnectMode.NAT) as conn:
        assert conn.mode is ConnectMode.NAT and conn.host == "127.0.0.1"
        page = urllib.request.urlopen(f"http://{conn.host}:{conn.http_port}/", timeout=10).read()
        assert b"Front office NVR" in page
        assert conn.rtsp_port > 0 and conn.client_public_ip.startswith("127.")
        handle = conn.handle
    assert conn.closed
    assert ll.QUORVA_Disconnect(handle) == 0 and ll.QUORVA_GetLastError() == ll.QUORVA_ERR_NOT_FOUND

    nat = alice.nat_info("alice-nvr-1")
    with alice.connect("alice-nvr-1", ConnectMode.LOCAL, nat=nat) as conn:
        assert (conn.mode, conn.host, conn.http_port, conn.rtsp_port) == (ConnectMode.LOCAL, "192.168.1.10", 80, 554)

    with pytest.raises(QuorvaError) as info:
        alice.connect("alice-cam-2", ConnectMode.NAT)  # offline
    assert info.value.name == "QUORVA_ERR_CONNECT_FAIL"


@pytest.fixture
def tunnel_service(sdk, cloudsim):
    """Points the tunnel stand-in (loaded with the library) at the simulator's peer table."""
    import ctypes
    import os

    try:
        # The copy the library loaded, never another one on the loader path.
        varro = ctypes.CDLL("libvarro.so.1", mode=os.RTLD_NOLOAD)
        use = varro.VarroSim_UseService
    except (OSError, AttributeError):
        pytest.skip("the library is not linked with the tunnel stand-in")
    use.argtypes = [ctypes.c_char_p]
    assert use(cloudsim.url.encode()) == 0
    yield
    use(None)


def test_connect_through_a_tunnel(alice, cloudsim, tunnel_service):
    # hole punching to alice-nvr-1 is refused, the relay accepted
    with alice.connect("alice-nvr-1", ConnectMode.AUTO, no_nat_probe=True) as conn:
        assert (conn.mode, conn.host) == (ConnectMode.RELAY, "127.0.0.1")
        page = urllib.request.urlopen(f"http://127.0.0.1:{conn.http_port}/", timeout=10).read()
        assert b"Front office NVR" in page
        assert (conn.nat.nat_ports["http"], conn.nat.nat_ports["rtsp"]) == (conn.http_port, conn.rtsp_port)
    with pytest.raises(QuorvaError) as info:
        alice.connect("alice-nvr-1", ConnectMode.BURROW, no_nat_probe=True)
    assert info.value.name == "QUORVA_ERR_CONNECT_FAIL"


def test_logout_disconnects_first(sdk, cloudsim):
    with sdk.login(cloudsim.url, "alice", "alice-pass") as cloud:
        conn = cloud.connect("alice-nvr-1", ConnectMode.NAT)
        handle = conn.handle
    assert conn.closed
    assert ll.QUORVA_Disconnect(handle) == 0 and ll.QUORVA_GetLastError() == ll.QUORVA_ERR_NOT_FOUND


# ---- threads ----

def test_threads_share_a_login_and_keep_their_own_last_error(alice, cloudsim):
    names = []
    failures = []
    lock = threading.Lock()
    start = threading.Barrier(8)

    def work(n):
        start.wait()
        for _ in range(5):
            got = [d.dev_user_name for d in alice.devices()]
            with lock:
                names.append(got)
        if n % 2:
            try:
                alice.delete_keep_alive(f"unknown-{n}")
            except QuorvaError as err:
                with lock:
                    failures.append((err.code, ll.QUORVA_GetLastError()))
        else:
            with lock:
                failures.append((None, ll.QUORVA_GetLastError()))

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert names == [["alice-nvr-1", "alice-cam-2"]] * 40
    code = ll.QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL
    assert sorted(failures, key=str) == sorted([(code, code)] * 4 + [(None, ll.QUORVA_ERR_NO_DATA)] * 4, key=str)


def test_example_script_runs(cloudsim, library_path, tmp_path):
    import os
    import subprocess
    import sys
    from pathlib import Path

    script = Path(__file__).resolve().parents[1] / "examples" / "fleet_report.py"
    env = dict(os.environ, PYTHONPATH=str(script.parents[1]), QUORVA_LIB=library_path)
    out = subprocess.run([sys.executable, str(script), cloudsim.url, "alice", "alice-pass", "--log", str(tmp_path)],
                         check=True, capture_output=True, text=True, env=env, timeout=60).stdout
    lines = out.splitlines()
    assert lines[0].startswith("alice-nvr-1") and "page" in lines[0] and "via NAT" in lines[0]
    assert lines[1].startswith("alice-cam-2") and "offline" in lines[1]
    bad = subprocess.run([sys.executable, str(script), cloudsim.url, "alice", "wrong", "--log", str(tmp_path)],
                         capture_output=True, text=True, env=env, timeout=60)
    assert bad.returncode == 1 and "QUORVA_ERR_USER_PWD_NOT_MATCH" in bad.stderr
