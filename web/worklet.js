// Runs the effect's module on every quantum, live and offline alike. The page
// hands over the module's bytes (a worklet cannot fetch) and the settings to
// start from; knobs and the bypass arrive on the message port and take effect
// from the next quantum. Nothing is allocated once the processor is built.

// The length of every quantum where a context does not choose another.
const RENDER_QUANTUM = 128;

class VaskelProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        const { bytes, settings } = options.processorOptions;
        this.vaskel = new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports;

        if (this.vaskel.vaskel_prepare(sampleRate) !== 0)
            throw new RangeError(`the effect cannot run at ${sampleRate} Hz`);

        this.settingCount = this.vaskel.vaskel_setting_count();
        this.makeViews(RENDER_QUANTUM);
        this.settings.set(settings);

        // Zero until the first quantum with input: the chain starts with its
        // source, as an offline render does, whenever the quanta fall.
        this.channels = 0;
        this.bypass = false;

        this.port.onmessage = ({ data }) => {
            if (data.bypass !== undefined)
                this.bypass = data.bypass;
            else
                this.settings[data.index] = data.value;
        };
        this.port.postMessage("ready");
    }

    // Views on the module's memory, made again only if that memory moved or
    // a context's quanta are not the usual length, which is fixed for its life.
    makeViews(frames) {
        this.buffer = this.vaskel.memory.buffer;
        this.settings = new Float32Array(this.buffer, this.vaskel.vaskel_settings(), this.settingCount);
        this.viewFrames = frames;
        this.io = [0, 1].map((c) => new Float32Array(this.buffer, this.vaskel.vaskel_channel(c), frames));
    }

    process(inputs, outputs) {
        const input = inputs[0];
        const output = outputs[0];
        const frames = output[0].length;

        if (input.length > 0)
            this.channels = Math.min(input.length, 2);

        if (this.channels === 0)
            return true;

        // The dry sound, for comparison; the outputs start as silence.
        if (this.bypass) {
            for (let c = 0; c < output.length && input.length > 0; ++c)
                output[c].set(input[Math.min(c, input.length - 1)]);
            return true;
        }

        if (this.buffer !== this.vaskel.memory.buffer || frames !== this.viewFrames)
            this.makeViews(frames);

        for (let c = 0; c < this.channels; ++c) {
            if (input.length > c)
                this.io[c].set(input[c]);
            else
                this.io[c].fill(0);
        }

        this.vaskel.vaskel_process(this.channels, frames);

        for (let c = 0; c < output.length; ++c)
            output[c].set(this.io[Math.min(c, this.channels - 1)]);

        return true;
    }
}

registerProcessor("vaskel", VaskelProcessor);
