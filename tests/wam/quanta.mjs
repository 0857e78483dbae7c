// The plug-in's processor in Node, in a worklet scope of the test's own with
// the package's copy of the WAM SDK, run for many quanta between two marks
// on standard output, so that the garbage collections V8 traces (--trace-gc)
// between them tell whether a quantum allocates. With "shared" the SDK's
// shared-memory event path is set up, as under cross-origin isolation.
// Usage: node --trace-gc quanta.mjs PACKAGE_ROOT QUANTA [shared]
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [root, count, shared] = process.argv.slice(2);
const moduleId = "quanta-test";

// The SDK's main-thread half reads this at import; the worklet's half is
// made here, as WamNode.addModules and initializeWamHost make it.
globalThis.AudioWorkletNode = class {};
const sdk = await import(pathToFileURL(join(root, "wam", "sdk.js")));
let Processor = null;
Object.assign(globalThis, {
    AudioWorkletProcessor: class {
        constructor() {
            this.port = { postMessage() {}, close() {} };
        }
    },
    registerProcessor: (name, processor) => { Processor = processor; },
    sampleRate: 48000,
    currentTime: 0,
    currentFrame: 0,
});
sdk.initializeWamEnv(sdk.apiVersion);
sdk.initializeWamGroup("group", "key");
for (const add of [sdk.getRingBuffer, sdk.getWamEventRingBuffer, sdk.getWamArrayRingBuffer, sdk.getWamParameter,
    sdk.getWamParameterInfo, sdk.getWamParameterInterpolator, sdk.getWamProcessor])
    add(moduleId);
(await import(pathToFileURL(join(root, "wam", "processor.js")))).default(moduleId);

const wasmModule = new WebAssembly.Module(readFileSync(join(root, "vaskel.wasm")));
const settings = [1.7, 0.9, 0.55, 0.75, 0.12, 0.7, 0.8];
const processor = new Processor({ processorOptions: { groupId: "group", moduleId, instanceId: "one", wasmModule, settings, useSab: Boolean(shared) } });
processor._onMessage({ data: { id: 1, request: "initialize/processor" } });
if (shared) {
    const { RingBuffer, WamEventRingBuffer } = globalThis.webAudioModules.getModuleScope(moduleId);
    const storage = () => WamEventRingBuffer.getStorageForEventCapacity(RingBuffer, 1024);
    processor._onMessage({ data: { id: 2, request: "initialize/eventSab", content: { mainToAudioEventSab: storage(), audioToMainEventSab: storage() } } });
}

const inputs = [[0, 1].map((c) => Float32Array.from({ length: 128 }, (_, i) => Math.sin(i * (c + 1) / 10)))];
const outputs = [[new Float32Array(128), new Float32Array(128)]];
// Warmed up first, so that the optimised code is what runs between the marks.
for (let i = 0; i < 20000; ++i)
    processor.process(inputs, outputs, {});
console.log("quanta: start");
for (let i = 0; i < Number(count); ++i)
    processor.process(inputs, outputs, {});
console.log(`quanta: end ${outputs[0][0].some((x) => x !== 0)}`);
