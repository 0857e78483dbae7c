// The web tests' own audio: a test signal, and WAV files written and read
// with nothing but Node (independent of the page's encoder).
//
//   signal(frames, channels = 2, seed = 1)   Float32Array per channel
//   wavBytes(channels, rate, { bits = 32 })   32-bit float, or 16/24-bit whole
//   readWav(bytes)                            { rate, bits, float, channels }

// Sines, a click train and noise, different on each side, near -6 dBFS.
export function signal(frames, channels = 2, seed = 1) {
    let state = seed >>> 0 || 1;
    const noise = () => {
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        return (state >>> 0) / 2 ** 31 - 1;
    };
    return Array.from({ length: channels }, (_, c) => Float32Array.from({ length: frames }, (_, t) =>
        0.3 * Math.sin(0.013 * t * (c + 1)) + 0.1 * Math.sin(0.21 * t) + (t % 9973 < 3 ? 0.4 : 0) + 0.15 * noise()));
}

export function wavBytes(channels, rate, { bits = 32 } = {}) {
    const float = bits === 32;
    const size = bits / 8;
    const frames = channels[0].length;
    const data = frames * channels.length * size;
    const view = new DataView(new ArrayBuffer(44 + data + (data & 1)));
    const text = (at, s) => [...s].forEach((ch, i) => view.setUint8(at + i, ch.charCodeAt(0)));
    text(0, "RIFF");
    view.setUint32(4, 36 + data + (data & 1), true);
    text(8, "WAVEfmt ");
    view.setUint32(16, 16, true);
    view.setUint16(20, float ? 3 : 1, true);
    view.setUint16(22, channels.length, true);
    view.setUint32(24, rate, true);
    view.setUint32(28, rate * channels.length * size, true);
    view.setUint16(32, channels.length * size, true);
    view.setUint16(34, bits, true);
    text(36, "data");
    view.setUint32(40, data, true);
    const top = 2 ** (bits - 1);
    let at = 44;
    for (let i = 0; i < frames; ++i) {
        for (const samples of channels) {
            if (float) {
                view.setFloat32(at, samples[i], true);
            } else {
                const whole = Math.max(-top, Math.min(top - 1, Math.round(samples[i] * top)));
                for (let b = 0; b < size; ++b)
                    view.setUint8(at + b, (whole >> (8 * b)) & 0xff);
            }
            at += size;
        }
    }
    return Buffer.from(view.buffer);
}

// Plain or extensible PCM and float WAVs; whole numbers scaled to [-1, 1).
export function readWav(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const tag = (at) => bytes.toString("latin1", at, at + 4);
    if (tag(0) !== "RIFF" || tag(8) !== "WAVE")
        throw new Error("not a WAV file");
    if (view.getUint32(4, true) + 8 !== bytes.length)
        throw new Error(`the RIFF size says ${view.getUint32(4, true) + 8} bytes, the file has ${bytes.length}`);
    let format = null;
    for (let at = 12; at + 8 <= bytes.length;) {
        const size = view.getUint32(at + 4, true);
        const body = at + 8;
        if (tag(at) === "fmt ") {
            let code = view.getUint16(body, true);
            if (code === 0xfffe)
                code = view.getUint16(body + 24, true);
            format = { code, count: view.getUint16(body + 2, true), rate: view.getUint32(body + 4, true), bits: view.getUint16(body + 14, true) };
        } else if (tag(at) === "data") {
            const { code, count, rate, bits } = format;
            const float = code === 3;
            const step = bits / 8;
            const frames = size / (count * step);
            const channels = Array.from({ length: count }, () => new Float32Array(frames));
            for (let i = 0, p = body; i < frames; ++i) {
                for (let c = 0; c < count; ++c, p += step) {
                    if (float)
                        channels[c][i] = view.getFloat32(p, true);
                    else if (bits === 24)
                        channels[c][i] = ((view.getUint8(p) | (view.getUint8(p + 1) << 8) | (view.getInt8(p + 2) << 16))) / 2 ** 23;
                    else
                        channels[c][i] = view.getInt16(p, true) / 2 ** 15;
                }
            }
            return { rate, bits, float, channels };
        }
        at = body + size + (size & 1);
    }
    throw new Error("no data chunk");
}
