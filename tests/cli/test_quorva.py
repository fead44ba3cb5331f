"""quorva against the simulated cloud: one test per family, tables and --json, and bad input."""
import hashlib
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import urllib.request

from conftest import CLOUDSIM, FIXTURE, QUORVA, read_line, reap


def table(out):
    """Header and rows of an aligned table, cells split at runs of two or more blanks."""
    lines = [l for l in out.splitlines() if l.strip()]
    rows = [re.split(r"\s{2,}", l.strip()) for l in lines]
    return rows[0], rows[1:]


def column(out, name):
    head, rows = table(out)
    i = head.index(name)
    return [r[i] for r in rows]


def fields(out):
    """"key: value" lines of a record."""
    rec = {}
    for line in out.splitlines():
        m = re.match(r"^(\w+):\s+(.*)$", line)
        if m:
            rec[m.group(1)] = m.group(2)
    return rec


def test_account_login_logout_mobile_and_no_account(cli):
    r = cli.ok("login")
    assert "logged in to %s as alice" % cli.sim.url in r.out
    assert cli.data("login")["user"] == "alice"
    assert cli.ok("logout").out.startswith("logged out of ")
    limits = cli.data("mobile", "--pm", "Pixel", "--mo", "android", "--mv", "14")
    assert limits == {"tu": 10, "rt": 30, "pn": 4}
    assert fields(cli.ok("mobile").out)["tu"] == "10"
    # carol's cloud takes only the digest of her password.
    digest = hashlib.md5(b"carol-pass").hexdigest()
    assert cli.data("--digest", "login", user="carol", password=digest)["user"] == "carol"
    # The preset no-account user binds and releases a device by serial number.
    assert cli.ok("bind", "QV9000000001", "--name", "Spare", user=None, password=None).out == "bound QV9000000001\n"
    assert cli.data("unbind", "QV9000000001", user=None, password=None) == {"serial": "QV9000000001"}
    # A shell keeps one login: the keepalive registry lives across its lines.
    r = cli.ok("shell", stdin="login\nversion\nlogout\n")
    assert "logged in to" in r.out and "logged out of" in r.out


def test_devices_list_show_and_edit(cli):
    r = cli.ok("devices")
    head, rows = table(r.out)
    assert head[:3] == ["USER NAME", "NAME", "SERIAL"]
    assert column(r.out, "USER NAME") == ["alice-nvr-1", "alice-cam-2"]
    devs = cli.data("devices")
    assert [d["user_name"] for d in devs] == ["alice-nvr-1", "alice-cam-2"]
    assert devs[0]["serial"] == "QV1000000001" and devs[0]["online"] is True and devs[1]["online"] is True
    paged = cli.data("devices", "--paged", "--start", "0", "--count", "1")
    assert len(paged) == 1 and paged[0]["id"] == 1
    assert fields(cli.ok("device", "show", "Front office NVR").out)["serial"] == "QV1000000001"
    assert cli.data("device", "show", "--reg-code", "RC-1002")["serial"] == "QV1000000002"
    # "port" is the device's own port wherever it shows; the lookup by name gives the first
    # port of the device's port map there, "mapped_port" (nat-info's "mapped" of that service).
    shown = cli.data("device", "show", "alice-nvr-1")
    nat = cli.data("nat-info", "alice-nvr-1")
    assert "port" not in shown and shown["mapped_port"] == nat["ports"][0]["mapped"]
    assert devs[0]["port"] == 8000 and cli.data("device", "show", "--reg-code", "RC-1001")["port"] == 8000
    assert "MAPPED_PORT" in cli.ok("device", "show", "alice-nvr-1").out.upper()

    added = cli.data("device", "add", "RC-9001", "Garage")
    assert added["serial"] == "QV9000000001"
    assert "Garage" in [d["name"] for d in cli.data("devices")]
    cli.ok("device", "rename", "alice-cam-2", "Loading bay")
    assert "Loading bay" in [d["name"] for d in cli.data("devices")]
    assert cli.ok("device", "delete", "alice-cam-2").out == "deleted alice-cam-2\n"
    assert "alice-cam-2" not in [d["user_name"] for d in cli.data("devices")]
    # A refused row: the table still shows every row, and the exit status is 1.
    r = cli.run("--json", "device", "delete-batch", "alice-nvr-1", "bob-cam-1")
    doc = r.json()
    batch = doc["data"]
    assert r.rc == 1 and doc["ok"] is False and "error: 1 of 2 refused" in r.err
    assert [b["user_name"] for b in batch] == ["alice-nvr-1", "bob-cam-1"] and batch[1]["result"] != 0
    assert cli.data("devices") == [d for d in devs if d["user_name"] not in ("alice-nvr-1", "alice-cam-2")] + [
        d for d in cli.data("devices") if d["name"] == "Garage"]


