// The browser engines the web tests drive, behind one small interface, so that
// each scenario is written once and runs in Chromium, Firefox and WebKit.
//
//   ENGINES                       ["chromium", "firefox", "webkit"]
//   unavailable(engine)           null, or why the engine cannot run here (a
//                                 program or package missing), for a skip
//   await launch(engine, folder)  a Browser, with its profile, its downloads
//                                 and any server it needs (a display, an audio
//                                 server) private to folder; close() stops all
//                                 of it, and so does this process's exit
//
//   Browser
//     engine, downloads           the engine's name; the folder downloads land in
//     open(url)                   loads a page and waits for its load event
//     evaluate(fn, ...args)       runs fn (a function, or its source; it may be
//                                 async) in the page with JSON arguments and
//                                 gives its JSON result; a throw in the page
//                                 throws here with the page's message
//     click(selector)             a real pointer click at the element's centre
//     doubleClick(selector)
//     drag(selector, dx, dy)      presses at the centre, moves by dx, dy, releases
//     focus(selector)
//     press(...keys)              key presses to the focused element: names as
//                                 KeyboardEvent.key has them ("Tab", "Enter",
//                                 "ArrowUp", "PageDown", "Home", "Escape"),
//                                 "Shift+Tab" or "Control+a", or plain text
//     upload(selector, path)      sets a file input's file, as a user choosing it
//     resize(width, height, scale = 1)  the viewport's size in CSS pixels,
//                                 and device pixels per CSS pixel
//     screenshot()                the viewport as PNG bytes
//     consoleErrors()             errors and warnings the console and the
//                                 page's uncaught errors gave since the last
//                                 call; WebKit's driver offers no console, so
//                                 there it is always empty
//     close()
//
//   await until(what, seconds, probe)   probe's first truthy answer, polled;
//                                 an error naming what after seconds
//
// A selector is a CSS selector; " >>> " steps into an element's open shadow
// root ("vaskel-editor >>> .dial"). Chromium and Firefox are driven by
// puppeteer-core (CDP and WebDriver BiDi), WebKit by WebKitWebDriver over
// plain W3C WebDriver, its MiniBrowser on a private Xvfb display. Firefox and
// WebKit play through a private PulseAudio with a null sink: without an audio
// server their live AudioContext never starts.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { audioServer, display, freePort, start, stop, until } from "./processes.mjs";

export { until };

export const ENGINES = ["chromium", "firefox", "webkit"];

