// The page: wires the effect's module, the editor, the sources, live playback,
// renders and downloads, and window.vaskel for scripts (whose state, errors
// and ready promise index.html sets up before any module runs).
import { DEMO_RATE, LIMIT_BYTES, LIMIT_FRAMES, RENDER_TAIL_SECONDS, describe, longestSource } from "./settings.js";
import { render } from "./render.js";
import "./editor.js";
import { FORMATS, decodeWav, encodeWav, wavName } from "./wav.js";
import { drawWaves } from "./waves.js";
import { Live } from "./live.js";
import { probe } from "./probe.js";

const page = window.vaskel;
const $ = (id) => document.getElementById(id);

/** A message in the page's message line; a failure is kept in the page's errors. */
function say(text, { failure = false } = {}) {
    $("message").textContent = text;
    if (failure && text)
        page.errors.push(text);
}

const kHz = (rate) => `${(rate / 1000).toLocaleString("en", { maximumFractionDigits: 3 })} kHz`;

/** m:ss.s, or h:mm:ss.s from an hour. */
function duration(frames, rate) {
    const seconds = frames / rate;
    const hours = Math.floor(seconds / 3600);
    const minutes = Math.floor(seconds / 60) % 60;
    const rest = `${(seconds % 60).toFixed(1).padStart(4, "0")}`;
    return hours ? `${hours}:${String(minutes).padStart(2, "0")}:${rest}` : `${minutes}:${rest}`;
}

const describeSound = ({ channels, sampleRate }) =>
    `${kHz(sampleRate)}, ${channels.length === 1 ? "mono" : "stereo"}, ${duration(channels[0].length, sampleRate)}`;

async function loadModule() {
    const response = await fetch("vaskel.wasm");
    if (!response.ok)
        throw new Error(`vaskel.wasm could not be fetched (${response.status} ${response.statusText})`);
    const bytes = await response.arrayBuffer();
    try {
        return await WebAssembly.compile(bytes);
    } catch (error) {
        throw new Error(`vaskel.wasm is not a working module (${error.message})`);
    }
}

