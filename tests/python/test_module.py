"""The vaskel module against the tests' reference chain and vaskel-render."""
import ast
import os
import pickle
import signal as signals
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
import vaskel
import vaskel_reference

from audio import leftovers, read_float_wav, signal, write_wav

RENDER = os.environ["VASKEL_RENDER"]
f32 = np.float32


def knob(name, value):
    """What a knob holds when set to value: the nearest 0.01 step counted from
    its minimum, in double precision, as a 32-bit float."""
    row = vaskel.SETTINGS[name]
    low, high, step = (float(f32(row[k])) for k in ("minimum", "maximum", "step"))
    return f32(min(max(low + step * np.floor((value - low) / step + 0.5), low), high))


def reference(x, rate, settings_by_chunk):
    """x through the reference, in chunks of (frames, settings), the settings
    taken as the knobs take them and changed between chunks."""
    chain = vaskel_reference.Chain(rate)
    chain.set(**{k: knob(k, row["default"]) for k, row in vaskel.SETTINGS.items()})
    out, start = [], 0
    for frames, settings in settings_by_chunk:
        chain.set(**{k: knob(k, v) for k, v in settings.items()})
        out.append(chain.process(x[:, start:start + frames]))
        start += frames
    return np.concatenate(out, axis=1)


@pytest.mark.parametrize("rate", [44100, 96000])
def test_equals_the_reference_with_settings_changed_between_chunks(rate):
    x = signal(3 * rate)
    first = {"mix": 0.7, "delay_time": 0.45, "flange_depth": 0.9}
    second = {"mix": 0.3, "delay_feedback": 0.8, "phase_rate": 2.5}
    chunks = [(10007, first), (rate, second), (x.shape[1] - 10007 - rate, {"delay_time": 0.01})]

    fx = vaskel.Vaskel(**first)
    out, start = [], 0
    for n, (frames, settings) in enumerate(chunks):
        for name, value in settings.items():
            setattr(fx, name, value)
        out.append(fx(x[:, start:start + frames], rate, reset=n == 0))
        start += frames

    assert np.array_equal(np.concatenate(out, axis=1), reference(x, rate, chunks))


def test_chunks_views_and_float64_equal_one_call():
    x = signal(200000)
    whole = vaskel.Vaskel(delay_feedback=0.9)(x, 48000)
    assert whole.dtype == np.float32 and whole.shape == x.shape

    fx = vaskel.Vaskel(delay_feedback=0.9)
    cuts = [0, 1, 4, 517, 70000, 70001, 200000]
    parts = [fx(x[:, a:b], 48000, reset=a == 0) for a, b in zip(cuts, cuts[1:])]
    assert np.array_equal(np.concatenate(parts, axis=1), whole)

    # Wider samples are converted; a strided view is taken as it stands.
    assert np.array_equal(fx(x.astype(np.float64), 48000), whole)
    wide = np.zeros((2, 2 * x.shape[1]), dtype=np.float32)
    wide[:, ::2] = x
    assert np.array_equal(fx(wide[:, ::2], 48000), whole)

    # reset() empties the memory as a fresh object has it.
    fx.reset()
    assert np.array_equal(fx(x, 48000, reset=False), whole)


def test_mono_is_both_sides_of_the_chain_and_keeps_its_shape():
    x = signal(50000, channels=1)
    expected = reference(np.vstack([x, x]), 44100, [(50000, {})])[1]
    fx = vaskel.Vaskel()
    assert np.array_equal(fx(x[0], 44100), expected)
    assert fx(x, 44100).shape == (1, 50000)
    assert np.array_equal(fx(x, 44100)[0], expected)


def set_mix(value):
    vaskel.Vaskel().mix = value


