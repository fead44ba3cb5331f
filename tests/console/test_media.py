"""Recordings and live streams that play: ffprobe reads what the SDK's playlist and RTMP
address name."""
import os
import re
import subprocess
import time

import pytest

from conftest import ffprobe, get_json, need


@pytest.fixture(autouse=True)
def _ffmpeg():
    need("ffmpeg", "ffmpeg")

SN = "QV1000000001"
# Inside the fixture's recording of channel 1 from 1699997200 to 1699998000.
WINDOW = (1699997200, 1699997225)


def test_media_refuses_to_start_without_ffmpeg(tmp_path):
    program = os.environ.get("QUORVA_CLOUDSIM", "quorva-cloudsim")
    out = subprocess.run([program, "--media", str(tmp_path / "m")], capture_output=True, text=True, timeout=10,
                         env=dict(os.environ, PATH="/nonexistent"))
    assert out.returncode == 2 and "--media needs ffmpeg" in out.stderr and "listening" not in out.stdout


def feed_commands(parent):
    """The command lines of the simulator's children that feed a live stream (ffmpeg to RTMP)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().decode(errors="replace").split("\0")
        except (OSError, ValueError, IndexError):
            continue
        if ppid == parent and "flv" in args:
            found.append(args)
    return found


def playlist_segments(text):
    return [(float(d), url) for d, url in re.findall(r"#EXTINF:([0-9.]+),\n(\S+)", text)]


def test_recording_window_plays_as_the_playlist_says(cloud, cloudsim, tmp_path):
    # Segments lie on a ten-second grid from the recording's begin: a window from mid-way
    # gets the whole segment it starts in, a recording that ends off the grid a short last one.
    state = cloudsim.admin.state()
    device = next(d for d in state["devices"] if d["sn"] == SN)
    recordings = [dict(r, end=WINDOW[1]) if r["begin"] == WINDOW[0] else r for r in device["recordings"]]
    cloudsim.admin.change("devices", device["name"], {"recordings": recordings})
    m3u8 = cloud.video_m3u8(SN, channel=1, begin=WINDOW[0] + 5, end=WINDOW[1] + 60).m3u8
    segments = playlist_segments(m3u8)
    assert [round(d, 3) for d, _ in segments] == [10.0, 10.0, 5.0]
    assert "/%d.ts?d=10000" % WINDOW[0] in segments[0][1] and segments[2][1].endswith("?d=5000")
    assert m3u8.rstrip().endswith("#EXT-X-ENDLIST")
    for listed, url in segments:
        probe = ffprobe("-count_frames", "-show_entries", "format=format_name:stream=codec_name,nb_read_frames", url)
        assert probe["format"]["format_name"] == "mpegts"
        streams = {s["codec_name"]: s for s in probe["streams"]}
        assert sorted(streams) == ["aac", "h264"]
        assert abs(int(streams["h264"]["nb_read_frames"]) - 25 * listed) <= 1, url  # as long as listed
    playlist = tmp_path / "window.m3u8"
    playlist.write_text(m3u8)
    probe = ffprobe("-protocol_whitelist", "file,http,tcp", "-count_frames", "-select_streams", "v",
                    "-show_entries", "stream=nb_read_frames", str(playlist), timeout=120)
    frames = int(probe["streams"][0]["nb_read_frames"])
    assert abs(frames - 25 * (WINDOW[1] - WINDOW[0])) <= 5  # 25 frames a second over the whole window


def test_segments_are_made_once_and_refused_outside_recordings(cloud, cloudsim, media_dir):
    url = playlist_segments(cloud.video_m3u8(SN, channel=1, begin=WINDOW[0], end=WINDOW[0] + 10).m3u8)[0][1]
    ffprobe(url)
    made = sorted(os.listdir(os.path.join(media_dir, "recordings")))
    ffprobe(url)
    assert sorted(os.listdir(os.path.join(media_dir, "recordings"))) == made
    for path, status in [("/media/%s/1/1699995000.ts" % SN, 404),   # between recordings
                         ("/media/QV0/1/1699997200.ts", 404),       # no such device
                         ("/media/%s/1/1699997200.ts?d=0" % SN, 400),
                         ("/media/%s/1/1699997203.ts" % SN, 404),   # off the segment grid
                         ("/media/%s/1/1699997200.ts?d=2500" % SN, 404),
                         ("/media/%s/1/x.ts" % SN, 404)]:
        with pytest.raises(Exception) as e:
            get_json(cloudsim.url + path)
        assert getattr(e.value, "code", None) == status, path


def test_live_stream_plays_while_its_pull_is_open(cloud, cloudsim):
    info = get_json(cloudsim.url + "/_sim/live/")
    if not info["rtmp"]:
        need("nginx-with-rtmp", "nginx and libnginx-mod-rtmp")
    live_id, _ = cloud.live_id(SN, channel=1, stream=0)
    url = cloud.rtmp_url(live_id)
    assert url.startswith(info["rtmp"] + "/live/")
    request = cloud.start_pull_stream(live_id, "console-test")
    assert get_json(cloudsim.url + "/_sim/live/")["feeds"] == [live_id]
    # Its caption runs on from the simulated time, as the recordings' do.
    clock = cloudsim.admin.clock()
    assert any("gmtime\\:%d}" % clock in " ".join(args) for args in feed_commands(cloudsim.proc.pid)), clock
    probe = ffprobe("-read_intervals", "%+2", "-count_frames", "-select_streams", "v", "-show_entries",
                    "stream=codec_name,nb_read_frames", url)
    assert probe["streams"][0]["codec_name"] == "h264" and int(probe["streams"][0]["nb_read_frames"]) > 10
    # The console's view of it: nginx's HLS output through the simulator.
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            hls = get_json(cloudsim.url + "/_sim/live/" + live_id + ".m3u8")
        except ValueError:  # a playlist, not JSON: it is there
            break
        except Exception:
            time.sleep(0.2)
    else:
        pytest.fail("no HLS playlist for " + live_id)
    cloud.stop_pull_stream(live_id, request)
    assert get_json(cloudsim.url + "/_sim/live/")["feeds"] == []
    # An expired pull ends its feed too: the simulated clock passes the pull's timeout.
    cloud.start_pull_stream(live_id, "console-test")
    assert get_json(cloudsim.url + "/_sim/live/")["feeds"] == [live_id]
    cloudsim.admin.request("POST", "clock", {"advance": 3600})
    assert get_json(cloudsim.url + "/_sim/live/")["feeds"] == []
