"""quorva at its edges: strict command lines, secrets, cloud text on a terminal, errors that
explain, partial failures, profiles, help, completion and the manual page."""
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import unicodedata

import pytest

from conftest import QUORVA, read_line, reap

USAGE = re.compile(r"^usage: quorva \[options\] ", re.M)


def journal(sim):
    return sim.admin("GET", "/_sim/journal")


def test_bad_command_lines_exit_2_with_a_usage_line_and_send_nothing(cli, tmp_path):
    cases = [
        # Extra arguments, options that do not apply, bad values: all before the login.
        (["share", "stop", "alice-nvr-1", "carol"], 'takes at most 1 (DEVICE); extra: "carol"'),
        (["org", "add", "x", "x", "x", "x"], 'org add takes at most 1'),
        (["devices", "junk"], "devices takes no arguments"),
        (["device", "delete", "alice-cam-2", "extra"], "device delete takes at most 1"),
        (["devices", "--count", "9" * 30], "--count applies only with --paged"),
        (["devices", "--paged", "--count", "abc"], '--count wants a number, not "abc"'),
        (["devices", "--paged", "--count", "4294967295"], "--count is out of range"),
        (["devices", "--paged", "--query", "1:2"], "--query wants TYPE:DATA:COND"),
        (["records", "--dynamic"], "--dynamic applies only with --device"),
        (["connect", "alice-nvr-1", "--mode", "fast"], '--mode is one of local nat auto relay burrow; not "fast"'),
        (["connect", "alice-nvr-1", "--max-bytes", "10"], "--max-bytes applies only with --fetch"),
        (["recordings", "QV1000000001", "--from", "yesterday", "--to", "1"], "--from wants seconds since 1970"),
        (["recordings", "QV1000000001", "--from", "1"], "missing option --to"),
        (["org", "rename", "two", "Depot"], 'ORG_ID wants a number, not "two"'),
        (["keepalive", "add", "REQ-1"], 'want REQUEST_ID=LIVE_ID, not "REQ-1"'),
        (["device", "show"], "device show takes DEVICE or --reg-code CODE"),
        (["device", "show", "x", "--reg-code", "RC-1"], "device show takes DEVICE or --reg-code CODE"),
        (["device"], "device needs an action: show|add|rename|delete|delete-batch"),
        (["bogus"], 'unknown command "bogus"'),
        (["devicez"], 'unknown command "devicez"; did you mean devices?'),
        (["devices", "--pagd"], "unknown option --pagd of devices; did you mean --paged?"),
        (["--jsn", "devices"], "unknown option --jsn; did you mean --json?"),
        (["--clod", "http://127.0.0.1:1", "devices"], "unknown option --clod; did you mean --cloud?"),
        (["--clod=http://127.0.0.1:1", "devices"], "unknown option --clod; did you mean --cloud?"),
        (["devices", "--jsno"], "unknown option --jsno of devices; did you mean --json?"),
        (["completion", "tcsh"], 'completion is for one of bash zsh fish; not "tcsh"'),
        (["--cloud", "notaurl", "devices"], '--cloud wants an address like http://127.0.0.1:8080, not "notaurl"'),
        (["--cloud"], "option --cloud needs a value"),
        (["--password-file", str(tmp_path / "none"), "devices"], "none: No such file or directory"),
        (["--ca-file", str(tmp_path / "none"), "devices"], "cannot read the CA file"),
        (["shell"], "line 1: unterminated quote"),
    ]
    cli.sim.admin("DELETE", "/_sim/journal")
    for args, text in cases:
        r = cli.run(*args, stdin='devices "x\n' if args == ["shell"] else None)
        assert r.rc == 2 and text in r.err and USAGE.search(r.err), (args, r)
        assert journal(cli.sim) == [], (args, journal(cli.sim))
    # The usage line is the command's own when the command is known.
    r = cli.run("share", "stop", "alice-nvr-1", "carol")
    assert "usage: quorva [options] share stop DEVICE [command options]" in r.err


def test_an_extra_argument_of_share_stop_stops_no_share(cli):
    before = cli.data("share", "show", "alice-nvr-1")["users"]
    assert before == [{"user": "bob"}]
    assert cli.run("share", "stop", "alice-nvr-1", "carol").rc == 2
    assert cli.data("share", "show", "alice-nvr-1")["users"] == before