@pytest.mark.parametrize("call, error, message", [
    (lambda: vaskel.Vaskel(mix=1.5), ValueError, "mix must lie between 0.00 and 1.00, not 1.5"),
    (lambda: vaskel.Vaskel(delay_time=0.0), ValueError, "delay_time must lie between 0.01 and 1.00, not 0.0"),
    (lambda: vaskel.Vaskel(mix=float("nan")), ValueError, "mix must lie between 0.00 and 1.00, not nan"),
    (lambda: set_mix(float("inf")), ValueError, "mix must lie between 0.00 and 1.00, not inf"),
    (lambda: vaskel.Vaskel(mix="much"), TypeError, "must be real number, not str"),
    (lambda: vaskel.Vaskel(colour=1.0), TypeError, "unexpected keyword argument 'colour'"),
    (lambda: vaskel.Vaskel()(np.zeros((3, 8), np.float32), 48000), ValueError, "1 or 2 channels"),
    (lambda: vaskel.Vaskel()(np.zeros((2, 2, 2), np.float32), 48000), ValueError, "1 or 2 channels"),
    (lambda: vaskel.Vaskel()(np.zeros((2, 8), np.int16), 48000), TypeError, "float32 or float64"),
    (lambda: vaskel.Vaskel()(np.zeros(8, np.complex64), 48000), TypeError, "float32 or float64"),
    (lambda: vaskel.Vaskel()(np.array(["a", "b"]), 48000), TypeError, "float32 or float64"),
    (lambda: vaskel.Vaskel()(np.zeros(8, np.float32), 0), ValueError, "sample_rate must be a positive"),
    (lambda: vaskel.Vaskel()(np.zeros(8, np.float32), -48000), ValueError, "sample_rate must be a positive"),
    (lambda: vaskel.Vaskel()(np.zeros(8, np.float32), float("nan")), ValueError, "sample_rate must be a positive"),
    (lambda: vaskel.render("in.wav", "out.wav", flange_depth=2.0), ValueError, "flange_depth must lie between"),
    (lambda: vaskel.render("in.wav", "out.wav", bits=20), ValueError, "bits must be 16 or 24"),
    (lambda: vaskel.render("in.wav", "out.wav", block=0), ValueError, "block must be a whole number"),
    (lambda: vaskel.render("in.wav", "out.wav", block=2.5), ValueError, "block must be a whole number from 1 to 65536, not 2.5"),
    (lambda: vaskel.render("in.wav", "out.wav", tail=-1), ValueError, "tail must lie between 0 and 3600 seconds, not -1"),
    (lambda: vaskel.render("in.wav", "out.wav", tail="long"), TypeError, "must be real number, not str"),
    (lambda: vaskel.render("in.wav", "out.wav", colour=1.0), TypeError, "unexpected keyword argument 'colour'"),
    (lambda: vaskel.render("in.wav", "in.wav"), ValueError, "the output would overwrite the input"),
    (lambda: vaskel.Vaskel()(np.zeros(8, np.float32), 1.7e9), ValueError,
     "sample_rate must be a positive number of frames per second from 1000 to 768000, not 1700000000.0"),
])
def test_refusals(call, error, message):
    with pytest.raises(error, match=None) as refused:
        call()
    assert message in str(refused.value)
    # Named by Python's keywords, never by the programs' options.
    assert "--" not in str(refused.value)


def test_settings_are_taken_as_the_knobs_take_them():
    fx = vaskel.Vaskel(mix=0.704, delay_time=0.45, delay_feedback=0.8)
    assert (fx.mix, fx.delay_time) == (0.7, 0.45)
    # 0.8 counted in 0.01 steps as 32-bit numbers falls one step of a float short.
    assert fx.delay_feedback == float(str(knob("delay_feedback", 0.8))) == 0.79999995
    with pytest.raises(ValueError):
        fx.mix = -0.1
    assert fx.mix == 0.7
    assert fx.phase_rate == vaskel.SETTINGS["phase_rate"]["default"] == 0.5
    assert vaskel.SETTINGS["delay_feedback"] == {"minimum": 0.0, "maximum": 0.9, "step": 0.01, "default": 0.4}
    assert vaskel.__version__ == subprocess.run([RENDER, "--version"], capture_output=True, text=True).stdout.split()[-1]


def test_threads_and_pickles():
    x = signal(300000)
    fx = vaskel.Vaskel(mix=0.9, delay_feedback=0.85)
    expected = fx(x, 48000)

    # Objects of their own run side by side; one shared object takes turns.
    with ThreadPoolExecutor(4) as pool:
        own = [pool.submit(vaskel.Vaskel(mix=0.9, delay_feedback=0.85), x, 48000) for _ in range(4)]
        shared = [pool.submit(fx, x, 48000) for _ in range(4)]
        for result in own + shared:
            assert np.array_equal(result.result(), expected)

    # The settings travel; the state starts fresh.
    fx(x, 48000)
    copy = pickle.loads(pickle.dumps(fx))
    assert repr(copy) == repr(fx) and copy.delay_feedback == fx.delay_feedback
    assert np.array_equal(copy(x, 48000, reset=False), expected)


