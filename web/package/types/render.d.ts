import type { VaskelSettings } from "./settings.js";

export type { VaskelSettings };

export interface RenderOptions {
    /** Seconds of silence run after the input, for the echo (default 2). */
    tail?: number;
    /** Passes the input through unchanged. */
    bypass?: boolean;
}

/** Runs one or two equally long Float32Arrays through the chain at the rate
    (missing settings at their defaults), with no audio context. Gives as many
    channels, each the tail longer. Rejects with a TypeError or RangeError in
    the command line's words. */
export function render(
    channels: readonly Float32Array[],
    sampleRate: number,
    settings?: VaskelSettings,
    options?: RenderOptions,
): Promise<Float32Array[]>;
