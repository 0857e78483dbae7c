// The web page in one browser engine, as people and scripts meet it: served
// privately on 127.0.0.1, driven through its own buttons, file input,
// keyboard and downloads. The module against the tests' reference chain, the
// page's renders and downloads against vaskel-render, live playback against
// the page's own offline render, the knobs, failures said, sizes, axe-core's
// report, the keyboard, and the editor's colours. After every scenario the
// page's error list and the engine's console hold nothing.
//
// Usage: node page.mjs chromium|firefox|webkit
// Environment: VASKEL_WEB_DIR (the built page), VASKEL_REFERENCE_WASM,
// VASKEL_RENDER (vaskel-render), VASKEL_SCREENSHOTS (a folder for the
// screenshots; optional). Exits 77, saying why, when the engine or the npm
// packages are missing here.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, afterEach, before, beforeEach, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

import { readWav, signal, wavBytes } from "./audio.mjs";
import { launch, unavailable, until } from "./engines.mjs";
import { serve } from "./serve.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = join(HERE, "..", "..");
const engine = process.argv[2];
const { VASKEL_WEB_DIR: WEB_DIR, VASKEL_REFERENCE_WASM, VASKEL_RENDER, VASKEL_SCREENSHOTS } = process.env;

let axePath;
try {
    axePath = createRequire(join(ROOT, "package.json")).resolve("axe-core/axe.min.js");
    createRequire(join(ROOT, "package.json")).resolve("puppeteer-core");
} catch {
    console.log("SKIP: the npm packages are missing (bash -c 'source scripts/npm.sh; ensure_npm_packages')");
    process.exit(77);
}
const missing = unavailable(engine);
if (missing) {
    console.log(`SKIP: ${engine}: ${missing}`);
    process.exit(77);
}

const RATE = 48000;

// Settings away from every default, as the knobs and the renderer take them.
const SETTINGS = { phaseRate: 1.7, phaseDepth: 0.9, flangeRate: 0.55, flangeDepth: 0.75, delayTime: 0.12, delayFeedback: 0.7, mix: 0.8 };

// Across maths libraries, and only there, a bound instead of equality:
// wasi-libc's and glibc's sinf and tanhf may differ in the last bit or two,
// and the echo's feedback carries such a difference along (2.4e-7 at most
// over 3 s seen). 1e-6 leaves room above that and lies far below what a fault
// in the chain gives. The largest difference is printed.
const LIBRARIES_BOUND = 1e-6;

//==============================================================================

const folder = mkdtempSync(join(tmpdir(), `vaskel-page-${engine}-`));
let server;
let browser;

before(async () => {
    server = await serve(WEB_DIR, {
        inject: "/__tests/instruments.js",
        files: {
            "/__tests/instruments.js": join(HERE, "instruments.js"),
            "/__tests/worklet.js": join(HERE, "worklet.js"),
            "/__tests/reference.wasm": VASKEL_REFERENCE_WASM,
            "/__tests/axe.min.js": axePath,
        },
        faults: {
            "missing-module": { "vaskel.wasm": null },
            "corrupt-module": { "vaskel.wasm": Buffer.from("\0asm this is not a module") },
        },
    });
    browser = await launch(engine, folder);
});

after(async () => {
    try {
        await browser?.close();
        await server?.close();
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
});

// What the page and the engine complained of, which a scenario that provokes
// failures says it expects.
// Each (sub)test's complaints are taken once, by its own check.
let expected = null;

beforeEach(() => {
    expected = null;
});

afterEach(async () => {
    const console = browser.consoleErrors();
    const page = await browser.evaluate(() => window.vaskel?.errors?.splice(0) ?? []).catch(() => []);
    assert.deepEqual([...console, ...page].filter((text) => !(expected && expected.test(text))), []);
});

/** Opens the page and waits until it is ready. */
async function load() {
    await browser.open(server.address);
    await browser.evaluate(() => window.vaskel.ready.then(() => document.documentElement.dataset.state));
    await browser.resize(1100, 900);
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));


const text = (selector) => browser.evaluate((s) => document.querySelector(s)?.textContent.trim() ?? "", selector);
const enabled = (selector) => browser.evaluate((s) => !document.querySelector(s).disabled, selector);
const message = () => text("#message");

const floats = (channels) => channels.map((c) => Buffer.from(c.buffer, c.byteOffset, c.byteLength).toString("base64"));
const unfloats = (texts) => texts.map((t) => { const b = Buffer.from(t, "base64"); return new Float32Array(b.buffer, b.byteOffset, b.length / 4); });

/** window.vaskel.render on channels; its error's name and message where it refuses. */
async function pageRender(channels, rate, settings = {}, options = {}) {
    const result = await browser.evaluate(async (channels, rate, settings, options) => {
        try {
            const out = await vaskel.render(channels.map(testing.fromBase64), rate, settings, options);
            return { channels: out.map(testing.toBase64) };
        } catch (error) {
            return { error: `${error.name}: ${error.message}` };
        }
    }, floats(channels), rate, settings, options);
    assert.ok(!result.error, result.error);
    return unfloats(result.channels);
}

