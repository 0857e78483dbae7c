// The tests' reference chain (reference.wasm) run as a worklet runs the
// effect: whole quanta of the source, then of silence, from the first frame.
// values: the settings in the table's order, as the chain takes them.
import { readFileSync } from "node:fs";

const QUANTUM = 128;

export function referenceRender(referencePath, channels, rate, values, tailFrames) {
    const reference = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(referencePath)), {}).exports;
    if (reference.vaskel_prepare(rate) !== 0)
        throw new Error(`the reference refuses ${rate} Hz`);
    const frames = channels[0].length;
    const total = frames + tailFrames;
    const output = channels.map(() => new Float32Array(total));
    const buffer = reference.memory.buffer;
    new Float32Array(buffer, reference.vaskel_settings(), values.length).set(values);
    const io = channels.map((_, c) => new Float32Array(buffer, reference.vaskel_channel(c), QUANTUM));
    for (let start = 0; start < total; start += QUANTUM) {
        channels.forEach((samples, c) => {
            io[c].fill(0);
            io[c].set(samples.subarray(Math.min(start, frames), Math.min(start + QUANTUM, frames)));
        });
        reference.vaskel_process(channels.length, QUANTUM);
        io.forEach((samples, c) => output[c].set(samples.subarray(0, Math.min(QUANTUM, total - start)), start));
    }
    return output;
}

/** The first frame where two renders differ (as bits), or -1; and their
    largest difference. */
export function compare(ours, theirs) {
    let first = -1;
    let largest = 0;
    for (let i = 0; i < ours.length; ++i) {
        if (first < 0 && !Object.is(ours[i], theirs[i]))
            first = i;
        largest = Math.max(largest, Math.abs(ours[i] - theirs[i]));
    }
    if (ours.length !== theirs.length)
        first = Math.min(ours.length, theirs.length);
    return { first, largest };
}
