// Live playback: a sound (the demo, a file, a render) or the microphone
// through the effect, a new chain for every start so that it begins as a
// render does. One audio context at a time, made at the sound's rate. The
// page hosts the effect as any WAM host does (wam/): the SDK's host set-up
// once per context, then an instance of the plug-in for every start.
import { RENDER_TAIL_SECONDS } from "./settings.js";

// How long the audio output may take to start before the page gives up on it:
// without an audio device, some browsers never start a context.
const START_SECONDS = 5;

// A sound starts this far ahead, on a quantum boundary (Web Audio's fixed
// block), so that the processor knows the frame before it comes.
const LEAD_SECONDS = 0.1;
const QUANTUM = 128;

// Loaded when first played, so that the page renders even where the build
// could not make the plug-in (its SDK comes from the npm packages).
const sdkAddress = new URL("wam/sdk.js", import.meta.url).href;
const pluginAddress = new URL("wam/index.js", import.meta.url).href;

export function audioBuffer(channels, sampleRate) {
    const buffer = new AudioBuffer({ numberOfChannels: channels.length, length: channels[0].length, sampleRate });
    channels.forEach((samples, c) => buffer.copyToChannel(samples, c));
    return buffer;
}

function timeout(seconds, message) {
    return new Promise((_, fail) => setTimeout(() => fail(new Error(message)), seconds * 1000));
}

/** The transport. listeners: onState(state), one of "stopped", "starting",
    "playing", "ringing" (the echo's tail after the source's end);
    onFailure(message); onLevel(peak) while the microphone is open. */
export class Live {
    constructor({ onState, onFailure, onLevel }) {
        this.listeners = { onState, onFailure, onLevel };
        this.context = null; // { rate, promise } of { context, groupId }
        this.chain = null;
        this.attempt = 0;
        this.bypass = false;
        this.monitor = false;
    }

    /** The context at the rate (undefined: the device's), made once and kept
        until a sound at another rate plays; two starts share one. */
    contextFor(rate) {
        if (this.context && this.context.rate === rate)
            return this.context.promise;
        const previous = this.context?.promise;
        const promise = (async () => {
            await previous?.then(({ context }) => context.close(), () => {});
            const context = new AudioContext(rate ? { sampleRate: rate } : {});
            const { initializeWamHost } = await import(sdkAddress);
            const [groupId] = await initializeWamHost(context);
            return { context, groupId };
        })();
        this.context = { rate, promise };
        promise.catch(() => { if (this.context?.promise === promise) this.context = null; });
        return promise;
    }

    async running(context) {
        await Promise.race([context.resume(), timeout(START_SECONDS,
            `the browser's audio output did not start within ${START_SECONDS} s (is an audio device there?)`)]);
    }

    /** sound: { channels, sampleRate } or "input" for the microphone.
        settings: by name; effect: false plays the sound as it is (a render). */
    async play(sound, { settings, loop = false, effect = true }) {
        this.stop();
        const attempt = this.attempt;
        const chain = { nodes: [] };
        this.state("starting");
        try {
            let context, groupId;
            if (sound === "input") {
                chain.stream = await navigator.mediaDevices.getUserMedia({
                    audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
                });
                ({ context, groupId } = await this.contextFor(chain.stream.getAudioTracks()[0]?.getSettings().sampleRate));
                chain.source = new MediaStreamAudioSourceNode(context, { mediaStream: chain.stream });
                chain.meter = new AnalyserNode(context, { fftSize: 2048 });
                chain.source.connect(chain.meter);
            } else {
                ({ context, groupId } = await this.contextFor(sound.sampleRate));
                chain.source = new AudioBufferSourceNode(context, { buffer: audioBuffer(sound.channels, sound.sampleRate), loop });
            }
            await this.running(context);
            chain.output = new GainNode(context, { gain: sound === "input" && !this.monitor ? 0 : 1 });
            if (effect) {
                chain.node = await this.effectNode(context, groupId, settings);
                if (chain.source.start)
                    chain.when = await this.startTime(context, chain.node);
                chain.source.connect(chain.node).connect(chain.output);
            } else {
                chain.source.connect(chain.output);
            }
        } catch (error) {
            chain.stream?.getTracks().forEach((track) => track.stop());
            chain.node?.destroy();
            if (attempt === this.attempt) {
                this.stop();
                this.listeners.onFailure(`Cannot play: ${error.message}`);
            }
            return;
        }

        if (attempt !== this.attempt) {
            chain.node?.destroy();
            return chain.stream?.getTracks().forEach((track) => track.stop());
        }

        this.chain = chain;
        chain.output.connect(chain.source.context.destination);
        chain.source.start?.(chain.when ?? 0);
        chain.source.onended = () => this.ended(effect);
        chain.stream?.getAudioTracks()[0]?.addEventListener("ended", () => {
            this.stop();
            this.listeners.onFailure("The input went away (unplugged or taken by another program); playback was stopped.");
        });
        if (chain.meter)
            this.meter(chain.meter);
        this.state("playing");
    }

