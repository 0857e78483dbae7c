// The page's sound: its module, its renders and downloads against
// vaskel-render, stale renders, live playback and the microphone.
import assert from "node:assert/strict";
import { test } from "node:test";

import { readWav, signal, wavBytes } from "./audio.mjs";
import { until } from "./engines.mjs";
import { LIBRARIES_BOUND, RATE, SETTINGS, browser, captionOf, chooseFormat, download, enabled, engine, expectComplaints, file, floats, knob, largestDifference, load, message, openFile, pageRender, renderOnPage, text, vaskelRender } from "./pageFixture.mjs";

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
        expectComplaints(/./);
        return t.skip(`${engine}: ${outcome}`);
    }
    await browser.click("#stop");
    assert.equal(await message(), "");
});
