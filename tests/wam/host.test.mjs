// The plug-in in one browser engine, as a WAM host meets it: the packed npm
// package installed with npm into a folder of the test's own and served on
// 127.0.0.1, with and without cross-origin isolation (the SDK's shared-memory
// path and its message-port path), under the tests' host page. Its
// descriptor; two instances playing live in one context; its window, with
// its seven sliders, following and setting the node; no parameters and no
// state; an offline render through two instances equal to the tests'
// reference chain; and nothing said on the console.
//
// Usage: node host.test.mjs chromium|firefox|webkit
// Environment: VASKEL_NPM_TARBALL, VASKEL_REFERENCE_WASM. Exits 77, saying
// why, when the engine or the npm packages are missing here.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, relative } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { install } from "./install.mjs";
import { compare, referenceRender } from "./reference.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = join(HERE, "..", "..");
const engine = process.argv[2];
const { VASKEL_NPM_TARBALL, VASKEL_REFERENCE_WASM } = process.env;

let sdk;
try {
    sdk = createRequire(join(ROOT, "package.json")).resolve("@webaudiomodules/sdk").replace(/[^/]*$/, "index.js");
    createRequire(join(ROOT, "package.json")).resolve("puppeteer-core");
} catch {
    console.log("SKIP: the npm packages are missing (bash -c 'source scripts/npm.sh; ensure_npm_packages')");
    process.exit(77);
}
const { launch, unavailable } = await import("../web/engines.mjs");
const { serve } = await import("../web/serve.mjs");
const { signal } = await import("../web/audio.mjs");
const missing = unavailable(engine);
if (missing) {
    console.log(`SKIP: ${engine}: ${missing}`);
    process.exit(77);
}

const RATE = 48000;
const ISOLATION = { "cross-origin-opener-policy": "same-origin", "cross-origin-embedder-policy": "require-corp" };
const FIRST = { phaseRate: 1.7, phaseDepth: 0.9, flangeRate: 0.55, flangeDepth: 0.75, delayTime: 0.12, delayFeedback: 0.7, mix: 0.8 };
const SECOND = { phaseRate: 0.02, phaseDepth: 1, flangeRate: 3, flangeDepth: 0, delayTime: 1, delayFeedback: 0.9, mix: 1 };

const folder = mkdtempSync(join(tmpdir(), `vaskel-wam-${engine}-`));
const servers = {};
let browser;
let pluginAddress;
let manifest;

before(async () => {
    const installed = install(VASKEL_NPM_TARBALL, folder);
    manifest = installed.manifest;
    // The plug-in's address as its package's exports give it.
    pluginAddress = "/" + relative(installed.folder, join(installed.root, manifest.exports["."].default));
    const files = { "/__host/index.html": join(HERE, "host.html"), "/__host/host.js": join(HERE, "host.js"), "/__host/sdk.js": sdk };
    servers.plain = await serve(installed.folder, { files });
    servers.isolated = await serve(installed.folder, { files, headers: ISOLATION });
    browser = await launch(engine, folder);
});

after(async () => {
    try {
        await browser?.close();
        await Promise.all(Object.values(servers).map((server) => server.close()));
    } finally {
        // The engine's helpers may still be writing their caches as they end.
        rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    }
});

async function open(server) {
    await browser.open(server.address + "__host/index.html");
    await browser.evaluate(async () => {
        while (!window.host)
            await new Promise((done) => setTimeout(done, 20));
    });
}

// WebKitGTK's web process now and then dies while this page plays through the
// worklet (in about one run in ten here): WebDriver cannot read the script's
// result, then ends the session. Such a test is run again in a new session,
// three runs in all, and says so; any other failure stands.
const WEBKIT_CRASHED = /page crash or hang|Could not parse script result/;

async function survivingWebKitCrashes(body) {
    for (let attempt = 1; ; ++attempt) {
        try {
            return await body();
        } catch (error) {
            if (engine !== "webkit" || attempt === 3 || !WEBKIT_CRASHED.test(error.message))
                throw error;
            console.log(`${engine}: the web process crashed (${error.message}); running the test again in a new session`);
            await browser.close();
            browser = await launch(engine, join(folder, `relaunch-${attempt}`));
        }
    }
}

