"""Media within bounds: segments only on the playlists' grid, a few made at once, the cache
bounded in bytes; a few live feeds at once, each only while its pull is kept alive; no helper
program outlives the simulator, and a start clears what a killed one left."""
import base64
import ctypes
import json
import os
import signal
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request

import pytest

from conftest import get_json, need
from quorvasdk.testing import CloudSim

SN = "QV1000000001"
ALICE = "Basic " + base64.b64encode(b"alice:alice-pass").decode()
REC = 1699997200  # the fixture's recording of channel 1, to 1699998000
FIXTURE = os.environ.get("QUORVA_FIXTURE")
MAKE_AT_ONCE = 2
SEGMENT = 10000


@pytest.fixture(autouse=True)
def _ffmpeg():
    need("ffmpeg", "ffmpeg")


def start(media_dir, *args):
    return CloudSim(fixture=FIXTURE, args=["--media", str(media_dir), *args])


def status_of(url, method="GET", body=None, auth=None):
    req = urllib.request.Request(url, method=method, data=None if body is None else json.dumps(body).encode())
    if auth:
        req.add_header("Authorization", auth)
    try:
        with urllib.request.urlopen(req, timeout=30) as res:
            return res.status, res.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def need_live(sim):
    info = get_json(sim.url + "/_sim/live/")
    if not info["rtmp"]:
        need("nginx-with-rtmp", "nginx and libnginx-mod-rtmp")
    return info


def start_pull(sim, live_id, client="bounds"):
    status, body = status_of(sim.url + "/KEVO/V1.0/Live/%s/Pull/Status" % live_id, "POST",
                             {"Status": 1, "ClientID": client}, ALICE)
    return status, (json.loads(body).get("data") or {}).get("RequestID")


def feeds(sim):
    return get_json(sim.url + "/_sim/live/")["feeds"]


def wait_for(what, timeout, every=0.1):
    deadline = time.monotonic() + timeout
    while not what():
        if time.monotonic() > deadline:
            return False
        time.sleep(every)
    return True


def processes():
    """pid -> (parent pid, state, program name) of every process."""
    out = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        out[int(pid)] = (int(fields[1]), fields[0], name)
    return out


