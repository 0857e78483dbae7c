// Live playback: a sound (the demo, a file, a render) or the microphone
// through the effect's worklet, a new chain for every start so that it begins
// as a render does. One audio context at a time, made at the sound's rate.
import { RENDER_TAIL_SECONDS } from "./settings.js";

// How long the audio output may take to start before the page gives up on it:
// without an audio device, some browsers never start a context.
const START_SECONDS = 5;

const workletAddress = new URL("worklet.js", import.meta.url).href;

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
    constructor(bytes, { onState, onFailure, onLevel }) {
        this.bytes = bytes;
        this.listeners = { onState, onFailure, onLevel };
        this.context = null; // a promise of { context, rate }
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
            await previous?.then((context) => context.close(), () => {});
            const context = new AudioContext(rate ? { sampleRate: rate } : {});
            await context.audioWorklet.addModule(workletAddress);
            return context;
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
        values: the settings in the table's order; effect: false plays the
        sound as it is (a render). */
    async play(sound, { values, loop = false, effect = true }) {
        this.stop();
        const attempt = this.attempt;
        const chain = { nodes: [] };
        this.state("starting");
        try {
            let context;
            if (sound === "input") {
                chain.stream = await navigator.mediaDevices.getUserMedia({
                    audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
                });
                context = await this.contextFor(chain.stream.getAudioTracks()[0]?.getSettings().sampleRate);
                chain.source = new MediaStreamAudioSourceNode(context, { mediaStream: chain.stream });
                chain.meter = new AnalyserNode(context, { fftSize: 2048 });
                chain.source.connect(chain.meter);
            } else {
                context = await this.contextFor(sound.sampleRate);
                chain.source = new AudioBufferSourceNode(context, { buffer: audioBuffer(sound.channels, sound.sampleRate), loop });
            }
            await this.running(context);
            chain.output = new GainNode(context, { gain: sound === "input" && !this.monitor ? 0 : 1 });
            if (effect) {
                chain.node = await this.effectNode(context, values);
                chain.source.connect(chain.node).connect(chain.output);
            } else {
                chain.source.connect(chain.output);
            }
        } catch (error) {
            chain.stream?.getTracks().forEach((track) => track.stop());
            if (attempt === this.attempt) {
                this.stop();
                this.listeners.onFailure(`Cannot play: ${error.message}`);
            }
            return;
        }

        if (attempt !== this.attempt)
            return chain.stream?.getTracks().forEach((track) => track.stop());

        this.chain = chain;
        chain.output.connect(chain.source.context.destination);
        chain.source.start?.(0);
        chain.source.onended = () => this.ended(effect);
        chain.stream?.getAudioTracks()[0]?.addEventListener("ended", () => {
            this.stop();
            this.listeners.onFailure("The input went away (unplugged or taken by another program); playback was stopped.");
        });
        if (chain.meter)
            this.meter(chain.meter);
        this.state("playing");
    }

    /** The worklet, once its processor runs: until then a node is silent, and
        the source's first quanta would be lost. */
    async effectNode(context, values) {
        const node = new AudioWorkletNode(context, "vaskel", {
            numberOfInputs: 1,
            numberOfOutputs: 1,
            outputChannelCount: [2],
            processorOptions: { bytes: this.bytes, settings: values },
        });
        await new Promise((ready, failed) => {
            node.port.onmessage = ready;
            node.onprocessorerror = () => failed(new Error("the effect's processor could not start"));
        });
        node.port.postMessage({ bypass: this.bypass });
        node.onprocessorerror = () => {
            this.stop();
            this.listeners.onFailure("The effect's processor stopped with an error; playback was stopped.");
        };
        return node;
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
            chain.node?.disconnect();
            chain.output.disconnect();
            chain.stream?.getTracks().forEach((track) => track.stop());
        }
        this.state("stopped");
    }

    state(name) {
        this.listeners.onState(name);
    }

    setSetting(index, value) {
        this.chain?.node?.port.postMessage({ index, value });
    }

    setBypass(bypass) {
        this.bypass = bypass;
        this.chain?.node?.port.postMessage({ bypass });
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
