// The web benchmark's page, driven by benchmarks/web_bench.mjs: the chain's
// time on a stereo signal in this browser's WebAssembly, and the plug-in's
// worklet's time inside an OfflineAudioContext render.


async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok)
        throw new Error(`${url}: ${response.status}`);
    return response.arrayBuffer();
}

/** The signal file: 32-bit floats, the left channel then the right. */
async function loadSignal(url) {
    const all = new Float32Array(await fetchBytes(url));
    const frames = all.length / 2;
    return [all.subarray(0, frames), all.subarray(frames)];
}

const instances = new Map();

/** The module at this address, instantiated once and warmed up by one run,
    so that the runs timed are those of the browser's optimised code. */
async function engine(moduleUrl, left, right, rate) {
    if (!instances.has(moduleUrl)) {
        const vaskel = (await WebAssembly.instantiate(await fetchBytes(moduleUrl), {})).instance.exports;
        runSignal(vaskel, left, right, rate);
        instances.set(moduleUrl, vaskel);
    }
    return instances.get(moduleUrl);
}

/** Prepares the module afresh and runs the whole signal through it in
    512-frame blocks, as vaskel-chain-time does; returns the seconds taken. */
function runSignal(vaskel, left, right, rate) {
    const out = [new Float32Array(left.length), new Float32Array(left.length)];
    const start = performance.now();
    if (vaskel.vaskel_prepare(rate) !== 0)
        throw new Error(`no engine at ${rate} Hz`);
    const io = [0, 1].map((c) => new Float32Array(vaskel.memory.buffer, vaskel.vaskel_channel(c), 512));

    for (let block = 0; block < left.length; block += 512) {
        const n = Math.min(512, left.length - block);
        io[0].set(left.subarray(block, block + n));
        io[1].set(right.subarray(block, block + n));
        vaskel.vaskel_process(2, n);
        out[0].set(io[0].subarray(0, n), block);
        out[1].set(io[1].subarray(0, n), block);
    }

    return (performance.now() - start) / 1000;
}

/** The seconds of one run of the signal through the module. */
async function chainTime(moduleUrl, signalUrl, rate) {
    const [left, right] = await loadSignal(signalUrl);
    return runSignal(await engine(moduleUrl, left, right, rate), left, right, rate);
}

/** The fastest seconds of offline renders of the signal through the plug-in
    (the page's WAM, as a host loads it) and through a pass-through worklet,
    taken in turns; each graph is made before its render is timed. */
async function workletTime(signalUrl, rate, runs) {
    const [left, right] = await loadSignal(signalUrl);
    const { initializeWamHost } = await import("./wam/sdk.js");
    const { default: Vaskel } = await import("./wam/index.js");

    const render = async (processor) => {
        const context = new OfflineAudioContext(2, left.length, rate);
        const buffer = context.createBuffer(2, left.length, rate);
        buffer.copyToChannel(left, 0);
        buffer.copyToChannel(right, 1);
        const source = new AudioBufferSourceNode(context, { buffer });
        let node;
        if (processor === "vaskel") {
            const [groupId] = await initializeWamHost(context);
            node = (await Vaskel.createInstance(groupId, context)).audioNode;
        } else {
            await context.audioWorklet.addModule("passthrough.js");
            node = new AudioWorkletNode(context, "pass-through", { outputChannelCount: [2] });
        }
        source.connect(node).connect(context.destination);
        source.start();
        const start = performance.now();
        await context.startRendering();
        return (performance.now() - start) / 1000;
    };

    const times = { vaskel: [], pass: [] };
    for (let run = 0; run < runs; ++run) {
        times.vaskel.push(await render("vaskel"));
        times.pass.push(await render("pass-through"));
    }

    return { vaskel: Math.min(...times.vaskel), pass: Math.min(...times.pass) };
}

window.vaskelBench = { chainTime, workletTime };
