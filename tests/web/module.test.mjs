// The web page's module in Node: with and without SIMD it runs the chain bit
// for bit as the tests' reference chain does (the same source built the same
// way), whatever the blocks, channels, rates and settings; it stands alone
// (no imports) and describes the settings as the plug-in's table does.
// With vaskel-render given, the module's demo is the one it writes.
// Usage: node module.test.mjs vaskel.wasm vaskel-nosimd.wasm reference.wasm [vaskel-render]
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

const [modulePath, noSimdPath, referencePath, renderPath] = process.argv.slice(2);
assert.ok(referencePath, "usage: node module.test.mjs vaskel.wasm vaskel-nosimd.wasm reference.wasm");

const f32 = Math.fround;

// The plug-in's table, written here: name, caption, minimum, maximum, step, default.
const table = [
    ["phaseRate", "PHASE RATE", 0.02, 3.0, 0.01, 0.5],
    ["phaseDepth", "PHASE DEPTH", 0.0, 1.0, 0.01, 0.5],
    ["flangeRate", "FLANGE RATE", 0.02, 3.0, 0.01, 0.3],
    ["flangeDepth", "FLANGE DEPTH", 0.0, 1.0, 0.01, 0.4],
    ["delayTime", "DELAY TIME", 0.01, 1.0, 0.01, 0.3],
    ["delayFeedback", "DELAY FDBK", 0.0, 0.9, 0.01, 0.4],
    ["mix", "MIX", 0.0, 1.0, 0.01, 0.5],
];

function load(path) {
    const bytes = readFileSync(path);
    const module = new WebAssembly.Module(bytes);
    return { path, bytes, module, exports: new WebAssembly.Instance(module, {}).exports };
}

/** An engine with its views, made again whenever the module's memory grows. */
class Engine {
    constructor(path) {
        this.name = path.split("/").pop();
        this.vaskel = load(path).exports;
    }

    prepare(rate) {
        return this.vaskel.vaskel_prepare(rate);
    }

    views() {
        const v = this.vaskel;
        const buffer = v.memory.buffer;
        return {
            settings: new Float32Array(buffer, v.vaskel_settings(), table.length),
            channels: [0, 1].map((c) => new Float32Array(buffer, v.vaskel_channel(c), v.vaskel_max_frames())),
        };
    }

    /** Runs one block; returns the output's bits. */
    process(settings, input, numChannels) {
        const views = this.views();
        views.settings.set(settings);
        for (let c = 0; c < numChannels; ++c)
            views.channels[c].set(input[c]);

        this.vaskel.vaskel_process(numChannels, input[0].length);
        const out = this.views().channels;
        return Array.from({ length: numChannels }, (_, c) => new Uint32Array(Float32Array.from(out[c].subarray(0, input[0].length)).buffer));
    }
}

/** The tests' own small generator (a linear congruential one), for repeatable runs. */
function random(seed) {
    let state = seed >>> 0;
    return () => {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        return state / 4294967296;
    };
}

/** Material with sines, clicks, noise, silence and passages past full scale. */
function signal(frames, channel, next) {
    const x = new Float32Array(frames);
    for (let i = 0; i < frames; ++i) {
        const loud = Math.floor(i / 20000) % 3 === 2 ? 3.0 : 1.0;
        const quiet = Math.floor(i / 15000) % 5 === 4 ? 0.0 : 1.0;
        const tone = 0.3 * Math.sin(0.013 * i * (channel + 1)) + 0.1 * Math.sin(0.21 * i);
        const click = i % 9973 < 3 ? 0.4 : 0.0;
        x[i] = quiet * loud * (tone + click + 0.15 * (2 * next() - 1));
    }
    return x;
}

/** Every setting somewhere in its range, often at one of its ends. */
function settingsFor(next) {
    return table.map(([, , minimum, maximum]) => {
        const pick = next();
        if (pick < 0.2)
            return f32(minimum);
        if (pick < 0.4)
            return f32(maximum);
        return f32(minimum + (maximum - minimum) * next());
    });
}

const blockSizes = [1, 3, 4, 128, 517, 2, 5, 4096, 255, 256, 257, 1000, 7, 64];

// Rates: the common two, an odd one, and the module's lowest, where a
// chunk holds a large share of the memory.
const cases = [
    { rate: 44100, seconds: 3 },
    { rate: 48000, seconds: 3 },
    { rate: 37831, seconds: 3 },
    { rate: 1000, seconds: 12 },
];