function largestDifference(ours, theirs) {
    assert.equal(ours.length, theirs.length, "channels");
    let worst = 0;
    ours.forEach((samples, c) => {
        assert.equal(samples.length, theirs[c].length, "frames");
        for (let i = 0; i < samples.length; ++i)
            worst = Math.max(worst, Math.abs(samples[i] - theirs[c][i]));
    });
    return worst;
}

const option = (name) => "--" + name.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase());

/** vaskel-render on the file at path with settings, as read back. */
function vaskelRender(path, settings = {}, extra = []) {
    const out = path.replace(/\.wav$/, `-render${extra.join("")}.wav`);
    const args = [path, out, "--quiet", ...extra, ...Object.entries(settings).flatMap(([name, value]) => [option(name), String(value)])];
    execFileSync(VASKEL_RENDER, args, { timeout: 120000 });
    return readWav(readFileSync(out));
}

let written = 0;
function file(name, bytes) {
    const path = join(folder, `${written++}-${name}`);
    writeFileSync(path, bytes);
    return path;
}

const knob = (caption) => `vaskel-editor >>> .dial[aria-label="${caption}"]`;
const valueBox = (caption) => `vaskel-editor >>> .value[aria-label="${caption} value"]`;
const captionOf = (name) => browser.evaluate((name) => vaskel.settings.find((row) => row.name === name).caption, name);
const knobState = (caption) => browser.evaluate((dial, box) => {
    const deep = (s) => document.querySelector("vaskel-editor").shadowRoot.querySelector(s);
    return [deep(dial).getAttribute("aria-valuetext"), deep(box).value, deep(dial).getAttribute("aria-valuenow")];
}, knob(caption).split(" >>> ")[1], valueBox(caption).split(" >>> ")[1]);

async function openFile(path) {
    await browser.upload("#file", path);
}

async function chooseFormat(value) {
    await browser.evaluate((value) => {
        const select = document.getElementById("format");
        select.value = value;
        select.dispatchEvent(new Event("input", { bubbles: true }));
        select.dispatchEvent(new Event("change", { bubbles: true }));
    }, value);
}

async function renderOnPage() {
    await browser.click("#render");
    await until("the render", 60, () => enabled("#download"));
}

/** Clicks Download; gives the file it saves, once whole (as long as its RIFF
header says). The folder is emptied first: an engine may save a file of the
same name over the last. */
async function download() {
    for (const name of readdirSync(browser.downloads))
        rmSync(join(browser.downloads, name));
    await browser.click("#download");
    return until("the download", 60, () => {
        const saved = readdirSync(browser.downloads).filter((n) => !/\.(crdownload|part)$/.test(n));
        if (saved.length !== 1)
            return null;
        const bytes = readFileSync(join(browser.downloads, saved[0]));
        return bytes.length >= 8 && bytes.readUInt32LE(4) + 8 === bytes.length ? { name: saved[0], bytes } : null;
    });
}

//==============================================================================
// The page loads, draws the editor's seven knobs over the module, and says
// nothing is wrong. How long it takes from the local server is printed.

test("the page loads ready, with the editor's knobs and no error", async () => {
    await load();
    const found = await browser.evaluate(() => ({
        state: document.documentElement.dataset.state,
        knobs: [...document.querySelector("vaskel-editor").shadowRoot.querySelectorAll(".dial")].map((d) => d.getAttribute("aria-label")),
        captions: vaskel.settings.map((row) => row.caption),
        loaded: performance.getEntriesByType("navigation")[0].loadEventEnd,
    }));
    assert.equal(found.state, "ready");
    assert.deepEqual(found.knobs, found.captions);
    assert.equal(found.knobs.length, 7);
    console.log(`${engine}: the page loaded in ${found.loaded.toFixed(0)} ms`);
});

//==============================================================================
// The module run in the page equals the reference chain run in the page, bit
// for bit, with the settings changed between blocks of different lengths.

test("the module equals the reference chain, bit for bit", async () => {
    await load();
    const x = signal(RATE, 2, 3);
    const results = await browser.evaluate(async (left, right) => {
        const load = async (path) => (await WebAssembly.instantiate(await (await fetch(path)).arrayBuffer(), {})).instance.exports;
        const modules = [await load("vaskel.wasm"), await load("/__tests/reference.wasm")];
        const input = [testing.fromBase64(left), testing.fromBase64(right)];
        // Each block with settings of its own, the last ones at the ranges' ends.
        const blocks = [[1, 0.37], [128, 0.81], [1000, 0.05], [4096, 1], [333, 0]];
        const results = {};
        for (const rate of [44100, 48000, 96000]) {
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
            results[rate] = { equal: true, silent: outputs[0][0].every((v) => v === 0) };
            for (let c = 0; c < 2; ++c) {
                const a = bits(outputs[0][c]), b = bits(outputs[1][c]);
                const first = a.findIndex((v, i) => v !== b[i]);
                if (first >= 0)
                    results[rate] = { channel: c, first, module: outputs[0][c][first], reference: outputs[1][c][first] };
            }
        }
        return results;
    }, ...floats(x));
    for (const rate of [44100, 48000, 96000])
        assert.deepEqual(results[rate], { equal: true, silent: false }, `at ${rate} Hz`);
});