def test_orgs(cli):
    r = cli.ok("orgs")
    assert column(r.out, "NAME") == ["Head office", "Branch"]
    assert cli.data("orgs")[1] == {"id": 2, "parent_id": 1, "name": "Branch"}
    new = cli.data("org", "add", "Depot", "--parent", "1")
    assert new["id"] > 2 and new["name"] == "Depot"
    cli.ok("org", "rename", str(new["id"]), "Depot 2")
    cli.ok("org", "add-device", str(new["id"]), "QV1000000002")
    assert {"id": new["id"], "parent_id": 1, "name": "Depot 2"} in cli.data("orgs")
    cli.ok("org", "delete", str(new["id"]))
    assert new["id"] not in [o["id"] for o in cli.data("orgs")]


def test_channels_population_distribution(cli):
    r = cli.ok("channels", "QV1000000001")
    assert column(r.out, "NAME") == ["Entrance", "Car park"]
    chans = cli.data("channels", "QV1000000001")
    assert chans[0]["streams"][0]["format"] == "1920x1080 25fps 4096kbps" and chans[0]["streams"][1]["fps"] == 15
    cli.sim.admin("POST", "/_sim/devices/alice-cam-2/offline")
    assert cli.data("population") == {"total": 2, "online": 1}
    assert fields(cli.ok("population").out) == {"total": "2", "online": "1"}
    assert cli.data("distribution", "QV1000000001") == {"edf": 1, "bl": 0, "dm": 2, "ddc": "eu-1"}


def test_shares_and_records(cli):
    shares = cli.data("shares")
    assert shares[0]["user_name"] == "alice-nvr-1" and shares[0]["users"] == [{"user": "bob"}]
    assert "alice-nvr-1" in cli.ok("shares").out
    started = cli.data("share", "start", "alice-cam-2", "bob", "carol")
    assert [t["target"] for t in started] == ["bob", "carol"]
    show = cli.data("share", "show", "alice-cam-2")
    assert sorted(u["user"] for u in show["users"]) == ["bob", "carol"]
    cli.ok("share", "stop", "alice-cam-2", "--target", "carol")
    assert [u["user"] for u in cli.data("share", "show", "alice-cam-2")["users"]] == ["bob"]
    cli.ok("share", "stop-batch", "--targets-only", "alice-cam-2:bob")
    records = cli.data("records")
    assert any(r["user_name"] == "alice-nvr-1" for r in records)
    assert cli.data("records", "--device", "alice-nvr-1")[0]["stu"] == "bob"
    assert cli.data("records", "--device", "alice-nvr-1", "--dynamic")[0]["stu"] == "bob"


def test_channel_shares(cli):
    r = cli.ok("channel-share", "set", "alice-nvr-1", "--to", "carol", "--channels", "1")
    assert r.out == "shared channels 1 of alice-nvr-1 with carol\n"
    assert cli.data("channel-share", "delete", "alice-nvr-1", "--to", "carol", "--channels", "1")["channels"] == "1"
    assert cli.data("channel-share", "set", "alice-nvr-1", "--to", "carol", "--channels", "2", "--dynamic")["to"] == "carol"
    cli.ok("channel-share", "delete", "alice-nvr-1", "--to", "carol", "--channels", "2", "--dynamic")


