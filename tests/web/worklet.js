// The tests' worklet module, added before the page's: a recorder that posts
// every quantum it hears, and processors that throw when made to fail.
const register = globalThis.registerProcessor;

globalThis.registerProcessor = (name, processor) => register(name, class extends processor {
    constructor(options) {
        super(options);
        this.failForTests = options?.processorOptions?.failForTests === true;
    }

    process(...args) {
        if (this.failForTests)
            throw new Error("a processor failure made by the tests");
        return super.process(...args);
    }
});

register("tests-recorder", class extends AudioWorkletProcessor {
    process(inputs) {
        this.port.postMessage(inputs[0].map((channel) => channel.slice()));
        return true;
    }
});
