"""The web console in a real browser: Debian's chromium, headless, driven by selenium."""
import json
import os
import shutil
import time
import urllib.error
import urllib.request

import pytest

from conftest import artefact_dir

webdriver = pytest.importorskip("selenium.webdriver", reason="python3-selenium not installed")
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions as ec  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

import quorvasdk  # noqa: E402


@pytest.fixture
def browser(tmp_path):
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if chromium is None or driver is None:
        pytest.skip("chromium or chromedriver not installed (Debian packages chromium, chromium-driver)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--window-size=1400,1600",
                "--user-data-dir=" + str(tmp_path / "profile")]:
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium refuses to run as root with its sandbox
    b = webdriver.Chrome(options=options, service=Service(executable_path=driver))
    yield b
    b.quit()


def wait(browser, seconds, condition):
    return WebDriverWait(browser, seconds, poll_frequency=0.05).until(condition)


def click(browser, element_id):
    """Clicks an element of the page, which redraws its state on every journal event."""
    def attempt(b):
        try:
            b.find_element(By.ID, element_id).click()
            return True
        except StaleElementReferenceException:
            return False
    wait(browser, 5, attempt)


def device_ids(browser):
    return sorted(e.get_attribute("data-device") for e in browser.find_elements(By.CSS_SELECTOR, ".device"))


def test_console_drives_the_cloud(cloudsim, cloud, browser):
    assert browser.get(cloudsim.url + "/") is None  # "/" leads to the console
    wait(browser, 10, ec.presence_of_element_located((By.ID, "device-alice-nvr-1")))
    assert browser.current_url == cloudsim.url + "/_sim/ui/"
    state, _ = cloudsim.admin.request("GET", "state")
    assert device_ids(browser) == sorted(d["name"] for d in state["devices"])
    card = browser.find_element(By.ID, "device-alice-nvr-1").text
    assert "online" in card and "bob" in card and "Head office" in card  # state, share, organisation

    # A rule added on the page fails the next call as it says, and the journal shows it live.
    Select(browser.find_element(By.ID, "fault-kind")).select_by_visible_text("status")
    browser.find_element(By.ID, "fault-user").send_keys("alice")
    browser.find_element(By.ID, "fault-status").clear()
    browser.find_element(By.ID, "fault-status").send_keys("503")
    browser.find_element(By.ID, "fault-count").send_keys("1")
    browser.find_element(By.ID, "fault-add").click()
    wait(browser, 5, ec.presence_of_element_located((By.CSS_SELECTOR, "#faults tbody tr")))
    rules, _ = cloudsim.admin.request("GET", "faults")
    rules = rules if isinstance(rules, list) else rules["rules"]
    assert [(r["fault"], r["status"], r["user"], r["count"]) for r in rules] == [("status", 503, "alice", 1)]
    with pytest.raises(quorvasdk.QuorvaError):
        cloud.population()
    failed = time.monotonic()
    row = wait(browser, 1, ec.presence_of_element_located((By.CSS_SELECTOR, "#journal tr.faulty")))
    assert time.monotonic() - failed <= 1.0
    assert "status" in row.find_element(By.CLASS_NAME, "fault").text and "503" in row.text
    assert cloud.population().dev_online >= 1  # the rule was for one request

    # The offline switch changes what the population counts.
    before = cloud.population()
    click(browser, "toggle-alice-cam-2")
    wait(browser, 5, lambda b: b.find_elements(By.CSS_SELECTOR, "#device-alice-cam-2 .offline"))
    after = cloud.population()
    assert (after.dev_total, after.dev_online) == (before.dev_total, before.dev_online - 1)

    # Rules go as they came; the clock moves from the page.
    Select(browser.find_element(By.ID, "fault-kind")).select_by_visible_text("delay")
    browser.find_element(By.ID, "fault-count").clear()
    click(browser, "fault-add")
    rule = wait(browser, 5, lambda b: b.find_elements(By.CSS_SELECTOR, "#faults tbody tr"))[0]
    click(browser, "remove-" + rule.get_attribute("id")[len("fault-"):])
    wait(browser, 5, lambda b: not b.find_elements(By.CSS_SELECTOR, "#faults tbody tr"))
    assert cloudsim.admin.request("GET", "faults")[0] in ([], {"rules": []})
    clock = cloudsim.admin.request("GET", "clock")[0]["clock"]
    click(browser, "clock-advance-button")
    wait(browser, 5, lambda b: cloudsim.admin.request("GET", "clock")[0]["clock"] == clock + 60)

    # A recording window plays in the page (the media server makes its segments).
    if shutil.which("ffmpeg") is not None:
        click(browser, "play-alice-nvr-1-0")
        wait(browser, 20, lambda b: b.execute_script("return document.querySelector('#player').currentTime") > 1)
    browser.save_screenshot(os.path.join(artefact_dir(), "console.png"))


