"""The page's tests: the built web folder served on 127.0.0.1 by a server of
the tests' own, and headless Chromium with a profile of its own, both stopped
however the tests end. Every test's page is checked for console errors and
warnings afterwards."""
import functools
import http.server
import os
import sys
import tempfile
import threading

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

# The Python tests' WAV helpers and test signal.
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "python"))

WEB_DIR = os.environ["VASKEL_WEB_DIR"]

# Test-only instruments, installed before the page's own scripts: every live
# (not offline) vaskel node is followed by a recorder once window.record is
# set, which posts each quantum it hears; the live contexts are kept.
INSTRUMENTS = """
window.liveContexts = [];
window.AudioContext = class extends AudioContext {
    constructor(...args) { super(...args); liveContexts.push(this); }
};
window.AudioWorkletNode = class extends AudioWorkletNode {
    constructor(context, name, options) {
        super(context, name, options);
        if (name === "vaskel" && window.record && !(context instanceof OfflineAudioContext)) {
            const recorder = new AudioWorkletNode(context, "recorder", { numberOfOutputs: 0 });
            recorder.port.onmessage = ({ data }) => record.quanta.push(data);
            this.connect(recorder);
        }
    }
};
"""

RECORDER = """
registerProcessor("recorder", class extends AudioWorkletProcessor {
    process(inputs) {
        this.port.postMessage(inputs[0].map((channel) => channel.slice()));
        return true;
    }
});
"""


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@pytest.fixture(scope="session")
def address():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=WEB_DIR))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


@pytest.fixture(scope="session")
def downloads():
    with tempfile.TemporaryDirectory(prefix="vaskel-downloads-") as folder:
        yield folder


@pytest.fixture(scope="session")
def browser(downloads):
    with tempfile.TemporaryDirectory(prefix="vaskel-chromium-") as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--autoplay-policy=no-user-gesture-required", f"--user-data-dir={profile}",
                     "--window-size=1100,900",
                     # A microphone that is a test tone, granted without asking.
                     "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"):
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                  "download.prompt_for_download": False})
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            driver.set_script_timeout(120)
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": INSTRUMENTS})
            yield driver
        finally:
            driver.quit()


@pytest.fixture
def page(browser, address):
    """The page freshly loaded and ready; afterwards, its console must hold no
    error or warning."""
    browser.get_log("browser")
    browser.get(address)
    WebDriverWait(browser, 30).until(lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
    yield browser
    complaints = [entry for entry in browser.get_log("browser") if entry["level"] in ("WARNING", "SEVERE")]
    assert not complaints, complaints


@pytest.fixture
def recorder_source():
    return RECORDER
