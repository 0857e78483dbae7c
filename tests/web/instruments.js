// The tests' instruments, run before the page's own scripts (the tests' server
// puts this script first in the page's head). window.testing holds:
//   contexts        every AudioContext the page made
//   decodes         how many times the page called decodeAudioData
//   record          set to { quanta: [] } to hear what the live chain sends
//                   to the speakers, quantum by quantum
//   failProcessor   set to true: worklet processors made from then on throw
//                   in their first quantum, as a processor that fails would
//   failInstances   set to true: the page's WebAssembly instances fail to be
//                   made, as when memory runs out
//   toBase64, fromBase64: Float32Arrays across the driver
"use strict";
(() => {
    const testing = {
        contexts: [],
        decodes: 0,
        record: null,
        failProcessor: false,
        failInstances: false,
        toBase64(floats) {
            const bytes = new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
            let text = "";
            for (let i = 0; i < bytes.length; i += 0x8000)
                text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(text);
        },
        fromBase64: (text) => new Float32Array(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)).buffer),
    };
    window.testing = testing;

    const contextOf = new WeakMap();
    window.AudioContext = class extends AudioContext {
        constructor(...args) {
            super(...args);
            testing.contexts.push(this);
            contextOf.set(this.audioWorklet, this);
        }
    };

    const decode = BaseAudioContext.prototype.decodeAudioData;
    BaseAudioContext.prototype.decodeAudioData = function (...args) {
        testing.decodes += 1;
        return decode.apply(this, args);
    };

    const outOfMemory = () => new RangeError("WebAssembly.instantiate(): Out of memory (made by the tests)");
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = function (...args) {
        return testing.failInstances ? Promise.reject(outOfMemory()) : instantiate.apply(this, args);
    };
    WebAssembly.Instance = class extends WebAssembly.Instance {
        constructor(...args) {
            if (testing.failInstances)
                throw outOfMemory();
            super(...args);
        }
    };

    // Every worklet takes the tests' module before the page's: it registers
    // the recorder and lets processors fail on demand. A live context's
    // recorder is made at once, so that its processor runs before anything
    // plays: a node is silent until its processor is made.
    const withTests = new WeakMap();
    const addModule = AudioWorklet.prototype.addModule;
    AudioWorklet.prototype.addModule = function (url, options) {
        if (!withTests.has(this)) {
            withTests.set(this, addModule.call(this, "/__tests/worklet.js").then(() => {
                const context = contextOf.get(this);
                if (context) {
                    context.testsRecorder = new AudioWorkletNode(context, "tests-recorder", { numberOfOutputs: 0 });
                    context.testsRecorder.port.onmessage = ({ data }) => testing.record?.quanta.push(data);
                }
            }));
        }
        return withTests.get(this).then(() => addModule.call(this, url, options));
    };

    window.AudioWorkletNode = class extends AudioWorkletNode {
        constructor(context, name, options = {}) {
            if (testing.failProcessor && name !== "tests-recorder")
                options = { ...options, processorOptions: { ...options.processorOptions, failForTests: true } };
            super(context, name, options);
        }
    };

    // What reaches a live context's speakers reaches the recorder too.
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
        const result = connect.call(this, target, ...rest);
        const context = this.context;
        if (target === context.destination && context.testsRecorder)
            connect.call(this, context.testsRecorder);
        return result;
    };
})();