def test_a_password_on_stdin_never_reaches_the_output(cli):
    # Password and commands from one stdin: refused before anything is read.
    r = cli.run("--password-file", "-", "shell", stdin="alice-pass\npopulation\n", password=None)
    assert r.rc == 2 and "--password-file - reads stdin, which shell reads its commands from" in r.err
    assert "alice-pass" not in r.out + r.err
    # A line that is no command is not echoed (it may be a password typed at the wrong prompt).
    r = cli.run("shell", stdin="alice-pass\ndevice alice-pass\npopulation\n")
    assert r.rc == 2 and "total:" in r.out and "alice-pass" not in r.out + r.err
    assert "line 1: unknown command" in r.err and "line 2: unknown action of device" in r.err


def display_width(text):
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def test_cloud_text_is_escaped_for_the_terminal_and_exact_in_json(cli):
    name = "\x1b]0;pwned\x07\x1b[2J\rCafé – Lager 倉庫\u202e"
    state = cli.sim.admin("GET", "/_sim/state")
    for d in state["devices"]:
        if d["name"] == "alice-cam-2":
            d["displayName"] = name
    cli.sim.admin("PUT", "/_sim/state", state)

    out = cli.ok("devices").out
    assert not re.search(r"[\x00-\x08\x0b-\x1f\x7f\u202e]", out)
    assert "\\x1b]0;pwned\\x07\\x1b[2J\\rCafé – Lager 倉庫\\u202e" in out
    # The column after NAME starts at the same display column on every line.
    lines = out.splitlines()
    starts = [display_width(l[:l.index(key)]) for l, key in zip(lines, ["SERIAL", "QV1000000001", "QV1000000002"])]
    assert len(set(starts)) == 1, (starts, out)
    rec = cli.ok("device", "show", "alice-cam-2").out
    assert "\x1b" not in rec and "\r" not in rec and "\\x1b]0;pwned" in rec
    assert [d["name"] for d in cli.data("devices") if d["user_name"] == "alice-cam-2"] == [name]


def test_fetch_is_capped_by_max_bytes(cli):
    r = cli.run("connect", "alice-nvr-1", "--mode", "nat", "--fetch", "/", "--max-bytes", "16")
    assert r.rc == 1 and "the page is larger than --max-bytes 16" in r.err
    whole = cli.data("connect", "alice-nvr-1", "--mode", "nat", "--fetch", "/")
    assert whole["fetch_status"] == 200 and whole["fetch_bytes"] > 16


@pytest.mark.parametrize("args, kw, text", [
    (["device", "show", "nosuch"], {},
     'error: QUORVA_ERR_NO_DATA (12): No data: the reply is empty or the list is drained: device "nosuch" not found'),
    (["device", "add", "RC-1001", "Mine"], {"user": "bob", "password": "bob-pass"},
     'error: QUORVA_ERR_CLOUD_RESULT_18 (23): The cloud answered result 18: register code "RC-1001": the cloud says '
     "the device is bound to another account"),
    (["population"], {"cloud": "http://127.0.0.1:1"},
     "error: QUORVA_ERR_CONNECT_SERVER_FAIL (200): The server could not be reached: logging in as alice: "
     "http://127.0.0.1:1 refused the connection"),
    (["connect", "alice-nvr-1", "--mode", "relay"], {"env": {"VARRO_SIM_SERVICE": "http://127.0.0.1:1"}},
     'connecting to "alice-nvr-1" (relay): the tunnel\'s peer service http://127.0.0.1:1 (VARRO_SIM_SERVICE) does '
     "not list the device"),
])
def test_error_lines_say_what_was_asked_and_why(cli, args, kw, text):
    r = cli.run(*args, **kw)
    assert r.rc == 1 and text in r.err, r


def test_small_url_and_log_folder_mistakes(cli):
    # A trailing slash of --cloud is dropped rather than doubled into the request paths.
    assert cli.data("population", cloud=cli.sim.url + "/")["total"] == 2
    # https:// to the plain simulator: the error line says what is wrong.
    r = cli.run("population", cloud=cli.sim.url.replace("http://", "https://"))
    assert r.rc == 1 and "plain http:// server" in r.err, r
    r = cli.run("--log-dir", "/proc/self/no/such", "population")
    assert r.rc == 0 and "log folder /proc/self/no/such is not usable" in r.err


def test_refused_rows_exit_1_with_the_table_printed(cli):
    r = cli.run("share", "start", "alice-cam-2", "nosuchuser", "bob")
    assert r.rc == 1 and "error: 1 of 2 refused" in r.err
    rows = [l.split() for l in r.out.splitlines()[1:]]
    assert [row[1] for row in rows] == ["nosuchuser", "bob"] and rows[1][2] == "0"


