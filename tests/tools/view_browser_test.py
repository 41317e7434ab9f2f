#!/usr/bin/python3
"""The viewer's page in headless Chromium, driven through chromedriver's WebDriver API:
the page loads with every parameter read, its profile canvas shows the emulator's scene, a
parameter set on the page reads back changed from the sensor (also one the sensor takes only
while it does not stream), the range image keeps the scan's proportions, the 3D view draws
the scan live, the layout holds at 1280 px and in a narrow window, the page asks nothing of
any other server, and requests without the token or from a foreign Host are refused. Saves
screenshots of the page and of its 3D view. Exits 77 (skipped) when Chromium cannot run.

Usage: view_browser_test.py --tavix PATH --sim PATH [--screenshot PNG] [--screenshot-3d PNG]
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
import struct
import time
import urllib.error
import urllib.request
import zlib

SKIPPED = 77
# The third part of the address comes from the process id, so that test runs of several
# checkouts side by side do not meet on one address.
SENSOR = "127.119.%d.1" % (1 + os.getpid() % 250)
# Every wait of this test ends after this many seconds at most.
WAIT_LIMIT = 30.0
# The colour the page draws profile points in, and how many such pixels mean a scene.
POINT_COLOUR = (79, 209, 197)
# The page's background, which a blank canvas shows.
BACKGROUND = (13, 17, 23)
WIDE, NARROW = 1280, 560
# The browser's own pages (its new tab page and what that loads) are not the viewer's requests.
BROWSER_SCHEMES = ("chrome://", "chrome-untrusted://", "devtools://")
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--enable-unsafe-swiftshader", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--window-size=%d,2200" % WIDE]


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
        # The performance log lists every request the page makes.
        capabilities = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": {"binary": chromium, "args": flags},
            "goog:loggingPrefs": {"performance": "ALL"}}}}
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

    def screenshot(self, selector=None):
        """A PNG of the viewport, or of one element."""
        path = "/element/%s/screenshot" % self.element(selector) if selector else "/screenshot"
        return base64.b64decode(self.command("GET", path))

    def requested_urls(self):
        """Addresses of every request made since the last call, but for the browser's own
        pages' (its new tab page, before the test opens the viewer)."""
        urls = []
        for entry in self.command("POST", "/se/log", {"type": "performance"}):
            message = json.loads(entry["message"])["message"]
            if message["method"] != "Network.requestWillBeSent":
                continue
            url = message["params"]["request"]["url"]
            document = message["params"].get("documentURL", "")
            if not document.startswith(BROWSER_SCHEMES) and not url.startswith(BROWSER_SCHEMES):
                urls.append(url)
        return urls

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


def png_pixels(png):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at, data, width, height, channels = 8, b"", 0, 0, 0
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        chunk = png[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            data += chunk
        at += 12 + length
    raw = zlib.decompress(data)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def drawn_pixels(rows):
    """Pixels that differ from the page's background."""
    return sum(1 for row in rows for pixel in row if max(abs(p - q) for p, q in zip(pixel, BACKGROUND)) > 8)


# Width and height in pixels of the range image as drawn: per canvas row, the longest run of
# pixels in the page's height colours (the colour bar is a short run beside it).
RANGE_EXTENT = """
const canvas = document.getElementById('range');
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const inPalette = (r, g, b) => r >= 38 && Math.abs(g - (60 + 170 * (r - 40) / 215)) <= 3 &&
                               Math.abs(b - (160 - 120 * (r - 40) / 215)) <= 3;
const runs = [];
for (let y = 0; y < canvas.height; ++y) {
  let best = 0, run = 0;
  for (let x = 0; x < canvas.width; ++x) {
    const o = (y * canvas.width + x) * 4;
    run = inPalette(data[o], data[o + 1], data[o + 2]) ? run + 1 : 0;
    best = Math.max(best, run);
  }
  if (best > 40) runs.push(best);
}
runs.sort((a, b) => a - b);
return [runs.length ? runs[Math.floor(runs.length / 2)] : 0, runs.length];
"""

# Words of the tables' values that the layout split over two lines.
SPLIT_WORDS = """
const split = [];
for (const cell of document.querySelectorAll('td.value, td.name')) {
  const text = cell.firstChild;
  if (!text || text.nodeType !== Node.TEXT_NODE) continue;
  const words = text.textContent.split(' ');
  let at = 0;
  for (const word of words) {
    if (word.length > 1) {
      const range = document.createRange();
      range.setStart(text, at);
      range.setEnd(text, at + word.length);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      if (lines.size > 1) split.push(word);
    }
    at += word.length + 1;
  }
}
return split;
"""


def check_layout(driver, width):
    driver.command("POST", "/window/rect", {"width": width, "height": 2200})
    time.sleep(0.5)
    overflow = driver.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth")
    assert overflow <= 0, "the page is %d px wider than a %d px window" % (overflow, width)
    split = driver.script(SPLIT_WORDS)
    assert not split, "values split mid-word at %d px: %s" % (width, split)


def check_proportions(driver, base):
    """The range image's width to height is the scan's: x in mm across, the scan step along."""
    wait_for("a full range image", lambda: driver.script("return range.lastRow > range.rows"))
    status, body = http("GET", base + "/api/range?after=0")
    assert status == 200 and body[:4] == b"KTVR", (status, body[:4])
    _, _, rows, columns, kept, step = struct.unpack("<IQIIIf", body[4:32])
    floats = struct.unpack("<%df" % (rows * (columns + 2)), body[32:32 + rows * (columns + 2) * 4])
    first_x = [floats[r * (columns + 2)] for r in range(rows)]
    last_x = [floats[r * (columns + 2) + 1] for r in range(rows)]
    expected = (max(first_x + last_x) - min(first_x + last_x)) / (kept * step)
    width, height = driver.script(RANGE_EXTENT)
    assert height > 100, (width, height)
    assert abs(width / height / expected - 1) < 0.05, "range image %d x %d px, scan %.3f wide per long" % (
        width, height, expected)


def check_cloud(driver):
    """The 3D view draws points, and its picture moves on with the stream."""
    wait_for("the 3D view's first profiles", lambda: driver.script("return cloud.renders") > 2)
    _, _, first = png_pixels(driver.screenshot("#cloud"))
    assert drawn_pixels(first) > 2000, "the 3D view is blank"
    time.sleep(1.0)
    _, _, second = png_pixels(driver.screenshot("#cloud"))
    changed = sum(1 for a, b in zip(first, second) for p, q in zip(a, b) if p != q)
    assert changed > 500, "the 3D view did not change while the emulator streams (%d pixels)" % changed
    # The mouse turns it: a drag moves the camera around its target.
    camera = "return cloudView.camera.position.toArray()"
    before = driver.script(camera)
    canvas = driver.element("#cloud")
    driver.command("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "actions": [
        {"type": "pointerMove", "origin": {"element-6066-11e4-a52e-4f735466cecf": canvas}, "x": 0, "y": 0},
        {"type": "pointerDown", "button": 0},
        {"type": "pointerMove", "origin": "pointer", "x": 120, "y": 40, "duration": 200},
        {"type": "pointerUp", "button": 0}]}]})
    after = driver.script(camera)
    assert max(abs(a - b) for a, b in zip(before, after)) > 1, (before, after)
    driver.script("document.getElementById('cloud-reset').click()")


