// WAV files as vaskel-render reads and writes them, so that the same file
// gives the same floats and the same floats the same bytes. Integer samples
// read as the whole number over 2^(bits - 1), as its reader does (browsers'
// decoders may divide positive samples by 2^(bits - 1) - 1). It writes its
// writer's header (a 52-byte JUNK chunk that keeps room for a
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

const PCM = 1;
const FLOAT = 3;
const EXTENSIBLE = 0xfffe;

/** What a RIFF or RF64 WAVE's header says, from as many of its first bytes
    as the view holds: { format, channels, rate, bits, blockAlign, dataOffset,
    frames }, fields undefined where the view ends first; null if not a WAVE.
    A data size left open (a writer that never finished) is the rest of the
    file of fileSize bytes. */
export function readWavHeader(view, fileSize) {
    const text = (at) => String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + at, 4));
    if (view.byteLength < 12 || !["RIFF", "RF64"].includes(text(0)) || text(8) !== "WAVE")
        return null;
    const header = {};
    let longData;
    for (let at = 12; at + 8 <= view.byteLength;) {
        const id = text(at);
        const size = view.getUint32(at + 4, true);
        if (id === "ds64" && at + 32 <= view.byteLength)
            longData = view.getUint32(at + 16, true) + view.getUint32(at + 20, true) * 2 ** 32;
        if (id === "fmt " && at + 24 <= view.byteLength) {
            const tag = view.getUint16(at + 8, true);
            Object.assign(header, {
                format: tag === EXTENSIBLE && at + 34 <= view.byteLength ? view.getUint16(at + 32, true) : tag,
                channels: view.getUint16(at + 10, true),
                rate: view.getUint32(at + 12, true),
                blockAlign: view.getUint16(at + 20, true),
                bits: view.getUint16(at + 22, true),
            });
        }
        if (id === "data") {
            const bytes = size === 0xffffffff && longData !== undefined ? longData
                : size === 0 || size === 0xffffffff ? fileSize - at - 8 : size;
            header.dataOffset = at + 8;
            header.frames = header.blockAlign ? Math.floor(bytes / header.blockAlign) : undefined;
            break;
        }
        at += 8 + size + (size & 1);
    }
    return header;
}

/** A whole WAV file's first two channels as floats, as vaskel-render reads
    them, or null for an encoding it does not read (left to the browser). An
    understated length reads what the header says; an overstated one what
    the file holds. */
export function decodeWav(buffer) {
    const view = new DataView(buffer);
    const header = readWavHeader(view, buffer.byteLength);
    const { format, channels, bits, blockAlign, dataOffset } = header ?? {};
    const integer = format === PCM && [8, 16, 24, 32].includes(bits);
    if (!(integer || (format === FLOAT && bits === 32)) || dataOffset === undefined || !channels || blockAlign !== channels * bits / 8)
        return null;

    const frames = Math.min(header.frames, Math.floor((buffer.byteLength - dataOffset) / blockAlign));
    const bytes = bits / 8;
    const read = {
        8: (at) => (view.getUint8(at) - 128) / 128,
        16: (at) => view.getInt16(at, true) / 32768,
        24: (at) => ((view.getInt8(at + 2) << 16) | view.getUint16(at, true)) / 8388608,
        // The reader's 32-bit float of the whole number, then the scale.
        32: integer ? (at) => Math.fround(view.getInt32(at, true)) / 2147483648 : (at) => view.getFloat32(at, true),
    }[bits];
    return {
        sampleRate: header.rate,
        channels: Array.from({ length: Math.min(channels, 2) }, (_, c) => {
            const samples = new Float32Array(frames);
            for (let i = 0, at = dataOffset + c * bytes; i < frames; ++i, at += blockAlign)
                samples[i] = read(at);
            return samples;
        }),
    };
}