def test_profiles_and_the_environment(cli, tmp_path):
    conf = tmp_path / "conf"
    env = {"XDG_CONFIG_HOME": str(conf)}
    pw = tmp_path / "pw"
    pw.write_text("alice-pass\n")
    cli.ok("config", "set", "cloud", cli.sim.url, cloud=False, user=None, env=env)
    cli.ok("config", "set", "user", "alice", cloud=False, user=None, env=env)
    cli.ok("config", "set", "password-file", str(pw), cloud=False, user=None, env=env)
    cli.ok("--profile", "lab", "config", "set", "user", "bob", cloud=False, user=None, env=env)
    r = cli.run("config", "set", "password", "alice-pass", cloud=False, user=None, env=env)
    assert r.rc == 2 and "a password is never stored in a profile" in r.err
    text = (conf / "quorva" / "config").read_text()
    assert "alice-pass" not in text and "[lab]" in text and oct((conf / "quorva" / "config").stat().st_mode)[-3:] == "600"
    assert cli.ok("config", "get", "user", cloud=False, user=None, env=env).out == "alice\n"
    assert {"profile": "lab", "key": "user", "value": "bob"} in cli.data("config", "list", cloud=False, user=None, env=env)

    # The profile alone: cloud, user and the password file.
    assert cli.data("login", cloud=False, user=None, password=None, env=env)["user"] == "alice"
    # Environment over profile, command line over environment.
    r = cli.run("login", cloud=False, user=None, password=None, env=dict(env, QUORVA_USER="bob"))
    assert r.rc == 1 and "QUORVA_ERR_USER_PWD_NOT_MATCH" in r.err
    assert cli.data("login", user="alice", env=dict(env, QUORVA_USER="bob"))["user"] == "alice"
    assert cli.data("login", cloud=False, user=None, env={"QUORVA_CLOUD": cli.sim.url, "QUORVA_USER": "alice"})["user"] == "alice"
    # A named profile.
    r = cli.run("--profile", "lab", "login", cloud=False, user=None, password="bob-pass", env=env)
    assert r.rc == 2 and "missing option --cloud" in r.err  # the default profile's cloud is not lab's
    cli.ok("--profile", "lab", "config", "set", "cloud", cli.sim.url, cloud=False, user=None, env=env)
    assert cli.data("--profile", "lab", "login", cloud=False, user=None, password="bob-pass", env=env)["user"] == "bob"
    r = cli.run("--profile", "nosuch", "login", cloud=False, user=None, env=env)
    assert r.rc == 2 and "no profile nosuch" in r.err


def test_the_profile_is_written_through_a_fresh_private_file(cli, tmp_path):
    conf = tmp_path / "conf"
    env = {"XDG_CONFIG_HOME": str(conf)}
    folder = conf / "quorva"
    cli.ok("config", "set", "cloud", cli.sim.url, cloud=False, user=None, env=env)
    assert oct(conf.stat().st_mode)[-3:] == "700" and oct(folder.stat().st_mode)[-3:] == "700"
    # A link planted where the file was once written first is left alone.
    victim = tmp_path / "victim"
    victim.write_text("precious\n")
    (folder / "config.new").symlink_to(victim)
    cli.ok("config", "set", "user", "alice", cloud=False, user=None, env=env)
    assert victim.read_text() == "precious\n"
    config = folder / "config"
    assert "user = alice" in config.read_text() and oct(config.stat().st_mode)[-3:] == "600"
    assert sorted(os.listdir(folder)) == ["config", "config.new"]


def crash(cli, folder, password_from, lines):
    """Whether a shell given lines (each with the start of its last output line) wrote a core
    file when it then crashed; core files as the system writes them, in folder."""
    args = [QUORVA, "--log-dir", cli.logdir, "--cloud", cli.sim.url, "--user", "alice", "shell"]
    env = {k: v for k, v in os.environ.items() if k != "QUORVA_PASSWORD"}
    if password_from == "file":
        (folder / "pw").write_text("alice-pass\n")
        args[1:1] = ["--password-file", str(folder / "pw")]
    else:
        env["QUORVA_PASSWORD"] = "alice-pass"

    def cores_on():
        hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))

    proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                            cwd=folder, preexec_fn=cores_on)
    try:
        for line, output in lines:
            proc.stdin.write(line.encode() + b"\n")
            proc.stdin.flush()
            got = read_line(proc)
            while got and not got.startswith(output):
                got = read_line(proc)
            assert got, line
        os.kill(proc.pid, signal.SIGABRT)
        status = os.waitpid(proc.pid, 0)[1]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdin.close()
        proc.stdout.close()
    for core in folder.glob("core*"):
        core.unlink()
    return os.WIFSIGNALED(status) and os.WCOREDUMP(status)


