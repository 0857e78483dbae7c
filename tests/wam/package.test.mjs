// The npm package as a Node user meets it: the packed tarball installed with
// npm into a folder of the test's own. What it holds and weighs; its
// descriptor; "./render", imported by the package's name, equal to the
// tests' reference chain and to the page's own render bit for bit, and to
// vaskel-render within the bound between the two maths libraries, with the
// page's checks; its processor allocating nothing per quantum; the module's
// exports as its types declare them; and a consumer of every export through
// the type checker in strict mode.
//
// Usage: node package.test.mjs
// Environment: VASKEL_NPM_TARBALL, VASKEL_WEB_DIR (the built page),
// VASKEL_REFERENCE_WASM, VASKEL_RENDER (optional).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

import { readWav, signal, wavBytes } from "../web/audio.mjs";
import { NAME, install } from "./install.mjs";
import { compare, referenceRender } from "./reference.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = join(HERE, "..", "..");
const { VASKEL_NPM_TARBALL, VASKEL_WEB_DIR, VASKEL_REFERENCE_WASM, VASKEL_RENDER } = process.env;

let tsc = null;
try {
    tsc = createRequire(join(ROOT, "package.json")).resolve("typescript/bin/tsc");
} catch {
    // The type check is skipped, saying why.
}

// wasi-libc's and glibc's sinf and tanhf may differ in the last bit, and the
// echo carries that along (docs/testing.md); far below a fault in the chain.
const LIBRARIES_BOUND = 1e-6;
const SETTINGS = { phaseRate: 1.7, phaseDepth: 0.9, flangeRate: 0.55, flangeDepth: 0.75, delayTime: 0.12, delayFeedback: 0.7, mix: 0.8 };

const folder = mkdtempSync(join(tmpdir(), "vaskel-npm-"));
after(() => rmSync(folder, { recursive: true, force: true }));
const { folder: project, root, manifest } = install(VASKEL_NPM_TARBALL, folder);

// The package's exports as a script in the project imports them, by name.
writeFileSync(join(project, "exports.mjs"), `export * from "${NAME}/render";\n`);
const { render } = await import(pathToFileURL(join(project, "exports.mjs")));
const page = await import(pathToFileURL(join(VASKEL_WEB_DIR, "render.js")));
const { describe, snap } = await import(pathToFileURL(join(VASKEL_WEB_DIR, "settings.js")));
const pageModule = new WebAssembly.Module(readFileSync(join(VASKEL_WEB_DIR, "vaskel.wasm")));

test("the tarball: its size, its files, its manifest and its descriptor", () => {
    const size = statSync(VASKEL_NPM_TARBALL).size;
    const moduleSize = statSync(join(root, "vaskel.wasm")).size;
    console.log(`tarball ${(size / 1024).toFixed(1)} KB, module ${(moduleSize / 1024).toFixed(1)} KB`);
    assert.ok(size <= 200 * 1024, `${size} bytes`);
    assert.ok(moduleSize < 64 * 1024, `${moduleSize} bytes`);

    assert.equal(manifest.name, NAME);
    assert.equal(manifest.type, "module");
    assert.equal(manifest.license, "AGPL-3.0-or-later");
    assert.equal(manifest.dependencies, undefined);
    assert.deepEqual(readFileSync(join(root, "LICENSE")), readFileSync(join(ROOT, "LICENSE")));
    const notice = readFileSync(join(root, "SDK-NOTICE"), "utf8");
    assert.match(notice, /MIT/);
    assert.match(notice, /Mozilla Public License Version 2\.0/);
    assert.match(readFileSync(join(root, "README.md"), "utf8"), /npm install/);
    for (const [path, target] of Object.entries(manifest.exports)) {
        const targets = typeof target === "string" ? { default: target } : target;
        if (path !== "./package.json")
            assert.ok(targets.types, `${path} has types`);
        for (const file of Object.values(targets))
            assert.ok(statSync(join(root, file)).size > 0, `${path}: ${file}`);
    }

    const descriptor = JSON.parse(readFileSync(join(root, manifest.exports["./descriptor.json"].default), "utf8"));
    assert.deepEqual([descriptor.apiVersion, descriptor.name, descriptor.vendor, descriptor.version], ["2.0.0", "Vaskel", "Orlenta", manifest.version]);
    assert.deepEqual([descriptor.hasAudioInput, descriptor.hasAudioOutput, descriptor.hasMidiInput, descriptor.hasMidiOutput], [true, true, false, false]);
});