def naming(path):
    """Running processes whose command line names path."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if path in cmdline and processes().get(int(pid), (0, "Z", ""))[1] != "Z":
            found.append(int(pid))
    return found


def test_segment_flood_makes_only_grid_segments_a_few_at_once_within_the_cache(tmp_path):
    """An image flood of made-up (BEGIN, d): only the segments a playlist names are made,
    never more than MAKE_AT_ONCE ffmpeg runs at once, and DIR/recordings stays under its bound."""
    cap = 3 * 1024 * 1024  # a segment is about 1.1 MB
    grid = [(REC + 10 * k, SEGMENT) for k in range(8)]
    made_up = ([(REC + s, SEGMENT) for s in range(1, 10)] +           # between grid points
               [(REC, d) for d in (1, 500, 5000, 9999)] +             # other lengths
               [(REC + 10 * k + 3, 7000) for k in range(8)] +
               [(1699998000, SEGMENT), (1699995000, SEGMENT)])        # past the end, between recordings
    with start(tmp_path / "m", "--media-cache-bytes", str(cap)) as sim:
        urls = {(b, d): "%s/media/%s/1/%d.ts?d=%d" % (sim.url, SN, b, d) for b, d in grid + made_up}
        results = {}
        most = [0]
        flooding = threading.Event()
        flooding.set()

        def count():
            while flooding.is_set():
                makers = sum(1 for ppid, state, name in processes().values()
                             if ppid == sim.proc.pid and name == "ffmpeg" and state != "Z")
                most[0] = max(most[0], makers)
                time.sleep(0.01)

        def fetch(key):
            results[key] = status_of(urls[key])[0]

        counter = threading.Thread(target=count)
        counter.start()
        threads = [threading.Thread(target=fetch, args=(k,)) for k in urls for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        flooding.clear()
        counter.join()

        assert {k: results[k] for k in made_up} == {k: 404 for k in made_up}
        assert set(results[k] for k in grid) <= {200, 503} and 200 in [results[k] for k in grid]
        assert 1 <= most[0] <= MAKE_AT_ONCE
        recordings = tmp_path / "m" / "recordings"
        files = os.listdir(recordings)
        on_grid = {"-1-%d-%d.ts" % k for k in grid}
        assert files and all(f[12:] in on_grid for f in files), files
        assert sum(os.path.getsize(recordings / f) for f in files) <= cap
        # A segment the cache let go is made again.
        for key in grid:
            assert wait_for(lambda: status_of(urls[key])[0] == 200, 20, 0.5), key
        assert sum(os.path.getsize(recordings / f) for f in os.listdir(recordings)) <= cap


def test_live_feeds_are_capped_and_follow_their_pulls_in_real_time(tmp_path):
    with start(tmp_path / "m", "--max-live-feeds", "2") as sim:
        need_live(sim)
        state = sim.admin.state()
        state["pullTimeout"] = 3
        sim.admin.put_state(state)
        ids = ["%s-1-flood%d" % (SN, i) for i in range(3)]
        (s0, r0), (s1, r1) = start_pull(sim, ids[0]), start_pull(sim, ids[1])
        assert (s0, s1) == (200, 200)
        assert sorted(feeds(sim)) == ids[:2]
        # One live ID more: refused, with a journal line; a second pull of a fed one is not.
        status, _ = start_pull(sim, ids[2])
        assert status == 503
        refused = [line for line in sim.admin.journal(path="/KEVO/V1.0/Live/%s/Pull/Status" % ids[2])
                   if line["status"] == 503]
        assert len(refused) == 1 and "--max-live-feeds 2" in refused[0]["error"]
        assert start_pull(sim, ids[0], "other")[0] == 200
        assert sorted(feeds(sim)) == ids[:2]
        # A live ID no pull opened starts nothing.
        assert status_of(sim.url + "/_sim/live/%s-1-never.m3u8" % SN)[0] == 404
        assert sorted(feeds(sim)) == ids[:2]

        # No keepalive for the pull timeout, in real time: the feeds stop (the pulls stay on
        # the simulated clock, which has not moved) and room is made for another.
        assert wait_for(lambda: feeds(sim) == [], 10)
        assert len(sim.admin.state()["pulls"]) == 3
        status, r2 = start_pull(sim, ids[2])
        assert status == 200 and feeds(sim) == [ids[2]]
        # A keepalive brings a pull's feed back.
        status, _ = status_of(sim.url + "/KEVO/V1.0/Live/bounds/Pull/Keepalive", "PUT", {"RIL": [r1]}, ALICE)
        assert status == 200 and sorted(feeds(sim)) == sorted([ids[1], ids[2]])
        # A stopped pull's feed ends at once, and its HLS files soon after.
        hls = tmp_path / "m" / "hls"
        assert wait_for(lambda: (ids[2] + ".m3u8") in os.listdir(hls), 10)
        status, _ = status_of(sim.url + "/KEVO/V1.0/Live/%s/Pull/Status" % ids[2], "PUT",
                              {"Status": 3, "RequestID": r2}, ALICE)
        assert status == 200 and feeds(sim) == [ids[1]]
        assert wait_for(lambda: not [f for f in os.listdir(hls) if f.startswith(ids[2])], 5)


def child_subreaper(on):
    """Orphans of the killed simulator come to this process, which reaps them."""
    libc = ctypes.CDLL(None, use_errno=True)
    assert libc.prctl(36, 1 if on else 0, 0, 0, 0) == 0  # PR_SET_CHILD_SUBREAPER


def gone(pid):
    try:
        os.waitpid(pid, os.WNOHANG)  # ours as a subreaper
    except ChildProcessError:
        pass
    return processes().get(pid, (0, "Z", ""))[1] == "Z"


def test_killed_simulator_leaves_no_child_and_the_next_start_clears_up(tmp_path):
    media = tmp_path / "m"
    child_subreaper(True)
    try:
        sim = start(media)
        live = bool(get_json(sim.url + "/_sim/live/")["rtmp"])
        if live:
            assert start_pull(sim, "%s-1-0" % SN)[0] == 200 and start_pull(sim, "%s-1-1" % SN)[0] == 200
        # A segment in the making too; its request ends with the simulator.
        maker = threading.Thread(target=lambda: pytest.raises(OSError, status_of,
                                                               "%s/media/%s/1/%d.ts" % (sim.url, SN, REC + 40)))
        maker.start()
        wait_for(lambda: any(ppid == sim.proc.pid and name == "ffmpeg" for ppid, _, name in processes().values()),
                 5, 0.01)
        children = [pid for pid, (ppid, _, _) in processes().items() if ppid == sim.proc.pid]
        assert len(children) >= (3 if live else 1)
        rtmp_port = int(get_json(sim.url + "/_sim/live/")["rtmp"].rsplit(":", 1)[1]) if live else 0
        os.kill(sim.proc.pid, signal.SIGKILL)
        sim.proc.wait()
        time.sleep(2)
        assert [pid for pid in children if not gone(pid)] == []
        assert naming(str(media)) == []
        if live:
            with pytest.raises(OSError):
                socket.create_connection(("127.0.0.1", rtmp_port), timeout=2).close()
        maker.join()
        sim.stop()
    finally:
        child_subreaper(False)

    # What a crashed run may leave: a server still running under the old pid file, its temp
    # folder, HLS fragments, a partial segment, and more segments than the cache holds.
    stale = subprocess.Popen(["python3", "-c", "import time; time.sleep(60)", str(media / "nginx" / "nginx.conf")])
    (media / "nginx" / "nginx.pid").write_text("%d\n" % stale.pid)
    (media / "nginx" / "client_body_temp").mkdir()
    (media / "hls").mkdir(exist_ok=True)
    (media / "hls" / ("%s-1-0-7.ts" % SN)).write_bytes(b"x" * 1000)
    (media / "recordings" / "f00000000000-1-1699997200-10000.ts.tmp").write_bytes(b"x" * 1000)
    for i, size in enumerate([600000, 600000, 600000]):
        path = media / "recordings" / ("f00000000000-1-%d-10000.ts" % (REC + 10 * i))
        path.write_bytes(b"x" * size)
        os.utime(path, (1000 + i, 1000 + i))
    try:
        with start(media, "--media-cache-bytes", "1000000") as sim:
            assert stale.wait(5) == -signal.SIGKILL
            assert not (media / "nginx" / "client_body_temp").exists()
            assert [f for f in os.listdir(media / "hls") if f.endswith("-7.ts")] == []
            # The newest segment kept, the partial one and the oldest gone.
            assert sorted(os.listdir(media / "recordings")) == ["f00000000000-1-%d-10000.ts" % (REC + 20)]
            # One simulator per folder.
            out = subprocess.run([sim.program, "--media", str(media)], capture_output=True, text=True, timeout=10)
            assert out.returncode == 2 and "in use by another quorva-cloudsim" in out.stderr
    finally:
        if stale.poll() is None:
            stale.kill()
            stale.wait()