//==============================================================================
// window.vaskel.render: the same sound as vaskel-render, the command line's
// settings and refusals.

test("window.vaskel.render equals vaskel-render", async () => {
    await load();
    for (const channels of [2, 1]) {
        const x = signal(3 * RATE, channels, 5);
        const ours = await pageRender(x, RATE, SETTINGS, { tail: 0 });
        const theirs = vaskelRender(file("in.wav", wavBytes(x, RATE)), SETTINGS, ["--tail", "0"]);
        assert.equal(theirs.rate, RATE);
        const worst = largestDifference(ours, theirs.channels);
        console.log(`${engine}: ${channels} channel(s), 3 s: largest difference from vaskel-render ${worst.toPrecision(3)} (bound ${LIBRARIES_BOUND})`);
        assert.ok(worst <= LIBRARIES_BOUND, `${worst} > ${LIBRARIES_BOUND}`);
        assert.ok(ours[0].some((v, i) => v !== x[0][i]));
    }
});

test("window.vaskel.render takes settings and refuses as the command line does", async () => {
    await load();
    const x = signal(RATE / 4, 2, 7);
    // Pairs, since a driver may hand an object's keys over in another order.
    const defaults = Object.fromEntries(await browser.evaluate(() => vaskel.settings.map((row) => [row.name, row.default])));
    assert.deepEqual(Object.keys(defaults), Object.keys(SETTINGS));

    // Missing settings take their defaults; values between steps are snapped.
    assert.deepEqual(await pageRender(x, RATE, {}, { tail: 0 }), await pageRender(x, RATE, defaults, { tail: 0 }));
    assert.deepEqual(await pageRender(x, RATE, { mix: 0.80499, delayTime: 0.1249 }), await pageRender(x, RATE, { mix: 0.8, delayTime: 0.12 }));
    // The tail lengthens every channel and changes nothing before it.
    const tailed = await pageRender(x, RATE, {}, { tail: 0.5 });
    const plain = await pageRender(x, RATE, {}, { tail: 0 });
    assert.deepEqual(tailed.map((c) => c.length), [x[0].length + RATE / 2, x[0].length + RATE / 2]);
    assert.deepEqual(tailed.map((c) => c.subarray(0, x[0].length)), plain);

    // (the call's arguments after the channels, the error, what its message says)
    const refusals = [
        ["48000, { mix: 1.5 }", "RangeError", /mix must lie between 0\.00 and 1\.00, not 1\.5/],
        ["48000, { delayTime: 0 }", "RangeError", /delayTime must lie between 0\.01 and 1\.00, not 0/],
        ["48000, { phaseRate: NaN }", "RangeError", /phaseRate must lie between 0\.02 and 3\.00, not NaN/],
        ["48000, { volume: 1 }", "RangeError", /no setting is named volume/],
        ["48000, { mix: '0.5' }", "TypeError", /mix/],
        ["48000, null", "TypeError", /settings/],
        ["48000, {}, null", "TypeError", /options/],
        ["48000, {}, { tail: '2' }", "TypeError", /tail/],
        ["48000, {}, { tail: 89479.49 }", "RangeError", /tail/],
        ["48000, {}, { tail: 3600 }", "RangeError", /tail/],
        ["48000, {}, { tail: Infinity }", "RangeError", /tail/],
        ["48000, {}, { tail: -1 }", "RangeError", /tail/],
        ["'48000'", "TypeError", /rate/i],
        ["999", "RangeError", /rate/i],
        ["2000000", "RangeError", /rate/i],
    ];
    const found = await browser.evaluate(async (calls) => {
        const results = [];
        for (const call of calls) {
            try {
                await (0, eval)(`vaskel.render([new Float32Array(8)], ${call})`);
                results.push("resolved");
            } catch (error) {
                results.push(`${error.name}: ${error.message}`);
            }
        }
        return results;
    }, refusals.map(([call]) => call));
    refusals.forEach(([call, name, words], i) => {
        assert.ok(found[i].startsWith(name + ": ") && words.test(found[i]), `render(channels, ${call}): ${found[i]}`);
        // In the page's words, not the engine's.
        assert.doesNotMatch(found[i], /cannot read|can't access|evaluating|failed to construct|not supported/i, call);
    });

    // A source longer than the page takes (10 minutes at 48 kHz) is refused before any render.
    const long = await browser.evaluate(async () => {
        try {
            await vaskel.render([new Float32Array(10 * 60 * 48000 + 1)], 48000, {}, { tail: 0 });
            return "resolved";
        } catch (error) {
            return `${error.name}: ${error.message}`;
        }
    });
    assert.match(long, /^RangeError: .*(long|frames|minutes|limit)/, long);
});

//==============================================================================
// A file as a user takes it: opened through the file input at its own rate,
// rendered, downloaded in both formats; each download equals vaskel-render on
// the same file.

test("a 44.1 kHz file is opened, rendered and downloaded at its own rate", async () => {
    await load();
    const x = signal(2 * 44100, 2, 9);
    const path = file("song.wav", wavBytes(x, 44100));
    await openFile(path);
    await until("the file chosen", 20, () => browser.evaluate(() => document.querySelector('input[name="source"][value="file"]').checked));
    assert.match(await text("#sources"), /44[.,]1 kHz/);

    await chooseFormat("float32");
    await renderOnPage();
    const float = await download();
    const ours = readWav(float.bytes);
    const theirs = vaskelRender(path);
    assert.equal(ours.rate, 44100);
    assert.equal(ours.float, true);
    const worst = largestDifference(ours.channels, theirs.channels);
    console.log(`${engine}: a 44.1 kHz file's float download: largest difference from vaskel-render ${worst.toPrecision(3)} (bound ${LIBRARIES_BOUND})`);
    assert.ok(worst <= LIBRARIES_BOUND, `${worst} > ${LIBRARIES_BOUND}`);

    // 24-bit: truncated as vaskel-render truncates, so within the bound and
    // one step of 24 bits; under a name of its own.
    await chooseFormat("int24");
    const whole = await download();
    const ours24 = readWav(whole.bytes);
    const theirs24 = vaskelRender(path, {}, ["--bits", "24"]);
    assert.deepEqual([ours24.rate, ours24.bits, ours24.float], [44100, 24, false]);
    const worst24 = largestDifference(ours24.channels, theirs24.channels);
    assert.ok(worst24 <= LIBRARIES_BOUND + 2 ** -23, `24-bit: ${worst24}`);
    assert.notEqual(whole.name, float.name);
});

//==============================================================================
// A render that no longer matches the knobs is never downloaded as if it did:
// after a change, Download renders again, or is off and the page says so.

test("a stale render is rendered again or said to be stale", async () => {
    await load();
    await chooseFormat("float32");
    const changes = [
        ["a knob turned", async () => { await browser.focus(knob(await captionOf("delayFeedback"))); await browser.press("PageUp"); }],
        ["the bypass", () => browser.click("#bypass")],
    ];
    for (const [change, make] of changes) {
        await renderOnPage();
        const before = readWav((await download()).bytes);
        await make();
        if (await enabled("#download")) {
            const again = readWav((await download()).bytes);
            assert.notDeepEqual(again.channels, before.channels, `${change}: the download is the earlier render`);
            await renderOnPage();
            assert.deepEqual(readWav((await download()).bytes).channels, again.channels, `${change}: the download is not the knobs' render`);
        } else {
            assert.notEqual((await text("#deck")).length, 0);
            assert.match(await text("#deck"), /render/i, `${change}: Download is off, and nothing says why`);
        }
    }
});

//==============================================================================
// Live: a recorder after the live chain hears every quantum; the take equals
// the offline render of the same input from the quantum the input starts in,
// and a knob turned while it plays changes the sound from a quantum's start.

test("the live worklet plays as the offline render, and a knob turned changes it", async () => {
    await load();
    const x = signal(3 * RATE, 2, 11);
    x[0][0] = x[1][0] = 0.5; // the take starts where the output first differs from silence
    await openFile(file("known.wav", wavBytes(x, RATE)));
    await until("the file chosen", 20, () => browser.evaluate(() => document.querySelector('input[name="source"][value="file"]').checked));

    const mix = knob(await captionOf("mix"));
    await browser.focus(mix);
    await browser.press("End");
    await browser.evaluate(() => { testing.record = { quanta: [] }; });
    await browser.click("#play");
    // Counted from the first quantum that sounds.
    const heard = (seconds) => () => browser.evaluate((frames) => {
        const quanta = testing.record.quanta;
        const first = quanta.findIndex((q) => q[0]?.some((v) => v !== 0));
        return first >= 0 && (quanta.length - first) * 128 > frames;
    }, seconds * RATE);
    await until("a quarter second played", 30, heard(0.25));
    await browser.focus(mix);
    await browser.press("Home");
    await until("3.5 s played", 30, heard(3.5));

    const result = await browser.evaluate(async (left, right) => {
        [left, right] = [left, right].map(testing.fromBase64);
        const quanta = testing.record.quanta;
        const take = [0, 1].map((c) => Float32Array.from(quanta.flatMap((q) => Array.from(q[c] ?? new Float32Array(128)))));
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
        return { start, turn, dryFrom, frames: left.length, rate: testing.contexts.at(-1).sampleRate };
    }, ...floats(x));
    await browser.click("#stop");
    console.log(`${engine}: live take at ${result.rate} Hz: the input starts at frame ${result.start}, the knob's turn at frame ${result.turn}`);
    assert.equal(result.rate, RATE);
    assert.equal(result.start % 128, 0);
    assert.ok(result.turn > 0 && result.turn < result.frames && result.turn % 128 === 0, `turn at ${result.turn}`);
    assert.equal(result.dryFrom, result.turn);
});

test("the microphone plays through the chain once the user unmutes it", async (t) => {
    await load();
    await browser.click('input[name="source"][value="input"]');
    assert.equal(await enabled("#render"), false);
    assert.match(await text("#deck"), /microphone|input/i);
    await browser.click("#monitor");
    await browser.evaluate(() => { testing.record = { quanta: [] }; });
    await browser.click("#play");
    const outcome = await until("the microphone heard, or a message", 30, () => browser.evaluate(() =>
        testing.record.quanta.some((q) => q.length === 2 && q[0].some((v) => v !== 0)) ? "heard" : document.getElementById("message").textContent));
    if (outcome !== "heard") {
        expected = /./;
        return t.skip(`${engine}: ${outcome}`);
    }
    await browser.click("#stop");
    assert.equal(await message(), "");
});

//==============================================================================
// The knobs: ARIA sliders in the editor's order; keyboard, wheel, drag,
// double-click and a typed value move a knob on the 0.01 grid, and the value
// box and the ARIA values show the rounded value.

test("the knobs are sliders, moved on their grid by keys, drags, clicks and typing", async (t) => {
    await load();
    const rows = await browser.evaluate(() => vaskel.settings);
    const found = await browser.evaluate(() => [...document.querySelector("vaskel-editor").shadowRoot.querySelectorAll(".dial")].map((d) =>
        ["role", "tabindex", "aria-label", "aria-valuemin", "aria-valuemax", "aria-valuetext"].map((a) => d.getAttribute(a))));
    assert.deepEqual(found, rows.map((row) => ["slider", "0", row.caption, String(Number(row.minimum.toFixed(2))),
        String(Number(row.maximum.toFixed(2))), row.default.toFixed(2)]));

    // (the knob's setting, what is done to it, the value it then shows)
    const cases = [
        ["delayTime", ["ArrowUp"], "0.31"],
        ["delayTime", ["ArrowLeft", "ArrowDown"], "0.28"],
        ["flangeRate", ["PageUp"], "0.40"],
        ["flangeRate", ["PageDown", "PageDown", "PageDown", "PageDown", "PageDown"], "0.02"],
        ["phaseRate", ["End"], "3.00"],
        ["mix", ["Home"], "0.00"],
        ["mix", ["Home", "double-click"], "0.50"],
        // A full turn is a 250-pixel drag: 50 pixels up is a fifth of 0.9.
        ["delayFeedback", ["drag -50"], "0.58"],
        ["phaseDepth", ["drag 33"], "0.37"],
        ["mix", ["type 0.777"], "0.78"],
        ["delayTime", ["type 0.0949"], "0.09"],
        // A comma decimal, as the user meant it.
        ["mix", ["type 0,25"], "0.25"],
    ];
    for (const [name, actions, shown] of cases) {
        await t.test(`${name}: ${actions.join(", ")}`, async () => {
            await load();
            const caption = await captionOf(name);
            for (const action of actions) {
                const [verb, argument] = action.split(" ");
                if (verb === "double-click")
                    await browser.doubleClick(knob(caption));
                else if (verb === "drag")
                    await browser.drag(knob(caption), 0, Number(argument));
                else if (verb === "type") {
                    await browser.focus(valueBox(caption));
                    await browser.press("Control+a", argument, "Enter");
                } else {
                    await browser.focus(knob(caption));
                    await browser.press(verb);
                }
            }
            assert.deepEqual(await knobState(caption), [shown, shown, String(Number(shown))]);
        });
    }

    // The wheel follows its delta: up raises, down lowers, a larger turn moves further.
    await load();
    const caption = await captionOf("delayFeedback");
    const wheel = (deltaY) => browser.evaluate((deltaY) => {
        const dial = document.querySelector("vaskel-editor").shadowRoot.querySelector(".dial[aria-label='DELAY FDBK']");
        dial.dispatchEvent(new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true, composed: true }));
        return Number(dial.getAttribute("aria-valuenow"));
    }, deltaY);
    assert.equal(caption, "DELAY FDBK");
    const start = Number((await knobState(caption))[2]);
    const small = await wheel(-10);
    const large = await wheel(-300);
    assert.ok(small > start && large - small > small - start, `${start} -> ${small} -> ${large}`);
    assert.ok(await wheel(300) < large);
});

