"""The Pythonic layer where no cloud is needed: texts, loader, errors, lifecycles,
the local keepalive registry, and calls running in parallel threads."""

import http.server
import pickle
import shutil
import threading

import pytest

import quorvasdk
from quorvasdk import _loader, lowlevel as ll, records
from quorvasdk.records import decode, encode, put_text

UNREACHABLE = "http://127.0.0.1:9"


# ---- texts ----

def test_texts_round_trip_bytes_that_are_not_utf8():
    raw = b"cam-\xff\xfe"
    assert encode(decode(raw)) == raw
    assert encode("Kamera \u00fc") == "Kamera \u00fc".encode()


@pytest.mark.parametrize("value, error", [
    ("a\0b", ValueError),       # would end the text early in C
    ("x" * 64, ValueError),     # fills szUrl[64] with no room for the NUL
    (42, TypeError),
])
def test_bad_texts_are_refused_before_the_call(value, error):
    with pytest.raises(error):
        put_text(ll.QUORVA_ACCOUNT_INFO_S(), "szUrl", value)


def test_longest_text_that_fits_is_kept():
    st = ll.QUORVA_ACCOUNT_INFO_S()
    put_text(st, "szUrl", "x" * 63)
    assert st.szUrl == b"x" * 63


@pytest.mark.parametrize("c_name, py_name", [
    ("szDevUserName", "dev_user_name"), ("dwOrgID", "org_id"), ("szDevIP", "dev_ip"),
    ("llDevTime", "dev_time"), ("szSO", "so"), ("szDevName2", "dev_name2"), ("dwM3u8Size", "m3u8_size"),
    ("dBeginTime", "begin_time"), ("adwLocalPort", "local_port"), ("astStreamInfo", "stream_info"),
    ("szClientPublicIP", "client_public_ip"), ("dwEDF", "edf"),
])
def test_field_names(c_name, py_name):
    assert records.field_name(c_name) == py_name


def test_every_dataclass_field_comes_from_its_record():
    pairs = [
        (quorvasdk.DeviceInfo, ll.QUORVA_CLOUD_DEV_INFO_S), (quorvasdk.DeviceBase, ll.QUORVA_CLOUD_DEV_BASE_S),
        (quorvasdk.OrgInfo, ll.QUORVA_CLOUD_ORG_INFO_S), (quorvasdk.StreamInfo, ll.QUORVA_CHL_STREAM_INFO_S),
        (quorvasdk.DevicePopulation, ll.QUORVA_CLOUD_DEV_POPUL_INFO_S),
        (quorvasdk.DistributeInfo, ll.QUORVA_CLOUD_DISTRIBUTE_INFO_S),
        (quorvasdk.ShareRecord, ll.QUORVA_SHARE_RECORD_S),
        (quorvasdk.DeviceShareRecordInfo, ll.QUORVA_DEV_SHARE_RECORD_INFO_S),
        (quorvasdk.DeviceShareRecord, ll.QUORVA_DEV_SHARE_RECORD_S),
        (quorvasdk.ChannelShareResponse, ll.QUORVA_CHANNEL_SHARE_RESPONSE_S),
        (quorvasdk.VideoTimeBlock, ll.QUORVA_VIDEO_TIME_BLOCK_S), (quorvasdk.CloudLimit, ll.QUORVA_CLOUD_LIMIT_INFO_S),
    ]
    for cls, st in pairs:
        st_value = st()
        for name, _t in st._fields_:
            if name.startswith("byRes") or name in ("szRes", "dwRes"):
                continue
            if isinstance(getattr(st_value, name), (bytes, int, float)):
                setattr(st_value, name, b"v" if isinstance(getattr(st_value, name), bytes) else 7)
        converted = records.from_struct(cls, st_value)
        py_fields = {records.field_name(n) for n, _ in st._fields_ if not n.startswith("byRes")
                     and n not in ("szRes", "dwRes")}
        assert set(vars(converted)) == py_fields, cls.__name__
        assert all(v in ("v", 7, 7.0) for v in vars(converted).values()), cls.__name__


# ---- loader and errors ----

