"""The web benchmark's runs: the native processor (vaskel-chain-time) and the
page's module in headless Chromium on the same 60 s stereo signal, and the
page's worklet in an OfflineAudioContext against a pass-through worklet.
Prints the section's Markdown.

Usage: python3 benchmarks/web_bench.py BUILD_DIR WORK_DIR
"""
import array
import functools
import http.server
import math
import os
import pathlib
import platform
import shutil
import subprocess
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

RATE = 48000
SECONDS = 60
CHAIN_RUNS = 9
WORKLET_RUNS = 5
QUANTUM = 128
HERE = pathlib.Path(__file__).resolve().parent


def write_signal(path: pathlib.Path) -> None:
    """The benchmarks' material (BenchmarkSignal.h's recipe): a sine pair with
    a little noise, the left channel then the right, as 32-bit floats."""
    frames = RATE * SECONDS
    samples = array.array("f")
    for channel in range(2):
        state = 12345 + channel
        for i in range(frames):
            state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
            samples.append(0.5 * math.sin(0.01 * i * (channel + 1)) + 0.05 * ((state >> 9) / 4194304.0 - 1.0))
    path.write_bytes(samples.tobytes())


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args) -> None:
        pass


def serve(site: pathlib.Path) -> http.server.ThreadingHTTPServer:
    """A private server on the loopback, on a port of its own."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=str(site)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def chromium(profile: pathlib.Path) -> webdriver.Chrome:
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(1800)
    return driver


def call(driver: webdriver.Chrome, function: str, *args):
    """Awaits window.vaskelBench[function](...args) in the page."""
    result = driver.execute_async_script(
        """const [name, args, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
           const go = () => window.vaskelBench ? window.vaskelBench[name](...args).then(done, (e) => done({ error: String(e) }))
                                               : setTimeout(go, 10);
           go();""", function, list(args))
    if isinstance(result, dict) and "error" in result:
        raise RuntimeError(f"{function}: {result['error']}")
    return result


def main() -> None:
    build, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    site = work / "site"
    shutil.copytree(build / "web", site)
    for name in ("bench.html", "bench.js", "passthrough.js"):
        shutil.copy(HERE / "web" / name, site / name)
    write_signal(site / "signal.f32")
    frames = RATE * SECONDS

    server = serve(site)
    profile = pathlib.Path(tempfile.mkdtemp(dir=work, prefix="profile."))
    driver = chromium(profile)
    try:
        driver.get(f"http://127.0.0.1:{server.server_address[1]}/bench.html")
        version = driver.capabilities.get("browserVersion", "?")
        # The three engines in turns, so that whatever else runs on the
        # machine falls on each alike; each one's least disturbed run counts.
        times = {"native": [], "simd": [], "plain": []}
        for _ in range(CHAIN_RUNS):
            times["native"].append(float(subprocess.run(
                [str(build / "benchmarks" / "vaskel-chain-time"), str(site / "signal.f32"), str(RATE), "1"],
                check=True, capture_output=True, text=True).stdout))
            times["simd"].append(call(driver, "chainTime", "vaskel.wasm", "signal.f32", RATE))
            times["plain"].append(call(driver, "chainTime", "vaskel-nosimd.wasm", "signal.f32", RATE))
        native, simd, plain = (min(times[k]) for k in ("native", "simd", "plain"))
        worklet = call(driver, "workletTime", "vaskel.wasm", "signal.f32", RATE, WORKLET_RUNS)
    finally:
        driver.quit()
        server.shutdown()

    sizes = {name: (build / "web" / name).stat().st_size for name in ("vaskel.wasm", "vaskel-nosimd.wasm")}
    per_frame = lambda seconds: seconds / frames * 1e9
    quanta = frames / QUANTUM
    own = (worklet["vaskel"] - worklet["pass"]) / quanta
    share = own / (QUANTUM / RATE)
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True).stdout.strip()
    cpu = next((line.split(":", 1)[1].strip() for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines() if line.startswith("model name")), platform.machine())

    print(f"""## In the browser (WebAssembly)

`benchmarks/web.sh`: the same {SECONDS} s stereo signal at {RATE // 1000} kHz (the benchmarks' sine pair with noise) through the
native processor (`vaskel-chain-time`: prepare, then 512-frame blocks) and through the page's module in headless
Chromium {version} (the same calls from JavaScript: prepare, then 512-frame blocks copied into and out of the module's
buffers, after one run to warm up), the three in turns, the fastest of {CHAIN_RUNS} runs each; on {cpu}, {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f} at the end,
at commit {commit}.

| engine | module size | time per stereo frame | against native |
|---|---:|---:|---:|
| native processor (GCC, SSE2) | | {per_frame(native):.1f} ns | 1.00x |
| `vaskel.wasm` (SIMD) | {sizes["vaskel.wasm"] / 1024:.1f} KB | {per_frame(simd):.1f} ns | {simd / native:.2f}x |
| `vaskel-nosimd.wasm` | {sizes["vaskel-nosimd.wasm"] / 1024:.1f} KB | {per_frame(plain):.1f} ns | {plain / native:.2f}x |

Goal: the SIMD module within 1.25x of native per frame. Four calls of the maths library per frame (two sines, two
hyperbolic tangents; wasi-libc's in the modules, glibc's natively) take about three quarters of the native
processor's instructions (callgrind), and they are scalar in both modules, so SIMD gains little.

The live worklet (`web/worklet.js`, SIMD module, default settings) in an `OfflineAudioContext` rendering the same
{SECONDS} s, against the same graph with a pass-through worklet, timed with the main thread's `performance.now()`,
the fastest of {WORKLET_RUNS} renders each, taken in turns: {worklet["vaskel"]:.3f} s against {worklet["pass"]:.3f} s, so the
worklet's own work is {own * 1e6:.1f} us per {QUANTUM}-frame quantum, {share * 100:.2f} % of the quantum's
{QUANTUM / RATE * 1e3:.2f} ms of real time (goal: under 5 %).""")


if __name__ == "__main__":
    main()