test("a refused value is said beside its knob, in its caption, until a valid one", async () => {
    await load();
    const caption = await captionOf("mix");
    const refusal = () => browser.evaluate(() => {
        const note = document.querySelector("vaskel-editor").shadowRoot.querySelector(".dial[aria-label='MIX']").closest(".cell").querySelector(".refusal");
        return note.hidden || !note.checkVisibility() ? "" : note.textContent;
    });
    for (const typed of ["1.5", "-0.01", "loud"]) {
        await browser.focus(valueBox(caption));
        await browser.press("Control+a", typed, "Enter");
        const said = await refusal();
        assert.ok(said.includes(caption) && said.includes(typed), `${typed}: ${said}`);
        assert.deepEqual((await knobState(caption)).slice(0, 2), ["0.50", "0.50"]);
    }
    await browser.focus(valueBox(caption));
    await browser.press("Control+a", "0.6", "Enter");
    assert.equal(await refusal(), "");
    assert.deepEqual((await knobState(caption)).slice(0, 2), ["0.60", "0.60"]);
});

//==============================================================================
// Failures: each said, the page left working, nothing left running.

// (the file, what the message says)
const BAD_FILES = [
    ["undecodable.wav", Buffer.from("This is not audio. ".repeat(100)), /could not be decoded/],
    ["empty.wav", Buffer.alloc(0), /empty/],
    ["too-large.wav", null, /larger than the page takes/],
    // A header that states 10 minutes and a second at 48 kHz: refused from it alone.
    ["too-long.wav", statedLength(wavBytes([new Float32Array(48000)], 48000, { bits: 16 }), 601 * 48000 * 2), /long.*the page takes/],
];

