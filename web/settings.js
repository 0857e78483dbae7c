// The effect's settings as its WebAssembly module describes them, and the
// checks a render's arguments pass, refused in the command line's words: a
// wrong type is a TypeError, a wrong value a RangeError. No DOM: Node and the
// worklet's page read it alike.

// The demo is made at this rate; files and the microphone keep their own.
export const DEMO_RATE = 48000;

// The renderer's default: silence appended so the echo rings out.
export const RENDER_TAIL_SECONDS = 2;

// Ten minutes at 48 kHz: each channel of a source, of its render and of the
// WAV made from it lives in memory at once, so a render (source and tail) is
// held to this many frames whatever its rate.
export const LIMIT_FRAMES = 10 * 60 * 48000;

// Files larger than this are refused before they are read.
export const LIMIT_BYTES = 256 * 1024 * 1024;

function moduleString(exports, pointer) {
    const memory = new Uint8Array(exports.memory.buffer);
    return new TextDecoder().decode(memory.subarray(pointer, memory.indexOf(0, pointer)));
}

/** A value as a refusal quotes it: text in quotes, so that "2" and 2 differ. */
export function shown(value) {
    if (typeof value === "string")
        return JSON.stringify(value);
    if (typeof value === "object" && value !== null)
        return Array.isArray(value) ? "an array" : "an object";
    return String(value);
}

/** As the knob's slider does it: the nearest step counted from the minimum,
    within the range, in double, kept as the setting's 32-bit float. */
export function snap(row, value) {
    const stepped = row.minimum + row.step * Math.floor((value - row.minimum) / row.step + 0.5);
    return Math.fround(Math.min(Math.max(stepped, row.minimum), row.maximum));
}

/** Whether a number lies in the setting's range, compared as the 32-bit
    numbers the ranges are; NaN does not. */
export function inRange(row, value) {
    return Number.isFinite(value) && Math.fround(value) >= row.minimum && Math.fround(value) <= row.maximum;
}

/** The command line's refusal of a setting's value, under the given name. */
export function refusal(name, row, text) {
    return `${name} must lie between ${row.minimum.toFixed(2)} and ${row.maximum.toFixed(2)}, not ${text}`;
}

/** A typed number as its writer meant it: a comma decimal ("0,5") is read as
    a point; anything else that is not a plain number is NaN. */
export function parseTyped(text) {
    const trimmed = text.trim().replace(/^([+-]?\d*),(\d+)$/, "$1.$2");
    return trimmed === "" ? NaN : Number(trimmed);
}

/** The module's settings table and audio range, read from its exports. */
export function describe(exports) {
    const rows = Array.from({ length: exports.vaskel_setting_count() }, (_, i) => {
        const row = {
            name: moduleString(exports, exports.vaskel_setting_name(i)),
            caption: moduleString(exports, exports.vaskel_setting_caption(i)),
            minimum: exports.vaskel_setting_minimum(i),
            maximum: exports.vaskel_setting_maximum(i),
            step: exports.vaskel_setting_step(i),
        };
        row.default = snap(row, exports.vaskel_setting_default(i));
        return Object.freeze(row);
    });
    return Object.freeze({
        rows: Object.freeze(rows),
        lowestRate: exports.vaskel_lowest_rate(),
        highestRate: exports.vaskel_highest_rate(),
    });
}

/** A settings object (keyed by name, missing keys at their defaults) as the
    values the chain takes, in the table's order. */
export function settingValues(rows, object) {
    if (typeof object !== "object" || object === null || Array.isArray(object))
        throw new TypeError(`settings must be an object of numbers by name, not ${shown(object)}`);

    for (const name of Object.keys(object))
        if (!rows.some((row) => row.name === name))
            throw new RangeError(`no setting is named ${name}; the settings are ${rows.map((row) => row.name).join(", ")}`);

    return Float32Array.from(rows, (row) => {
        if (!(row.name in object))
            return row.default;
        const value = object[row.name];
        if (typeof value !== "number")
            throw new TypeError(`${row.name} must be a number, not ${shown(value)}`);
        if (!inRange(row, value))
            throw new RangeError(refusal(row.name, row, shown(value)));
        return snap(row, value);
    });
}

/** The rate, as the renderer refuses it. */
export function checkRate(table, rate) {
    if (typeof rate !== "number")
        throw new TypeError(`the sample rate must be a number of Hz, not ${shown(rate)}`);
    if (!(rate >= table.lowestRate && rate <= table.highestRate))
        throw new RangeError(`unsupported sample rate ${rate} Hz (${table.lowestRate} to ${table.highestRate} Hz)`);
}

/** The longest tail, in whole seconds, that a source of this many frames may take. */
function longestTail(frames, rate) {
    return Math.max(0, Math.floor((LIMIT_FRAMES - frames) / rate));
}

/** The most frames a source at the rate may have and still take the tail. */
export function longestSource(rate, tail = RENDER_TAIL_SECONDS) {
    return LIMIT_FRAMES - Math.round(tail * rate);
}

/** The tail's frames: whole seconds' worth of the rate, within the limit. */
export function tailFrames(tail, frames, rate) {
    if (typeof tail !== "number")
        throw new TypeError(`tail must be a number of seconds, not ${shown(tail)}`);
    const longest = longestTail(frames, rate);
    if (!(tail >= 0 && tail <= longest))
        throw new RangeError(`tail must lie between 0 and ${longest} seconds at ${rate} Hz for ${frames} frames, not ${tail}`);
    return Math.round(tail * rate);
}

/** One or two equally long, non-empty channels, no longer than the limit. */
export function checkChannels(channels) {
    if (!Array.isArray(channels) || channels.length < 1 || channels.length > 2
        || !channels.every((c) => c instanceof Float32Array && c.length === channels[0].length && c.length > 0))
        throw new TypeError("channels must be one or two Float32Arrays of the same, non-zero length");
    if (channels[0].length > LIMIT_FRAMES)
        throw new RangeError(`the input must be at most ${LIMIT_FRAMES} frames long, not ${channels[0].length}`);
}