def test_live_and_keepalive(cli):
    live = cli.data("live", "id", "QV1000000001", "--channel", "1", "--stream", "0")
    assert live["live_id"] and live["live_mode"] == 1
    lid = live["live_id"]
    assert cli.data("live", "rtmp", lid)["url"].startswith("rtmp://")
    assert fields(cli.ok("live", "status", lid).out)["status"] == "1"
    req = cli.data("live", "pull-start", lid)["request_id"]
    assert req
    r = cli.ok("keepalive", "run", "%s=%s" % (req, lid))
    assert re.match(r"keepalive 1 sent, next in \d+ s", r.out)
    r = cli.ok("shell", stdin="keepalive add %s=%s\nkeepalive show %s\nkeepalive delete %s\n"
               "keepalive clean\nlive pull-stop %s %s\n" % (req, lid, req, req, lid, req))
    assert fields(r.out)["live_id"] == lid and "removed %s" % req in r.out
    # Outside a shell the registry is empty again.
    r = cli.run("keepalive", "delete", req)
    assert r.rc == 1 and "error: QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL (109): " in r.err


def test_recordings_and_playlist(cli):
    window = ["--channel", "1", "--from", "1699990000", "--to", "2023-11-14T22:13:20Z"]
    r = cli.ok("recordings", "QV1000000001", *window)
    assert column(r.out, "BEGIN") == ["2023-11-14T19:26:40Z", "2023-11-14T21:26:40Z"]
    blocks = cli.data("recordings", "QV1000000001", *window)
    assert [(b["begin_time"], b["end_time"]) for b in blocks] == [(1699990000, 1699993600), (1699997200, 1699998000)]
    pl = cli.data("playlist", "QV1000000001", *window)
    assert pl["m3u8"].startswith("#EXTM3U") and pl["bytes"] == len(pl["m3u8"])
    assert "#EXTM3U" in cli.ok("playlist", "QV1000000001", *window).out


def test_times_past_2038_reach_the_cloud_whole(cli):
    # 2040-01-01 is past a 32-bit time_t: the time list's BT/ET are 32-bit on the wire and
    # stop at its largest value, the playlist's carry the whole time.
    window = ["--channel", "1", "--from", "2040-01-01T00:00:00Z", "--to", "2040-01-01T01:00:00Z"]
    cli.sim.admin("DELETE", "/_sim/journal")
    cli.run("recordings", "QV1000000001", *window)
    cli.run("playlist", "QV1000000001", *window)
    queries = {e["path"].rsplit("/", 1)[-1]: e.get("query") for e in cli.sim.admin("GET", "/_sim/journal")}
    assert queries["ObjectTimeInfo"] == "CID=1&BT=2147483647&ET=2147483647"
    assert queries["StreamObjectInfo"] == "CID=1&BT=2208988800.000000&ET=2208992400.000000"


def test_network_nat_connect_stun_ddns(cli):
    nat = cli.data("nat-info", "alice-nvr-1")
    assert nat["serial"] == "QV1000000001" and nat["local_ip"] == "192.168.1.10"
    assert {"service": "sdk", "local": 8000, "mapped": 18000} in nat["ports"]
    assert fields(cli.ok("nat-info", "alice-nvr-1").out)["stun_ip"] == "127.0.0.1"
    # Direct, to the device's public address and mapped port.
    direct = cli.data("connect", "alice-nvr-1", "--mode", "nat", "--fetch", "/")
    assert direct["mode"] == "nat" and direct["fetch_status"] == 200 and direct["client_public_ip"] == "127.0.0.1"
    r = cli.ok("connect", "alice-nvr-1", "--mode", "nat", "--fetch", "/")
    assert fields(r.out)["fetch_status"] == "200" and fields(r.out)["mode"] == "nat"
    # Through the tunnel's relay.
    conn = cli.data("connect", "alice-nvr-1", "--mode", "relay", "--fetch", "/")
    assert conn["mode"] == "relay" and conn["ip"] == "127.0.0.1" and conn["http_port"] > 0
    assert conn["fetch_status"] == 200 and "Front office NVR" in conn["fetch_body"]
    # alice-cam-2 refuses hole punching; the automatic mode then takes the relay.
    r = cli.run("connect", "alice-cam-2", "--mode", "burrow")
    assert r.rc == 1 and "error: QUORVA_ERR_CONNECT_FAIL (8): " in r.err
    auto = cli.data("connect", "alice-cam-2", "--mode", "auto", "--fetch", "/")
    assert auto["mode"] == "relay" and auto["fetch_status"] == 200
    assert cli.data("natip", "127.0.0.1")["public_ip"] == "127.0.0.1"
    assert cli.data("nattype", user=None, password=None)["nat_type"] == 0
    dd = cli.data("ddns", cli.sim.url + "/ddns", "front-office.ddns.example", cloud=False, user=None, password=None)
    assert dd["ip"] == "203.0.113.20"
    assert cli.ok("payload", "1", cloud=False, user=None, password=None).out.startswith("tunnel payload set to 1")