function statedLength(wav, dataBytes) {
    wav.writeUInt32LE(36 + dataBytes, 4);
    wav.writeUInt32LE(dataBytes, 40);
    return wav;
}

test("files the page cannot take are refused, and the page goes on", async (t) => {
    for (const [name, bytes, said] of BAD_FILES) {
        await t.test(name, async () => {
            await load();
            let path = join(folder, name);
            if (bytes)
                path = file(name, bytes);
            else {
                const fd = openSync(path, "w");
                closeSync(fd);
                execFileSync("truncate", ["-s", String(256 * 1024 * 1024 + 1), path]);
            }
            expected = new RegExp(name.replace(".", "\\."));
            await openFile(path);
            const text = await until("the message", 60, message);
            assert.ok(text.includes(name) && said.test(text), text);
            assert.equal(await browser.evaluate(() => document.querySelector('input[name="source"][value="demo"]').checked), true);
            assert.equal(await enabled('input[name="source"][value="file"]'), false);
            if (name === "too-long.wav")
                assert.equal(await browser.evaluate(() => testing.decodes), 0, "decoded before refusing");
            rmSync(path);

            // The page still renders the demo and still plays.
            await renderOnPage();
            assert.ok(readWav((await download()).bytes).channels[0].some((v) => v !== 0));
            await browser.click("#play");
            await until("Stop enabled", 20, () => enabled("#stop"));
            await browser.click("#stop");
        });
    }
});

