"""Turns the benchmark results into the chain's section of docs/benchmarks.md and docs/benchmarks.png."""
import datetime
import json
import pathlib
import platform
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from section import write_section  # noqa: E402

results, docs = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])


def medians(path):
    """name -> median entry of each benchmark in a Google Benchmark JSON file."""
    data = json.loads(path.read_text())
    return {b["run_name"]: b for b in data["benchmarks"] if b.get("aggregate_name") == "median"}


direct, hosted = medians(results / "direct.json"), medians(results / "hosted.json")
blocks = [1, 16, 64, 256, 1024, 4096]


def per_frame(table, name, block):
    return table[f"{name}/block:{block}"]["ns_per_frame"]


floor = [per_frame(direct, "BM_Floor", b) for b in blocks]
chain = [per_frame(direct, "BM_Direct", b) for b in blocks]
host = [per_frame(hosted, "BM_Hosted", b) for b in blocks]

instructions = {}
for line in (results / "instructions.txt").read_text().split("\n"):
    if line.strip():
        mode, short, long = line.split()
        instructions[mode] = (int(long.replace(",", "")) - int(short.replace(",", ""))) / (500 * 256)


def cpu_model():
    for line in pathlib.Path("/proc/cpuinfo").read_text().split("\n"):
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.processor()


def time_of(table, name):
    entry = table[name]
    return f'{entry["real_time"]:.1f} {entry["time_unit"]}'


lines = [
    "## The chain: cost per frame",
    "",
    f"Run on {datetime.date.today().isoformat()}, {cpu_model()}, with `bash benchmarks/run.sh`: "
    "medians of repeated runs, stereo at 48 kHz, default settings. Times on a shared machine are noisy; "
    "the ratios measured in one run, and the instruction counts, are what to compare.",
    "",
    "| block | floor ns/frame | direct ns/frame | hosted ns/frame | direct / floor | hosted / direct |",
    "|---:|---:|---:|---:|---:|---:|",
]
for b, f, d, h in zip(blocks, floor, chain, host):
    lines.append(f"| {b} | {f:.1f} | {d:.1f} | {h:.1f} | {d / f:.2f} | {h / d:.2f} |")

lines += [
    "",
    "Instructions per stereo frame (callgrind, 256-frame blocks): "
    f"direct {instructions['direct']:.0f}, floor loop {instructions['floor']:.0f}, "
    f"ratio {instructions['direct'] / instructions['floor']:.2f}.",
    "",
    "| other case | median |",
    "|---|---:|",
    f"| `prepareToPlay` at 48 kHz, first time | {time_of(direct, 'BM_PrepareFirstTime')} |",
    f"| `prepareToPlay` again at 48 kHz (clears 2 x 96000 floats) | {time_of(direct, 'BM_PrepareAgainAtTheSameRate')} |",
    f"| painting the editor at 650 x 380 | {time_of(direct, 'BM_PaintEditor/650/380')} |",
    f"| painting the editor at 1100 x 600 | {time_of(direct, 'BM_PaintEditor/1100/600')} |",
    "",
    "![ns per frame against block size](benchmarks.png)",
]
write_section(docs / "benchmarks.md", "chain", "\n".join(lines))

fig, ax = plt.subplots(figsize=(7, 4))
ax.plot(blocks, floor, "o-", label="floor loop (2 sinf + 2 tanhf)")
ax.plot(blocks, chain, "o-", label="processBlock, direct")
ax.plot(blocks, host, "o-", label="through the VST3 bundle")
ax.set_xscale("log", base=2)
ax.set_yscale("log")
ax.set_xlabel("block size (frames)")
ax.set_ylabel("ns per stereo frame")
ax.set_title("Vaskel: cost per frame against block size")
ax.grid(True, which="both", alpha=0.3)
ax.legend()
fig.tight_layout()
fig.savefig(docs / "benchmarks.png", dpi=110)
