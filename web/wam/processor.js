// The plug-in's processor, defined in the audio worklet's scope. The SDK turns
// this function into the text of a worklet module, so it must stand alone: it
// reaches the SDK's processor through the plug-in's own module scope there
// (filled by WamNode.addModules), and the chain's module through the node's
// options. Settings arrive on the port and take effect from the next quantum;
// nothing is allocated once processing has begun, unless a host schedules
// events, which the SDK's own slicing then handles.
export default function defineVaskelProcessor(moduleId) {
    const scope = globalThis.webAudioModules.getModuleScope(moduleId);

    // A second copy of the plug-in in this context finds the processor there.
    if (scope.VaskelProcessor)
        return;

    class VaskelProcessor extends scope.WamProcessor {
        constructor(options) {
            super(options);
            const { wasmModule, settings } = options.processorOptions;
            this.vaskel = new WebAssembly.Instance(wasmModule, {}).exports;

            if (this.vaskel.vaskel_prepare(sampleRate) !== 0)
                throw new RangeError(`the effect cannot run at ${sampleRate} Hz`);

            // The memory does not grow once prepared, so the views stay valid.
            const buffer = this.vaskel.memory.buffer;
            this.settings = new Float32Array(buffer, this.vaskel.vaskel_settings(), this.vaskel.vaskel_setting_count());
            this.settings.set(settings);
            this.io = [0, 1].map((c) => new Float32Array(buffer, this.vaskel.vaskel_channel(c), this.vaskel.vaskel_max_frames()));

            // Zero until the first quantum with input: the chain starts with
            // its source, as an offline render does, whenever the quanta fall.
            this.channels = 0;
            this.bypass = false;
            // Until this frame of the context the chain waits (startAt).
            this.startFrame = 0;
        }

        _onMessage(message) {
            const { id, vaskel } = message.data;
            if (vaskel === undefined)
                return super._onMessage(message);
            if (vaskel.settings !== undefined)
                this.settings.set(vaskel.settings);
            if (vaskel.bypass !== undefined)
                this.bypass = vaskel.bypass;
            if (vaskel.startFrame !== undefined)
                this.startFrame = vaskel.startFrame;
            this.port.postMessage({ id, response: "vaskel" });
        }

        // The settings belong to the plug-in's window: no parameters, no
        // state, and no event changes the sound.
        _getState() {
            return {};
        }

        _setState() {}

        _processEvent() {}

        process(inputs, outputs, parameters) {
            if (this._destroyed)
                return false;
            // Silent, as the graph gives the outputs, with the chain untouched.
            if (currentFrame < this.startFrame)
                return true;
            const queued = this._eventQueue.length > 0 || (this._eventSabReady && !this._eventReader._rb.empty);
            if (queued || !this._initialized)
                return super.process(inputs, outputs, parameters);
            this._process(0, outputs[0][0].length, inputs, outputs);
            return true;
        }

        _process(start, end, inputs, outputs) {
            const input = inputs[0];
            const output = outputs[0];

            if (input.length > 0)
                this.channels = Math.min(input.length, 2);

            // Until then the outputs stay silent, as the graph gives them.
            if (this.channels === 0)
                return;

            if (this.bypass) {
                for (let c = 0; c < output.length && input.length > 0; ++c)
                    copy(input[Math.min(c, input.length - 1)], start, output[c], start, end - start);
                return;
            }

            // A channel the graph leaves out for a quantum is silence.
            for (let c = 0; c < this.channels; ++c) {
                if (input.length > c)
                    copy(input[c], start, this.io[c], 0, end - start);
                else
                    this.io[c].fill(0, 0, end - start);
            }

            this.vaskel.vaskel_process(this.channels, end - start);

            for (let c = 0; c < output.length; ++c)
                copy(this.io[Math.min(c, this.channels - 1)], 0, output[c], start, end - start);
        }
    }

    // Element by element: a slice's view would be an allocation.
    function copy(from, fromStart, to, toStart, count) {
        for (let i = 0; i < count; ++i)
            to[toStart + i] = from[fromStart + i];
    }

    scope.VaskelProcessor = VaskelProcessor;
    globalThis.registerProcessor(moduleId, VaskelProcessor);
}
