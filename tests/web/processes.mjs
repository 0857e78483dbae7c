// The private servers and child processes the browser engines need: every
// child started here is stopped when its browser closes, and at this
// process's exit however it ends; a PulseAudio and an Xvfb display of the
// test's own; a free loopback port; and polling.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";

// Each child leads a process group of its own, so that stopping it stops
// what it started too (WebKit's driver starts the browser, which starts its
// web and network processes), and nothing of it writes into the test's
// folder once stopped.
const children = new Set();
process.on("exit", () => children.forEach((child) => signalGroup(child, "SIGKILL")));
for (const signal of ["SIGINT", "SIGTERM"])
    process.on(signal, () => process.exit(128));

/** Whether any process of the child's group was there to take the signal. */
function signalGroup(child, signal) {
    try {
        process.kill(-child.pid, signal);
        return true;
    } catch {
        return false;
    }
}

export function start(program, args, env, logs) {
    const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"], detached: true });
    child.log = "";
    const keep = (chunk) => { child.log = (child.log + chunk).slice(-8000); };
    child.stdout.on("data", keep);
    child.stderr.on("data", keep);
    children.add(child);
    logs?.push(child);
    return child;
}

/** Stops the child's whole group: SIGTERM, SIGKILL to what is left after
    3 s, and waits until none of it is left (at most 3 s more: an orphan that
    no one reaps would stay a zombie). */
export async function stop(child) {
    const begun = Date.now();
    signalGroup(child, "SIGTERM");
    while (signalGroup(child, 0) && Date.now() - begun < 6000) {
        if (Date.now() - begun > 3000)
            signalGroup(child, "SIGKILL");
        await new Promise((done) => setTimeout(done, 50));
    }
    children.delete(child);
}

/** probe's first truthy answer, polled every 50 ms; throws after seconds. */
export async function until(what, seconds, probe) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
        const found = await probe();
        if (found)
            return found;
        if (Date.now() > end)
            throw new Error(`${what}: not within ${seconds} s`);
        await new Promise((done) => setTimeout(done, 50));
    }
}

export async function freePort() {
    const server = createServer();
    await new Promise((done) => server.listen(0, "127.0.0.1", done));
    const { port } = server.address();
    await new Promise((done) => server.close(done));
    return port;
}

// A PulseAudio of the test's own: its socket, runtime and state in folder,
// no user's configuration, one null sink.
export async function audioServer(folder, owned) {
    const home = join(folder, "pulse");
    mkdirSync(join(home, "run"), { recursive: true });
    const socket = join(home, "socket");
    const child = start("/usr/bin/pulseaudio", [
        "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit", "--log-target=stderr",
        "-L", "module-null-sink", "-L", `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    ], { HOME: home, XDG_RUNTIME_DIR: join(home, "run"), XDG_CONFIG_HOME: home, PULSE_SERVER: "" }, owned);
    await until(`PulseAudio (${child.log})`, 10, () => existsSync(socket));
    return { PULSE_SERVER: `unix:${socket}` };
}

// An X display of the test's own, on the first free number Xvfb finds.
export async function display(owned) {
    const child = spawn("/usr/bin/Xvfb", ["-displayfd", "3", "-screen", "0", "2560x1600x24", "-nolisten", "tcp", "-noreset"],
        { stdio: ["ignore", "ignore", "ignore", "pipe"], detached: true });
    children.add(child);
    owned.push(child);
    const number = await new Promise((done, fail) => {
        let text = "";
        child.stdio[3].on("data", (chunk) => {
            text += chunk;
            if (text.includes("\n"))
                done(text.trim());
        });
        child.on("exit", () => fail(new Error("Xvfb exited before naming its display")));
    });
    return { DISPLAY: `:${number}` };
}