def test_bad_input(cli, tmp_path):
    cases = [
        (["bogus"], 2, 'quorva: unknown command "bogus"'),
        (["device", "frobnicate"], 2, 'unknown action "frobnicate" of device'),
        (["device", "show"], 2, "device show takes DEVICE or --reg-code CODE"),
        (["devices", "--start"], 2, "option --start needs a value"),
        (["devices", "--paged", "--count", "ten"], 2, "--count wants a number"),
        (["devices", "--colour"], 2, "unknown option --colour of devices"),
        (["--password", "x", "devices"], 2, "--password is not taken"),
    ]
    for args, rc, text in cases:
        r = cli.run(*args)
        assert r.rc == rc and text in r.err, (args, r)
    r = cli.run("devices", user=None)
    assert r.rc == 2 and "missing option --user" in r.err and "usage: quorva" in r.err
    r = cli.run("devices", cloud=False)
    assert r.rc == 2 and "missing option --cloud" in r.err
    r = cli.run("devices", password=None)
    assert r.rc == 2 and "no password" in r.err
    r = cli.run("devices", password="wrong")
    assert r.rc == 1 and re.search(r"^error: QUORVA_ERR_USER_PWD_NOT_MATCH \(22\): \S.*\n\Z", r.err, re.M)
    r = cli.run("--json", "devices", password="wrong")
    doc = json.loads(r.out)
    assert r.rc == 1 and doc["ok"] is False and doc["error"]["code"] == 22
    r = cli.run("devices", cloud="http://127.0.0.1:1")
    assert r.rc == 1 and "error: QUORVA_ERR_CONNECT_SERVER_FAIL (200): " in r.err
    r = cli.run("device", "show", "no-such-device")
    assert r.rc == 1 and r.err.startswith("error: QUORVA_ERR_")
    # --help on any command: usage and an example, exit 0.
    r = cli.run("live", "id", "--help", cloud=False, user=None)
    assert r.rc == 0 and r.out.startswith("usage: quorva [options] live id SERIAL") and "Example:" in r.out
    r = cli.run("shell", "--help", cloud=False, user=None)
    assert r.rc == 0 and r.out.startswith("usage: quorva [options] shell") and "Example:" in r.out
    # A shell goes on after a bad line and ends with the worst status.
    r = cli.run("shell", stdin="population\nbogus\nshell\npopulation\n")
    assert r.rc == 2 and r.out.count("total:") == 2 and "already in a shell" in r.err
    # A log folder that cannot be made turns the library's log off rather than letting it
    # write beside the binary.
    r = cli.run("--log-dir", "/proc/quorva-log", "population")
    assert r.rc == 0 and "log folder /proc/quorva-log is not usable" in r.err
    # The password file is read; -v echoes the library's log lines.
    pw = tmp_path / "pw"
    pw.write_text("alice-pass\n")
    r = cli.run("-v", "--password-file", str(pw), "population", password=None)
    assert r.rc == 0 and "QUORVA_Login" in r.err


