// The worklet benchmark's baseline: the same graph, each quantum copied through.
class PassThrough extends AudioWorkletProcessor {
    process(inputs, outputs) {
        const input = inputs[0];
        const output = outputs[0];
        for (let c = 0; c < output.length && input.length > 0; ++c)
            output[c].set(input[Math.min(c, input.length - 1)]);
        return true;
    }
}

registerProcessor("pass-through", PassThrough);
