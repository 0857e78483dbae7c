// The page: the editor's knobs over the effect's module, live playback through
// the worklet, offline renders to WAV, and window.vaskel for scripts.

// Files are decoded to this rate, and the demo made at it; live playback runs
// at the rate of what it plays, so that it sounds as the render does.
const PAGE_RATE = 48000;

// What a file may hold: each of its channels, the output's and the WAV's live
// in memory at once.
const LIMIT_MINUTES = 10;
const LIMIT_FRAMES = LIMIT_MINUTES * 60 * PAGE_RATE;
const LIMIT_BYTES = 256 * 1024 * 1024;

// The renderer's default: silence appended so the echo rings out.
const RENDER_TAIL_SECONDS = 2;

// The knobs as the editor turns them: a full turn over a 250-pixel drag, ten
// steps a page.
const DRAG_PIXELS = 250;
const PAGE_STEPS = 10;

// The framework's rotary arc: from 1.2 pi to 2.8 pi, clockwise from twelve
// o'clock, inside the knob's area less 10 on every side.
const ARC_START = 1.2 * Math.PI;
const ARC_END = 2.8 * Math.PI;
const ARC_INSET = 10;

const bytes = await (await fetch("vaskel.wasm")).arrayBuffer();
const module = (await WebAssembly.instantiate(bytes, {})).instance.exports;

//==============================================================================
// The settings table, as the module describes it.

function moduleString(pointer) {
    const memory = new Uint8Array(module.memory.buffer);
    return new TextDecoder().decode(memory.subarray(pointer, memory.indexOf(0, pointer)));
}

// As the knob's slider does it: the nearest step counted from the minimum,
// within the range, in double, kept as the setting's 32-bit float.
function snap(row, value) {
    const stepped = row.minimum + row.step * Math.floor((value - row.minimum) / row.step + 0.5);
    return Math.fround(Math.min(Math.max(stepped, row.minimum), row.maximum));
}

const table = Array.from({ length: module.vaskel_setting_count() }, (_, i) => {
    const row = {
        name: moduleString(module.vaskel_setting_name(i)),
        caption: moduleString(module.vaskel_setting_caption(i)),
        minimum: module.vaskel_setting_minimum(i),
        maximum: module.vaskel_setting_maximum(i),
        step: module.vaskel_setting_step(i),
    };
    row.default = snap(row, module.vaskel_setting_default(i));
    return Object.freeze(row);
});

// The command line's refusal, with the setting's own name.
function refusal(row, value) {
    const bounds = `${row.minimum.toFixed(2)} and ${row.maximum.toFixed(2)}`;
    return `${row.name} must lie between ${bounds}, not ${value}`;
}

// A settings object (keyed by name, missing keys at their defaults) as the
// values the chain takes, or an exception naming the first that is refused.
function settingsFrom(object) {
    for (const name of Object.keys(object))
        if (!table.some((row) => row.name === name))
            throw new RangeError(`no setting is named ${name}; the settings are ${table.map((row) => row.name).join(", ")}`);

    return Float32Array.from(table, (row) => {
        if (!(row.name in object))
            return row.default;
        const value = object[row.name];
        // Compared as the 32-bit numbers the ranges are.
        if (typeof value !== "number" || !Number.isFinite(value)
            || Math.fround(value) < row.minimum || Math.fround(value) > row.maximum)
            throw new RangeError(refusal(row, value));
        return snap(row, value);
    });
}

//==============================================================================
// The chain, offline: the same worklet as live playback, in an offline context.

function vaskelNode(context, settings) {
    return new AudioWorkletNode(context, "vaskel", {
        numberOfInputs: 1,
        numberOfOutputs: 1,
        outputChannelCount: [2],
        processorOptions: { bytes, settings },
    });
}