const PROGRAMS = {
    chromium: { programs: ["/usr/bin/chromium"], packages: "chromium" },
    firefox: { programs: ["/usr/bin/firefox-esr", "/usr/bin/pulseaudio"], packages: "firefox-esr pulseaudio" },
    webkit: {
        programs: ["/usr/bin/WebKitWebDriver", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", "/usr/bin/Xvfb", "/usr/bin/pulseaudio"],
        packages: "webkit2gtk-driver xvfb pulseaudio",
    },
};

export function unavailable(engine) {
    const needs = PROGRAMS[engine];
    if (!needs)
        return `no engine is named ${engine}; the engines are ${ENGINES.join(", ")}`;
    const absent = needs.programs.filter((p) => !existsSync(p));
    return absent.length ? `${absent.join(", ")} missing (on Debian: ${needs.packages})` : null;
}

//==============================================================================

export async function launch(engine, folder) {
    const reason = unavailable(engine);
    if (reason)
        throw new Error(reason);
    const downloads = join(folder, "downloads");
    mkdirSync(downloads, { recursive: true });
    const owned = [];
    try {
        const browser = engine === "webkit" ? await launchWebKit(folder, downloads, owned) : await launchPuppeteer(engine, folder, downloads, owned);
        Object.assign(browser, { engine, downloads });
        const close = browser.close.bind(browser);
        browser.close = async () => {
            try {
                await close();
            } finally {
                await Promise.all(owned.map(stop));
            }
        };
        return browser;
    } catch (error) {
        await Promise.all(owned.map(stop));
        throw error;
    }
}

// In the page: the element a selector names, through open shadow roots.
const DEEP_QUERY = `(selector) => {
    let scope = document, found = null;
    for (const part of selector.split(" >>> ")) {
        found = (scope.shadowRoot ?? scope).querySelector(part);
        if (!found)
            throw new Error("nothing in the page is " + selector);
        scope = found;
    }
    return found;
}`;

const call = (fn, args) => `(${fn})(...${JSON.stringify(args)})`;

//==============================================================================
// Chromium and Firefox, through puppeteer-core.

async function launchPuppeteer(engine, folder, downloads, owned) {
    const { default: puppeteer } = await import("puppeteer-core");
    const options = { headless: true, userDataDir: join(folder, "profile"), defaultViewport: null, protocolTimeout: 180000 };
    if (engine === "chromium") {
        Object.assign(options, {
            browser: "chrome",
            executablePath: "/usr/bin/chromium",
            downloadBehavior: { policy: "allow", downloadPath: downloads },
            args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required",
                "--window-size=1100,900",
                // A microphone that is a test tone, granted without asking.
                "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"],
        });
    } else {
        Object.assign(options, {
            browser: "firefox",
            executablePath: "/usr/bin/firefox-esr",
            env: { ...process.env, ...await audioServer(folder, owned), HOME: folder },
            args: ["--width=1100", "--height=900"],
            extraPrefsFirefox: {
                "browser.download.dir": downloads,
                "browser.download.folderList": 2,
                "browser.download.useDownloadDir": true,
                "browser.download.always_ask_before_handling_new_types": false,
                "browser.download.start_downloads_in_tmp_dir": false,
                "media.autoplay.default": 0,
                "media.autoplay.block-webaudio": false,
                // A microphone that is a test tone, granted without asking.
                "media.navigator.streams.fake": true,
                "media.navigator.permission.disabled": true,
            },
        });
    }
    const browser = await puppeteer.launch(options);
    const page = (await browser.pages())[0] ?? await browser.newPage();
    const complaints = [];
    page.on("console", (message) => {
        if (["error", "warn", "warning", "assert"].includes(message.type()))
            complaints.push(`console ${message.type()}: ${message.text()}`);
    });
    page.on("pageerror", (error) => complaints.push(`uncaught: ${error.message ?? error}`));
    const element = (selector) => page.evaluateHandle(call(DEEP_QUERY, [selector])).then((handle) => handle.asElement());
    const centre = async (selector) => {
        const handle = await element(selector);
        await handle.scrollIntoView();
        const box = await handle.boundingBox();
        return [box.x + box.width / 2, box.y + box.height / 2];
    };

    return {
        async open(url) {
            await page.goto(url, { waitUntil: "load", timeout: 60000 });
        },
        async evaluate(fn, ...args) {
            return page.evaluate(call(fn, args));
        },
        async click(selector) {
            await (await element(selector)).click();
        },
        async doubleClick(selector) {
            await (await element(selector)).click({ count: 2 });
        },
        async drag(selector, dx, dy) {
            const [x, y] = await centre(selector);
            await page.mouse.move(x, y);
            await page.mouse.down();
            await page.mouse.move(x + dx, y + dy, { steps: 4 });
            await page.mouse.up();
        },
        async focus(selector) {
            await (await element(selector)).focus();
        },
        async press(...keys) {
            for (const key of keys) {
                const parts = key.split("+");
                if (parts.length === 2 && parts[1]) {
                    await page.keyboard.down(parts[0]);
                    await page.keyboard.press(parts[1]);
                    await page.keyboard.up(parts[0]);
                } else if (key.length > 1 && /^[A-Z]/.test(key)) {
                    await page.keyboard.press(key);
                } else {
                    await page.keyboard.type(key);
                }
            }
        },
        async upload(selector, path) {
            await (await element(selector)).uploadFile(path);
        },
        async resize(width, height, scale = 1) {
            await page.setViewport({ width, height, deviceScaleFactor: scale });
        },
        async screenshot() {
            return Buffer.from(await page.screenshot({ type: "png" }));
        },
        consoleErrors() {
            return complaints.splice(0);
        },
        async close() {
            await browser.close();
        },
    };
}

//==============================================================================
// WebKit, through WebKitWebDriver: W3C WebDriver over HTTP on loopback.

const KEYS = {
    Tab: "\uE004", Enter: "\uE007", Shift: "\uE008", Control: "\uE009", Escape: "\uE00C", " ": "\uE00D",
    PageUp: "\uE00E", PageDown: "\uE00F", End: "\uE010", Home: "\uE011",
    ArrowLeft: "\uE012", ArrowUp: "\uE013", ArrowRight: "\uE014", ArrowDown: "\uE015",
};
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

