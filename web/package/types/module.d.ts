// The effect's WebAssembly module: no imports; these exports.

export const memory: WebAssembly.Memory;

/** Prepares the chain at a rate: 0, or non-zero if it cannot run there. */
export function vaskel_prepare(sampleRate: number): number;
/** Runs the chain over the channel buffers, in place. */
export function vaskel_process(channels: 1 | 2, frames: number): void;
/** A channel's buffer (an address in memory) of vaskel_max_frames() floats. */
export function vaskel_channel(channel: 0 | 1): number;
export function vaskel_max_frames(): number;
/** The settings the next vaskel_process takes: vaskel_setting_count() floats. */
export function vaskel_settings(): number;
export function vaskel_setting_count(): number;
/** A setting's name and caption: addresses of zero-terminated strings. */
export function vaskel_setting_name(index: number): number;
export function vaskel_setting_caption(index: number): number;
export function vaskel_setting_minimum(index: number): number;
export function vaskel_setting_maximum(index: number): number;
export function vaskel_setting_step(index: number): number;
export function vaskel_setting_default(index: number): number;
/** The lowest and highest rates the chain runs at, in Hz. */
export function vaskel_lowest_rate(): number;
export function vaskel_highest_rate(): number;
/** Makes the demo signal at a rate; gives its length in frames. */
export function vaskel_demo(sampleRate: number): number;
export function vaskel_demo_channel(channel: 0 | 1): number;