// channels: one or two equally long Float32Arrays; gives as many, each
// tailFrames longer. One channel runs as the processor runs a one-channel block.
async function renderChannels(channels, sampleRate, settings, tailFrames) {
    const frames = channels[0].length;
    const context = new OfflineAudioContext(2, frames + tailFrames, sampleRate);
    await context.audioWorklet.addModule("worklet.js");

    const source = new AudioBufferSourceNode(context, { buffer: audioBuffer(channels, sampleRate) });
    source.connect(vaskelNode(context, settings)).connect(context.destination);
    source.start(0);

    const rendered = await context.startRendering();
    return channels.map((_, c) => rendered.getChannelData(c));
}

function audioBuffer(channels, sampleRate) {
    const buffer = new AudioBuffer({ numberOfChannels: channels.length, length: channels[0].length, sampleRate });
    channels.forEach((samples, c) => buffer.copyToChannel(samples, c));
    return buffer;
}

window.vaskel = Object.freeze({
    settings: Object.freeze(table),

    async render(channels, sampleRate, settings = {}, options = {}) {
        if (!Array.isArray(channels) || channels.length < 1 || channels.length > 2
            || !channels.every((c) => c instanceof Float32Array && c.length === channels[0].length && c.length > 0))
            throw new TypeError("channels must be one or two Float32Arrays of the same, non-zero length");

        const tail = options.tail ?? 0;
        if (typeof tail !== "number" || !(tail >= 0))
            throw new RangeError(`tail must be a number of seconds from 0, not ${tail}`);

        return renderChannels(channels, sampleRate, settingsFrom(settings), Math.round(tail * sampleRate));
    },
});

//==============================================================================
// The knobs.

const current = Float32Array.from(table, (row) => row.default);
const knobs = [];

function valueText(value) {
    return value.toFixed(2);
}

function setSetting(index, value) {
    const row = table[index];
    current[index] = snap(row, value);
    knobs[index].show();
    live.node?.port.postMessage({ index, value: current[index] });
}

function makeKnob(row, index) {
    const cell = document.createElement("div");
    cell.className = "cell";
    cell.innerHTML = `<div class="knob"><div class="dial" role="slider" tabindex="0"><canvas></canvas></div>`
        + `<input class="value" type="text" inputmode="decimal" spellcheck="false"></div><div class="caption"></div>`;
    const knob = cell.querySelector(".dial");
    const canvas = knob.querySelector("canvas");
    const box = cell.querySelector(".value");
    cell.querySelector(".caption").textContent = row.caption;

    knob.setAttribute("aria-label", row.caption);
    knob.setAttribute("aria-valuemin", row.minimum);
    knob.setAttribute("aria-valuemax", row.maximum);
    box.setAttribute("aria-label", `${row.caption} value`);

    // As the framework draws a rotary knob in the area above its value box.
    const draw = () => {
        const width = knob.clientWidth;
        const height = knob.clientHeight;
        const scale = devicePixelRatio;
        canvas.width = Math.round(width * scale);
        canvas.height = Math.round(height * scale);
        const g = canvas.getContext("2d");
        g.scale(scale, scale);

        const style = getComputedStyle(knob);
        const radius = (Math.min(width, height) - 2 * ARC_INSET) / 2;
        const lineWidth = Math.min(8, radius * 0.5);
        const arcRadius = radius - lineWidth * 0.5;
        const x = width / 2;
        const y = height / 2;
        const proportion = (current[index] - row.minimum) / (row.maximum - row.minimum);
        const toAngle = ARC_START + proportion * (ARC_END - ARC_START);
        const arc = (from, to, colour) => {
            g.beginPath();
            g.arc(x, y, arcRadius, from - Math.PI / 2, to - Math.PI / 2);
            g.strokeStyle = colour;
            g.lineWidth = lineWidth;
            g.lineCap = "round";
            g.stroke();
        };

        arc(ARC_START, ARC_END, style.getPropertyValue("--track"));
        arc(ARC_START, toAngle, style.getPropertyValue("--accent"));
        g.beginPath();
        g.arc(x + arcRadius * Math.cos(toAngle - Math.PI / 2), y + arcRadius * Math.sin(toAngle - Math.PI / 2), lineWidth, 0, 2 * Math.PI);
        g.fillStyle = style.getPropertyValue("--accent");
        g.fill();
    };

    const show = () => {
        const value = current[index];
        box.value = valueText(value);
        knob.setAttribute("aria-valuenow", value);
        knob.setAttribute("aria-valuetext", valueText(value));
        draw();
    };

    const move = (steps) => setSetting(index, current[index] + steps * row.step);

    knob.addEventListener("keydown", (event) => {
        const keys = {
            ArrowUp: () => move(1), ArrowRight: () => move(1),
            ArrowDown: () => move(-1), ArrowLeft: () => move(-1),
            PageUp: () => move(PAGE_STEPS), PageDown: () => move(-PAGE_STEPS),
            Home: () => setSetting(index, row.minimum), End: () => setSetting(index, row.maximum),
        };
        if (keys[event.key]) {
            keys[event.key]();
            event.preventDefault();
        }
    });

    knob.addEventListener("wheel", (event) => {
        move(-Math.sign(event.deltaY || -event.deltaX));
        event.preventDefault();
    }, { passive: false });

    knob.addEventListener("dblclick", () => setSetting(index, row.default));

    // A value typed into the box: snapped as a turn is, refused out of range.
    const take = () => {
        const typed = box.value.trim();
        const value = Number(typed);
        if (typed !== "" && (!Number.isFinite(value) || Math.fround(value) < row.minimum || Math.fround(value) > row.maximum))
            say(refusal(row, typed));
        else if (typed !== "")
            setSetting(index, value);
        show();
    };
    box.addEventListener("change", take);
    box.addEventListener("keydown", (event) => {
        if (event.key === "Escape") {
            show();
            box.blur();
        }
    });

    knob.addEventListener("pointerdown", (event) => {
        knob.focus();
        knob.setPointerCapture(event.pointerId);
        const startY = event.clientY;
        const startValue = current[index];
        const drag = (moved) => setSetting(index, startValue + (startY - moved.clientY) / DRAG_PIXELS * (row.maximum - row.minimum));
        const end = () => knob.removeEventListener("pointermove", drag);
        knob.addEventListener("pointermove", drag);
        knob.addEventListener("lostpointercapture", end, { once: true });
    });

    // The device-pixel box changes with the screen's scale too.
    new ResizeObserver(draw).observe(knob, { box: "device-pixel-content-box" });
    knobs.push({ show });
    return cell;
}

