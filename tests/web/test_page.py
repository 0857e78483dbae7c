"""The web page in headless Chromium: its module against the tests' reference
chain, its renders against vaskel-render, live playback against its own
offline render, the knobs, bad files, and the editor's colours."""
import base64
import os
import re
import struct
import subprocess

import numpy as np
import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from audio import read_float_wav, signal, write_wav

RATE = 48000

# Settings away from every default, as the knobs and the renderer take them.
SETTINGS = {"phaseRate": 1.7, "phaseDepth": 0.9, "flangeRate": 0.55, "flangeDepth": 0.75,
            "delayTime": 0.12, "delayFeedback": 0.7, "mix": 0.8}

# Float32Arrays across the driver, as base64 of their bytes.
HELPERS = """
window.toBase64 = (floats) => {
    const bytes = new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
};
window.fromBase64 = (text) => new Float32Array(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer);
"""


def floats(x):
    return base64.b64encode(np.ascontiguousarray(x, dtype="<f4").tobytes()).decode()


def unfloats(text):
    return np.frombuffer(base64.b64decode(text), dtype="<f4")


def run_async(driver, body, *args):
    """Runs an async function body in the page; an exception becomes the
    result's error."""
    return driver.execute_async_script(HELPERS + """
        const done = arguments[arguments.length - 1];
        (async (...args) => { %s })(...Array.from(arguments).slice(0, -1))
            .then(done, (error) => done({ error: String(error.message ?? error) }));
    """ % body, *args)


def page_render(driver, channels, settings, tail=0):
    result = run_async(driver, """
        const [channels, settings, tail, rate] = args;
        const out = await vaskel.render(channels.map(fromBase64), rate, settings, { tail });
        return out.map(toBase64);
    """, [floats(c) for c in channels], settings, tail, RATE)
    assert not isinstance(result, dict), result
    return np.array([unfloats(c) for c in result])


def knob(driver, caption):
    return driver.find_element(By.CSS_SELECTOR, f'.dial[aria-label="{caption}"]')


def caption_of(driver, name):
    return driver.execute_script("return vaskel.settings.find((row) => row.name === arguments[0]).caption", name)


#==============================================================================
# The module run in the page equals the reference chain run in the page, bit
# for bit, with the settings changed between blocks of different lengths.

REFERENCE_WASM = os.environ["VASKEL_REFERENCE_WASM"]


@pytest.mark.parametrize("rate", [44100, 48000, 96000])
def test_module_equals_reference_chain(page, rate):
    with open(REFERENCE_WASM, "rb") as f:
        reference = base64.b64encode(f.read()).decode()
    x = signal(RATE, seed=3)
    result = run_async(page, """
        const [referenceBytes, left, right, rate] = args;
        const load = async (bytes) => (await WebAssembly.instantiate(bytes, {})).instance.exports;
        const modules = [
            await load(await (await fetch("vaskel.wasm")).arrayBuffer()),
            await load(Uint8Array.from(atob(referenceBytes), (c) => c.charCodeAt(0))),
        ];
        const input = [fromBase64(left), fromBase64(right)];
        // Each block with settings of its own, the last ones at the ranges' ends.
        const blocks = [[1, 0.37], [128, 0.81], [1000, 0.05], [4096, 1], [333, 0]];
        const outputs = modules.map((m) => {
            if (m.vaskel_prepare(rate) !== 0)
                throw new Error("prepare refused " + rate);
            const out = [new Float32Array(input[0].length), new Float32Array(input[0].length)];
            let at = 0;
            for (let b = 0; at < input[0].length; b = (b + 1) % blocks.length) {
                const [frames, where] = blocks[b];
                const n = Math.min(frames, input[0].length - at, m.vaskel_max_frames());
                new Float32Array(m.memory.buffer, m.vaskel_settings(), 7).set(
                    vaskel.settings.map((row) => Math.fround(row.minimum + where * (row.maximum - row.minimum))));
                for (let c = 0; c < 2; ++c)
                    new Float32Array(m.memory.buffer, m.vaskel_channel(c), n).set(input[c].subarray(at, at + n));
                m.vaskel_process(2, n);
                for (let c = 0; c < 2; ++c)
                    out[c].set(new Float32Array(m.memory.buffer, m.vaskel_channel(c), n), at);
                at += n;
            }
            return out;
        });
        const bits = (a) => new Uint32Array(a.buffer);
        for (let c = 0; c < 2; ++c) {
            const a = bits(outputs[0][c]), b = bits(outputs[1][c]);
            const first = a.findIndex((v, i) => v !== b[i]);
            if (first >= 0)
                return { channel: c, first, module: outputs[0][c][first], reference: outputs[1][c][first] };
        }
        return { equal: true, silent: outputs[0][0].every((v) => v === 0) };
    """, reference, floats(x[0]), floats(x[1]), rate)
    assert result == {"equal": True, "silent": False}