def test_verbose_shows_each_request(cli):
    # -v shows each request of the library as "METHOD URL -> STATUS (N ms)" with its scheme
    # (the cloud names its service address without one), and the library's other lines but
    # not its debug ones; -vv those too; never a secret; without -v no such line.
    r = cli.run("-v", "devices")
    assert r.rc == 0, r
    assert re.search(r"^POST %s/v2/s -> 200 \(\d+ ms\)$" % re.escape(cli.sim.url), r.err, re.M), r
    assert re.search(r"^GET %s/v2/m -> 200 \(\d+ ms\)$" % re.escape(cli.sim.url), r.err, re.M), r
    assert "Login cloud succeed" in r.err and "[DBG]" not in r.err and "MEM_" not in r.err, r
    assert "alice-pass" not in r.err
    r = cli.run("-vv", "devices")
    assert r.rc == 0 and "MEM_AddUsrMemInfo" in r.err and re.search(r"^GET http://\S+/v2/m -> 200", r.err, re.M), r
    r = cli.ok("devices")
    assert " -> " not in r.err, r
    # An unreachable cloud: the transport result in place of the status.
    r = cli.run("-v", "devices", cloud="http://127.0.0.1:1")
    assert r.rc == 1 and re.search(r"^POST http://127\.0\.0\.1:1/v2/s -> curl 7: .*\(\d+ ms\)$", r.err, re.M), r


def test_connect_hold_keeps_the_tunnel_until_interrupted(cli):
    env = dict(os.environ, QUORVA_PASSWORD="alice-pass", VARRO_SIM_SERVICE=cli.sim.url)
    proc = subprocess.Popen([QUORVA, "--log-dir", cli.logdir, "--cloud", cli.sim.url, "--user", "alice", "--json",
                             "connect", "alice-nvr-1", "--mode", "relay", "--hold"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, env=env)
    try:
        import select
        assert select.select([proc.stdout], [], [], 60)[0], "quorva printed nothing"
        doc = json.loads(proc.stdout.readline())
        port = doc["data"]["http_port"]
        with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=10) as res:
            assert res.status == 200 and b"Front office NVR" in res.read()
        proc.send_signal(signal.SIGINT)
        assert proc.wait(timeout=20) == 0
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def test_log_goes_to_the_state_folder_by_default(cli, tmp_path):
    env = dict(os.environ, XDG_STATE_HOME=str(tmp_path))
    proc = subprocess.run([QUORVA, "version"], capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL,
                          timeout=60)
    assert proc.returncode == 0
    assert "Quorva Init success" in (tmp_path / "quorva" / "quorvasdk.log").read_text()


def test_bash_completion_offers_commands_actions_and_options():
    script = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "quorva", "quorva.bash-completion")

    def complete(*words):
        cmd = 'source "$0"; COMP_WORDS=("$1" "${@:2}"); COMP_CWORD=$(($# - 1)); _quorva; printf "%s\\n" "${COMPREPLY[@]}"'
        out = subprocess.run(["bash", "-c", cmd, script, QUORVA] + list(words), capture_output=True, text=True,
                             timeout=60)
        return sorted(out.stdout.split())

    assert complete("dev") == ["device", "devices"]
    assert complete("device", "") == ["--ca-file", "--cloud", "--digest", "--help", "--json", "--log-dir",
                                      "--password-file", "--preset", "--profile", "--user", "-v", "-vv", "add",
                                      "delete", "delete-batch", "rename", "show"]
    assert complete("connect", "x", "--mo") == ["--mode"]