async function start() {
    const module = await loadModule();
    const exports = (await WebAssembly.instantiate(module, {})).exports;
    const table = describe(exports);
    const editor = $("editor");
    editor.table = table.rows;

    Object.assign(page, {
        settings: table.rows,
        render: (channels, sampleRate, settings, options) => render(module, channels, sampleRate, settings, options),
    });

    const frames = exports.vaskel_demo(DEMO_RATE);
    const demo = {
        name: "demo",
        channels: [0, 1].map((c) => new Float32Array(exports.memory.buffer, exports.vaskel_demo_channel(c), frames).slice()),
        sampleRate: DEMO_RATE,
    };
    const sources = { demo, file: null, input: null };
    let chosen = "demo";
    let rendered = null; // { name, channels, sampleRate, stale }

    $("demo-detail").textContent = `(${describeSound(demo)})`;
    $("limit").textContent = `Or drop an audio file on the page. Files keep their own rate, up to `
        + `${LIMIT_FRAMES.toLocaleString("en")} frames with the tail (${duration(longestSource(DEMO_RATE), DEMO_RATE)} at ${kHz(DEMO_RATE)}) `
        + `and ${LIMIT_BYTES / 1024 / 1024} MB.`;
    $("format").append(...Object.entries(FORMATS).map(([value, { label }]) => new Option(label, value)));

    //==========================================================================
    // Live playback.

    const playButton = $("play");
    const stopButton = $("stop");
    const live = new Live({
        onState: (state) => {
            playButton.disabled = state === "starting";
            stopButton.disabled = state === "stopped";
            document.documentElement.dataset.transport = state;
        },
        onFailure: (text) => say(text, { failure: true }),
        onLevel: (peak) => { $("level").value = peak ?? 0; },
    });

    playButton.addEventListener("click", () => {
        say("");
        live.play(chosen === "input" ? "input" : sources[chosen], { settings: editor.settings, loop: $("loop").checked });
    });
    stopButton.addEventListener("click", () => live.stop());
    $("play-render").addEventListener("click", () => live.play(rendered, { effect: false }));
    $("loop").addEventListener("change", (event) => live.setLoop(event.target.checked));
    $("monitor").addEventListener("change", (event) => live.setMonitor(event.target.checked));

    //==========================================================================
    // What was rendered, and when it no longer matches what would be.

    const renderButton = $("render");
    const downloadButton = $("download");
    const renderNote = $("render-note");

    function showRender() {
        const input = chosen === "input";
        renderButton.disabled = input;
        downloadButton.disabled = !rendered || input;
        $("play-render").disabled = !rendered;
        renderNote.textContent = input
            ? "Render is off for the microphone: it takes a whole sound, the demo or a file."
            : rendered?.stale
                ? "The render is out of date (a knob, the bypass or the source changed): Download renders it again first."
                : `Render runs the whole source through the chain at its own rate, with ${RENDER_TAIL_SECONDS} s of silence after it for the echo.`;
        drawWaves({ input: $("input-wave"), output: $("output-wave") }, { input: sources[chosen], output: rendered });
    }

    function markStale() {
        if (rendered)
            rendered.stale = true;
        showRender();
    }

    editor.addEventListener("vaskel-change", ({ detail }) => {
        live.setSetting(detail.name, detail.value);
        markStale();
    });
    $("bypass").addEventListener("change", (event) => {
        live.setBypass(event.target.checked);
        markStale();
    });

    async function renderNow() {
        const source = sources[chosen];
        renderButton.disabled = true;
        renderNote.textContent = `Rendering ${describeSound(source)}…`;
        try {
            const channels = await render(module, source.channels, source.sampleRate, editor.settings,
                { tail: RENDER_TAIL_SECONDS, bypass: $("bypass").checked });
            rendered = { name: source.name, channels, sampleRate: source.sampleRate, stale: false };
            say("");
        } catch (error) {
            rendered = null;
            say(`The render failed: ${error.message}`, { failure: true });
        }
        showRender();
        return rendered;
    }

    renderButton.addEventListener("click", renderNow);

    // The file's address lasts until the next download: revoked at once, the
    // download it starts would fail.
    let downloadAddress = null;
    downloadButton.addEventListener("click", async () => {
        if (rendered.stale && !(await renderNow()))
            return;
        const format = $("format").value;
        if (downloadAddress)
            URL.revokeObjectURL(downloadAddress);
        downloadAddress = URL.createObjectURL(new Blob([encodeWav(rendered.channels, rendered.sampleRate, format)], { type: "audio/wav" }));
        const link = document.createElement("a");
        link.href = downloadAddress;
        link.download = wavName(rendered.name, format);
        link.click();
    });

    //==========================================================================
    // Sources: the demo, a file, or the microphone or line input.

    function choose(name) {
        live.stop();
        chosen = name;
        markStale();
        $("input-controls").hidden = name !== "input";
    }

    for (const radio of document.querySelectorAll('input[name="source"]'))
        radio.addEventListener("change", () => choose(radio.value));

    // Decoded at its own rate, so that nothing is resampled; a file whose
    // header gives no rate is decoded at the demo's.
    async function decodeInBrowser(buffer, rate) {
        let decoder;
        try {
            decoder = new OfflineAudioContext(1, 1, rate);
        } catch {
            throw new Error(`is at ${rate} Hz, which this browser does not decode: convert it to 44.1 or 48 kHz.`);
        }
        let decoded;
        try {
            decoded = await decoder.decodeAudioData(buffer);
        } catch {
            throw new Error("could not be decoded: this browser does not read it as audio.");
        }
        return {
            sampleRate: decoded.sampleRate,
            channels: Array.from({ length: Math.min(decoded.numberOfChannels, 2) }, (_, c) => decoded.getChannelData(c)),
        };
    }

    // The file's rate and length come from its header, so that nothing past
    // the limit is decoded; a header that understates is caught once decoded.
    async function openFile(file) {
        const refuse = (text) => say(`${file.name} ${text}`, { failure: true });
        if (file.size === 0)
            return refuse("is empty.");
        if (file.size > LIMIT_BYTES)
            return refuse(`is larger than the page takes (${LIMIT_BYTES / 1024 / 1024} MB).`);

        // A header too damaged to read leaves the checks to the decoder.
        const stated = await probe(file).catch(() => ({}));
        const tooLong = (frames, rate) => frames > longestSource(rate);
        const longest = (rate) => `the page takes up to ${duration(longestSource(rate), rate)} at ${kHz(rate)}`;
        if (stated.rate && !(stated.rate >= table.lowestRate && stated.rate <= table.highestRate))
            return refuse(`is at ${stated.rate} Hz; the effect runs from ${table.lowestRate} to ${table.highestRate} Hz.`);
        if (stated.rate && stated.frames && tooLong(stated.frames, stated.rate))
            return refuse(`is ${duration(stated.frames, stated.rate)} long; ${longest(stated.rate)}.`);

        const buffer = await file.arrayBuffer();
        let decoded = decodeWav(buffer) ?? await decodeInBrowser(buffer, stated.rate ?? DEMO_RATE).catch((error) => error);
        if (decoded instanceof Error)
            return refuse(decoded.message);
        const length = decoded.channels[0].length;
        const { sampleRate } = decoded;
        if (length === 0)
            return refuse("holds no audio.");
        if (tooLong(length, sampleRate)) {
            decoded = null; // its memory goes with the last reference
            return refuse(`is ${duration(length, sampleRate)} long, more than its header says; ${longest(sampleRate)}.`);
        }

        sources.file = { name: file.name, ...decoded };
        $("file-name").textContent = file.name;
        $("file-detail").textContent = `(${describeSound(sources.file)}${stated.rate ? "" : `, decoded at ${kHz(DEMO_RATE)}: its header gives no rate`})`;
        const radio = document.querySelector('input[name="source"][value="file"]');
        radio.disabled = false;
        radio.checked = true;
        say("");
        choose("file");
    }

    $("file").addEventListener("change", (event) => {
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

    // In the next frame, as the editor's knobs are drawn.
    new ResizeObserver(() => requestAnimationFrame(showRender)).observe($("waves"));
    await editor.ready;
    choose("demo");
    // The controls wait, disabled, for all of this: a page that failed keeps them so.
    document.querySelectorAll("#deck fieldset").forEach((fieldset) => { fieldset.disabled = false; });
}

// A page that failed before its modules ran (opened from a file, no
// AudioWorklet) stays failed: some browsers run the modules even then.
if (document.documentElement.dataset.state === "loading") {
    start().then(() => {
        document.documentElement.dataset.state = "ready";
        performance.mark("vaskel-ready");
        page.settle.resolve();
    }, (error) => page.fail(`The effect could not be loaded: ${error.message}. Build the page again (bash scripts/web.sh) and reload.`));
}