document.getElementById("knobs").append(...table.map(makeKnob));
knobs.forEach((knob) => knob.show());

//==============================================================================
// Sources: the demo, a file, or the microphone or line input.

const message = document.getElementById("message");
const say = (text) => { message.textContent = text; };

const sources = { demo: makeDemo(), file: null, input: null };
let chosen = "demo";
let rendered = null;

function makeDemo() {
    const frames = module.vaskel_demo(PAGE_RATE);
    const channels = [0, 1].map((c) => new Float32Array(module.memory.buffer, module.vaskel_demo_channel(c), frames).slice());
    return { name: "demo", channels, sampleRate: PAGE_RATE };
}

document.getElementById("limit").textContent =
    `Files up to ${LIMIT_MINUTES} minutes at ${PAGE_RATE / 1000} kHz `
    + `(${LIMIT_FRAMES.toLocaleString("en")} frames) and ${LIMIT_BYTES / 1024 / 1024} MB.`;
document.getElementById("tail").textContent =
    `The whole source runs through the chain, with ${RENDER_TAIL_SECONDS} s of silence after it for the echo.`;

async function openFile(file) {
    if (file.size === 0)
        return say(`${file.name} is empty.`);
    if (file.size > LIMIT_BYTES)
        return say(`${file.name} is larger than the page takes (${LIMIT_BYTES / 1024 / 1024} MB).`);

    let decoded;
    try {
        const decoder = new OfflineAudioContext(1, 1, PAGE_RATE);
        decoded = await decoder.decodeAudioData(await file.arrayBuffer());
    } catch {
        return say(`${file.name} could not be decoded: this browser does not read it as audio.`);
    }

    if (decoded.length === 0)
        return say(`${file.name} holds no audio.`);
    if (decoded.length > LIMIT_FRAMES)
        return say(`${file.name} is longer than the page takes (${LIMIT_MINUTES} minutes).`);

    const channels = Array.from({ length: Math.min(decoded.numberOfChannels, 2) }, (_, c) => decoded.getChannelData(c));
    sources.file = { name: file.name, channels, sampleRate: decoded.sampleRate };
    document.getElementById("file-name").textContent = file.name;
    const radio = document.querySelector('input[name="source"][value="file"]');
    radio.disabled = false;
    radio.checked = true;
    say("");
    choose("file");
}

