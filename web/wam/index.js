// Vaskel as a Web Audio Module (WAM 2.0): the default export is the plug-in's
// WebAudioModule class, which hosts load by address and instantiate with
// createInstance(groupId, context). Its node runs the page's own module in
// the plug-in's processor, and its window is the page's <vaskel-editor>.
//
// As in the DAW formats, the settings belong to the plug-in's window: a host
// sees no parameters and saves no state. Scripts set them by the names
// window.vaskel uses: node.setSettings({ mix: 0.7 }).
import { WamNode, WebAudioModule, addFunctionModule } from "./sdk.js";
import defineVaskelProcessor from "./processor.js";
import { chainModule } from "./module.js";
import { checkRate, describe, settingValues } from "../settings.js";
import "../editor.js";

const descriptorAddress = new URL("descriptor.json", import.meta.url);

// Read once per page: its thumbnail made absolute, as hosts show it from
// their own pages.
let descriptor = null;
function loadDescriptor() {
    descriptor ??= (async () => {
        const response = await fetch(descriptorAddress);
        if (!response.ok)
            throw new Error(`${descriptorAddress} could not be fetched (${response.status} ${response.statusText})`);
        const read = await response.json();
        return Object.freeze({ ...read, thumbnail: new URL(read.thumbnail, descriptorAddress).href });
    })().catch((error) => {
        descriptor = null;
        throw error;
    });
    return descriptor;
}

// The module with its settings table, read once on this thread.
let chain = null;
function loadChain() {
    chain ??= chainModule()
        .then(async (module) => ({ module, table: describe((await WebAssembly.instantiate(module, {})).exports) }))
        .catch((error) => {
            chain = null;
            throw error;
        });
    return chain;
}

// The processor's classes, added to each context once: a processor name is
// registered once per context, and an instance's node needs it there first.
const registered = new WeakMap();
function register(context, moduleId) {
    if (!registered.has(context)) {
        const adding = WamNode.addModules(context, moduleId)
            .then(() => addFunctionModule(context.audioWorklet, defineVaskelProcessor, moduleId));
        adding.catch(() => registered.delete(context));
        registered.set(context, adding);
    }
    return registered.get(context);
}

export class VaskelNode extends WamNode {
    constructor(plugin, table, options) {
        super(plugin, options);
        this.table = table;
        this.values = Float32Array.from(options.processorOptions.settings);
        this.editors = new Map(); // each window, with its listener
    }

    /** The settings by name, as window.vaskel names them. */
    get settings() {
        return Object.fromEntries(this.table.rows.map((row, i) => [row.name, this.values[i]]));
    }

    /** Sets the named settings, each snapped to its knob's step; the others
        keep their values. Refuses (TypeError, RangeError) as window.vaskel.render
        does, changing nothing. The promise resolves once the processor has
        them: the sound follows from its next quantum. */
    setSettings(object) {
        const given = settingValues(this.table.rows, object);
        this.values = Float32Array.from(this.table.rows, (row, i) => (row.name in object ? given[i] : this.values[i]));
        const settings = this.settings;
        this.editors.forEach((_, editor) => { editor.settings = settings; });
        return this.tell({ settings: this.values });
    }

    /** Shows these settings in an editor, and takes its turns. */
    attach(editor) {
        editor.table = this.table.rows;
        editor.settings = this.settings;
        const turned = ({ detail }) => this.setSettings({ [detail.name]: detail.value });
        editor.addEventListener("vaskel-change", turned);
        this.editors.set(editor, turned);
    }

    detach(editor) {
        editor.removeEventListener("vaskel-change", this.editors.get(editor));
        this.editors.delete(editor);
    }

    /** Passes the input through unchanged while true, from the processor's
        next quantum (when the promise resolves). */
    setBypass(bypass) {
        return this.tell({ bypass: Boolean(bypass) });
    }

    /** Keeps the chain untouched and the output silent until the context's
        frame `frame` (from 0, the default: at once), so that a source
        started at that frame's time meets a chain that starts with it. The
        promise resolves once the processor holds the frame. */
    startAt(frame) {
        return this.tell({ startFrame: frame });
    }

    // A message to the processor, answered as the SDK's requests are.
    tell(message) {
        const id = this._generateMessageId();
        return new Promise((resolve) => {
            this._pendingResponses[id] = resolve;
            this.port.postMessage({ id, vaskel: message });
        });
    }
}

export default class Vaskel extends WebAudioModule {
    /** Reads the descriptor first, so that the processor registers under
        the plug-in's own identifier. */
    async initialize(state) {
        Object.assign(this._descriptor, await loadDescriptor());
        return super.initialize(state);
    }

    async createAudioNode() {
        const context = this.audioContext;
        const [{ module, table }] = await Promise.all([loadChain(), register(context, this.moduleId)]);
        checkRate(table, context.sampleRate);
        const node = new VaskelNode(this, table, {
            numberOfInputs: 1,
            numberOfOutputs: 1,
            outputChannelCount: [2],
            // A compiled module passes in the options; sent on the port,
            // some engines drop it.
            processorOptions: { wasmModule: module, settings: table.rows.map((row) => row.default), useSab: true },
        });
        // Until the processor answers, its node is silent.
        await new Promise((ready, failed) => {
            node.onprocessorerror = () => failed(new Error("the effect's processor could not start"));
            node._initialize().then(ready);
        });
        node.onprocessorerror = null;
        return node;
    }

    /** The plug-in's window: the page's editor, showing and setting this
        instance's settings. */
    async createGui() {
        const editor = document.createElement("vaskel-editor");
        this.audioNode.attach(editor);
        return editor;
    }

    /** Releases a window createGui made: it no longer follows nor sets the node. */
    destroyGui(editor) {
        this.audioNode.detach(editor);
        editor.remove();
    }
}
