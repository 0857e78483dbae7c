// The page's plain modules in Node: the WAV encoder's bytes (against bytes
// written out here and, given vaskel-render, against its own files), the
// settings' checks and refusals, the offline render against the reference
// chain, and the file probe's reading of headers.
// Usage: node modules.test.mjs vaskel.wasm reference.wasm [vaskel-render]
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";

import { probe } from "../../web/probe.js";
import { QUANTUM, render } from "../../web/render.js";
import { LIMIT_FRAMES, describe, parseTyped, snap } from "../../web/settings.js";
import { decodeWav, encodeWav, wavName } from "../../web/wav.js";

const [modulePath, referencePath, renderPath] = process.argv.slice(2);
assert.ok(referencePath, "usage: node modules.test.mjs vaskel.wasm reference.wasm [vaskel-render]");
const wasmModule = new WebAssembly.Module(readFileSync(modulePath));

const bytes = (buffer) => [...new Uint8Array(buffer)];
const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
const le = (value, size) => Array.from({ length: size }, (_, i) => Number((BigInt(value) >> BigInt(8 * i)) & 0xffn));

//==============================================================================
// WAV

/** The header as vaskel-render writes a mono or stereo file, spelt out. */
function header({ channels, rate, bits, frames }) {
    const data = channels * bits / 8 * frames;
    return [
        ...ascii("RIFF"), ...le(96 + data + (data & 1), 4), ...ascii("WAVE"),
        ...ascii("JUNK"), ...le(52, 4), ...new Array(52).fill(0),
        ...ascii("fmt "), ...le(16, 4), ...le(bits === 32 ? 3 : 1, 2), ...le(channels, 2), ...le(rate, 4),
        ...le(rate * channels * bits / 8, 4), ...le(channels * bits / 8, 2), ...le(bits, 2),
        ...ascii("data"), ...le(data, 4),
    ];
}

// 24-bit samples: the whole number nearest x * (2^31 - 1), its low byte
// dropped (so towards minus infinity), full scale at and past +-1.
const int24Cases = [
    [0, [0x00, 0x00, 0x00]],
    [1, [0xff, 0xff, 0x7f]],
    [1.5, [0xff, 0xff, 0x7f]],
    [-1, [0x00, 0x00, 0x80]],
    [-3, [0x00, 0x00, 0x80]],
    [0.5, [0x00, 0x00, 0x40]],
    [-0.5, [0x00, 0x00, 0xc0]],
    [-1e-9, [0xff, 0xff, 0xff]], // rounding to 24 bits would give 0
    [Math.fround(0.6 / 8388608), [0x00, 0x00, 0x00]], // rounding to 24 bits would give 1
    [Math.fround(1.4 / 8388608), [0x01, 0x00, 0x00]],
];

test("a 24-bit WAV: the renderer's header, samples truncated, a pad byte after odd data", () => {
    // The right channel holds the cases backwards.
    const frames = int24Cases.length - 1; // odd, so that a mono file's data is odd
    const left = int24Cases.slice(0, frames);
    const right = left.slice().reverse();
    for (const channels of [[left], [left, right]]) {
        const file = bytes(encodeWav(channels.map((cases) => Float32Array.from(cases, ([x]) => x)), 44100, "int24"));
        const expected = [...header({ channels: channels.length, rate: 44100, bits: 24, frames })];
        for (let i = 0; i < frames; ++i)
            for (const c of channels)
                expected.push(...c[i][1]);
        if (expected.length % 2)
            expected.push(0);
        assert.deepEqual(file, expected, `${channels.length} channel(s)`);
    }
});

test("a float WAV: the renderer's header and the samples' own bits, odd and even lengths", () => {
    for (const frames of [1, 2, 3]) {
        const left = Float32Array.from({ length: frames }, (_, i) => 0.1 * (i + 1));
        const right = left.map((x) => -2 * x);
        for (const channels of [[left], [left, right]]) {
            const file = encodeWav(channels, 48000, "float32");
            assert.deepEqual(bytes(file).slice(0, 104), header({ channels: channels.length, rate: 48000, bits: 32, frames }));
            const body = new Float32Array(file.slice(104));
            assert.deepEqual([...body], [...Array.from({ length: frames }, (_, i) => channels.map((c) => c[i])).flat()]);
        }
    }
    assert.equal(wavName("take 1.flac", "int24"), "take 1-vaskel-24bit.wav");
    assert.equal(wavName("demo", "float32"), "demo-vaskel-float.wav");
});

