// The offline render: the effect's module run directly, in the quanta the live
// worklet runs it in, so that a render equals live playback sample for sample.
// No audio context and no DOM: it runs in Node as in a page.
import { RENDER_TAIL_SECONDS, checkChannels, checkRate, describe, settingValues, shown, tailFrames } from "./settings.js";

// An audio context's render quantum: the worklet's block.
export const QUANTUM = 128;

// Frames run between two yields to the event loop, so that a long render does
// not freeze the page.
const FRAMES_PER_SLICE = 1 << 16;

function options(object) {
    if (typeof object !== "object" || object === null || Array.isArray(object))
        throw new TypeError(`options must be an object ({ tail, bypass }), not ${shown(object)}`);
    return object;
}

/** Runs one or two equally long Float32Arrays through the chain at the rate,
    with the settings (an object keyed by name; missing keys at their defaults)
    and options.tail seconds of silence after them (default: the renderer's).
    options.bypass passes the audio through unchanged. Gives as many channels
    as it was given, each the tail longer; rejects what the renderer refuses. */
export async function render(wasmModule, channels, sampleRate, settings = {}, renderOptions = {}) {
    const { tail = RENDER_TAIL_SECONDS, bypass = false } = options(renderOptions);
    checkChannels(channels);
    const exports = (await WebAssembly.instantiate(wasmModule, {})).exports;
    const table = describe(exports);
    checkRate(table, sampleRate);
    const values = settingValues(table.rows, settings);
    const frames = channels[0].length;
    const total = frames + tailFrames(tail, frames, sampleRate);
    const output = channels.map(() => new Float32Array(total));

    if (bypass) {
        channels.forEach((samples, c) => output[c].set(samples));
        return output;
    }

    if (exports.vaskel_prepare(sampleRate) !== 0)
        throw new RangeError(`the effect cannot run at ${sampleRate} Hz: its memory could not be had`);

    // The memory does not grow once prepared, so the views stay valid.
    const buffer = exports.memory.buffer;
    new Float32Array(buffer, exports.vaskel_settings(), values.length).set(values);
    const io = output.map((_, c) => new Float32Array(buffer, exports.vaskel_channel(c), QUANTUM));

    for (let start = 0; start < total; start += QUANTUM) {
        const end = Math.min(start + QUANTUM, total);
        channels.forEach((samples, c) => {
            io[c].fill(0);
            if (start < frames)
                io[c].set(samples.subarray(start, Math.min(end, frames)));
        });
        // A last short quantum runs whole, as the worklet's would; only its
        // first frames are kept.
        exports.vaskel_process(channels.length, QUANTUM);
        output.forEach((samples, c) => samples.set(io[c].subarray(0, end - start), start));

        if ((start + QUANTUM) % FRAMES_PER_SLICE === 0)
            await new Promise((resume) => setTimeout(resume, 0));
    }
    return output;
}
