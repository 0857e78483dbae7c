// WAV files as vaskel-render writes them, so that the same floats give the
// same bytes: its writer's header (a 52-byte JUNK chunk that keeps room for a
// 64-bit header, then a plain "fmt " chunk), floats as they are, 24-bit
// samples as the 32-bit whole number nearest the sample times 2^31 - 1 with
// its low byte dropped, and a pad byte after data of odd length.

export const FORMATS = Object.freeze({
    float32: Object.freeze({ label: "WAV, 32-bit float", bits: 32, suffix: "float" }),
    int24: Object.freeze({ label: "WAV, 24-bit", bits: 24, suffix: "24bit" }),
});

const JUNK_BYTES = 52;
const HEADER_BYTES = 12 + 8 + JUNK_BYTES + 8 + 16 + 8;

/** The 32-bit whole number the writer makes of a sample: full scale at and
    beyond +-1, else rounded to the nearest, ties to even. */
function wholeSample(sample) {
    if (sample <= -1)
        return -2147483648;
    if (sample >= 1)
        return 2147483647;
    const scaled = 2147483647 * sample;
    const rounded = Math.round(scaled);
    // Math.round takes ties upwards; the writer's rounding takes them to even.
    return rounded - scaled === 0.5 && rounded % 2 !== 0 ? rounded - 1 : rounded;
}

/** channels: one or two equally long Float32Arrays; format: a key of FORMATS.
    Gives the file's bytes. */
export function encodeWav(channels, sampleRate, format) {
    const { bits } = FORMATS[format];
    const bytesPerFrame = channels.length * bits / 8;
    const frames = channels[0].length;
    const dataBytes = frames * bytesPerFrame;
    const pad = dataBytes & 1;
    const view = new DataView(new ArrayBuffer(HEADER_BYTES + dataBytes + pad));
    const text = (offset, s) => [...s].forEach((ch, i) => view.setUint8(offset + i, ch.charCodeAt(0)));

    text(0, "RIFF");
    view.setUint32(4, HEADER_BYTES - 8 + dataBytes + pad, true);
    text(8, "WAVE");
    text(12, "JUNK");
    view.setUint32(16, JUNK_BYTES, true);
    const fmt = 20 + JUNK_BYTES;
    text(fmt, "fmt ");
    view.setUint32(fmt + 4, 16, true);
    view.setUint16(fmt + 8, bits === 32 ? 3 : 1, true);
    view.setUint16(fmt + 10, channels.length, true);
    view.setUint32(fmt + 12, sampleRate, true);
    view.setUint32(fmt + 16, bytesPerFrame * sampleRate, true);
    view.setUint16(fmt + 20, bytesPerFrame, true);
    view.setUint16(fmt + 22, bits, true);
    text(fmt + 24, "data");
    view.setUint32(fmt + 28, dataBytes, true);

    let offset = HEADER_BYTES;
    for (let i = 0; i < frames; ++i) {
        for (const samples of channels) {
            if (bits === 32) {
                view.setFloat32(offset, samples[i], true);
            } else {
                const whole = wholeSample(samples[i]) >> 8;
                view.setUint8(offset, whole & 0xff);
                view.setInt16(offset + 1, whole >> 8, true);
            }
            offset += bits / 8;
        }
    }
    return view.buffer;
}

/** The download's name: the source's, without its extension, and the format. */
export function wavName(sourceName, format) {
    return `${sourceName.replace(/\.[^.]*$/, "")}-vaskel-${FORMATS[format].suffix}.wav`;
}