test("the same floats give the same bytes as vaskel-render, in both formats, and integer files read the same", { skip: !renderPath && "no vaskel-render given" }, () => {
    const folder = mkdtempSync(join(tmpdir(), "vaskel-wav-"));
    try {
        const frames = 1001; // 3003 bytes a channel in 24 bits: odd
        const left = Float32Array.from({ length: frames }, (_, i) => Math.sin(i * 0.37) * (i % 7 ? 0.9 : 1.2));
        const right = Float32Array.from({ length: frames }, (_, i) => (i % 11 - 5) * 1e-7);
        for (const channels of [[left], [left, right]]) {
            const input = join(folder, "in.wav");
            writeFileSync(input, new Uint8Array(encodeWav(channels, 44100, "float32")));
            for (const [format, flags] of [["float32", []], ["int24", ["--bits", "24"]]]) {
                const output = join(folder, `${format}.wav`);
                execFileSync(renderPath, [input, output, "--bypass", "--tail", "0", "--quiet", ...flags]);
                assert.deepEqual(bytes(encodeWav(channels, 44100, format)), bytes(readFileSync(output)), `${format}, ${channels.length} channel(s)`);
            }
        }
        // Integer files: what vaskel-render passes through is what the page reads.
        const pattern = (i) => (i * 2654435761) >>> 0;
        for (const bits of [8, 16, 24, 32]) {
            const input = join(folder, `in${bits}.wav`);
            const data = Array.from({ length: 2 * 257 * bits / 8 }, (_, i) => pattern(i) & 0xff);
            writeFileSync(input, new Uint8Array(wavFile({ channels: 2, bits }, data)));
            const output = join(folder, `out${bits}.wav`);
            execFileSync(renderPath, [input, output, "--bypass", "--tail", "0", "--quiet"]);
            const read = (path) => { const b = readFileSync(path); return decodeWav(b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength)).channels; };
            assert.deepEqual(read(input), read(output), `${bits}-bit`);
        }
    } finally {
        rmSync(folder, { recursive: true, force: true });
    }
});

/** A WAV file of the given format tag, channels and bits, and its data. */
function wavFile({ tag = 1, channels, bits, rate = 44100, dataSize }, data) {
    return new Uint8Array([
        ...ascii("RIFF"), ...le(36 + data.length, 4), ...ascii("WAVE"),
        ...ascii("fmt "), ...le(16, 4), ...le(tag, 2), ...le(channels, 2), ...le(rate, 4),
        ...le(rate * channels * bits / 8, 4), ...le(channels * bits / 8, 2), ...le(bits, 2),
        ...ascii("data"), ...le(dataSize ?? data.length, 4), ...data,
    ]).buffer;
}

test("a WAV file reads as vaskel-render reads it: whole numbers over 2^(bits - 1)", () => {
    const cases = [
        ["8-bit", { channels: 1, bits: 8 }, [255, 128, 0], [[127 / 128, 0, -1]]],
        ["16-bit", { channels: 1, bits: 16 }, [...le(32767, 2), ...le(-32768, 2), ...le(-1, 2)], [[32767 / 32768, -1, -1 / 32768]]],
        ["24-bit stereo", { channels: 2, bits: 24 }, [...le(0x7fffff, 3), ...le(-1, 3), ...le(-0x800000, 3), ...le(1, 3)],
            [[8388607 / 8388608, -1], [-1 / 8388608, 1 / 8388608]]],
        // The whole number becomes the nearest 32-bit float first.
        ["32-bit", { channels: 1, bits: 32 }, [...le(2147483647, 4), ...le(-5, 4)], [[1, -5 / 2147483648]]],
        ["float", { tag: 3, channels: 1, bits: 32 }, [...le(0x3fc00000, 4)], [[1.5]]],
        ["three channels: the first two", { channels: 3, bits: 16 }, [...le(1, 2), ...le(2, 2), ...le(3, 2)], [[1 / 32768], [2 / 32768]]],
        ["an understated length: what the header says", { channels: 1, bits: 16, dataSize: 2 }, [...le(1, 2), ...le(2, 2)], [[1 / 32768]]],
        ["an overstated length: what the file holds", { channels: 1, bits: 16, dataSize: 100 }, [...le(1, 2), ...le(2, 2)], [[1 / 32768, 2 / 32768]]],
    ];
    for (const [name, format, data, expected] of cases) {
        const decoded = decodeWav(wavFile(format, data));
        assert.equal(decoded.sampleRate, 44100, name);
        assert.deepEqual(decoded.channels.map((c) => [...c]), expected, name);
    }
    // Left to the browser: a compressed encoding, 64-bit floats, not a WAV.
    assert.equal(decodeWav(wavFile({ tag: 2, channels: 1, bits: 8 }, [0, 0])), null);
    assert.equal(decodeWav(wavFile({ tag: 3, channels: 1, bits: 64 }, new Array(8).fill(0))), null);
    assert.equal(decodeWav(new Uint8Array(ascii("fLaC and more bytes")).buffer), null);
});

