// The web benchmark's runs, in each browser engine the tests drive (Chromium,
// Firefox and WebKit, through tests/web/engines.mjs): the native processor
// (vaskel-chain-time) and the page's module, with and without SIMD, on the
// same 60 s stereo signal, in turns; then the plug-in in an
// OfflineAudioContext against a pass-through worklet. Prints the section's
// Markdown. An engine missing here is left out, saying why.
//
// Usage: node benchmarks/web_bench.mjs BUILD_DIR WORK_DIR
import { execFileSync } from "node:child_process";
import { copyFileSync, cpSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { ENGINES, launch, unavailable } from "../tests/web/engines.mjs";
import { serve } from "../tests/web/serve.mjs";

const RATE = 48000;
const SECONDS = 60;
const CHAIN_RUNS = 7;
const WORKLET_RUNS = 3;
const QUANTUM = 128;
const HERE = dirname(fileURLToPath(import.meta.url));
const [build, work] = process.argv.slice(2);

/** The benchmarks' material (BenchmarkSignal.h's recipe): a sine pair with a
    little noise, the left channel then the right, as 32-bit floats. */
function writeSignal(path) {
    const frames = RATE * SECONDS;
    const samples = new Float32Array(2 * frames);
    for (let channel = 0; channel < 2; ++channel) {
        let state = 12345 + channel;
        for (let i = 0; i < frames; ++i) {
            state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
            samples[channel * frames + i] = 0.5 * Math.sin(0.01 * i * (channel + 1)) + 0.05 * ((state >>> 9) / 4194304 - 1);
        }
    }
    writeFileSync(path, samples);
}

const site = join(work, "site");
cpSync(join(build, "web"), site, { recursive: true });
for (const name of ["bench.html", "bench.js", "passthrough.js"])
    copyFileSync(join(HERE, "web", name), join(site, name));
writeSignal(join(site, "signal.f32"));

const frames = RATE * SECONDS;
const perFrame = (seconds) => seconds / frames * 1e9;
const native = () => Number(execFileSync(join(build, "benchmarks", "vaskel-chain-time"), [join(site, "signal.f32"), String(RATE), "1"], { encoding: "utf8" }));

const server = await serve(site);
const rows = [];
const left = [];
const nativeTimes = [];
try {
    for (const engine of ENGINES) {
        const missing = unavailable(engine);
        if (missing) {
            left.push(`${engine}: ${missing}`);
            continue;
        }
        const folder = join(work, engine);
        mkdirSync(folder);
        const browser = await launch(engine, folder);
        try {
            await browser.open(server.address + "bench.html");
            const call = (name, ...args) => browser.evaluate(async (name, args) => {
                while (!window.vaskelBench)
                    await new Promise((done) => setTimeout(done, 10));
                return window.vaskelBench[name](...args);
            }, name, args);
            // Native and the two modules in turns, so that whatever else runs
            // on the machine falls on each alike; each one's least disturbed
            // run counts.
            const times = { native: [], simd: [], plain: [] };
            for (let run = 0; run < CHAIN_RUNS; ++run) {
                times.native.push(native());
                times.simd.push(await call("chainTime", "vaskel.wasm", "signal.f32", RATE));
                times.plain.push(await call("chainTime", "vaskel-nosimd.wasm", "signal.f32", RATE));
            }
            const [nat, simd, plain] = ["native", "simd", "plain"].map((k) => Math.min(...times[k]));
            nativeTimes.push(nat);
            const worklet = await call("workletTime", "signal.f32", RATE, WORKLET_RUNS);
            const own = (worklet.vaskel - worklet.pass) / (frames / QUANTUM);
            rows.push({ engine, nat, simd, plain, worklet, own, share: own / (QUANTUM / RATE) });
        } finally {
            await browser.close();
        }
    }
} finally {
    await server.close();
}

// The engines as Debian packages them.
const PACKAGES = { chromium: ["Chromium", "chromium"], firefox: ["Firefox ESR", "firefox-esr"], webkit: ["WebKitGTK", "libwebkit2gtk-4.1-0"] };
const name = (engine) => {
    const [label, debian] = PACKAGES[engine];
    return `${label} ${execFileSync("dpkg-query", ["-W", "-f", "${Version}", debian], { encoding: "utf8" }).replace(/-.*/, "")}`;
};
const size = (file) => `${(statSync(join(build, "web", file)).size / 1024).toFixed(1)} KB`;
const commit = execFileSync("git", ["rev-parse", "--short", "HEAD"], { encoding: "utf8" }).trim();
const cpu = readFileSync("/proc/cpuinfo", "utf8").match(/^model name\s*:\s*(.*)$/m)?.[1] ?? process.arch;

console.log(`## In the browser (WebAssembly)

\`benchmarks/web.sh\`: the same ${SECONDS} s stereo signal at ${RATE / 1000} kHz (the benchmarks' sine pair with noise) through the
native processor (\`vaskel-chain-time\`: prepare, then 512-frame blocks) and through the page's module in each
engine the tests drive (the same calls from JavaScript: prepare, then 512-frame blocks copied into and out of the
module's buffers, after one run to warm up), native and the modules (\`vaskel.wasm\`, SIMD, ${size("vaskel.wasm")};
\`vaskel-nosimd.wasm\`, ${size("vaskel-nosimd.wasm")}) in turns, the fastest of ${CHAIN_RUNS} runs each, native measured beside each engine.
Then the plug-in (the page's WAM, default settings, made as a host makes it) in an \`OfflineAudioContext\`
rendering the same ${SECONDS} s, against the same graph with a pass-through worklet, timed with the main thread's
\`performance.now()\`, the fastest of ${WORKLET_RUNS} renders each, taken in turns: the difference per ${QUANTUM}-frame quantum
is the plug-in's own work, given as a share of the quantum's ${(QUANTUM / RATE * 1e3).toFixed(2)} ms of real time.
On ${cpu}, ${cpus().length} cores, shared with other builds and tests (load average ${loadavg()[0].toFixed(1)} at the end), at commit ${commit}.

| engine | native ns/frame | SIMD module ns/frame | against native | no-SIMD module | against native | plug-in render / pass-through | plug-in per quantum | share of the quantum |
|---|---:|---:|---:|---:|---:|---:|---:|---:|
${rows.map((r) => `| ${name(r.engine)} | ${perFrame(r.nat).toFixed(1)} | ${perFrame(r.simd).toFixed(1)} | ${(r.simd / r.nat).toFixed(2)}x | ${perFrame(r.plain).toFixed(1)} | ${(r.plain / r.nat).toFixed(2)}x | ${r.worklet.vaskel.toFixed(3)} s / ${r.worklet.pass.toFixed(3)} s | ${(r.own * 1e6).toFixed(1)} us | ${(r.share * 100).toFixed(2)} % |`).join("\n")}
${left.length ? `\nLeft out here: ${left.join("; ")}.\n` : ""}
Goals: the SIMD module within 1.25x of native per frame, and the plug-in under 5 % of each quantum. Four calls of
the maths library per frame (two sines, two hyperbolic tangents; wasi-libc's in the modules, glibc's natively) take
about three quarters of the native processor's instructions (callgrind), and they are scalar in both modules, so
SIMD gains little.`);