def test_completion_prints_each_shells_script(tmp_path):
    # "quorva completion SHELL" prints the script the package installs, for a host without
    # it; each one, run in its shell, completes from the tool's own table.
    here = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "quorva")
    for shell in ("bash", "zsh", "fish"):
        out = subprocess.run([QUORVA, "completion", shell], capture_output=True, timeout=60)
        with open(os.path.join(here, "quorva.%s-completion" % shell), "rb") as f:
            assert out.returncode == 0 and out.stdout == f.read(), shell
    env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(QUORVA)) + os.pathsep + os.environ["PATH"])
    bash = ('source <("$0" completion bash); COMP_WORDS=(quorva dev); COMP_CWORD=1; _quorva; '
            'printf "%s\\n" "${COMPREPLY[@]}"; complete -p quorva')
    out = subprocess.run(["bash", "-c", bash, QUORVA], capture_output=True, text=True, timeout=60, env=env)
    assert sorted(out.stdout.split("\n")[:2]) == ["device", "devices"] and "-F _quorva quorva" in out.stdout, out
    if shutil.which("zsh"):
        zsh = 'autoload -Uz compinit && compinit -u -d "$1"; source <("$0" completion zsh); print -r -- ${_comps[quorva]}'
        out = subprocess.run(["zsh", "-c", zsh, QUORVA, str(tmp_path / "zcompdump")], capture_output=True, text=True,
                             timeout=60, env=env)
        assert out.stdout.strip() == "_quorva", out
    if shutil.which("fish"):
        out = subprocess.run(["fish", "-c", "quorva completion fish | source; complete -C'quorva dev'"],
                             capture_output=True, text=True, timeout=60, env=env)
        assert sorted(out.stdout.split()) == ["device", "devices"], out


def test_defaults_connect_with_no_flag_or_variable(tmp_path):
    # A simulator started without options and quorva without VARRO_SIM_SERVICE: natip at the
    # devices' STUN address, every tunnel mode and a page fetched through the tunnel.
    args = [CLOUDSIM] + (["--fixture", FIXTURE] if FIXTURE else [])
    sim = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    try:
        url = read_line(sim).split()[-1]
        assert read_line(sim).startswith("stun on udp://127.77.")
        env = dict(os.environ, QUORVA_PASSWORD="alice-pass")
        env.pop("VARRO_SIM_SERVICE", None)

        def data(*words):
            out = subprocess.run([QUORVA, "--log-dir", str(tmp_path), "--cloud", url, "--user", "alice", "--json"] +
                                 list(words), capture_output=True, text=True, timeout=60, env=env,
                                 stdin=subprocess.DEVNULL)
            assert out.returncode == 0, out
            return json.loads(out.stdout)["data"]

        stun = data("nat-info", "alice-cam-2")["stun_ip"]
        assert stun.startswith("127.77.") and data("natip", stun)["public_ip"] == "127.0.0.1"
        for mode, device, used in [("auto", "alice-cam-2", "relay"), ("relay", "alice-nvr-1", "relay"),
                                   ("burrow", "alice-nvr-1", "burrow"), ("nat", "alice-nvr-1", "nat")]:
            conn = data("connect", device, "--mode", mode, "--fetch", "/")
            assert conn["mode"] == used and conn["fetch_status"] == 200, (mode, conn)
    finally:
        sim.terminate()
        sim.wait(timeout=10)
        said = [line for line in sim.stderr.read().splitlines() if "stopping on signal" not in line]
        assert said == []  # nothing to warn about
        sim.stdout.close()
        sim.stderr.close()


def test_password_prompt_on_the_terminal_does_not_echo(cli):
    import pty
    import select
    pid, fd = pty.fork()
    if pid == 0:
        env = {k: v for k, v in os.environ.items() if k != "QUORVA_PASSWORD"}
        os.execve(QUORVA, [QUORVA, "--log-dir", cli.logdir, "--cloud", cli.sim.url, "--user", "alice", "population"],
                  env)
    seen = b""

    def read_until(pattern, limit=10):
        nonlocal seen
        while pattern not in seen:
            ready, _, _ = select.select([fd], [], [], limit)
            if not ready:
                break
            try:
                chunk = os.read(fd, 1024)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk

    read_until(b"Password for alice: ")
    assert b"Password for alice: " in seen
    os.write(fd, b"alice-pass\n")
    read_until(b"online:", limit=60)
    status = reap(pid, 60)
    if status is None:
        raise AssertionError("quorva did not end after the password was typed: %r" % seen)
    os.close(fd)
    assert os.WEXITSTATUS(status) == 0 and b"total:" in seen and b"alice-pass" not in seen


