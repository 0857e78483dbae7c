// What an audio file's header says: its sample rate and its length in frames,
// read from its first and last few kilobytes, before the browser decodes the
// whole of it (a compressed hour can take gigabytes once decoded). WAV, RF64,
// AIFF, FLAC, Ogg (Vorbis, Opus) and MP3; anything it does not know, or a
// field its header leaves open, is undefined.
import { readWavHeader } from "./wav.js";

// Bytes read at each end: enough for the headers and Ogg's last page.
const HEAD_BYTES = 64 * 1024;
const TAIL_BYTES = 64 * 1024;

const text = (view, offset, length) =>
    offset + length <= view.byteLength ? String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + offset, length)) : "";

// An ID3v2 tag before the audio: its header, its body and its footer.
function id3Length(view) {
    if (text(view, 0, 3) !== "ID3" || view.byteLength < 10)
        return 0;
    const size = [6, 7, 8, 9].reduce((sum, i) => sum * 128 + (view.getUint8(i) & 0x7f), 0);
    return 10 + size + (view.getUint8(5) & 0x10 ? 10 : 0);
}

function aiff(view) {
    for (let at = 12; at + 8 <= view.byteLength;) {
        const size = view.getUint32(at + 4);
        if (text(view, at, 4) === "COMM" && at + 26 <= view.byteLength) {
            // The rate is an 80-bit extended float.
            const exponent = (view.getUint16(at + 16) & 0x7fff) - 16383 - 63;
            const mantissa = view.getUint32(at + 18) * 2 ** 32 + view.getUint32(at + 22);
            return { rate: mantissa * 2 ** exponent, frames: view.getUint32(at + 10) };
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

function flac(view) {
    if (26 > view.byteLength)
        return {};
    const b = (i) => view.getUint8(i);
    const rate = (b(18) << 12) | (b(19) << 4) | (b(20) >> 4);
    const frames = (b(21) & 0x0f) * 2 ** 32 + view.getUint32(22);
    return { rate: rate || undefined, frames: frames || undefined };
}

function ogg(view, end) {
    const packet = 27 + view.getUint8(26);
    let rate, skip = 0;
    if (text(view, packet, 7) === "\x01vorbis")
        rate = view.getUint32(packet + 12, true);
    else if (text(view, packet, 8) === "OpusHead") {
        // Opus always decodes at 48 kHz; its granules count 48 kHz frames.
        rate = 48000;
        skip = view.getUint16(packet + 10, true);
    } else
        return {};

    // The last page's granule position: the stream's length in frames.
    let frames;
    for (let at = end.byteLength - 27; at >= 0; --at) {
        if (text(end, at, 4) === "OggS") {
            frames = end.getUint32(at + 6, true) + end.getUint32(at + 10, true) * 2 ** 32 - skip;
            break;
        }
    }
    return { rate, frames };
}

const MP3_RATES = [44100, 48000, 32000];
const MP3_KBPS = {
    1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
};

// The first layer III frame's header, at the audio's start; the length from
// its Xing or Info frame count, else from the bit rate over the audio's bytes.
function mp3(view, bytes) {
    if (4 > view.byteLength)
        return {};
    const header = view.getUint32(0);
    if ((header >>> 21) !== 0x7ff || ((header >>> 17) & 3) !== 1)
        return {};
    const version = (header >>> 19) & 3; // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
    const rateIndex = (header >>> 10) & 3;
    const kbps = MP3_KBPS[version === 3 ? 1 : 2][(header >>> 12) & 15];
    if (version === 1 || rateIndex === 3 || !kbps)
        return {};
    const rate = MP3_RATES[rateIndex] / (version === 3 ? 1 : version === 2 ? 2 : 4);
    const frameSamples = version === 3 ? 1152 : 576;
    const mono = ((header >>> 6) & 3) === 3;
    const xing = 4 + (version === 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    const tag = text(view, xing, 4);
    if ((tag === "Xing" || tag === "Info") && (view.getUint32(xing + 4) & 1))
        return { rate, frames: view.getUint32(xing + 8) * frameSamples };
    return { rate, frames: Math.ceil(bytes * 8 / (kbps * 1000) * rate) };
}

/** A File's (or Blob's) { rate, frames }, each undefined where unknown. */
export async function probe(file) {
    const head = new DataView(await file.slice(0, HEAD_BYTES).arrayBuffer());
    const wav = readWavHeader(head, file.size);
    if (wav)
        return { rate: wav.rate, frames: wav.frames };
    const magic = text(head, 0, 4);
    if (magic === "FORM" && ["AIFF", "AIFC"].includes(text(head, 8, 4)))
        return aiff(head);
    if (magic === "OggS" && head.byteLength >= 27)
        return ogg(head, new DataView(await file.slice(Math.max(0, file.size - TAIL_BYTES)).arrayBuffer()));
    // A tag before the audio may hold pictures larger than the head read.
    const start = id3Length(head);
    const body = start === 0 ? head : new DataView(await file.slice(start, start + HEAD_BYTES).arrayBuffer());
    if (text(body, 0, 4) === "fLaC")
        return flac(body);
    return mp3(body, file.size - start);
}