test("./render equals the reference chain and the page's render, bit for bit", async () => {
    const { rows } = describe(new WebAssembly.Instance(pageModule, {}).exports);
    for (const [rate, channels] of [[48000, 2], [44100, 1]]) {
        const x = signal(rate, channels, 13);
        const ours = await render(x, rate, SETTINGS, { tail: 0.5 });
        const pages = await page.render(pageModule, x, rate, SETTINGS, { tail: 0.5 });
        // The values the knobs snap to.
        const values = rows.map((row) => snap(row, SETTINGS[row.name]));
        const reference = referenceRender(VASKEL_REFERENCE_WASM, x, rate, values, Math.round(0.5 * rate));
        assert.equal(ours.length, channels);
        ours.forEach((samples, c) => {
            assert.equal(compare(samples, pages[c]).first, -1, `${rate} Hz: channel ${c} against the page's render`);
            assert.equal(compare(samples, reference[c]).first, -1, `${rate} Hz: channel ${c} against the reference`);
        });
    }
});

test("./render refuses as the page does", async () => {
    const x = signal(100, 2, 1);
    for (const [args, type, message] of [
        [[null, 48000], TypeError, /^channels must be/],
        [[x, "48000"], TypeError, /^the sample rate must be a number/],
        [[x, 48000, { mix: 5 }], RangeError, /^mix must lie between 0\.00 and 1\.00, not 5$/],
        [[x, 48000, {}, { tail: -1 }], RangeError, /^tail must lie between 0 and/],
    ])
        await assert.rejects(render(...args), (error) => error instanceof type && message.test(error.message));
});

test("./render equals vaskel-render within the bound, with its default tail", { skip: !VASKEL_RENDER && "no vaskel-render in this build" }, async () => {
    const rate = 44100;
    const x = signal(2 * rate, 2, 17);
    const input = join(folder, "in.wav");
    const output = join(folder, "out.wav");
    writeFileSync(input, wavBytes(x, rate));
    execFileSync(VASKEL_RENDER, [input, output, "--quiet", "--mix", "0.8", "--delay-time", "0.12"], { timeout: 120000 });
    const theirs = readWav(readFileSync(output));
    const ours = await render(x, rate, { mix: 0.8, delayTime: 0.12 });
    assert.equal(theirs.rate, rate);
    ours.forEach((samples, c) => {
        assert.equal(samples.length, theirs.channels[c].length, "the default tail");
        const { largest } = compare(samples, theirs.channels[c]);
        console.log(`channel ${c}: largest difference from vaskel-render ${largest.toPrecision(3)} (bound ${LIBRARIES_BOUND})`);
        assert.ok(largest <= LIBRARIES_BOUND, `${largest}`);
    });

});

// V8's own work brings up to three collections over the run whatever the loop
// does; a quantum that allocated as little as 16 bytes would bring six or more.
const QUANTA = 400000;

test("the processor allocates nothing per quantum, on either of the SDK's event paths", () => {
    for (const path of ["port", "shared"]) {
        const trace = execFileSync(process.execPath, ["--trace-gc", join(HERE, "quanta.mjs"), root, String(QUANTA), ...(path === "shared" ? [path] : [])],
            { encoding: "utf8", timeout: 120000 });
        assert.match(trace, /quanta: end true/, "the processor's output");
        const collections = trace.slice(trace.indexOf("quanta: start"), trace.indexOf("quanta: end")).match(/Scavenge|Mark-Compact/g)?.length ?? 0;
        console.log(`${path}: ${collections} garbage collections over ${QUANTA} quanta`);
        assert.ok(collections <= 3, `${collections} collections`);
    }
});

test("the module's exports are the ones its types declare", () => {
    const declared = [...readFileSync(join(root, manifest.exports["./vaskel.wasm"].types), "utf8").matchAll(/^export (?:const|function) (\w+)/gm)].map((m) => m[1]);
    const module = new WebAssembly.Module(readFileSync(join(root, manifest.exports["./vaskel.wasm"].default)));
    assert.deepEqual(declared.sort(), WebAssembly.Module.exports(module).map((e) => e.name).sort());
    assert.deepEqual(WebAssembly.Module.imports(module), []);
});

test("a consumer of every export passes the type checker in strict mode", { skip: !tsc && "no TypeScript in node_modules (bash -c 'source scripts/npm.sh; ensure_npm_packages')" }, () => {
    copyFileSync(join(HERE, "consumer.ts"), join(project, "consumer.ts"));
    writeFileSync(join(project, "tsconfig.json"), JSON.stringify({
        compilerOptions: { strict: true, noEmit: true, module: "nodenext", moduleResolution: "nodenext", target: "es2022", lib: ["es2022", "dom"], types: [] },
        files: ["consumer.ts"],
    }));
    execFileSync(process.execPath, [tsc, "-p", "tsconfig.json"], { cwd: project, stdio: "inherit", timeout: 120000 });
});