def test_a_crash_of_a_cli_holding_a_password_writes_no_core_file(cli, tmp_path):
    version, login = ("version", "sdk:"), ("login", "logged in to ")
    # A password file is read at the login; the environment's password is there from the start.
    if not crash(cli, tmp_path, "file", [version]):
        pytest.skip("no core files here (the system, or an ASan build, writes none)")
    assert not crash(cli, tmp_path, "file", [version, login])
    assert not crash(cli, tmp_path, "environment", [version])


def test_log_folders_the_cli_makes_are_private_and_the_fallback_must_be_its_own(tmp_path):
    proc = subprocess.run([QUORVA, "--log-dir", str(tmp_path / "made" / "logs"), "version"], capture_output=True,
                          text=True, stdin=subprocess.DEVNULL, timeout=60)
    assert proc.returncode == 0 and (tmp_path / "made" / "logs" / "quorvasdk.log").exists(), proc.stderr
    assert [oct((tmp_path / p).stat().st_mode)[-3:] for p in ("made", "made/logs")] == ["700", "700"]
    # Without a state folder the log goes to /tmp/quorva-UID, which anyone could have made
    # first: each case runs with a /tmp of its own.
    if subprocess.run(["unshare", "-m", "true"], capture_output=True, timeout=60).returncode != 0:
        pytest.skip("no mount namespace for a /tmp of the test's own")
    uid = os.getuid()
    folder = "/tmp/quorva-%d" % uid
    cases = [
        # (the folder before the run, why it is refused)
        (":", None),
        ("mkdir -m 0700 $F && chown 4242 $F", "it belongs to uid 4242, not to uid %d" % uid),
        ("mkdir -m 0777 $F", "others may write in it (mode 0777)"),
        ("mkdir -m 0720 $F", "others may write in it (mode 0720)"),
        ("mkdir -m 0700 /tmp/mine && ln -s /tmp/mine $F", "it is a link"),
    ]
    env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_STATE_HOME")}
    for setup, why in cases:
        # A build tree under /tmp stays in sight: its top folder is bound again over the new /tmp.
        script = ('old=/mnt && mkdir -p $old && mount --bind /tmp $old && '
                  'mount -t tmpfs -o mode=1777 tmpfs /tmp && '
                  'case "$0" in /tmp/*) top=${0#/tmp/} && top=${top%%%%/*} && mkdir /tmp/$top && '
                  'mount --bind $old/$top /tmp/$top ;; esac && '
                  'F=%s && %s || exit 99\n"$0" version >/dev/null\n'
                  'echo "status $?" >&2\necho "$(stat -c "mode %%a" $F/) files: $(ls -A $F/)" >&2') % (folder, setup)
        proc = subprocess.run(["unshare", "-m", "sh", "-c", script, QUORVA], capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL, timeout=60)
        lines = proc.stderr.splitlines()
        if why is None:
            # A missing folder is made the user's alone.
            assert lines == ["status 0", "mode 700 files: quorvasdk.log"], lines
        else:
            # A refused folder gets nothing written in it.
            assert lines[:2] == ["error: log folder %s is refused: %s; give --log-dir D" % (folder, why), "status 1"]
            assert lines[2].endswith(" files: ") and len(lines) == 3, (setup, lines)


def test_help_of_groups_and_commands():
    def run(*args):
        return subprocess.run([QUORVA, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)

    for args in (["device", "--help"], ["help", "device"]):
        r = run(*args)
        assert r.returncode == 0 and r.stdout.startswith("usage: quorva [options] device ACTION"), args
        assert re.search(r"^  delete-batch +unbind several devices", r.stdout, re.M)
    r = run("help", "device", "show")
    assert r.returncode == 0 and r.stdout.startswith("usage: quorva [options] device show [DEVICE]")
    r = run("help", "devicez")
    assert r.returncode == 2 and "did you mean devices?" in r.stderr
    # The raw field names are explained.
    assert re.search(r"^Fields kept under the cloud's own names: cm, df", run("--help").stdout, re.M)


def test_completion_offers_option_values():
    def complete(*words):
        return subprocess.run([QUORVA, "__complete", *words], capture_output=True, text=True, timeout=60).stdout.split()

    assert complete("connect", "alice-nvr-1", "--mode") == ["local", "nat", "auto", "relay", "burrow"]
    assert complete("--password-file") == ["__value__"]
    assert complete("connect", "--mode", "relay", "x")[:2] == ["--cloud", "--user"]
    here = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "quorva")
    for shell, script in (("zsh", "quorva.zsh-completion"), ("fish", "quorva.fish-completion")):
        if shutil.which(shell):
            assert subprocess.run([shell, "-n", os.path.join(here, script)], timeout=60).returncode == 0, shell