document.getElementById("file").addEventListener("change", (event) => {
    const [file] = event.target.files;
    event.target.value = "";
    if (file)
        openFile(file);
});

document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dropping");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dropping"));
document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dropping");
    const [file] = event.dataTransfer.files;
    if (file)
        openFile(file);
});

for (const radio of document.querySelectorAll('input[name="source"]'))
    radio.addEventListener("change", () => choose(radio.value));

function choose(name) {
    stop();
    chosen = name;
    rendered = null;
    document.getElementById("download").disabled = true;
    document.getElementById("render").disabled = name === "input";
    drawWave("input-wave", sources[name]?.channels);
    drawWave("output-wave", null);
}

//==============================================================================
// Live playback: a new chain for every start, so that it begins as a render.

// attempt counts the starts and stops, so that a start overtaken by a stop
// while it waits goes no further.
const live = { context: null, node: null, source: null, stream: null, attempt: 0 };
const playButton = document.getElementById("play");
const stopButton = document.getElementById("stop");

async function liveContext(sampleRate) {
    if (!live.context || (sampleRate && live.context.sampleRate !== sampleRate)) {
        await live.context?.close();
        live.context = new AudioContext(sampleRate ? { sampleRate } : {});
        await live.context.audioWorklet.addModule("worklet.js");
    }
    await live.context.resume();
    return live.context;
}

async function play() {
    stop();
    const attempt = live.attempt;
    playButton.disabled = true;
    const chain = {};
    try {
        if (chosen === "input") {
            chain.stream = await navigator.mediaDevices.getUserMedia({
                audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
            });
            const context = await liveContext(undefined);
            chain.source = new MediaStreamAudioSourceNode(context, { mediaStream: chain.stream });
        } else {
            const { channels, sampleRate } = sources[chosen];
            const context = await liveContext(sampleRate);
            chain.source = new AudioBufferSourceNode(context, {
                buffer: audioBuffer(channels, sampleRate),
                loop: document.getElementById("loop").checked,
            });
        }
        // The source starts once the chain runs: until its processor is
        // made, a node is silent, and the source's first quanta would be lost.
        chain.node = vaskelNode(live.context, Array.from(current));
        await new Promise((ready) => { chain.node.port.onmessage = ready; });
    } catch (error) {
        chain.stream?.getTracks().forEach((track) => track.stop());
        if (attempt === live.attempt)
            stop();
        return say(`Cannot play: ${error.message}`);
    }

    if (attempt !== live.attempt)
        return chain.stream?.getTracks().forEach((track) => track.stop());

    Object.assign(live, chain);
    chain.node.port.postMessage({ bypass: document.getElementById("bypass").checked });
    chain.source.connect(chain.node).connect(live.context.destination);
    chain.source.start?.(0);
    chain.source.onended = stop;
    stopButton.disabled = false;
}

function stop() {
    live.attempt += 1;
    if (live.source) {
        live.source.onended = null;
        live.source.stop?.();
        live.source.disconnect();
        live.node.disconnect();
    }
    live.stream?.getTracks().forEach((track) => track.stop());
    Object.assign(live, { node: null, source: null, stream: null });
    playButton.disabled = false;
    stopButton.disabled = true;
}

playButton.addEventListener("click", play);
stopButton.addEventListener("click", stop);
document.getElementById("loop").addEventListener("change", (event) => {
    if (live.source && "loop" in live.source)
        live.source.loop = event.target.checked;
});
document.getElementById("bypass").addEventListener("change", (event) => {
    live.node?.port.postMessage({ bypass: event.target.checked });
});