def test_console_shows_the_live_stream_of_an_open_pull(cloudsim, cloud, browser):
    with urllib.request.urlopen(cloudsim.url + "/_sim/live/", timeout=10) as res:
        if not json.loads(res.read().decode())["rtmp"]:
            pytest.skip("no RTMP server: ffmpeg, nginx or libnginx-mod-rtmp missing")
    live_id, _ = cloud.live_id("QV1000000001", channel=1, stream=0)
    request = cloud.start_pull_stream(live_id, "console-test")
    browser.get(cloudsim.url + "/_sim/ui/")
    wait(browser, 10, ec.presence_of_element_located((By.CSS_SELECTOR, "button.watch")))
    # nginx writes the stream's HLS a few fragments after the feed starts.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            urllib.request.urlopen(cloudsim.url + "/_sim/live/" + live_id + ".m3u8", timeout=5).close()
            break
        except urllib.error.HTTPError:
            time.sleep(0.2)
    browser.find_element(By.CSS_SELECTOR, "button.watch").click()
    wait(browser, 20, lambda b: b.execute_script("return document.querySelector('#player').currentTime") > 1)
    browser.save_screenshot(os.path.join(artefact_dir(), "console-live.png"))
    # Once its pull stops, the stream has ended: the page says so instead of buffering on.
    cloud.stop_pull_stream(live_id, request)
    wait(browser, 10, lambda b: "ended" in b.find_element(By.ID, "player-state").text)
    assert not browser.execute_script("return document.querySelector('#player').getAttribute('src')")


def test_console_says_what_is_empty_and_shows_a_forms_error_beside_it(cloudsim, browser):
    cloudsim.admin.remove_share("alice-nvr-1", "bob")
    for org in cloudsim.admin.state()["orgs"]:
        cloudsim.admin.remove("orgs", org["id"])
    browser.get(cloudsim.url + "/_sim/ui/")
    wait(browser, 10, ec.presence_of_element_located((By.ID, "device-alice-nvr-1")))
    wait(browser, 5, lambda b: b.find_element(By.ID, "faults-empty").is_displayed())
    for box, text in [("faults-empty", "no rules yet"), ("shares-empty", "no shares"),
                      ("orgs-empty", "no organisations"), ("journal-empty", "no requests yet")]:
        element = browser.find_element(By.ID, box)
        assert element.is_displayed() and element.text == text, box
    assert "no devices" in browser.find_element(By.ID, "account-carol").text  # an account without any

    # A refused rule: the simulator's reason next to the form, gone with the next rule added.
    browser.find_element(By.ID, "fault-call").send_keys("QUORVA_GetDeviceNatInf")
    click(browser, "fault-add")
    wait(browser, 5, lambda b: "did you mean QUORVA_GetDeviceNatInfo?" in b.find_element(By.ID, "fault-error").text)
    field = browser.find_element(By.ID, "fault-call")
    field.clear()
    field.send_keys("QUORVA_GetDeviceNatInfo")
    click(browser, "fault-add")
    wait(browser, 5, lambda b: b.find_element(By.ID, "fault-error").text == "")
    wait(browser, 5, lambda b: not b.find_element(By.ID, "faults-empty").is_displayed())
    assert [r["call"] for r in cloudsim.admin.faults()] == ["QUORVA_GetDeviceNatInfo"]
    assert "call QUORVA_GetDeviceNatInfo" in browser.find_element(By.CSS_SELECTOR, "#faults tbody tr").text


def test_console_files_refer_to_nothing_outside(cloudsim):
    for name in ["index.html", "console.js", "console.css"]:
        with urllib.request.urlopen(cloudsim.url + "/_sim/ui/" + name, timeout=10) as res:
            text = res.read().decode()
        assert "http://" not in text and "https://" not in text, name  # nothing fetched from elsewhere


def test_journal_stream_follows_requests_and_lets_the_simulator_stop(cloudsim, cloud):
    events = urllib.request.urlopen(cloudsim.url + "/_sim/events", timeout=10)
    assert events.headers["Content-Type"] == "text/event-stream"
    seen = []
    while not any(line.get("command") == "Register" for line in seen):
        text = events.readline().decode()
        if text.startswith("data: "):
            seen += json.loads(text[len("data: "):])
    assert [line["body"] for line in seen if line.get("command") == "Register"][0].count('"***"') >= 1
    cloud.population()
    while not any(line["path"] == "/v2/c" for line in seen):
        text = events.readline().decode()
        if text.startswith("data: "):
            seen += json.loads(text[len("data: "):])
    # An open stream does not hold the simulator up when it is told to stop.
    started = time.monotonic()
    cloudsim.proc.terminate()
    cloudsim.proc.wait(timeout=10)
    assert time.monotonic() - started < 5
    events.close()