def test_the_manual_page_renders(tmp_path):
    page = tmp_path / "quorva.1"
    page.write_text(subprocess.run([QUORVA, "__man"], capture_output=True, text=True, check=True, timeout=60).stdout)
    warnings = subprocess.run(["groff", "-man", "-ww", "-z", str(page)], capture_output=True, text=True, timeout=60)
    assert warnings.returncode == 0 and warnings.stderr == "", warnings.stderr
    env = dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING="0")
    text = subprocess.run(["man", "-l", str(page)], capture_output=True, text=True, env=env, check=True, timeout=60).stdout
    text = re.sub(r".\x08", "", text)
    for words in ("QUORVA(1)", "--password-file F", "device delete-batch DEVICE...", "--mode MODE",
                  "EXIT STATUS", "quorva-cloudsim(1)"):
        assert words in text, words


def test_times_both_ways_and_one_meaning_of_name(cli):
    whole = {d["user_name"]: d["name"] for d in cli.data("devices")}
    paged = cli.data("devices", "--paged")
    assert {d["user_name"]: d["name"] for d in paged} == whole
    assert (paged[0]["time"], paged[0]["time_utc"]) == (1699990000, "2023-11-14T19:26:40Z")
    for args in (["devices", "--paged"], ["shares"], ["records"]):
        assert "2023-11-14T19:26:40Z" in cli.ok(*args).out, args


# Lines refused by their checks, each carrying a password typed in the wrong place: none may
# reach the history.
SECRET = "S3cr3t-Pw-42"
REFUSED_LINES = [
    SECRET,                                           # no command
    "login " + SECRET,                                # an argument too many
    "devices " + SECRET,
    "device " + SECRET,                               # no such action
    "devices --" + SECRET,                            # no such option
    "devices --paged --count " + SECRET,              # not a number
    "connect alice-nvr-1 --mode " + SECRET,           # not one of the modes
    "config set password " + SECRET,                  # the command's own check
    "login --cloud " + SECRET,                        # the global options' check
    "login " + SECRET + " --help",                    # help, shown without any check
]


def test_shell_on_a_terminal_edits_lines_and_keeps_only_checked_lines_in_its_history(cli, tmp_path):
    import pty
    import select
    import time
    ldd = subprocess.run(["ldd", QUORVA], capture_output=True, text=True, timeout=60).stdout
    if "libedit" not in ldd:
        pytest.skip("quorva was built without libedit")
    # A link planted in the history's place is replaced, never written through.
    (tmp_path / "quorva").mkdir()
    victim = tmp_path / "victim"
    victim.write_text("precious\n")
    (tmp_path / "quorva" / "history").symlink_to(victim)
    pid, fd = pty.fork()
    if pid == 0:
        env = dict(os.environ, XDG_STATE_HOME=str(tmp_path), QUORVA_PASSWORD="alice-pass", TERM="xterm",
                   VARRO_SIM_SERVICE=cli.sim.url)
        os.execve(QUORVA, [QUORVA, "--log-dir", cli.logdir, "--cloud", cli.sim.url, "--user", "alice", "shell"], env)
    seen = b""

    def read_until(pattern, count=1, limit=20):
        nonlocal seen
        end = time.time() + limit
        while seen.count(pattern) < count and time.time() < end:
            if select.select([fd], [], [], 0.5)[0]:
                try:
                    seen += os.read(fd, 4096)
                except OSError:
                    break

    try:
        read_until(b"quorva> ")
        # A line that failed only in the cloud is kept.
        for number, line in enumerate(["device show nosuch", "population"] + REFUSED_LINES):
            os.write(fd, line.encode() + b"\r")
            read_until(b"quorva> ", 2 + number)
        os.write(fd, b"\x1b[A\r")  # up: the last line kept, not one that was refused
        read_until(b"total:", 2)
        # ^D only at the prompt: typed while a command runs, the cooked terminal turns it into
        # a NUL for the next line and the shell never sees its end.
        read_until(b"quorva> ", seen[:seen.rfind(b"total:")].count(b"quorva> ") + 1)
        os.write(fd, b"\x04")
        read_until(b"never", limit=2)
    finally:
        reap(pid)
        os.close(fd)
    history = tmp_path / "quorva" / "history"
    text = history.read_text()
    assert text.split()[1:] == ["device\\040show\\040nosuch", "population", "population"], text
    assert not history.is_symlink() and oct(history.stat().st_mode)[-3:] == "600"
    assert victim.read_text() == "precious\n"
    assert seen.count(b"total:") == 2, seen
