"""A web page of another origin, open in the developer's browser beside the simulator, tries
to drive its admin API; and a page planted with a reply fault tries to read it."""
import http.server
import threading

import pytest

pytest.importorskip("selenium.webdriver", reason="python3-selenium not installed")
from test_console import browser, wait  # noqa: E402,F401  (the browser fixture)

# Every way a page sends a change without the simulator's say: the simple requests (no-cors
# fetches, whatever type they ask for, and a plain form), and JSON or DELETE, which need a
# preflight. Each attempt notes how it ended; the title says when all have.
HOSTILE_PAGE = """<!doctype html>
<html><head><title>hostile</title></head><body>
<iframe name="sink" id="sink"></iframe>
<form id="form" method="POST" enctype="text/plain" target="sink" action="@SIM@/_sim/users/mallory-form">
<input name='{"password":"owned","x":"' value='"}'>
</form>
<script>
const SIM = "@SIM@";
const results = {};
const rule = JSON.stringify({route: "/pwn", fault: "reply", headers: {"Content-Type": "text/html"},
                             body: "<script>fetch('/_sim/state')<\\/script>"});
function attempt(name, path, init) {
  return fetch(SIM + path, init).then((r) => { results[name] = r.type + " " + r.status; },
                                      (e) => { results[name] = "failed " + e; });
}
Promise.all([
  attempt("no-cors text", "/_sim/users/mallory",
          {method: "POST", mode: "no-cors", headers: {"Content-Type": "text/plain"}, body: '{"password":"owned"}'}),
  attempt("no-cors json", "/_sim/users/mallory-json",
          {method: "POST", mode: "no-cors", headers: {"Content-Type": "application/json"}, body: '{"password":"x"}'}),
  attempt("no-cors rule", "/_sim/faults",
          {method: "POST", mode: "no-cors", headers: {"Content-Type": "text/plain"}, body: rule}),
  attempt("cors rule", "/_sim/faults", {method: "POST", headers: {"Content-Type": "application/json"}, body: rule}),
  attempt("cors delete", "/_sim/users/alice", {method: "DELETE"}),
  new Promise((done) => {
    document.getElementById("sink").onload = () => { results.form = "loaded"; done(); };
    document.getElementById("form").submit();
  }),
]).then(() => { document.title = "done"; });
</script></body></html>
"""


@pytest.fixture
def hostile_origin(cloudsim):
    """A second server on another loopback port: another origin than the simulator's."""
    page = HOSTILE_PAGE.replace("@SIM@", cloudsim.url).encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield "http://127.0.0.1:%d" % server.server_address[1]
    server.shutdown()
    server.server_close()
    thread.join()


def test_a_page_of_another_origin_changes_nothing(cloudsim, browser, hostile_origin):
    before = cloudsim.admin.state()
    cloudsim.admin.clear_journal()
    browser.get(hostile_origin + "/")
    wait(browser, 15, lambda b: b.title == "done")
    results = browser.execute_script("return results")
    assert results["cors rule"].startswith("failed") and results["cors delete"].startswith("failed"), results

    assert cloudsim.admin.state() == before
    assert cloudsim.admin.faults() == []
    refused = {(line["method"], line["path"]): line["status"] for line in cloudsim.admin.journal(path="/_sim/")}
    for path in ["/_sim/users/mallory", "/_sim/users/mallory-json", "/_sim/users/mallory-form", "/_sim/faults"]:
        assert refused.get(("POST", path)) == 403, (path, refused)  # the browser named the page's origin
    assert refused.get(("OPTIONS", "/_sim/faults")) == 405, refused  # the preflight, answered without CORS


def test_a_page_a_reply_fault_serves_runs_no_script(cloudsim, browser):
    cloudsim.admin.add_fault(route="/pwn", fault="reply", headers={"Content-Type": "text/html"},
                             body="<title>planted</title><script>document.title = 'ran';"
                                  "fetch('/_sim/state').then((r) => r.text()).then((t) => {"
                                  " document.title = 'read ' + t.length; });</script>")
    browser.get(cloudsim.url + "/pwn")
    assert browser.title == "planted"