def test_a_call_takes_its_settings_as_it_begins():
    # Another thread turns the mix to and fro while calls run: each call's
    # output is the chain's at one of the two settings, whole.
    x = signal(48000)
    expected = [reference(x, 48000, [(x.shape[1], {"mix": mix})]) for mix in (0.2, 0.9)]
    fx = vaskel.Vaskel(mix=0.2)
    stop = threading.Event()

    def turn():
        while not stop.is_set():
            fx.mix = 0.9 if fx.mix == 0.2 else 0.2

    turner = threading.Thread(target=turn)
    turner.start()
    try:
        outputs = [fx(x, 48000) for _ in range(20)]
    finally:
        stop.set()
        turner.join()
    assert [sum(np.array_equal(y, e) for e in expected) for y in outputs] == [1] * len(outputs)


def render_both(tmp_path, name, output, **settings):
    """The same render by vaskel-render and vaskel.render: their outcomes."""
    options = [item for k, v in settings.items() for item in ("--" + k.replace("_", "-"), str(v))]
    program = subprocess.run([RENDER, "--quiet", tmp_path / name, tmp_path / ("program-" + output)] + options,
                             capture_output=True, text=True)
    try:
        vaskel.render(tmp_path / name, tmp_path / ("module-" + output), **settings)
        module = None
    except vaskel.RenderError as error:
        module = str(error)
    return program, module


@pytest.mark.parametrize("output", ["out.wav", "out.flac"])
def test_render_equals_the_program_byte_for_byte(tmp_path, output):
    write_wav(tmp_path / "in.wav", signal(96000), 48000, float32=False)
    program, module = render_both(tmp_path, "in.wav", output, mix=0.7, tail=0.5)
    assert program.returncode == 0 and module is None
    assert (tmp_path / ("program-" + output)).read_bytes() == (tmp_path / ("module-" + output)).read_bytes()