def check_parameters(driver, base):
    """Every readable parameter shows a value on the first screen; one that the sensor takes
    only while stopped is set while streaming, and reads back from the sensor."""
    wait_for("the parameter table", lambda: driver.script(
        "return document.querySelector('input[data-name=\"frame-rate\"]') !== null"))
    values = driver.script("""return [...document.querySelectorAll('#parameters tbody tr')].map(
        (row) => [row.cells[0].textContent, row.cells[1].textContent])""")
    assert len(values) > 10, values
    errors = [(name, value) for name, value in values if "failed" in value or "KT_E_" in value or value == ""]
    assert not errors, "errors in the parameter table on the first screen: %s" % errors

    status, body = http("GET", base + "/api/parameters/frame-rate")
    reply = json.loads(body)
    assert status == 200 and reply.get("kept") is True, ("the sensor refuses the read while streaming", body)
    wanted = str(int(float(reply["value"])) - 1)
    message = lambda: driver.script("return document.getElementById('message-frame-rate').textContent")
    field = driver.element('input[data-name="frame-rate"]')
    driver.command("POST", "/element/%s/value" % field, {"text": wanted})
    driver.command("POST", "/element/%s/click" % driver.element('button[data-set="frame-rate"]'))
    wait_for("the set with the stream stopped for it", lambda: message().startswith("set: "))
    assert "stream was stopped" in message() and "started again" in message(), message()
    assert driver.script("return document.getElementById('value-frame-rate').firstChild.textContent") == wanted
    wait_for("the stream to run again", lambda: json.loads(http("GET", base + "/api/health")[1])["state"] ==
             "streaming")
    # Stopped, the sensor answers reads again: the value comes from it, not from the viewer.
    driver.command("POST", "/element/%s/click" % driver.element("#stop"))
    wait_for("the stream to stop", lambda: not json.loads(http("GET", base + "/api/health")[1])["streaming"])
    reply = json.loads(http("GET", base + "/api/parameters/frame-rate")[1])
    assert reply["value"] == wanted and "kept" not in reply, reply
    driver.command("POST", "/element/%s/click" % driver.element("#start"))
    wait_for("the stream to start again", lambda: json.loads(http("GET", base + "/api/health")[1])["streaming"])


def check_page(driver, url, base, token, tavix):
    driver.command("POST", "/url", {"url": url})
    assert driver.script("return document.title") == "tavix view"
    check_parameters(driver, base)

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

    check_proportions(driver, base)
    check_cloud(driver)
    for width in (WIDE, NARROW):
        check_layout(driver, width)
    driver.command("POST", "/window/rect", {"width": WIDE, "height": 2200})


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
            # The profile changes as the screenshot is taken: one with an object on the belt
            # before and after it.
            def object_shot():
                before = driver.script(PROFILE_PIXELS, list(POINT_COLOUR))[1] > 60
                shot = driver.screenshot()
                return before and driver.script(PROFILE_PIXELS, list(POINT_COLOUR))[1] > 60 and shot
            shot = wait_for("an object on the belt for the screenshot", object_shot, pause=0.02)
            with open(arguments.screenshot, "wb") as out:
                out.write(shot)
        if arguments.screenshot_3d:
            with open(arguments.screenshot_3d, "wb") as out:
                out.write(driver.screenshot("#cloud"))
        # Nothing came from anywhere but the viewer.
        origin = base + "/"
        requested = driver.requested_urls()
        assert any(u.startswith(origin + "api/cloud") for u in requested), requested[:20]
        outside = [u for u in requested if not u.startswith(origin) and not u.startswith("blob:")]
        assert not outside, "requests outside the viewer: %s" % outside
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
    parser.add_argument("--screenshot-3d")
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