test("a module that cannot load is said, with what to do", async (t) => {
    // (how the page is opened, the address)
    const cases = [
        ["the module missing", () => server.address + "missing-module/"],
        ["the module corrupt", () => server.address + "corrupt-module/"],
        ["opened from a file", () => pathToFileURL(join(WEB_DIR, "index.html")).href],
    ];
    for (const [how, address] of cases) {
        await t.test(how, async () => {
            expected = /./;
            await browser.open(address());
            await until("the page's state", 20, () => browser.evaluate(() => document.documentElement.dataset.state !== "loading"));
            // And it stays failed: nothing that runs later makes it ready.
            await sleep(1500);
            assert.equal(await browser.evaluate(() => document.documentElement.dataset.state), "failed");
            const said = await message();
            assert.ok(said.length > 20, said);
            assert.equal(await browser.evaluate(() => document.getElementById("message").checkVisibility()), true);
        });
    }
});

test("a processor error is said, the transport comes back and the microphone is released", async () => {
    for (const source of ["demo", "input"]) {
        await load();
        expected = /./;
        await browser.click(`input[name="source"][value="${source}"]`);
        await browser.evaluate(() => {
            testing.failProcessor = true;
            // The streams the page opens, to see them released.
            const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
            testing.streams = [];
            navigator.mediaDevices.getUserMedia = (...args) => open(...args).then((s) => (testing.streams.push(s), s));
        });
        await browser.click("#play");
        const said = await until("the message", 20, message);
        assert.match(said, /./);
        await until("the transport back", 10, () => browser.evaluate(() =>
            !document.getElementById("play").disabled && document.getElementById("stop").disabled));
        assert.deepEqual(await browser.evaluate(() => testing.streams.flatMap((s) => s.getTracks().map((track) => track.readyState))).then((states) => states.filter((s) => s !== "ended")), []);

        // And it plays again.
        await browser.evaluate(() => { testing.failProcessor = false; });
        if (source === "demo") {
            await browser.click("#play");
            await until("Stop enabled", 20, () => enabled("#stop"));
            await browser.click("#stop");
        }
    }
});

test("a failed offline render rejects, and Render says so", async () => {
    await load();
    expected = /./;
    await browser.evaluate(() => { testing.failInstances = true; });
    const result = await browser.evaluate(() => vaskel.render([new Float32Array(48000)], 48000).then(() => "resolved", (error) => `rejected: ${error.message}`));
    assert.match(result, /^rejected: /);
    await browser.click("#render");
    await until("the message", 30, message);
    assert.equal(await enabled("#download"), false);
});