def test_https_cloud_with_a_private_ca(cli, tmp_path):
    """quorva reaches quorva-cloudsim --tls with QUORVA_CA_FILE or --ca-file, and not without either."""
    from conftest import CLOUDSIM, FIXTURE

    args = [CLOUDSIM, "--tls"] + (["--fixture", FIXTURE] if FIXTURE else [])
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            env=dict(os.environ, TMPDIR=str(tmp_path)))
    try:
        url = read_line(proc)[len("listening on "):]
        ca = read_line(proc)[len("ca file "):]
        assert url.startswith("https://127.0.0.1:") and os.path.isfile(ca), (url, ca)
        r = cli.ok("login", cloud=url, env={"QUORVA_CA_FILE": ca})
        assert "logged in to %s as alice" % url in r.out
        assert column(cli.ok("devices", cloud=url, env={"QUORVA_CA_FILE": ca}).out, "USER NAME") == [
            "alice-nvr-1", "alice-cam-2"]
        assert cli.data("--ca-file", ca, "login", cloud=url, env={"QUORVA_CA_FILE": ""})["user"] == "alice"
        refused = cli.run("login", cloud=url, env={"QUORVA_CA_FILE": ""})
        assert refused.rc != 0, refused
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise
    assert not os.path.exists(ca), "the made certificate goes away with the simulator"


def test_https_name_check_is_told_from_an_untrusted_ca(cli, tmp_path):
    """A certificate for other names is not blamed on the CA file; --tls-name names the simulator."""
    from conftest import CLOUDSIM, FIXTURE

    def simulator(*extra):
        args = [CLOUDSIM, "--tls"] + list(extra) + (["--fixture", FIXTURE] if FIXTURE else [])
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                env=dict(os.environ, TMPDIR=str(tmp_path)))
        return proc, read_line(proc)[len("listening on "):], read_line(proc)[len("ca file "):]

    # The made certificate names 127.0.0.1, ::1 and localhost, not 127.0.0.2.
    other, url, ca = simulator("--listen", "127.0.0.2:0")
    named, named_url, named_ca = simulator("--tls-name", "LocalHost")
    try:
        wrong_name = cli.run("--ca-file", ca, "login", cloud=url)
        assert wrong_name.rc == 1 and "certificate for other names" in wrong_name.err, wrong_name
        assert "not trusted" not in wrong_name.err, wrong_name
        unknown_ca = cli.run("login", cloud=url, env={"QUORVA_CA_FILE": ""})
        assert unknown_ca.rc == 1 and "not trusted here (see --ca-file)" in unknown_ca.err, unknown_ca

        assert named_url.startswith("https://localhost:"), named_url
        r = cli.ok("--ca-file", named_ca, "devices", cloud=named_url)
        assert column(r.out, "USER NAME") == ["alice-nvr-1", "alice-cam-2"]
        login = urllib.request.Request(named_url + "/v2/s", method="POST",
                                       data=b'{"cf":"false","u":"alice","p":"alice-pass","t":"Register"}')
        with urllib.request.urlopen(login, context=ssl.create_default_context(cafile=named_ca), timeout=10) as res:
            reply = res.read().decode()
        assert '"sa":"%s"' % named_url in reply, reply
    finally:
        for proc in (other, named):
            proc.terminate()
            proc.wait(timeout=10)


def test_tls_name_is_a_dns_name_of_a_tls_simulator():
    from conftest import CLOUDSIM

    for args, why in ((["--tls-name", "localhost"], "--tls-name goes with --tls"),
                      (["--tls", "--tls-name", "127.0.0.1"], "--tls-name wants a DNS name"),
                      (["--tls", "--tls-name", "bad_name"], "--tls-name wants a DNS name")):
        r = subprocess.run([CLOUDSIM] + args, capture_output=True, text=True, timeout=30)
        assert r.returncode == 2 and why in r.stderr, (args, r.stderr)