//==============================================================================
// Render and download.

document.getElementById("render").addEventListener("click", async () => {
    const source = sources[chosen];
    const button = document.getElementById("render");
    button.disabled = true;
    document.getElementById("download").disabled = true;
    try {
        const channels = await renderChannels(source.channels, source.sampleRate, current.slice(), RENDER_TAIL_SECONDS * source.sampleRate);
        rendered = { name: source.name, channels, sampleRate: source.sampleRate };
        drawWave("output-wave", channels);
        document.getElementById("download").disabled = false;
        say("");
    } catch (error) {
        say(`The render failed: ${error.message}`);
    } finally {
        button.disabled = false;
    }
});

// The file's address lasts until the next download: revoked at once, the
// download it starts would fail.
let downloadAddress = null;

document.getElementById("download").addEventListener("click", () => {
    const format = document.getElementById("format").value;
    const link = document.createElement("a");
    if (downloadAddress)
        URL.revokeObjectURL(downloadAddress);
    downloadAddress = URL.createObjectURL(new Blob([wav(rendered.channels, rendered.sampleRate, format)], { type: "audio/wav" }));
    link.href = downloadAddress;
    link.download = `${rendered.name.replace(/\.[^.]*$/, "")}-vaskel.wav`;
    link.click();
});

// A WAV file of 32-bit float samples, or of 24-bit whole numbers.
function wav(channels, sampleRate, format) {
    const float = format === "float32";
    const bytesPerSample = float ? 4 : 3;
    const frames = channels[0].length;
    const dataBytes = frames * channels.length * bytesPerSample;
    const view = new DataView(new ArrayBuffer(44 + dataBytes));
    const text = (offset, s) => [...s].forEach((ch, i) => view.setUint8(offset + i, ch.charCodeAt(0)));

    text(0, "RIFF");
    view.setUint32(4, 36 + dataBytes, true);
    text(8, "WAVEfmt ");
    view.setUint32(16, 16, true);
    view.setUint16(20, float ? 3 : 1, true);
    view.setUint16(22, channels.length, true);
    view.setUint32(24, sampleRate, true);
    view.setUint32(28, sampleRate * channels.length * bytesPerSample, true);
    view.setUint16(32, channels.length * bytesPerSample, true);
    view.setUint16(34, bytesPerSample * 8, true);
    text(36, "data");
    view.setUint32(40, dataBytes, true);

    let offset = 44;
    for (let i = 0; i < frames; ++i) {
        for (const samples of channels) {
            if (float) {
                view.setFloat32(offset, samples[i], true);
            } else {
                const whole = Math.max(-8388608, Math.min(8388607, Math.round(samples[i] * 8388608)));
                view.setUint8(offset, whole & 0xff);
                view.setInt16(offset + 1, whole >> 8, true);
            }
            offset += bytesPerSample;
        }
    }
    return view.buffer;
}

//==============================================================================
// Waveforms: each column's smallest and largest sample of the first channel.

function drawWave(id, channels) {
    const canvas = document.getElementById(id);
    canvas.width = Math.round(canvas.clientWidth * devicePixelRatio);
    canvas.height = Math.round(canvas.clientHeight * devicePixelRatio);
    const g = canvas.getContext("2d");
    g.clearRect(0, 0, canvas.width, canvas.height);
    if (!channels)
        return;

    const samples = channels[0];
    const middle = canvas.height / 2;
    const perColumn = samples.length / canvas.width;
    g.fillStyle = getComputedStyle(canvas).getPropertyValue("--accent");
    for (let x = 0; x < canvas.width; ++x) {
        let low = 0, high = 0;
        for (let i = Math.floor(x * perColumn); i < Math.floor((x + 1) * perColumn); ++i) {
            low = Math.min(low, samples[i]);
            high = Math.max(high, samples[i]);
        }
        g.fillRect(x, middle - high * middle, 1, Math.max(1, (high - low) * middle));
    }
}

choose("demo");
document.body.dataset.ready = "true";
performance.mark("vaskel-ready");