test("Play pressed twice starts one chain, and Stop silences it", async () => {
    await load();
    await browser.evaluate(() => { testing.record = { quanta: [] }; });
    await browser.click("#play");
    await browser.click("#play");
    await until("Stop enabled", 20, () => enabled("#stop"));
    await until("sound", 20, () => browser.evaluate(() => testing.record.quanta.some((q) => q[0]?.some((v) => v !== 0))));
    const open = await browser.evaluate(() => testing.contexts.filter((c) => c.state !== "closed").length);
    assert.equal(open, 1);
    await browser.click("#stop");
    await sleep(200);
    await browser.evaluate(() => { testing.record.quanta = []; });
    await sleep(500);
    const after = await browser.evaluate(() => ({ heard: testing.record.quanta.length, loud: testing.record.quanta.filter((q) => q[0]?.some((v) => v !== 0)).length }));
    assert.equal(after.loud, 0, `${after.loud} of ${after.heard} quanta still sound after Stop`);
});

//==============================================================================
// Sizes: at 1100 x 600 and 1920 x 1080 every knob, the source and the
// transport and render buttons are in view without scrolling, and the page is
// centred; at 650 x 380 and 390 x 844 nothing scrolls sideways or is cut off.
// Each size's screenshot is kept where VASKEL_SCREENSHOTS says.

test("at every size the controls are in view, with no sideways scroll", async (t) => {
    await load();
    for (const [width, height, allInView] of [[1100, 600, true], [1920, 1080, true], [650, 380, false], [390, 844, false]]) {
        await t.test(`${width} x ${height}`, async (t) => {
            try {
                await browser.resize(width, height);
            } catch (error) {
                return t.skip(error.message);
            }
            await sleep(100);
            const shot = await browser.screenshot();
            assert.deepEqual([shot.readUInt32BE(16), shot.readUInt32BE(20)], [width, height]);
            if (VASKEL_SCREENSHOTS) {
                mkdirSync(VASKEL_SCREENSHOTS, { recursive: true });
                writeFileSync(join(VASKEL_SCREENSHOTS, `${engine}-${width}x${height}.png`), shot);
            }
            const layout = await browser.evaluate(() => {
                const editor = document.querySelector("vaskel-editor");
                const controls = [...editor.shadowRoot.querySelectorAll(".dial, .value"),
                    ...document.querySelectorAll("#sources, #play, #stop, #render, #download")];
                return {
                    // The viewport less any scroll bar.
                    scrollWidth: document.documentElement.scrollWidth,
                    innerWidth: document.documentElement.clientWidth, innerHeight: document.documentElement.clientHeight,
                    controls: controls.map((e) => {
                        const r = e.getBoundingClientRect();
                        return { name: e.id || e.getAttribute("aria-label"), left: r.left, right: r.right, top: r.top, bottom: r.bottom };
                    }),
                    editor: (({ left, right }) => ({ left, right }))(editor.getBoundingClientRect()),
                };
            });
            assert.ok(layout.scrollWidth <= layout.innerWidth, `the page is ${layout.scrollWidth} wide in ${layout.innerWidth}`);
            for (const c of layout.controls) {
                assert.ok(c.left >= 0 && c.right <= layout.innerWidth + 0.5, `${c.name} cut off: ${c.left} to ${c.right}`);
                if (allInView)
                    assert.ok(c.top >= 0 && c.bottom <= layout.innerHeight + 0.5, `${c.name} out of view: ${c.top} to ${c.bottom}`);
            }
            if (allInView) {
                const centre = (layout.editor.left + layout.editor.right) / 2;
                const page = await browser.evaluate(() => {
                    const r = document.querySelector("main").getBoundingClientRect();
                    return (r.left + r.right) / 2;
                });
                assert.ok(Math.abs(page - layout.innerWidth / 2) <= 2, `the page's centre at ${page} of ${layout.innerWidth}`);
                assert.ok(centre > 0);
            }
        });
    }
    await browser.resize(1100, 900);
});

//==============================================================================
// Everyone: axe-core's rules, and every control reached from the keyboard.