for (const { rate, seconds } of cases) {
    test(`at ${rate} Hz, the module with and without SIMD equals the reference bit for bit`, () => {
        const engines = [modulePath, noSimdPath, referencePath].map((path) => new Engine(path));
        for (const engine of engines)
            assert.equal(engine.prepare(rate), 0, `${engine.name} prepares at ${rate} Hz`);

        const next = random(rate);
        const frames = rate * seconds;
        const input = [signal(frames, 0, next), signal(frames, 1, next)];
        let settings = settingsFor(next);

        for (let start = 0, call = 0; start < frames; ++call) {
            const n = Math.min(blockSizes[call % blockSizes.length], frames - start);
            // Mostly stereo, now and then one channel; settings change often.
            const numChannels = next() < 0.25 ? 1 : 2;
            if (next() < 0.5)
                settings = settingsFor(next);

            const block = input.slice(0, numChannels).map((x) => x.subarray(start, start + n));
            const [module, noSimd, reference] = engines.map((engine) => engine.process(settings, block, numChannels));

            for (const [name, output] of [["vaskel.wasm", module], ["vaskel-nosimd.wasm", noSimd]])
                for (let c = 0; c < numChannels; ++c) {
                    const at = output[c].findIndex((bits, i) => bits !== reference[c][i]);
                    assert.equal(at, -1, `${name} differs from the reference at frame ${start + at}, channel ${c} (block ${n}, ${numChannels} channel(s), settings ${settings})`);
                }

            start += n;
        }
    });
}

test("the modules import nothing and stay small", () => {
    for (const path of [modulePath, noSimdPath, referencePath])
        assert.deepEqual(WebAssembly.Module.imports(load(path).module), [], path);

    for (const path of [modulePath, noSimdPath])
        assert.ok(statSync(path).size < 64 * 1024, `${path} is ${statSync(path).size} bytes`);
});

test("the module describes the settings as the plug-in's table does", () => {
    const v = load(modulePath).exports;
    const text = (pointer) => {
        const bytes = new Uint8Array(v.memory.buffer, pointer);
        return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
    };

    assert.equal(v.vaskel_setting_count(), table.length);
    const exported = table.map((_, i) => [text(v.vaskel_setting_name(i)), text(v.vaskel_setting_caption(i)), v.vaskel_setting_minimum(i),
                                          v.vaskel_setting_maximum(i), v.vaskel_setting_step(i), v.vaskel_setting_default(i)]);
    assert.deepEqual(exported, table.map(([name, caption, ...numbers]) => [name, caption, ...numbers.map(f32)]));
    assert.deepEqual(Array.from(new Float32Array(v.memory.buffer, v.vaskel_settings(), table.length)), table.map((row) => f32(row[5])),
                     "the settings start at their defaults");
});

test("the module prepares only for rates from 1 kHz to 768 kHz", () => {
    const v = load(modulePath).exports;
    for (const rate of [0, -44100, 999, 768001, 1e9, NaN, Infinity])
        assert.notEqual(v.vaskel_prepare(rate), 0, `${rate} Hz`);
    for (const rate of [1000, 44100, 768000])
        assert.equal(v.vaskel_prepare(rate), 0, `${rate} Hz`);
});

test("an unprepared module leaves its buffers as they are", () => {
    const v = load(modulePath).exports;
    assert.notEqual(v.vaskel_prepare(0), 0);
    const left = new Float32Array(v.memory.buffer, v.vaskel_channel(0), 16);
    left.fill(0.25);
    v.vaskel_process(1, 16);
    assert.deepEqual(Array.from(left), new Array(16).fill(0.25));
});

test("the demo signal lasts six seconds and stays within full scale", () => {
    const v = load(modulePath).exports;
    for (const rate of [44100, 48000]) {
        const frames = v.vaskel_demo(rate);
        assert.equal(frames, 6 * rate);
        for (let c = 0; c < 2; ++c) {
            const x = new Float32Array(v.memory.buffer, v.vaskel_demo_channel(c), frames);
            const peak = x.reduce((m, s) => Math.max(m, Math.abs(s)), 0);
            assert.ok(peak > 0.1 && peak < 1, `channel ${c} peaks at ${peak}`);
        }
    }
    assert.equal(v.vaskel_demo(0), 0);
});

test("the demo signal is the one vaskel-render writes, bit for bit", { skip: !renderPath && "no vaskel-render given" }, () => {
    const folder = mkdtempSync(join(tmpdir(), "vaskel-demo-"));
    try {
        const file = join(folder, "demo.wav");
        execFileSync(renderPath, ["--write-demo-input", file]);
        const wav = readFileSync(file);
        let data = null;
        for (let at = 12; at < wav.length && !data;) {
            const size = wav.readUInt32LE(at + 4);
            if (wav.toString("latin1", at, at + 4) === "data")
                data = new Uint32Array(wav.buffer.slice(wav.byteOffset + at + 8, wav.byteOffset + at + 8 + size));
            at += 8 + size + (size & 1);
        }

        const v = load(modulePath).exports;
        const frames = v.vaskel_demo(48000);
        assert.equal(data.length, 2 * frames);
        for (let c = 0; c < 2; ++c) {
            const demo = new Uint32Array(v.memory.buffer, v.vaskel_demo_channel(c), frames);
            const at = demo.findIndex((bits, i) => bits !== data[2 * i + c]);
            assert.equal(at, -1, `channel ${c} differs at frame ${at}`);
        }
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
});
