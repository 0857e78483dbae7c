import type { WamDescriptor } from "./descriptor.js";
import type { VaskelSettings } from "./settings.js";

export type { VaskelSettings, WamDescriptor };

/** The plug-in's audio node (the SDK's WamNode). Hosts see no parameters and
    no state: the settings belong to the plug-in's window, and scripts. */
export declare class VaskelNode extends AudioWorkletNode {
    readonly groupId: string;
    readonly moduleId: string;
    readonly instanceId: string;
    /** The settings by name. */
    readonly settings: Required<VaskelSettings>;
    /** Sets the named settings (the others keep theirs); throws a TypeError
        or RangeError, changing nothing, on a refusal. Resolves once the
        processor has them: the sound follows from its next quantum. */
    setSettings(settings: VaskelSettings): Promise<void>;
    /** Passes the input through unchanged while true, once resolved. */
    setBypass(bypass: boolean): Promise<void>;
    /** Keeps the chain untouched and the output silent until the context's
        frame `frame`, so that a source started at that frame's time meets a
        chain that starts with it; resolves once the processor holds it. */
    startAt(frame: number): Promise<void>;
    /** An empty state: {}. */
    getState(): Promise<Record<string, never>>;
    setState(state: unknown): Promise<void>;
    getParameterInfo(...parameterIds: string[]): Promise<Record<string, never>>;
    getParameterValues(normalized?: boolean, ...parameterIds: string[]): Promise<Record<string, never>>;
    setParameterValues(values: Record<string, unknown>): Promise<void>;
    getCompensationDelay(): Promise<number>;
    scheduleEvents(...events: unknown[]): void;
    clearEvents(): Promise<void>;
    connectEvents(toId: string, output?: number): void;
    disconnectEvents(toId?: string, output?: number): void;
    /** Stops the processor and disconnects the node. */
    destroy(): void;
}

/** The plug-in: a WAM 2.0 WebAudioModule. */
export default class Vaskel {
    static readonly isWebAudioModuleConstructor: true;
    /** A ready instance whose audioNode runs in the context; the initial
        state is not used. */
    static createInstance(groupId: string, audioContext: BaseAudioContext, initialState?: unknown): Promise<Vaskel>;
    protected constructor(groupId: string, audioContext: BaseAudioContext);
    readonly isWebAudioModule: true;
    readonly groupId: string;
    readonly moduleId: string;
    readonly instanceId: string;
    readonly descriptor: WamDescriptor;
    readonly name: string;
    readonly vendor: string;
    readonly audioContext: BaseAudioContext;
    readonly audioNode: VaskelNode;
    readonly initialized: boolean;
    initialize(state?: unknown): Promise<this>;
    createAudioNode(initialState?: unknown): Promise<VaskelNode>;
    /** The plug-in's window, a <vaskel-editor> following this instance's settings. */
    createGui(): Promise<HTMLElement>;
    /** Releases a window createGui made, and takes it out of the page. */
    destroyGui(gui: Element): void;
}