async function launchWebKit(folder, downloads, owned) {
    const home = join(folder, "home");
    mkdirSync(join(home, "config"), { recursive: true });
    // Downloads go to the user's download folder: this test's own.
    writeFileSync(join(home, "config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    const env = {
        ...await display(owned), ...await audioServer(folder, owned),
        HOME: home, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache"),
    };
    const port = await freePort();
    const driver = start("/usr/bin/WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], env, owned);
    const base = `http://127.0.0.1:${port}`;
    await until(`WebKitWebDriver (${driver.log})`, 15, () => fetch(`${base}/status`).then((r) => r.ok, () => false));

    const request = async (method, path, body) => {
        const response = await fetch(base + path, {
            method, headers: { "content-type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body),
        });
        const { value } = await response.json();
        if (!response.ok)
            throw new Error(`WebKit: ${value?.error}: ${value?.message}`);
        return value;
    };
    const { sessionId } = await request("POST", "/session", {
        capabilities: {
            alwaysMatch: {
                "webkitgtk:browserOptions": {
                    binary: "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                    args: ["--automation", "--autoplay-policy=allow", "--enable-mock-capture-devices=true"],
                },
                timeouts: { script: 180000, pageLoad: 60000 },
            },
        },
    });
    const session = (method, path, body) => request(method, `/session/${sessionId}${path}`, body);
    const element = async (selector) => (await session("POST", "/execute/sync", { script: `return ${call(DEEP_QUERY, [selector])};`, args: [] }))[ELEMENT];
    const pointer = (actions) => session("POST", "/actions", {
        actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
    }).finally(() => session("DELETE", "/actions"));
    const origin = async (selector) => ({ [ELEMENT]: await element(selector) });
    const keyActions = (key) => {
        const parts = key.length > 1 && key.includes("+") ? key.split("+") : [key];
        const codes = parts.length === 2 ? [KEYS[parts[0]], parts[1]]
            : KEYS[key] ? [KEYS[key]] : [...key];
        if (parts.length === 2)
            return [{ type: "keyDown", value: codes[0] }, { type: "keyDown", value: codes[1] }, { type: "keyUp", value: codes[1] }, { type: "keyUp", value: codes[0] }];
        return codes.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    };

    return {
        async open(url) {
            await session("POST", "/url", { url });
        },
        async evaluate(fn, ...args) {
            const result = await session("POST", "/execute/async", {
                script: `const done = arguments[arguments.length - 1];
                    Promise.resolve().then(() => ${call(fn, args)})
                        .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error?.message ?? error) }));`,
                args: [],
            });
            if ("error" in result)
                throw new Error(result.error);
            return result.value;
        },
        async click(selector) {
            await session("POST", `/element/${await element(selector)}/click`, {});
        },
        async doubleClick(selector) {
            await pointer([{ type: "pointerMove", origin: await origin(selector), x: 0, y: 0 },
                { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 },
                { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
        },
        async drag(selector, dx, dy) {
            await pointer([{ type: "pointerMove", origin: await origin(selector), x: 0, y: 0 }, { type: "pointerDown", button: 0 },
                { type: "pointerMove", origin: "pointer", x: dx, y: dy, duration: 100 }, { type: "pointerUp", button: 0 }]);
        },
        async focus(selector) {
            await session("POST", "/execute/sync", { script: `${call(DEEP_QUERY, [selector])}.focus();`, args: [] });
        },
        async press(...keys) {
            await session("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys.flatMap(keyActions) }] });
            await session("DELETE", "/actions");
        },
        async upload(selector, path) {
            await session("POST", `/element/${await element(selector)}/value`, { text: path });
        },
        async resize(width, height, scale = 1) {
            if (scale !== 1)
                throw new Error("WebKit: WebDriver sets no device scale factor");
            // The window's outer size less what its frame takes.
            const viewport = () => this.evaluate(() => [innerWidth, innerHeight]);
            for (let tries = 0; tries < 3; ++tries) {
                const [innerWidth, innerHeight] = await viewport();
                if (innerWidth === width && innerHeight === height)
                    return;
                const rect = await session("GET", "/window/rect");
                await session("POST", "/window/rect", { width: rect.width + width - innerWidth, height: rect.height + height - innerHeight });
            }
            // The viewport may take the last size a moment after the call returns.
            let found;
            await until("the viewport's size", 1, async () => {
                found = await viewport();
                return found[0] === width && found[1] === height;
            }).catch(() => {
                throw new Error(`WebKit: the viewport stays ${found.join("x")}, not ${width}x${height}`);
            });
        },
        async screenshot() {
            return Buffer.from(await session("GET", "/screenshot"), "base64");
        },
        consoleErrors() {
            return [];
        },
        async close() {
            await session("DELETE", "").catch(() => {});
        },
    };
}
