// The tests' WAM host, as the SDK's own host (its host/index.js) does it:
// initializeWamHost, the plug-in imported by address, createInstance,
// connect, createGui. The host's SDK is its own copy, not the plug-in's.
// The test drives it through window.host; each call gives plain data.
import { initializeWamHost } from "./sdk.js";

const toBase64 = (floats) => {
    const bytes = new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
};
const fromBase64 = (text) => new Float32Array(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer);

async function plugin(context, address) {
    const [groupId] = await initializeWamHost(context);
    const { default: WAM } = await import(address);
    return { WAM, groupId };
}

async function until(what, seconds, probe) {
    const end = performance.now() + seconds * 1000;
    while (!probe()) {
        if (performance.now() > end)
            throw new Error(`${what}: not within ${seconds} s`);
        await new Promise((done) => setTimeout(done, 20));
    }
}

function buffer(context, channels) {
    const made = new AudioBuffer({ numberOfChannels: channels.length, length: channels[0].length, sampleRate: context.sampleRate });
    channels.forEach((samples, c) => made.copyToChannel(samples, c));
    return made;
}

// Whether the context's worklet scope offers SharedArrayBuffer, which the
// SDK's shared-memory path needs there.
async function workletHasSharedMemory(context) {
    const probe = `registerProcessor("shared-memory-probe", class extends AudioWorkletProcessor {
        constructor() { super(); this.port.postMessage(typeof SharedArrayBuffer === "function"); }
        process() { return false; }
    });`;
    await context.audioWorklet.addModule(URL.createObjectURL(new Blob([probe], { type: "text/javascript" })));
    const node = new AudioWorkletNode(context, "shared-memory-probe");
    return new Promise((answer) => { node.port.onmessage = ({ data }) => answer(data); });
}

window.host = {
    /** Two instances in series in a live context, playing a tone; the first
        one's window, its descriptor, state and settings. */
    async live(address) {
        const context = new AudioContext();
        try {
            const { WAM, groupId } = await plugin(context, address);
            const first = await WAM.createInstance(groupId, context);
            const second = await WAM.createInstance(groupId, context);
            const tone = new OscillatorNode(context, { frequency: 441 });
            const meter = new AnalyserNode(context, { fftSize: 2048 });
            tone.connect(first.audioNode).connect(second.audioNode).connect(meter).connect(context.destination);
            tone.start();
            await context.resume();
            const heard = new Float32Array(meter.fftSize);
            await until("sound from the plug-ins", 20, () => {
                meter.getFloatTimeDomainData(heard);
                return heard.some((x) => Math.abs(x) > 0.05);
            });

            const descriptor = { ...first.descriptor };
            const thumbnail = await fetch(descriptor.thumbnail);

            const gui = await first.createGui();
            document.getElementById("mount").append(gui);
            await gui.ready;
            const dial = (caption) => gui.shadowRoot.querySelector(`[role="slider"][aria-label="${caption}"]`);
            const node = first.audioNode;
            await node.setSettings({ mix: 0.25, delayTime: 0.5 });
            const shownAfterScript = dial("MIX").getAttribute("aria-valuenow");
            dial("MIX").dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
            const afterTurn = node.settings;
            let refusal = null;
            try {
                await node.setSettings({ mix: 5 });
            } catch (error) {
                refusal = `${error.name}: ${error.message}`;
            }
            const afterRefusal = node.settings.mix;
            first.destroyGui(gui);
            await node.setSettings({ mix: 0.5 });

            return {
                rate: context.sampleRate,
                isolated: crossOriginIsolated,
                sharedMemory: [first, second].map((instance) => instance.audioNode._useSab),
                workletSharedMemory: await workletHasSharedMemory(context),
                descriptor,
                thumbnail: { status: thumbnail.status, type: thumbnail.headers.get("content-type") },
                instanceIds: [first.instanceId, second.instanceId],
                moduleId: first.moduleId,
                state: await node.getState(),
                parameters: await node.getParameterInfo(),
                sliders: gui.shadowRoot.querySelectorAll('[role="slider"]').length,
                captions: [...gui.shadowRoot.querySelectorAll('[role="slider"]')].map((d) => d.getAttribute("aria-label")),
                shownAfterScript,
                afterTurn,
                refusal,
                afterRefusal,
                released: { attached: gui.isConnected, shown: dial("MIX").getAttribute("aria-valuenow") },
            };
        } finally {
            await context.close();
        }
    },

    /** An offline render through two instances side by side, each with its
        settings: the first takes the stereo source, the second its left
        channel alone. Gives the four output channels. */
    async offline(address, left, right, rate, tailFrames, firstSettings, secondSettings) {
        const source = [fromBase64(left), fromBase64(right)];
        const context = new OfflineAudioContext({ numberOfChannels: 4, length: source[0].length + tailFrames, sampleRate: rate });
        const { WAM, groupId } = await plugin(context, address);
        const instances = [await WAM.createInstance(groupId, context), await WAM.createInstance(groupId, context)];

        await instances[0].audioNode.setSettings(firstSettings);
        await instances[1].audioNode.setSettings(secondSettings);
        const merger = new ChannelMergerNode(context, { numberOfInputs: 4 });
        context.destination.channelInterpretation = "discrete";
        merger.connect(context.destination);
        [source, [source[0]]].forEach((channels, i) => {
            const player = new AudioBufferSourceNode(context, { buffer: buffer(context, channels) });
            const split = new ChannelSplitterNode(context, { numberOfOutputs: 2 });
            player.connect(instances[i].audioNode).connect(split);
            split.connect(merger, 0, 2 * i);
            split.connect(merger, 1, 2 * i + 1);
            player.start();
        });
        const rendered = await context.startRendering();
        return {
            settings: instances.map((instance) => Object.values(instance.audioNode.settings)),
            channels: [0, 1, 2, 3].map((c) => toBase64(rendered.getChannelData(c))),
        };
    },
};
