// The web page in one browser engine, as people and scripts meet it: served
// privately on 127.0.0.1, driven through its own buttons, file input,
// keyboard and downloads. The module against the tests' reference chain, the
// page's renders and downloads against vaskel-render, live playback against
// the page's own offline render, the knobs, failures said, sizes, axe-core's
// report, the keyboard, and the editor's colours. After every scenario the
// page's error list and the engine's console hold nothing.
//
// This file is the scenarios' fixture: the private server and the engine,
// the checks after every scenario, and what the scenarios share; each topic's
// scenarios are in a page-*.mjs of their own, run in order by page.mjs.
//
// Usage: node page.mjs chromium|firefox|webkit
// Environment: VASKEL_WEB_DIR (the built page), VASKEL_REFERENCE_WASM,
// VASKEL_RENDER (vaskel-render), VASKEL_SCREENSHOTS (a folder for the
// screenshots; optional). Exits 77, saying why, when the engine or the npm
// packages are missing here.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, afterEach, before, beforeEach } from "node:test";
import { fileURLToPath } from "node:url";

import { readWav } from "./audio.mjs";
import { launch, unavailable, until } from "./engines.mjs";
import { serve } from "./serve.mjs";

export const HERE = dirname(fileURLToPath(import.meta.url));
export const ROOT = join(HERE, "..", "..");
export const engine = process.argv[2];
export const { VASKEL_WEB_DIR: WEB_DIR, VASKEL_REFERENCE_WASM, VASKEL_RENDER, VASKEL_SCREENSHOTS } = process.env;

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

export const RATE = 48000;

// Settings away from every default, as the knobs and the renderer take them.
export const SETTINGS = { phaseRate: 1.7, phaseDepth: 0.9, flangeRate: 0.55, flangeDepth: 0.75, delayTime: 0.12, delayFeedback: 0.7, mix: 0.8 };

// Across maths libraries, and only there, a bound instead of equality:
// wasi-libc's and glibc's sinf and tanhf may differ in the last bit or two,
// and the echo's feedback carries such a difference along (2.4e-7 at most
// over 3 s seen). 1e-6 leaves room above that and lies far below what a fault
// in the chain gives. The largest difference is printed.
export const LIBRARIES_BOUND = 1e-6;

//==============================================================================

export const folder = mkdtempSync(join(tmpdir(), `vaskel-page-${engine}-`));
export let server;
export let browser;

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

/** The complaints a scenario that provokes failures expects, by pattern. */
export function expectComplaints(pattern) {
    expected = pattern;
}

beforeEach(() => {
    expected = null;
});

afterEach(async () => {
    const console = browser.consoleErrors();
    const page = await browser.evaluate(() => window.vaskel?.errors?.splice(0) ?? []).catch(() => []);
    assert.deepEqual([...console, ...page].filter((text) => !(expected && expected.test(text))), []);
});

/** Opens the page and waits until it is ready. */
export async function load() {
    await browser.open(server.address);
    await browser.evaluate(() => window.vaskel.ready.then(() => document.documentElement.dataset.state));
    await browser.resize(1100, 900);
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));


export const text = (selector) => browser.evaluate((s) => document.querySelector(s)?.textContent.trim() ?? "", selector);
export const enabled = (selector) => browser.evaluate((s) => !document.querySelector(s).disabled, selector);
export const message = () => text("#message");

export const floats = (channels) => channels.map((c) => Buffer.from(c.buffer, c.byteOffset, c.byteLength).toString("base64"));
export const unfloats = (texts) => texts.map((t) => { const b = Buffer.from(t, "base64"); return new Float32Array(b.buffer, b.byteOffset, b.length / 4); });

/** window.vaskel.render on channels; its error's name and message where it refuses. */
export async function pageRender(channels, rate, settings = {}, options = {}) {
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

export function largestDifference(ours, theirs) {
    assert.equal(ours.length, theirs.length, "channels");
    let worst = 0;
    ours.forEach((samples, c) => {
        assert.equal(samples.length, theirs[c].length, "frames");
        for (let i = 0; i < samples.length; ++i)
            worst = Math.max(worst, Math.abs(samples[i] - theirs[c][i]));
    });
    return worst;
}

export const option = (name) => "--" + name.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase());

/** vaskel-render on the file at path with settings, as read back. */
export function vaskelRender(path, settings = {}, extra = []) {
    const out = path.replace(/\.wav$/, `-render${extra.join("")}.wav`);
    const args = [path, out, "--quiet", ...extra, ...Object.entries(settings).flatMap(([name, value]) => [option(name), String(value)])];
    execFileSync(VASKEL_RENDER, args, { timeout: 120000 });
    return readWav(readFileSync(out));
}

let written = 0;
export function file(name, bytes) {
    const path = join(folder, `${written++}-${name}`);
    writeFileSync(path, bytes);
    return path;
}

export const knob = (caption) => `vaskel-editor >>> .dial[aria-label="${caption}"]`;
export const valueBox = (caption) => `vaskel-editor >>> .value[aria-label="${caption} value"]`;
export const captionOf = (name) => browser.evaluate((name) => vaskel.settings.find((row) => row.name === name).caption, name);
export const knobState = (caption) => browser.evaluate((dial, box) => {
    const deep = (s) => document.querySelector("vaskel-editor").shadowRoot.querySelector(s);
    return [deep(dial).getAttribute("aria-valuetext"), deep(box).value, deep(dial).getAttribute("aria-valuenow")];
}, knob(caption).split(" >>> ")[1], valueBox(caption).split(" >>> ")[1]);

export async function openFile(path) {
    await browser.upload("#file", path);
}

export async function chooseFormat(value) {
    await browser.evaluate((value) => {
        const select = document.getElementById("format");
        select.value = value;
        select.dispatchEvent(new Event("input", { bubbles: true }));
        select.dispatchEvent(new Event("change", { bubbles: true }));
    }, value);
}

export async function renderOnPage() {
    await browser.click("#render");
    await until("the render", 60, () => enabled("#download"));
}

/** Clicks Download; gives the file it saves, once whole (as long as its RIFF
header says). The folder is emptied first: an engine may save a file of the
same name over the last. */
export async function download() {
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