//==============================================================================
// Settings and the render's checks

test("typed values and snapping as the knob takes them", () => {
    for (const [typed, value] of [["0,5", 0.5], [" 0.25 ", 0.25], ["-1,75", -1.75], [",5", 0.5], ["1,000.5", NaN], ["", NaN], ["abc", NaN], ["1e-1", 0.1]])
        assert.ok(Object.is(parseTyped(typed), value), `${JSON.stringify(typed)} reads as ${parseTyped(typed)}, not ${value}`);
    const row = { minimum: Math.fround(0.02), maximum: 3, step: Math.fround(0.01) };
    for (const [value, snapped] of [[0.024, 0.02], [0.026, 0.03], [2.999, 3], [7, 3], [-1, 0.02]])
        assert.equal(snap(row, value), Math.fround(snapped));
});

test("render refuses what the renderer refuses, a wrong type as a TypeError", async () => {
    const x = new Float32Array(480).fill(0.25);
    const cases = [
        [[x], "48000", {}, {}, TypeError, 'the sample rate must be a number of Hz, not "48000"'],
        [[x], 500, {}, {}, RangeError, "unsupported sample rate 500 Hz (1000 to 768000 Hz)"],
        [[x], 800000, {}, {}, RangeError, "unsupported sample rate 800000 Hz (1000 to 768000 Hz)"],
        [[x], 48000, { mix: "0.5" }, {}, TypeError, 'mix must be a number, not "0.5"'],
        [[x], 48000, { mix: 1.5 }, {}, RangeError, "mix must lie between 0.00 and 1.00, not 1.5"],
        [[x], 48000, { mix: NaN }, {}, RangeError, "mix must lie between 0.00 and 1.00, not NaN"],
        [[x], 48000, { wet: 1 }, {}, RangeError, /^no setting is named wet; the settings are phaseRate, /],
        [[x], 48000, null, {}, TypeError, "settings must be an object of numbers by name, not null"],
        [[x], 48000, {}, null, TypeError, "options must be an object ({ tail, bypass }), not null"],
        [[x], 48000, {}, { tail: "2" }, TypeError, 'tail must be a number of seconds, not "2"'],
        [[x], 48000, {}, { tail: -1 }, RangeError, "tail must lie between 0 and 599 seconds at 48000 Hz for 480 frames, not -1"],
        // Past the limit, and past 2^32 frames, where a 32-bit length would wrap.
        [[x], 48000, {}, { tail: 600 }, RangeError, /^tail must lie between 0 and 599 seconds/],
        [[x], 48000, {}, { tail: 89479.49 }, RangeError, /^tail must lie between 0 and 599 seconds/],
        [[x], 48000, {}, { tail: Infinity }, RangeError, /^tail must lie between/],
        [[x, new Float32Array(3)], 48000, {}, {}, TypeError, /^channels must be one or two Float32Arrays/],
        [[new Float32Array(LIMIT_FRAMES + 1)], 48000, {}, { tail: 0 }, RangeError, `the input must be at most ${LIMIT_FRAMES} frames long, not ${LIMIT_FRAMES + 1}`],
    ];
    for (const [channels, rate, settings, options, type, message] of cases)
        await assert.rejects(render(wasmModule, channels, rate, settings, options), (error) => {
            assert.ok(error instanceof type, `${error} is a ${type.name}`);
            assert.match(error.message, message instanceof RegExp ? message : new RegExp(`^${message.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`));
            return true;
        });
});

/** The reference chain run as the worklet runs the module: whole quanta of
    the source and then of silence, from the first frame. */
function referenceRender(channels, rate, settings, tail) {
    const reference = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(referencePath)), {}).exports;
    assert.equal(reference.vaskel_prepare(rate), 0);
    const frames = channels[0].length;
    const total = frames + tail;
    const output = channels.map(() => new Float32Array(total));
    for (let start = 0; start < total; start += QUANTUM) {
        const buffer = reference.memory.buffer;
        new Float32Array(buffer, reference.vaskel_settings(), settings.length).set(settings);
        channels.forEach((samples, c) => {
            const io = new Float32Array(buffer, reference.vaskel_channel(c), QUANTUM).fill(0);
            io.set(samples.subarray(Math.min(start, frames), Math.min(start + QUANTUM, frames)));
        });
        reference.vaskel_process(channels.length, QUANTUM);
        channels.forEach((_, c) => output[c].set(new Float32Array(reference.memory.buffer, reference.vaskel_channel(c), Math.min(QUANTUM, total - start)), start));
    }
    return output;
}