#==============================================================================
# window.vaskel.render equals vaskel-render on the same samples. Across maths
# libraries, and only there, a bound instead of equality: wasi-libc's and
# glibc's sinf and tanhf may differ in the last bit or two, and the echo's
# feedback carries such a difference along (3 s differed by 1.8e-7 at most in
# a probe). The largest difference is printed; 1e-6 leaves room above it and
# lies far below what a fault in the chain gives.
LIBRARIES_BOUND = 1e-6


def option(name):
    return "--" + re.sub(r"[A-Z]", lambda m: "-" + m.group(0).lower(), name)


@pytest.mark.parametrize("channels", [2, 1])
def test_render_equals_vaskel_render(page, tmp_path, channels):
    x = signal(3 * RATE, channels=channels, seed=5)
    ours = page_render(page, x, SETTINGS)

    write_wav(tmp_path / "in.wav", x, RATE)
    command = [os.environ["VASKEL_RENDER"], str(tmp_path / "in.wav"), str(tmp_path / "out.wav"), "--tail", "0", "--quiet"]
    for name, value in SETTINGS.items():
        command += [option(name), str(value)]
    subprocess.run(command, check=True, timeout=120)
    theirs, rate = read_float_wav(tmp_path / "out.wav")

    assert rate == RATE and theirs.shape == ours.shape == x.shape
    worst = float(np.max(np.abs(ours.astype(np.float64) - theirs)))
    print(f"{channels} channel(s), 3 s: largest difference from vaskel-render {worst:.3g} (bound {LIBRARIES_BOUND:g})")
    assert worst <= LIBRARIES_BOUND
    assert not np.array_equal(ours, x)