    /** The plug-in's node, with the settings and the bypass, once its
        processor has them: until then it is silent, and the source's first
        quanta would be lost. */
    async effectNode(context, groupId, settings) {
        const { default: Vaskel } = await import(pluginAddress);
        const node = (await Vaskel.createInstance(groupId, context)).audioNode;
        // Its processor runs from now on, and may fail before it answers.
        const failed = new Promise((_, fail) => {
            node.onprocessorerror = () => fail(new Error("the effect's processor stopped with an error"));
        });
        try {
            await Promise.race([Promise.all([node.setSettings(settings), node.setBypass(this.bypass)]), failed]);
        } catch (error) {
            node.destroy();
            throw error;
        }
        node.onprocessorerror = () => {
            this.stop();
            this.listeners.onFailure("The effect's processor stopped with an error; playback was stopped.");
        };
        return node;
    }

    /** When a sound through the effect starts: a quantum far enough ahead
        that the processor holds it before it comes, and whose time gives
        back that very frame. Some engines run a node on a connected source's
        silence before the source starts, which would move the chain's
        oscillators on; told the frame, the processor leaves the chain alone
        until then, and starts it with the source's first frame, as a render
        does. */
    async startTime(context, node) {
        const rate = context.sampleRate;
        for (let tries = 0; ; ++tries) {
            let frame = Math.ceil((context.currentTime + LEAD_SECONDS) * rate / QUANTUM) * QUANTUM;
            while ((frame / rate) * rate !== frame)
                frame += QUANTUM;
            await node.startAt(frame);
            // A main thread too slow to keep the lead tries again, a few times.
            if (context.currentTime + LEAD_SECONDS / 2 < frame / rate || tries === 3)
                return frame / rate;
        }
    }

    // The echo rings out after the source's end, as a render's tail does.
    ended(effect) {
        if (!effect)
            return this.stop();
        this.state("ringing");
        const attempt = this.attempt;
        this.chain.ring = setTimeout(() => { if (attempt === this.attempt) this.stop(); }, RENDER_TAIL_SECONDS * 1000);
    }

    meter(analyser) {
        const samples = new Float32Array(analyser.fftSize);
        const attempt = this.attempt;
        const tick = () => {
            if (attempt !== this.attempt)
                return this.listeners.onLevel(null);
            analyser.getFloatTimeDomainData(samples);
            this.listeners.onLevel(samples.reduce((peak, x) => Math.max(peak, Math.abs(x)), 0));
            requestAnimationFrame(tick);
        };
        tick();
    }

    stop() {
        this.attempt += 1;
        const chain = this.chain;
        this.chain = null;
        if (chain) {
            clearTimeout(chain.ring);
            chain.source.onended = null;
            chain.source.stop?.();
            chain.source.disconnect();
            chain.node?.destroy();
            chain.output.disconnect();
            chain.stream?.getTracks().forEach((track) => track.stop());
        }
        this.state("stopped");
    }

    state(name) {
        this.listeners.onState(name);
    }

    setSetting(name, value) {
        this.chain?.node?.setSettings({ [name]: value });
    }

    setBypass(bypass) {
        this.bypass = bypass;
        this.chain?.node?.setBypass(bypass);
    }

    setLoop(loop) {
        if (this.chain?.source && "loop" in this.chain.source)
            this.chain.source.loop = loop;
    }

    /** The microphone is heard only once the user asks: without headphones it
        feeds back through the speakers. */
    setMonitor(monitor) {
        this.monitor = monitor;
        if (this.chain?.stream)
            this.chain.output.gain.value = monitor ? 1 : 0;
    }
}
