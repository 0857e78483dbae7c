// The effect's WebAssembly module beside the page's files, compiled once per
// page or process. Node reads it from the disk (its fetch takes no file
// addresses); a browser fetches it, whatever type the server gives it.
const address = new URL("../vaskel.wasm", import.meta.url);

let compiled = null;

async function compile() {
    if (address.protocol === "file:" && globalThis.process?.versions?.node) {
        const { readFile } = await import("node:fs/promises");
        return WebAssembly.compile(await readFile(address));
    }
    const response = await fetch(address);
    if (!response.ok)
        throw new Error(`${address} could not be fetched (${response.status} ${response.statusText})`);
    return WebAssembly.compile(await response.arrayBuffer());
}

/** The compiled module; a failure is not kept, so a later call tries again. */
export function chainModule() {
    compiled ??= compile().catch((error) => {
        compiled = null;
        throw error;
    });
    return compiled;
}
