// A consumer of every export of the package, for the type checker: what a
// host's script and a Node script write.
import Vaskel, { type VaskelNode, type VaskelSettings, type WamDescriptor } from "@orlenta/vaskel";
import { render, type RenderOptions } from "@orlenta/vaskel/render";
import descriptor from "@orlenta/vaskel/descriptor.json" with { type: "json" };
import type * as Module from "@orlenta/vaskel/vaskel.wasm";

export async function host(context: AudioContext, groupId: string, source: AudioNode): Promise<WamDescriptor> {
    const vaskel = await Vaskel.createInstance(groupId, context);
    const node: VaskelNode = vaskel.audioNode;
    source.connect(node).connect(context.destination);
    const settings: VaskelSettings = { mix: 0.7, delayTime: 0.25 };
    await node.setSettings(settings);
    // @ts-expect-error: no setting is named so
    await node.setSettings({ mixx: 0.7 });
    await node.setBypass(false);
    await node.startAt(0);
    const state: Record<string, never> = await node.getState();
    const mix: number = node.settings.mix + Object.keys(state).length;
    const gui: HTMLElement = await vaskel.createGui();
    vaskel.destroyGui(gui);
    node.destroy();
    return { ...vaskel.descriptor, description: String(mix) };
}

export async function offline(left: Float32Array, right: Float32Array): Promise<number> {
    const options: RenderOptions = { tail: 2, bypass: false };
    const [wetLeft, wetRight] = await render([left, right], 48000, { mix: 0.7 }, options);
    const [mono] = await render([left], 44100);
    return wetLeft.length + wetRight.length + mono.length + descriptor.version.length;
}

export function frames(module: typeof Module): number {
    const rate: number = module.vaskel_prepare(48000);
    return rate + module.vaskel_max_frames() + module.memory.buffer.byteLength;
}