def test_loader_names_what_it_tried(monkeypatch, tmp_path):
    missing = str(tmp_path / "libquorvasdk.so")
    monkeypatch.setenv("QUORVA_LIB", missing)
    with pytest.raises(quorvasdk.LibraryNotFoundError) as info:
        _loader.load_library()
    assert missing in str(info.value) and "QUORVA_LIB" in str(info.value)
    # an explicit library that fails is not replaced by another one
    assert [place for place, _ in info.value.tried] == [f"QUORVA_LIB {missing}"]


def test_loader_finds_an_install_prefix_and_pkg_config(monkeypatch, tmp_path, library_path):
    prefix = tmp_path / "prefix"
    (prefix / "lib").mkdir(parents=True)
    installed = prefix / "lib" / "libquorvasdk.so.1"
    installed.symlink_to(library_path)
    monkeypatch.delenv("QUORVA_LIB", raising=False)
    monkeypatch.setenv("QUORVA_PREFIX", str(prefix))
    assert _loader.load_library()._name == str(installed)
    # a prefix without the library is an error, not a reason to load another copy
    monkeypatch.setenv("QUORVA_PREFIX", str(tmp_path / "empty"))
    with pytest.raises(quorvasdk.LibraryNotFoundError) as info:
        _loader.load_library()
    assert {place.split()[0] for place, _ in info.value.tried} == {"QUORVA_PREFIX"}
    assert str(tmp_path / "empty" / "lib" / "libquorvasdk.so.1") in str(info.value)

    monkeypatch.delenv("QUORVA_PREFIX")
    (tmp_path / "pc").mkdir()
    (tmp_path / "pc" / "quorvasdk.pc").write_text(
        f"libdir={prefix}/lib\nName: quorvasdk\nDescription: x\nVersion: 1.0.0\nLibs: -L${{libdir}} -lquorvasdk\n")
    monkeypatch.setenv("PKG_CONFIG_PATH", str(tmp_path / "pc"))
    if not (shutil.which("pkg-config") or shutil.which("pkgconf")):
        pytest.skip("no pkg-config")
    assert ("pkg-config", str(installed)) in _loader.candidates()


def test_loader_order_without_quorva_lib(monkeypatch):
    monkeypatch.delenv("QUORVA_LIB", raising=False)
    monkeypatch.delenv("QUORVA_PREFIX", raising=False)
    kinds = [kind for kind, _ in _loader.candidates()]
    assert kinds[0] == "beside the package" and kinds[-1] == "loader path"
    assert kinds == sorted(kinds, key=["beside the package", "pkg-config", "loader path"].index)


def test_error_carries_code_name_and_text_and_pickles():
    err = quorvasdk.QuorvaError(4294967295, "QUORVA_Login")
    assert (err.code, err.name) == (4294967295, "QUORVA_ERR_SYSTEM_FAIL") and err.text
    assert "QUORVA_Login" in str(err)
    again = pickle.loads(pickle.dumps(err))
    assert (again.code, again.name, again.function) == (err.code, err.name, err.function)
    assert quorvasdk.QuorvaError(999).name == "QUORVA_ERR_999"


# ---- SDK lifecycle and the local keepalive registry ----

def test_last_error_is_unsigned_and_raised(sdk):
    with pytest.raises(ConnectionError) as info:
        sdk.login(UNREACHABLE, "u", "p")
    assert info.value.code == ll.QUORVA_ERR_CONNECT_SERVER_FAIL
    assert ll.QUORVA_GetLastError() == ll.QUORVA_ERR_CONNECT_SERVER_FAIL
    ll.QUORVA_SetLogPath(b"/proc/no/such/dir")  # fails with -1
    assert ll.QUORVA_GetLastError() == 4294967295


def test_keepalive_registry_and_logout(sdk, tmp_path):
    with sdk.login(UNREACHABLE, "u", "p", skip_cloud_login=True) as cloud:
        handle = cloud.handle
        assert handle > 0 and isinstance(handle, int)
        cloud.add_keep_alive("req-1", "live-1")
        cloud.add_keep_alive("req-1", "live-2")  # the first live identifier stays
        assert cloud.find_keep_alive("req-1") == "live-1"
        cloud.delete_keep_alive("req-1")
        with pytest.raises(quorvasdk.QuorvaError) as info:
            cloud.delete_keep_alive("req-1")
        assert info.value.name == "QUORVA_ERR_KEEPALIVE_PARAM_DELETE_FAIL"
    assert cloud.closed
    with pytest.raises(RuntimeError):
        cloud.add_keep_alive("req-2", "live")
    # the handle is gone from the library too
    assert ll.QUORVA_Logout(handle) == 0 and ll.QUORVA_GetLastError() == ll.QUORVA_ERR_NOT_FOUND
    assert "Quorva Init success" in (tmp_path / "log" / "quorvasdk.log").read_text()