def test_render_surface(page):
    """Missing settings take their defaults, values between steps are
    snapped, out-of-range ones are refused in the command line's words, and
    the tail lengthens every channel."""
    x = signal(RATE // 4, seed=7)
    defaults = {row["name"]: row["default"] for row in page.execute_script("return vaskel.settings")}
    assert list(defaults) == list(SETTINGS)

    snapped = page_render(page, x, {"mix": 0.80499, "delayTime": 0.1249})
    assert np.array_equal(snapped, page_render(page, x, {"mix": 0.8, "delayTime": 0.12}))
    assert np.array_equal(page_render(page, x, {}), page_render(page, x, defaults))

    tailed = page_render(page, x, {}, tail=0.5)
    assert tailed.shape == (2, x.shape[1] + RATE // 2)
    assert np.array_equal(tailed[:, :x.shape[1]], page_render(page, x, {}))

    for settings, text in [("{ mix: 1.5 }", "mix must lie between 0.00 and 1.00, not 1.5"),
                           ("{ delayTime: 0 }", "delayTime must lie between 0.01 and 1.00, not 0"),
                           ("{ phaseRate: NaN }", "phaseRate must lie between 0.02 and 3.00, not NaN"),
                           ("{ volume: 1 }", "no setting is named volume")]:
        result = run_async(page, f"return await vaskel.render([new Float32Array(8)], 48000, {settings});")
        assert text in result["error"], result


def join_recorder(page, recorder_source):
    """A first start makes the live context; the recorder joins it."""
    page.find_element(By.ID, "play").click()
    WebDriverWait(page, 10).until(lambda d: d.find_element(By.ID, "stop").is_enabled())
    page.find_element(By.ID, "stop").click()
    run_async(page, """
        const url = URL.createObjectURL(new Blob([args[0]], { type: "text/javascript" }));
        await liveContexts.at(-1).audioWorklet.addModule(url);
        window.record = { quanta: [] };
    """, recorder_source)


#==============================================================================
# Live: a recorder after the live worklet hears every quantum; the take equals
# the offline render of the same input from the quantum the input starts in,
# and a knob turned while it plays changes the sound from a quantum's start.

def test_live_equals_offline_render(page, tmp_path, recorder_source):
    x = signal(3 * RATE, seed=11)
    x[:, 0] = 0.5  # the take starts where the output first differs from silence
    write_wav(tmp_path / "known.wav", x, RATE)
    page.find_element(By.ID, "file").send_keys(str(tmp_path / "known.wav"))
    WebDriverWait(page, 10).until(lambda d: d.find_element(By.CSS_SELECTOR, 'input[value="file"]').is_selected())

    join_recorder(page, recorder_source)

    mix = knob(page, caption_of(page, "mix"))
    mix.send_keys(Keys.END)
    page.find_element(By.ID, "play").click()
    heard = lambda seconds: lambda d: d.execute_script("return record.quanta.length * 128") > seconds * RATE
    WebDriverWait(page, 20).until(heard(0.25))
    mix.send_keys(Keys.HOME)
    WebDriverWait(page, 20).until(heard(3.5))

    result = run_async(page, """
        const [left, right] = args[0].map(fromBase64);
        const take = [0, 1].map((c) => Float32Array.from(record.quanta.flatMap((q) => Array.from(q[c] ?? new Float32Array(128)))));
        const start = take[0].findIndex((v) => v !== 0);
        const settings = Object.fromEntries(vaskel.settings.map((row) => [row.name, row.default]));
        settings.mix = 1;
        const offline = await vaskel.render([left, right], 48000, settings);
        // From the turn on, with the mix at 0, the output is the dry input
        // through the soft clip (Math.tanh is not the module's tanhf: 1e-6).
        let turn = -1;
        for (let i = 0; i < left.length && turn < 0; ++i)
            if (take[0][start + i] !== offline[0][i] || take[1][start + i] !== offline[1][i])
                turn = i;
        let dryFrom = turn;
        for (let i = turn; i < left.length; ++i)
            for (const [c, x] of [[0, left], [1, right]])
                if (Math.abs(take[c][start + i] - Math.tanh(Math.fround(x[i] * Math.fround(0.85)))) > 1e-6)
                    dryFrom = i + 1;
        return { start, turn, dryFrom, frames: left.length };
    """, [floats(x[0]), floats(x[1])])
    assert "error" not in result, result
    print(f"live take: the input starts at frame {result['start']}, the knob's turn at frame {result['turn']}")
    assert result["start"] % 128 == 0
    assert 0 < result["turn"] < result["frames"] and result["turn"] % 128 == 0
    assert result["dryFrom"] == result["turn"]
    page.find_element(By.ID, "stop").click()


def test_microphone_plays_through_the_chain(page, recorder_source):
    """The input source asks for the microphone when played, and its sound
    comes out of the chain."""
    page.find_element(By.CSS_SELECTOR, 'input[value="input"]').click()
    assert not page.find_element(By.ID, "render").is_enabled()
    join_recorder(page, recorder_source)
    page.find_element(By.ID, "play").click()
    WebDriverWait(page, 20).until(lambda d: d.execute_script(
        "return record.quanta.some((q) => q.length === 2 && q[0].some((v) => v !== 0))"))
    page.find_element(By.ID, "stop").click()
    assert page.execute_script("return liveContexts.at(-1).state") == "running"
    assert page.find_element(By.ID, "message").text == ""


#==============================================================================
# The knobs: keyboard, wheel, drag and double-click move a knob on the 0.01
# grid, the value box and the ARIA values follow, and the render changes.

def value_box(element):
    return element.find_element(By.XPATH, "../input[@class='value']")


def knob_state(element):
    return (element.get_attribute("aria-valuetext"), value_box(element).get_attribute("value"),
            float(element.get_attribute("aria-valuenow")))


def test_knobs_are_sliders(page):
    rows = page.execute_script("return vaskel.settings")
    elements = page.find_elements(By.CSS_SELECTOR, ".dial")
    assert [e.get_attribute("aria-label") for e in elements] == [row["caption"] for row in rows]
    assert [e.text for e in page.find_elements(By.CLASS_NAME, "caption")] == [row["caption"] for row in rows]
    for element, row in zip(elements, rows):
        assert element.get_attribute("role") == "slider" and element.get_attribute("tabindex") == "0"
        assert float(element.get_attribute("aria-valuemin")) == pytest.approx(row["minimum"])
        assert float(element.get_attribute("aria-valuemax")) == pytest.approx(row["maximum"])
        assert knob_state(element)[:2] == (f"{row['default']:.2f}",) * 2


# (the knob's setting, what is done to it, the value it then shows)
KNOB_CASES = [
    ("delayTime", [Keys.ARROW_UP], "0.31"),
    ("delayTime", [Keys.ARROW_LEFT, Keys.ARROW_DOWN], "0.28"),
    ("flangeRate", [Keys.PAGE_UP], "0.40"),
    ("flangeRate", [Keys.PAGE_DOWN] * 5, "0.02"),
    ("phaseRate", [Keys.END], "3.00"),
    ("mix", [Keys.HOME], "0.00"),
    ("mix", [Keys.HOME, "double-click"], "0.50"),
    ("delayFeedback", ["wheel up"] * 3, "0.43"),
    # A full turn is a 250-pixel drag: 50 pixels up is a fifth of 0.9.
    ("delayFeedback", ["drag up 50"], "0.58"),
    ("phaseDepth", ["drag down 33"], "0.37"),
    ("mix", ["type 0.777"], "0.78"),
    ("delayTime", ["type 0.0949"], "0.09"),
]


def act(page, element, action):
    if action == "double-click":
        ActionChains(page).double_click(element).perform()
    elif action == "wheel up":
        page.execute_script("arguments[0].dispatchEvent(new WheelEvent('wheel', { deltaY: -100, bubbles: true, cancelable: true }))", element)
    elif action.startswith("drag"):
        _, direction, pixels = action.split()
        dy = -int(pixels) if direction == "up" else int(pixels)
        ActionChains(page).click_and_hold(element).move_by_offset(0, dy).release().perform()
    elif action.startswith("type"):
        value_box(element).send_keys(Keys.CONTROL + "a" + Keys.NULL, action.split()[1] + Keys.ENTER)
    else:
        element.send_keys(action)


@pytest.mark.parametrize("name, actions, shown", KNOB_CASES)
def test_knob_moves_on_the_grid(page, name, actions, shown):
    element = knob(page, caption_of(page, name))
    for action in actions:
        act(page, element, action)
    text, box, now = knob_state(element)
    assert text == box == shown
    # Stored as the knob's grid point, the 32-bit float nearest to it.
    row = next(r for r in page.execute_script("return vaskel.settings") if r["name"] == name)
    steps = round((float(shown) - row["minimum"]) / 0.01)
    assert now == float(np.float32(row["minimum"] + steps * np.float64(np.float32(0.01))))


@pytest.mark.parametrize("typed", ["1.5", "-0.01", "loud"])
def test_value_box_refuses(page, typed):
    element = knob(page, caption_of(page, "mix"))
    value_box(element).send_keys(Keys.CONTROL + "a" + Keys.NULL, typed + Keys.ENTER)
    assert page.find_element(By.ID, "message").text == f"mix must lie between 0.00 and 1.00, not {typed}"
    assert knob_state(element)[:2] == ("0.50", "0.50")


def last_download(folder, before):
    """The one file downloaded since before, once it is whole: as long as its
    RIFF header says."""
    def whole(_):
        new = [os.path.join(folder, n) for n in set(os.listdir(folder)) - before if not n.endswith(".crdownload")]
        if len(new) != 1 or os.path.getsize(new[0]) < 8:
            return None
        with open(new[0], "rb") as f:
            riff = f.read(8)
        return new[0] if struct.unpack("<I", riff[4:])[0] + 8 == os.path.getsize(new[0]) else None
    return WebDriverWait(None, 30).until(whole)


def render_and_download(page, downloads, format_value):
    page.find_element(By.CSS_SELECTOR, f'#format option[value="{format_value}"]').click()
    page.find_element(By.ID, "render").click()
    WebDriverWait(page, 60).until(lambda d: d.find_element(By.ID, "download").is_enabled())
    before = set(os.listdir(downloads))
    page.find_element(By.ID, "download").click()
    return last_download(downloads, before)


def test_knob_changes_the_rendered_sound(page, downloads):
    first = render_and_download(page, downloads, "float32")
    before, rate = read_float_wav(first)
    assert rate == RATE and before.shape[0] == 2

    knob(page, caption_of(page, "delayFeedback")).send_keys(Keys.PAGE_UP)
    after, _ = read_float_wav(render_and_download(page, downloads, "float32"))
    assert after.shape == before.shape and not np.array_equal(after, before)

    # The same render as 24-bit whole numbers.
    with open(render_and_download(page, downloads, "int24"), "rb") as f:
        header = f.read(44)
    code, channels, file_rate, _, block, bits = struct.unpack("<HHIIHH", header[20:36])
    assert (code, channels, file_rate, block, bits) == (1, 2, RATE, 6, 24)
    assert struct.unpack("<I", header[40:44])[0] == before.shape[1] * 6


#==============================================================================
# Files the page cannot take: a message, and everything goes on as before.

LIMIT_BYTES = 256 * 1024 * 1024


def undecodable(path):
    path.write_bytes(b"This is not audio. " * 100)


def empty(path):
    path.write_bytes(b"")


def too_large(path):
    with open(path, "wb") as f:
        f.truncate(LIMIT_BYTES + 1)


def too_long(path):
    # 10 minutes and a second of 8 kHz, which the page decodes at 48 kHz.
    write_wav(path, np.zeros((1, 601 * 8000)), 8000, float32=False)


@pytest.mark.parametrize("make, said", [(undecodable, "could not be decoded"), (empty, "is empty"),
                                        (too_large, "larger than the page takes"),
                                        (too_long, "longer than the page takes (10 minutes)")])
def test_bad_file_is_refused(page, tmp_path, downloads, make, said):
    path = tmp_path / f"{make.__name__}.wav"
    make(path)
    page.find_element(By.ID, "file").send_keys(str(path))
    WebDriverWait(page, 60).until(lambda d: d.find_element(By.ID, "message").text)
    assert path.name in page.find_element(By.ID, "message").text
    assert said in page.find_element(By.ID, "message").text
    assert page.find_element(By.CSS_SELECTOR, 'input[value="demo"]').is_selected()
    assert not page.find_element(By.CSS_SELECTOR, 'input[value="file"]').is_enabled()

    # The page still renders the demo and still plays.
    rendered, _ = read_float_wav(render_and_download(page, downloads, "float32"))
    assert np.any(rendered)
    page.find_element(By.ID, "play").click()
    WebDriverWait(page, 10).until(lambda d: d.find_element(By.ID, "stop").is_enabled())
    page.find_element(By.ID, "stop").click()


#==============================================================================
# The editor's colours where the editor has them, at 650 x 380 and at twice
# that resolution: the surface of the header, the background, an accent arc,
# its track, and the value text.

def palette():
    """Palette.h's colours by name, and the accent the editor switches to."""
    root = os.path.join(os.path.dirname(__file__), "..", "..", "source")
    with open(os.path.join(root, "Palette.h")) as f:
        text = f.read()
    named = {m[0]: m[1] for m in re.findall(r"Colour (\w+) \{ 0x([0-9A-F]{8}) \}", text)}
    pastels = re.findall(r"juce::Colour \{ 0x([0-9A-F]{8}) \},", text)
    with open(os.path.join(root, "VaskelEditor.cpp")) as f:
        named["accent"] = pastels[int(re.search(r"OL::accent = OL::pastel\[(\d)\]", f.read())[1])]
    return {name: tuple(int(argb[i:i + 2], 16) for i in (2, 4, 6)) for name, argb in named.items()}


# The framework's dark scheme's widget background, which the knobs' track keeps.
TRACK = (0x26, 0x32, 0x38)


@pytest.mark.parametrize("scale", [1, 2])
def test_editor_colours(page, scale):
    colours = palette()
    page.execute_cdp_cmd("Emulation.setScrollbarsHidden", {"hidden": True})
    page.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                         {"width": 650, "height": 380, "deviceScaleFactor": scale, "mobile": False})
    try:
        editor = page.find_element(By.ID, "editor")
        assert (editor.rect["width"], editor.rect["height"]) == (650, 380)
        shot = page.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"]

        # The editor's grid at 650: knobs 115.6 wide from x 12 every 127.6,
        # the first row from y 76, each knob's arc around the centre of its
        # area above the 14-pixel value box, 36.5 from it.
        b = (650 - 24 - 48) / 5
        cx, cy, r = 12 + (b + 12) + b / 2, 76 + (b - 14) / 2, (min(b, b - 14) - 20) / 2 - 4
        points = {
            "surface": [(5, 5), (600, 30)],
            "bg": [(5, 100), (640, 370)],
            # PHASE DEPTH at 0.5: lit from its start to twelve o'clock, dark after.
            "accent": [(cx - r, cy), (cx, cy - r)],
            "track": [(cx + r, cy)],
        }
        pixels = run_async(page, """
            const [shot, points, scale] = args;
            const image = new Image();
            image.src = "data:image/png;base64," + shot;
            await image.decode();
            const canvas = new OffscreenCanvas(image.width, image.height);
            const g = canvas.getContext("2d", { willReadFrequently: true });
            g.drawImage(image, 0, 0);
            const at = ([x, y]) => Array.from(g.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data.slice(0, 3));
            const box = document.querySelector(".value").getBoundingClientRect();
            const text = g.getImageData(box.x * scale, box.y * scale, box.width * scale, box.height * scale).data;
            const inBox = [];
            for (let i = 0; i < text.length; i += 4)
                inBox.push([text[i], text[i + 1], text[i + 2]]);
            return { size: [image.width, image.height], inBox,
                     points: Object.fromEntries(Object.entries(points).map(([k, v]) => [k, v.map(at)])) };
        """, shot, points, scale)
        assert "error" not in pixels, pixels
        assert pixels["size"] == [650 * scale, 380 * scale]
        expected = dict(colours, track=TRACK)
        for name, found in pixels["points"].items():
            assert all(tuple(p) == expected[name] for p in found), (name, found, expected[name])
        # The value's glyphs reach the text colour in their cores.
        assert tuple(colours["text"]) in {tuple(p) for p in pixels["inBox"]}
    finally:
        page.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


#==============================================================================
# How long the page takes to load from the local server, to the knobs drawn
# over the module: printed, not a test of speed.

def test_page_load_time(page):
    navigation, ready = page.execute_script("""
        const entry = performance.getEntriesByType("navigation")[0];
        return [entry.loadEventEnd, performance.getEntriesByName("vaskel-ready")[0].startTime];
    """)
    print(f"page loaded in {navigation:.0f} ms, ready (module loaded, knobs drawn) in {ready:.0f} ms")