def test_damaged_input_is_refused_as_the_program_refuses_it(tmp_path):
    write_wav(tmp_path / "in.wav", signal(96000), 48000)
    whole = (tmp_path / "in.wav").read_bytes()
    (tmp_path / "cut.wav").write_bytes(whole[:len(whole) // 2])
    program, module = render_both(tmp_path, "cut.wav", "out.wav")
    assert program.returncode == 1
    assert program.stderr.strip() == "vaskel-render: " + module
    assert "truncated" in module
    assert leftovers(tmp_path, ["in.wav", "cut.wav"]) == []


def test_equals_vaskel_render_on_a_float_signal(tmp_path):
    x = signal(100000)
    write_wav(tmp_path / "in.wav", x, 48000)
    subprocess.run([RENDER, "--quiet", "--mix", "0.7", "--tail", "0", tmp_path / "in.wav", tmp_path / "out.wav"], check=True)
    rendered, rate = read_float_wav(tmp_path / "out.wav")
    assert rate == 48000
    assert np.array_equal(vaskel.Vaskel(mix=0.7)(x, 48000), rendered)


def test_ctrl_c_stops_a_render_and_leaves_nothing(tmp_path):
    write_wav(tmp_path / "in.wav", signal(48000 * 240), 48000, float32=False)
    script = "import sys, vaskel; vaskel.render(sys.argv[1], sys.argv[2])"
    child = subprocess.Popen([sys.executable, "-c", script, tmp_path / "in.wav", tmp_path / "out.wav"],
                             stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 60
        while not any(n.endswith(".part") for n in os.listdir(tmp_path)):
            assert child.poll() is None and time.monotonic() < deadline
            time.sleep(0.01)
        child.send_signal(signals.SIGINT)
        sent = time.monotonic()
        _, errors = child.communicate(timeout=10)
        assert time.monotonic() - sent < 0.5
    finally:
        child.kill()
    assert "KeyboardInterrupt" in errors
    assert leftovers(tmp_path, ["in.wav"]) == []


def test_a_rate_no_audio_uses_is_refused_at_once(tmp_path):
    # Three seconds of 44.1 kHz stereo whose header states 1.7 GHz: its tail
    # alone would be gigabytes.
    write_wav(tmp_path / "in.wav", signal(3 * 44100), 44100, float32=False)
    header = bytearray((tmp_path / "in.wav").read_bytes())
    header[24:28] = (1706630980).to_bytes(4, "little")
    (tmp_path / "in.wav").write_bytes(header)
    started = time.monotonic()
    program, module = render_both(tmp_path, "in.wav", "out.wav")
    assert time.monotonic() - started < 2
    assert program.returncode == 1
    assert program.stderr.strip() == "vaskel-render: " + module
    assert module.startswith("unsupported sample rate 1706630980 Hz (1000 to 768000 Hz): ")
    assert leftovers(tmp_path, ["in.wav"]) == []


def test_snapped_values_warn_with_the_programs_note(tmp_path):
    with pytest.warns(UserWarning) as warned:
        fx = vaskel.Vaskel(mix=0.704)
        fx.delay_time = 0.456
    assert [str(w.message) for w in warned] == ["mix 0.704 snapped to 0.70 (the knob's 0.01 grid)",
                                                "delay_time 0.456 snapped to 0.46 (the knob's 0.01 grid)"]

    write_wav(tmp_path / "in.wav", signal(4800), 48000)
    with pytest.warns(UserWarning) as warned:
        program, module = render_both(tmp_path, "in.wav", "out.wav", mix=0.456, tail=0)
    assert program.returncode == 0 and module is None
    assert [str(w.message) for w in warned] == ["mix 0.456 snapped to 0.46 (the knob's 0.01 grid)"]
    assert program.stderr.strip() == "vaskel-render: --" + str(warned[0].message)


def test_the_stub_matches_the_module():
    pytest.importorskip("mypy.stubtest")
    allowlist = os.path.join(os.path.dirname(__file__), "stubtest-allowlist.txt")
    checked = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--concise", "--allowlist", allowlist, "vaskel"],
                             capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr

    # stubtest compares the defaults' types; the values the stub states (the
    # others it leaves to the module, as ...) are compared here.
    stub = ast.parse(open(os.path.join(os.path.dirname(vaskel.__file__), "__init__.pyi")).read())
    render = next(node for node in stub.body if isinstance(node, ast.FunctionDef) and node.name == "render")
    stated = {a.arg: ast.literal_eval(d) for a, d in zip(render.args.kwonlyargs, render.args.kw_defaults)
              if isinstance(d, ast.Constant) and d.value is not Ellipsis}
    assert stated.items() <= vaskel.render.__kwdefaults__.items()


def test_running_out_of_memory_or_threads_is_a_render_error(tmp_path):
    # A child whose address space is limited to what it has loaded and a
    # little more: the render's buffers and threads fail where they fall, and
    # each run either completes or raises RenderError, leaving nothing.
    write_wav(tmp_path / "in.wav", signal(48000), 48000)
    script = """if True:
        import resource, sys, vaskel
        with open("/proc/self/status") as status:
            size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
        room = size + int(sys.argv[3]) * 2**20
        resource.setrlimit(resource.RLIMIT_AS, (room, room))
        try:
            vaskel.render(sys.argv[1], sys.argv[2])
            print("done")
        except vaskel.RenderError as error:
            print("RenderError:", error)
    """
    outcomes = set()
    for megabytes in range(0, 34, 2):
        child = subprocess.run([sys.executable, "-c", script, tmp_path / "in.wav", tmp_path / "out.wav", str(megabytes)],
                               capture_output=True, text=True)
        assert child.returncode == 0, (megabytes, child.stdout, child.stderr)
        outcome = child.stdout.strip()
        assert outcome == "done" or outcome.startswith("RenderError: "), (megabytes, outcome)
        assert leftovers(tmp_path, ["in.wav", "out.wav"] if outcome == "done" else ["in.wav"]) == [], megabytes
        (tmp_path / "out.wav").unlink(missing_ok=True)
        outcomes.add(outcome.split(":")[0])
    assert outcomes == {"done", "RenderError"}