def test_same_account_shares_one_login_until_the_last_close(sdk):
    first = sdk.login(UNREACHABLE, "u", "p", skip_cloud_login=True)
    second = sdk.login(UNREACHABLE, "u", "p", skip_cloud_login=True)
    assert first.handle == second.handle
    first.close()
    second.add_keep_alive("r", "l")  # still logged in
    second.close()
    assert ll.QUORVA_Logout(first._login.handle) == 0


def test_sdk_close_logs_out_what_is_left(library_path, tmp_path):
    with quorvasdk.Sdk(log_path=str(tmp_path)) as sdk:
        cloud = sdk.login(UNREACHABLE, "u", "p", skip_cloud_login=True)
        handle = cloud.handle
    assert cloud.closed
    with quorvasdk.Sdk(log_path=str(tmp_path)):
        assert ll.QUORVA_Logout(handle) == 0


def test_nested_sdks_share_the_sdk_object(library_path, tmp_path):
    with quorvasdk.Sdk(log_path=str(tmp_path)) as outer:
        with quorvasdk.Sdk(log_path=str(tmp_path)):
            pass
        with outer.login(UNREACHABLE, "u", "p", skip_cloud_login=True) as cloud:
            cloud.add_keep_alive("r", "l")  # the inner close did not end the SDK object


def test_two_sdks_share_a_login_until_both_let_go(library_path, tmp_path):
    with quorvasdk.Sdk(log_path=str(tmp_path)) as first:
        with quorvasdk.Sdk(log_path=str(tmp_path)) as second:
            kept = second.login(UNREACHABLE, "u", "p", skip_cloud_login=True)
            with first.login(UNREACHABLE, "u", "p", skip_cloud_login=True) as cloud:
                assert cloud.handle == kept.handle
            kept.add_keep_alive("r", "l")  # the first Sdk's Cloud closing left it logged in
            handle = kept.handle
        assert kept.closed  # closed with its Sdk
        assert ll.QUORVA_Logout(handle) == 0 and ll.QUORVA_GetLastError() == ll.QUORVA_ERR_NOT_FOUND


# ---- threads ----

class _BarrierHandler(http.server.BaseHTTPRequestHandler):
    barrier: threading.Barrier

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        try:
            self.barrier.wait(timeout=8)
            body = b"not json"
        except threading.BrokenBarrierError:
            body = b"alone"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST

    def log_message(self, *args):
        pass


def test_calls_from_two_threads_run_at_once(sdk):
    # The server answers only when both logins are in flight together; a call that
    # held the interpreter lock would also stall this in-process server.
    handler = type("H", (_BarrierHandler,), {"barrier": threading.Barrier(2)})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"
    codes = {}

    def login(user):
        try:
            sdk.login(url, user, "p")
        except quorvasdk.QuorvaError as err:
            codes[user] = err.code

    try:
        threads = [threading.Thread(target=login, args=(u,)) for u in ("a", "b")]
        for t in threads:
            t.start()
        for t in threads:
            t.join(30)
        assert not handler.barrier.broken
        assert codes == {"a": ll.QUORVA_ERR_PARSE_FAIL, "b": ll.QUORVA_ERR_PARSE_FAIL}
    finally:
        server.shutdown()
        server.server_close()


def test_readme_examples_are_valid_python_and_name_real_methods():
    import ast
    import re
    from pathlib import Path

    text = (Path(__file__).resolve().parents[1] / "README.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert blocks
    public = set(dir(quorvasdk.Sdk)) | set(dir(quorvasdk.Cloud)) | set(dir(quorvasdk.Connection))
    for block in blocks:
        tree = ast.parse(block)
        for node in ast.walk(tree):
            if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name) \
                    and node.value.id in ("sdk", "cloud"):
                assert node.attr in public, node.attr
