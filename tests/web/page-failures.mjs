// Failures: each said, the page left working, nothing left running.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, openSync, rmSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { readWav, wavBytes } from "./audio.mjs";
import { until } from "./engines.mjs";
import { WEB_DIR, browser, download, enabled, expectComplaints, file, folder, load, message, openFile, renderOnPage, server, sleep, text } from "./pageFixture.mjs";

//==============================================================================
// Failures: each said, the page left working, nothing left running.

// (the file, what the message says)
const BAD_FILES = [
    ["undecodable.wav", Buffer.from("This is not audio. ".repeat(100)), /could not be decoded/],
    ["empty.wav", Buffer.alloc(0), /empty/],
    ["too-large.wav", null, /larger than the page takes/],
    // A header that states 10 minutes and a second at 48 kHz: refused from it alone.
    ["too-long.wav", statedLength(wavBytes([new Float32Array(48000)], 48000, { bits: 16 }), 601 * 48000 * 2), /long.*the page takes/],
];

function statedLength(wav, dataBytes) {
    wav.writeUInt32LE(36 + dataBytes, 4);
    wav.writeUInt32LE(dataBytes, 40);
    return wav;
}

test("files the page cannot take are refused, and the page goes on", async (t) => {
    for (const [name, bytes, said] of BAD_FILES) {
        await t.test(name, async () => {
            await load();
            let path = join(folder, name);
            if (bytes)
                path = file(name, bytes);
            else {
                const fd = openSync(path, "w");
                closeSync(fd);
                execFileSync("truncate", ["-s", String(256 * 1024 * 1024 + 1), path]);
            }
            expectComplaints(new RegExp(name.replace(".", "\\.")));
            await openFile(path);
            const text = await until("the message", 60, message);
            assert.ok(text.includes(name) && said.test(text), text);
            assert.equal(await browser.evaluate(() => document.querySelector('input[name="source"][value="demo"]').checked), true);
            assert.equal(await enabled('input[name="source"][value="file"]'), false);
            if (name === "too-long.wav")
                assert.equal(await browser.evaluate(() => testing.decodes), 0, "decoded before refusing");
            rmSync(path);

            // The page still renders the demo and still plays.
            await renderOnPage();
            assert.ok(readWav((await download()).bytes).channels[0].some((v) => v !== 0));
            await browser.click("#play");
            await until("Stop enabled", 20, () => enabled("#stop"));
            await browser.click("#stop");
        });
    }
});

test("a module that cannot load is said, with what to do", async (t) => {
    // (how the page is opened, the address)
    const cases = [
        ["the module missing", () => server.address + "missing-module/"],
        ["the module corrupt", () => server.address + "corrupt-module/"],
        ["opened from a file", () => pathToFileURL(join(WEB_DIR, "index.html")).href],
    ];
    for (const [how, address] of cases) {
        await t.test(how, async () => {
            expectComplaints(/./);
            await browser.open(address());
            await until("the page's state", 20, () => browser.evaluate(() => document.documentElement.dataset.state !== "loading"));
            // And it stays failed: nothing that runs later makes it ready.
            await sleep(1500);
            assert.equal(await browser.evaluate(() => document.documentElement.dataset.state), "failed");
            const said = await message();
            assert.ok(said.length > 20, said);
            assert.equal(await browser.evaluate(() => document.getElementById("message").checkVisibility()), true);
        });
    }
});

test("a processor error is said, the transport comes back and the microphone is released", async () => {
    for (const source of ["demo", "input"]) {
        await load();
        expectComplaints(/./);
        await browser.click(`input[name="source"][value="${source}"]`);
        await browser.evaluate(() => {
            testing.failProcessor = true;
            // The streams the page opens, to see them released.
            const open = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
            testing.streams = [];
            navigator.mediaDevices.getUserMedia = (...args) => open(...args).then((s) => (testing.streams.push(s), s));
        });
        await browser.click("#play");
        const said = await until("the message", 20, message);
        assert.match(said, /./);
        await until("the transport back", 10, () => browser.evaluate(() =>
            !document.getElementById("play").disabled && document.getElementById("stop").disabled));
        assert.deepEqual(await browser.evaluate(() => testing.streams.flatMap((s) => s.getTracks().map((track) => track.readyState))).then((states) => states.filter((s) => s !== "ended")), []);

        // And it plays again.
        await browser.evaluate(() => { testing.failProcessor = false; });
        if (source === "demo") {
            await browser.click("#play");
            await until("Stop enabled", 20, () => enabled("#stop"));
            await browser.click("#stop");
        }
    }
});

test("a failed offline render rejects, and Render says so", async () => {
    await load();
    expectComplaints(/./);
    await browser.evaluate(() => { testing.failInstances = true; });
    const result = await browser.evaluate(() => vaskel.render([new Float32Array(48000)], 48000).then(() => "resolved", (error) => `rejected: ${error.message}`));
    assert.match(result, /^rejected: /);
    await browser.click("#render");
    await until("the message", 30, message);
    assert.equal(await enabled("#download"), false);
});

test("Play pressed twice starts one chain, and Stop silences it", async () => {
    await load();
    await browser.evaluate(() => { testing.record = { quanta: [] }; });
    await browser.click("#play");
    await browser.click("#play");
    await until("Stop enabled", 20, () => enabled("#stop"));
    await until("sound", 20, () => browser.evaluate(() => testing.record.quanta.some((q) => q[0]?.some((v) => v !== 0))));
    const open = await browser.evaluate(() => testing.contexts.filter((c) => c.state !== "closed").length);
    assert.equal(open, 1);
    await browser.click("#stop");
    await sleep(200);
    await browser.evaluate(() => { testing.record.quanta = []; });
    await sleep(500);
    const after = await browser.evaluate(() => ({ heard: testing.record.quanta.length, loud: testing.record.quanta.filter((q) => q[0]?.some((v) => v !== 0)).length }));
    assert.equal(after.loud, 0, `${after.loud} of ${after.heard} quanta still sound after Stop`);
});