async function quiet() {
    const errors = [...browser.consoleErrors(), ...await browser.evaluate(() => window.hostErrors)];
    assert.deepEqual(errors, []);
}

for (const isolated of [false, true]) {
    test(`live: two instances in one context, the descriptor, the window${isolated ? ", cross-origin isolated" : ""}`, async () => {
        const found = await survivingWebKitCrashes(async () => {
            await open(isolated ? servers.isolated : servers.plain);
            return browser.evaluate((address) => host.live(address), pluginAddress);
        });

        // The SDK's shared-memory path where the worklet can take it, else its
        // message port; never shared memory without isolation.
        assert.equal(found.isolated, isolated);
        assert.ok(isolated || !found.workletSharedMemory);
        assert.deepEqual(found.sharedMemory, [found.workletSharedMemory, found.workletSharedMemory]);
        console.log(`${engine}: ${isolated ? "cross-origin isolated" : "not isolated"}: the SDK's ${found.workletSharedMemory ? "shared-memory" : "message-port"} path`);
        const d = found.descriptor;
        assert.deepEqual([d.apiVersion, d.name, d.vendor, d.version], ["2.0.0", "Vaskel", "Orlenta", manifest.version]);
        assert.deepEqual([d.hasAudioInput, d.hasAudioOutput, d.hasMidiInput, d.hasMidiOutput, d.isInstrument], [true, true, false, false, false]);
        assert.equal(found.moduleId, d.identifier);
        assert.notEqual(d.identifier, "com.webaudiomodule.default");
        assert.deepEqual(found.thumbnail, { status: 200, type: "image/svg+xml" });
        assert.notEqual(found.instanceIds[0], found.instanceIds[1]);

        assert.deepEqual(found.state, {});
        assert.deepEqual(found.parameters, {});
        assert.equal(found.sliders, 7);
        assert.deepEqual(found.captions, ["PHASE RATE", "PHASE DEPTH", "FLANGE RATE", "FLANGE DEPTH", "DELAY TIME", "DELAY FDBK", "MIX"]);
        assert.equal(found.shownAfterScript, "0.25", "the window follows the node's settings");
        assert.equal(found.afterTurn.mix, Math.fround(0.26), "a knob turned sets the node");
        assert.equal(found.afterTurn.delayTime, 0.5);
        assert.equal(found.refusal, "RangeError: mix must lie between 0.00 and 1.00, not 5");
        assert.equal(found.afterRefusal, Math.fround(0.26));
        assert.deepEqual(found.released, { attached: false, shown: "0.26" }, "a released window no longer follows");
        await quiet();
    });

    test(`offline: two instances equal the reference chain${isolated ? ", cross-origin isolated" : ""}`, async () => {
        const input = signal(RATE, 2, 11);
        const tail = RATE / 2;
        const base64 = (c) => Buffer.from(c.buffer, c.byteOffset, c.byteLength).toString("base64");
        const result = await survivingWebKitCrashes(async () => {
            await open(isolated ? servers.isolated : servers.plain);
            return browser.evaluate((...args) => host.offline(...args), pluginAddress, base64(input[0]), base64(input[1]), RATE, tail, FIRST, SECOND);
        });
        const out = result.channels.map((text) => { const b = Buffer.from(text, "base64"); return new Float32Array(b.buffer, b.byteOffset, b.length / 4); });

        // The node's settings in the table's order, as the knobs snap them.
        const values = result.settings;
        [FIRST, SECOND].forEach((given, i) => Object.values(given).forEach((value, k) =>
            assert.ok(Math.abs(values[i][k] - value) < 1e-6, `${Object.keys(given)[k]}: ${values[i][k]}, not ${value}`)));
        const expected = [
            ...referenceRender(VASKEL_REFERENCE_WASM, input, RATE, values[0], tail),
            ...Array(2).fill(referenceRender(VASKEL_REFERENCE_WASM, [input[0]], RATE, values[1], tail)[0]),
        ];
        out.forEach((samples, c) => {
            const { first, largest } = compare(samples, expected[c]);
            console.log(`${engine}: offline channel ${c}: largest difference from the reference ${largest}`);
            assert.equal(first, -1, `channel ${c} differs from frame ${first}`);
        });
        assert.ok(out[0].some((x, i) => x !== input[0][i]), "the effect is heard");
        await quiet();
    });
}