test("axe-core finds no violation", async () => {
    await load();
    const violations = await browser.evaluate(async () => {
        await new Promise((loaded, failed) => {
            const script = Object.assign(document.createElement("script"), { src: "/__tests/axe.min.js", onload: loaded, onerror: failed });
            document.head.append(script);
        });
        const { violations } = await axe.run(document, { resultTypes: ["violations"] });
        return violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}: ${v.nodes[0]?.failureSummary}`);
    });
    assert.deepEqual(violations, []);
});

test("Tab reaches every control, opening a file included", async () => {
    await load();
    // Every control a user can use now: enabled, shown, one stop per radio group.
    const wanted = await browser.evaluate(() => {
        const all = [...document.querySelectorAll("button, input, select, [tabindex='0']"),
            ...document.querySelector("vaskel-editor").shadowRoot.querySelectorAll("button, input, select, [tabindex='0']")];
        const groups = new Set();
        return all.filter((e) => {
            if (e.disabled || e.closest("[hidden]"))
                return false;
            if (e.type === "file")
                return true;
            if (!e.checkVisibility())
                return false;
            if (e.type === "radio") {
                if (groups.has(e.name))
                    return false;
                groups.add(e.name);
            }
            return true;
        }).map((e) => e.id || e.getAttribute("aria-label") || (e.type === "radio" ? `radio ${e.name}` : e.outerHTML.slice(0, 60)));
    });
    await browser.evaluate(() => document.activeElement?.blur());
    const reached = [];
    for (let i = 0; i < wanted.length + 8; ++i) {
        await browser.press("Tab");
        reached.push(await browser.evaluate(() => {
            let e = document.activeElement;
            while (e?.shadowRoot?.activeElement)
                e = e.shadowRoot.activeElement;
            if (!e || e === document.body)
                return null;
            const label = e.closest("label")?.textContent.trim() ?? "";
            return { name: e.id || e.getAttribute("aria-label") || (e.type === "radio" ? `radio ${e.name}` : e.outerHTML.slice(0, 60)), label };
        }));
    }
    const names = new Set(reached.filter(Boolean).map((r) => r.name));
    assert.deepEqual(wanted.filter((name) => !names.has(name)), [], `reached: ${[...names].join(", ")}`);
    assert.ok(reached.some((r) => r && /Open a file/.test(r.label + r.name)), "Open a file… is not reached");
});

//==============================================================================
// The editor's colours where the editor has them, at 650 x 380 and, where the
// engine can be told, at twice that resolution: the header's surface, the
// background, an accent arc, its track, and the value text.

function palette() {
    const source = (name) => readFileSync(join(ROOT, "source", name), "utf8");
    const text = source("Palette.h");
    const named = Object.fromEntries([...text.matchAll(/Colour (\w+) \{ 0x([0-9A-F]{8}) \}/g)].map((m) => [m[1], m[2]]));
    const pastels = [...text.matchAll(/juce::Colour \{ 0x([0-9A-F]{8}) \},/g)].map((m) => m[1]);
    named.accent = pastels[Number(source("VaskelEditor.cpp").match(/OL::accent = OL::pastel\[(\d)\]/)[1])];
    return Object.fromEntries(Object.entries(named).map(([name, argb]) => [name, [2, 4, 6].map((i) => parseInt(argb.slice(i, i + 2), 16))]));
}

// The framework's dark scheme's widget background, which the knobs' track keeps.
const TRACK = [0x26, 0x32, 0x38];

test("the editor's colours are where the editor has them", async (t) => {
    const colours = { ...palette(), track: TRACK };
    for (const scale of [1, 2]) {
        await t.test(`at ${scale}x`, async (t) => {
            await load();
            try {
                await browser.resize(650, 380, scale);
            } catch (error) {
                return t.skip(error.message);
            }
            await browser.evaluate(() => document.querySelector("vaskel-editor").scrollIntoView());
            await sleep(100);
            const shot = (await browser.screenshot()).toString("base64");
            const pixels = await browser.evaluate(async (shot, scale) => {
                const image = new Image();
                image.src = "data:image/png;base64," + shot;
                await image.decode();
                const canvas = Object.assign(document.createElement("canvas"), { width: image.width, height: image.height });
                const g = canvas.getContext("2d", { willReadFrequently: true });
                g.drawImage(image, 0, 0);
                const at = ([x, y]) => Array.from(g.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data.slice(0, 3));
                const root = document.querySelector("vaskel-editor").shadowRoot;
                const rect = (e) => e.getBoundingClientRect();
                const header = rect(root.querySelector(".header"));
                const panel = rect(root.querySelector(".panel"));
                // The editor's pixels per pixel of its window at the default size.
                const unit = panel.width / 650;
                // PHASE DEPTH at 0.5: lit from its start to twelve o'clock, dark after.
                const dial = rect(root.querySelector(".dial[aria-label='PHASE DEPTH']"));
                const radius = (Math.min(dial.width, dial.height) - 20 * unit) / 2;
                const r = radius - Math.min(8 * unit, radius * 0.5) / 2;
                const [cx, cy] = [dial.x + dial.width / 2, dial.y + dial.height / 2];
                const points = {
                    surface: [[header.x + 3, header.y + 3]],
                    bg: [[panel.right - 3, panel.bottom - 3]],
                    accent: [[cx - r, cy], [cx, cy - r]],
                    track: [[cx + r, cy]],
                };
                const box = rect(root.querySelector(".value"));
                const text = g.getImageData(box.x * scale, box.y * scale, box.width * scale, box.height * scale).data;
                const inBox = new Set();
                for (let i = 0; i < text.length; i += 4)
                    inBox.add(`${text[i]},${text[i + 1]},${text[i + 2]}`);
                return {
                    size: [image.width, image.height], inBox: [...inBox],
                    found: Object.fromEntries(Object.entries(points).map(([name, list]) => [name, list.map(at)])),
                };
            }, shot, scale);
            assert.deepEqual(pixels.size, [650 * scale, 380 * scale]);
            for (const [name, list] of Object.entries(pixels.found))
                for (const p of list)
                    assert.deepEqual(p, colours[name], `${name} at ${scale}x`);
            // The value's glyphs reach the text colour in their cores.
            assert.ok(pixels.inBox.includes(colours.text.join(",")), "no pixel of the value's text colour");
        });
    }
    await browser.resize(1100, 900);
});