test("render equals the reference chain bit for bit, tail included, at any rate and channel count", async () => {
    const settings = { phaseRate: 1.7, phaseDepth: 0.9, flangeRate: 0.55, flangeDepth: 0.75, delayTime: 0.12, delayFeedback: 0.7, mix: 0.8 };
    // The values the knobs snap to, which the snapping test holds.
    const { rows } = describe(new WebAssembly.Instance(wasmModule, {}).exports);
    const values = rows.map((row) => snap(row, settings[row.name]));
    for (const [rate, frames, count] of [[44100, 44100 + 77, 2], [48000, 1000, 1], [22050, 5000, 2]]) {
        const channels = Array.from({ length: count }, (_, c) => Float32Array.from({ length: frames }, (_, i) => 0.6 * Math.sin(i * (0.01 + 0.02 * c)) + (i % 5000 < 3 ? 0.4 : 0)));
        const tail = 0.5;
        const out = await render(wasmModule, channels, rate, settings, { tail });
        const expected = referenceRender(channels, rate, values, Math.round(tail * rate));
        assert.equal(out.length, count);
        out.forEach((samples, c) => {
            const at = samples.findIndex((x, i) => !Object.is(x, expected[c][i]));
            assert.equal(at, -1, `${rate} Hz, ${count} channel(s): channel ${c} differs at frame ${at}`);
            assert.equal(samples.length, frames + Math.round(tail * rate));
        });
    }
    const dry = new Float32Array([0.5, -2, 0.25]);
    assert.deepEqual([...(await render(wasmModule, [dry], 48000, {}, { bypass: true, tail: 2 / 48000 }))[0]], [0.5, -2, 0.25, 0, 0]);
});

//==============================================================================
// The file probe

const u32be = (v) => le(v, 4).reverse();
const u16be = (v) => le(v, 2).reverse();

function oggPage(granule, packet) {
    return [...ascii("OggS"), 0, 2, ...le(granule, 8), ...le(1, 4), ...le(0, 4), ...le(0, 4), 1, packet.length, ...packet];
}

const probeCases = [
    ["WAV", [...ascii("RIFF"), ...le(0, 4), ...ascii("WAVE"), ...ascii("fmt "), ...le(16, 4), 1, 0, 2, 0, ...le(44100, 4), ...le(176400, 4), 4, 0, 16, 0,
        ...ascii("data"), ...le(4 * 1000, 4)], { rate: 44100, frames: 1000 }],
    ["WAV whose writer never finished", [...ascii("RIFF"), ...le(0, 4), ...ascii("WAVE"), ...ascii("fmt "), ...le(16, 4), 1, 0, 1, 0, ...le(8000, 4), ...le(16000, 4), 2, 0, 16, 0,
        ...ascii("data"), ...le(0, 4), ...new Array(20).fill(0)], { rate: 8000, frames: 10 }],
    ["AIFF", [...ascii("FORM"), ...u32be(0), ...ascii("AIFF"), ...ascii("COMM"), ...u32be(18), ...u16be(2), ...u32be(12345), ...u16be(16),
        0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0], { rate: 44100, frames: 12345 }],
    ["FLAC", [...ascii("fLaC"), 0x80, 0, 0, 34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // 96000 Hz, two channels, 24 bits, 2^32 + 5 frames
        0x17, 0x70, 0x03, 0x71, 0, 0, 0, 5, ...new Array(16).fill(0)], { rate: 96000, frames: 2 ** 32 + 5 }],
    ["Ogg Vorbis", [...oggPage(0, [1, ...ascii("vorbis"), 0, 0, 0, 0, 2, ...le(22050, 4), ...new Array(16).fill(0)]), ...oggPage(99999, [0])], { rate: 22050, frames: 99999 }],
    ["Ogg Opus", [...oggPage(0, [...ascii("OpusHead"), 1, 2, ...le(312, 2), ...le(44100, 4), 0, 0, 0]), ...oggPage(48312, [0])], { rate: 48000, frames: 48000 }],
    // MPEG 1 layer III, 128 kb/s, 44.1 kHz, stereo, with an Info frame of 100 frames.
    ["MP3 with an Info frame", [...ascii("ID3"), 4, 0, 0, 0, 0, 0, 2, 0, 0, 0xff, 0xfb, 0x90, 0x00, ...new Array(32).fill(0), ...ascii("Info"), 0, 0, 0, 1, ...u32be(100)],
        { rate: 44100, frames: 115200 }],
    ["MP3 at a constant rate", [0xff, 0xfb, 0x90, 0x00, ...new Array(15996).fill(0)], { rate: 44100, frames: 44100 }],
    ["anything else", ascii("not audio at all"), {}],
];

test("a file's rate and length are read from its header", async () => {
    for (const [name, content, expected] of probeCases)
        assert.deepEqual(await probe(new Blob([new Uint8Array(content)])), expected, name);
});
