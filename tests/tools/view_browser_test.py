#!/usr/bin/python3
"""The viewer's page in headless Chromium, driven through chromedriver's WebDriver API:
the page loads, its profile canvas shows the emulator's scene, a parameter set on the page
reads back changed from the sensor, and requests without the token or from a foreign Host
are refused. Saves a screenshot of the page. Exits 77 (skipped) when Chromium cannot run.

Usage: view_browser_test.py --tavix PATH --sim PATH [--screenshot PNG]
"""
import argparse
import base64
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIPPED = 77
# The third part of the address comes from the process id, so that test runs of several
# checkouts side by side do not meet on one address.
SENSOR = "127.119.%d.1" % (1 + os.getpid() % 250)
# Every wait of this test ends after this many seconds at most.
WAIT_LIMIT = 30.0
# The colour the page draws profile points in, and how many such pixels mean a scene.
POINT_COLOUR = (79, 209, 197)
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--window-size=1400,1640"]


class Skip(Exception):
    pass


def wait_for(what, check, limit=WAIT_LIMIT, pause=0.1):
    """Calls check until it returns a true value, for at most limit seconds."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(pause)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(address, port):
    try:
        with socket.create_connection((address, port), timeout=0.5):
            return True
    except OSError:
        return False


def http(method, url, body=None, headers=None):
    """(status, body bytes) of one request; HTTP errors are returned, not raised."""
    request = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


class WebDriver:
    """The few WebDriver commands the test needs, over chromedriver's HTTP interface."""

    def __init__(self, chromedriver, chromium, profile_dir):
        self.port = free_port()
        self.base = "http://127.0.0.1:%d" % self.port
        self.process = subprocess.Popen([chromedriver, "--port=%d" % self.port],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.session = None
        try:
            wait_for("chromedriver", lambda: accepts("127.0.0.1", self.port), limit=10)
        except AssertionError:
            self.close()
            raise Skip("chromedriver does not start")
        flags = CHROMIUM_FLAGS + ["--user-data-dir=" + profile_dir]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        capabilities = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": {"binary": chromium, "args": flags}}}}
        status, reply = self._call("POST", "/session", capabilities)
        if status != 200:
            self.close()
            raise Skip("chromium cannot run here: " + reply.get("value", {}).get("message", str(reply))[:300])
        self.session = reply["value"]["sessionId"]

    def _call(self, method, path, payload=None):
        body = json.dumps(payload).encode() if payload is not None else None
        status, data = http(method, self.base + path, body, {"Content-Type": "application/json"})
        return status, json.loads(data or b"{}")

    def command(self, method, path, payload=None):
        if method == "POST" and payload is None:
            payload = {}
        status, reply = self._call(method, "/session/%s%s" % (self.session, path), payload)
        if status != 200:
            raise AssertionError("WebDriver %s %s failed: %s" % (method, path, reply))
        return reply.get("value")

    def script(self, source, *args):
        return self.command("POST", "/execute/sync", {"script": source, "args": list(args)})

    def element(self, selector):
        found = self.command("POST", "/element", {"using": "css selector", "value": selector})
        return next(iter(found.values()))

    def close(self):
        if self.session:
            self._call("DELETE", "/session/" + self.session)
            self.session = None
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def read_url(viewer):
    """The address that tavix view prints, read from its output within the wait limit."""
    deadline = time.monotonic() + WAIT_LIMIT
    output = b""
    while time.monotonic() < deadline and viewer.poll() is None:
        ready, _, _ = select.select([viewer.stdout], [], [], 0.2)
        if ready:
            output += os.read(viewer.stdout.fileno(), 4096)
            for word in output.decode(errors="replace").split():
                if word.startswith("http://") and "#token=" in word:
                    return word
    if viewer.poll() is not None:
        output += viewer.stderr.read()
    raise AssertionError("tavix view printed no address: %r" % output)


# Pixels of the profile canvas in the points' colour, and the height in pixels between the
# highest and the lowest of them.
PROFILE_PIXELS = """
const canvas = document.getElementById('profile');
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const [r, g, b] = arguments[0];
let pixels = 0, top = canvas.height, bottom = 0;
for (let i = 0; i < data.length; i += 4)
  if (data[i] === r && data[i + 1] === g && data[i + 2] === b) {
    ++pixels;
    const row = Math.floor(i / 4 / canvas.width);
    top = Math.min(top, row);
    bottom = Math.max(bottom, row);
  }
return [pixels, pixels ? bottom - top : 0];
"""


def check_page(driver, url, base, token, tavix):
    driver.command("POST", "/url", {"url": url})
    assert driver.script("return document.title") == "tavix view"

    # The scene: the profile's points are drawn, and at some frame an object raises some of
    # them well above the belt.
    def scene():
        pixels, height = driver.script(PROFILE_PIXELS, list(POINT_COLOUR))
        return pixels >= 200 and height > 20
    wait_for("the profile canvas to show an object on the belt", scene)
    wait_for("the sensor's description", lambda: SENSOR in driver.script(
        "return document.getElementById('device').textContent"))

    # A parameter changed on the page reads back changed from the sensor; a wrong value
    # shows the command line's own error text.
    wait_for("the parameter table", lambda: driver.script(
        "return document.querySelector('input[data-name=\"gap\"]') !== null"))
    message = lambda: driver.script("return document.getElementById('message-gap').textContent")
    field = driver.element('input[data-name="gap"]')
    driver.command("POST", "/element/%s/value" % field, {"text": "fast"})
    driver.command("POST", "/element/%s/click" % driver.element('button[data-set="gap"]'))
    refusal = subprocess.run([tavix, "set", SENSOR, "gap", "fast"], capture_output=True, text=True)
    expected = refusal.stderr.strip()[len("tavix: "):]
    assert refusal.returncode == 2 and expected, refusal
    wait_for("the command line's refusal of a wrong value", lambda: message() == expected)
    driver.command("POST", "/element/%s/clear" % field)
    driver.command("POST", "/element/%s/value" % field, {"text": "7"})
    driver.command("POST", "/element/%s/click" % driver.element('button[data-set="gap"]'))
    wait_for("the parameter to be set", lambda: message() == "set")
    status, body = http("GET", base + "/api/parameters/gap")
    assert status == 200 and json.loads(body)["value"] == "7", (status, body)

    # Changes without the token, and any request through a foreign host name, are refused.
    refusals = [
        ("POST", "/api/parameters/gap", {}),
        ("POST", "/api/parameters/gap", {"X-Tavix-Token": "0" * len(token)}),
        ("POST", "/api/stream/stop", {}),
        ("GET", "/", {"Host": "rebound.example:%s" % base.rsplit(":", 1)[1]}),
        ("POST", "/api/parameters/gap", {"Host": "rebound.example", "X-Tavix-Token": token}),
    ]
    for method, path, headers in refusals:
        status, _ = http(method, base + path, b"3", headers)
        assert status == 403, (method, path, headers, status)
    status, body = http("GET", base + "/api/parameters/gap")
    assert json.loads(body)["value"] == "7", body
    # Nor can a script of the page that leaves the token out.
    status = driver.command("POST", "/execute/async", {"script": (
        "const done = arguments[arguments.length - 1];"
        "fetch('/api/stream/stop', {method: 'POST'}).then((r) => done(r.status));"), "args": []})
    assert status == 403, status
    assert driver.script("return document.getElementById('state').textContent") != "stopped"


def run(arguments):
    chromium = shutil.which("chromium")
    chromedriver = shutil.which("chromedriver")
    if not chromium or not chromedriver:
        raise Skip("chromium and chromedriver are not installed (scripts/install-deps.sh installs them)")
    if subprocess.run([chromium, "--version"], capture_output=True).returncode != 0:
        raise Skip("chromium does not run here")
    work = tempfile.mkdtemp(prefix="tavix-view-test-")
    sim = subprocess.Popen([arguments.sim, "--address", SENSOR, "--no-discovery", "--points", "200", "--fps", "300"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    viewer = None
    driver = None
    try:
        wait_for("tavix-sim", lambda: accepts(SENSOR, 6677))
        viewer = subprocess.Popen([arguments.tavix, "view", SENSOR, "--port", "0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        url = read_url(viewer)
        base, token = url.split("/#token=")
        driver = WebDriver(chromedriver, chromium, os.path.join(work, "profile"))
        check_page(driver, url, base, token, arguments.tavix)
        if arguments.screenshot:
            driver.script("window.scrollTo(0, 0)")
            wait_for("a range image of a few hundred rows", lambda: driver.script("return range.lastRow") > 400)
            wait_for("an object on the belt for the screenshot", lambda: driver.script(
                PROFILE_PIXELS, list(POINT_COLOUR))[1] > 60)
            with open(arguments.screenshot, "wb") as out:
                out.write(base64.b64decode(driver.command("GET", "/screenshot")))
        driver.close()
        driver = None
        viewer.send_signal(signal.SIGINT)
        assert viewer.wait(timeout=WAIT_LIMIT) == 0, viewer.stderr.read()
        errors = viewer.stderr.read().decode(errors="replace")
        assert token not in errors, "the token must never be logged"
        assert errors == "", errors
    finally:
        if driver:
            driver.close()
        for process in (viewer, sim):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tavix", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--screenshot")
    arguments = parser.parse_args()
    try:
        run(arguments)
    except Skip as reason:
        print("SKIPPED: %s" % reason)
        return SKIPPED
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
