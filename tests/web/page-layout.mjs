// Sizes, accessibility, the keyboard road and the editor's colours.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { ROOT, VASKEL_SCREENSHOTS, browser, download, engine, file, load, sleep, text } from "./pageFixture.mjs";

//==============================================================================
// Sizes: at 1100 x 600 and 1920 x 1080 every knob, the source and the
// transport and render buttons are in view without scrolling, and the page is
// centred; at 650 x 380 and 390 x 844 nothing scrolls sideways or is cut off.
// Each size's screenshot is kept where VASKEL_SCREENSHOTS says.

test("at every size the controls are in view, with no sideways scroll", async (t) => {
    await load();
    for (const [width, height, allInView] of [[1100, 600, true], [1920, 1080, true], [650, 380, false], [390, 844, false]]) {
        await t.test(`${width} x ${height}`, async (t) => {
            try {
                await browser.resize(width, height);
            } catch (error) {
                return t.skip(error.message);
            }
            await sleep(100);
            const shot = await browser.screenshot();
            assert.deepEqual([shot.readUInt32BE(16), shot.readUInt32BE(20)], [width, height]);
            if (VASKEL_SCREENSHOTS) {
                mkdirSync(VASKEL_SCREENSHOTS, { recursive: true });
                writeFileSync(join(VASKEL_SCREENSHOTS, `${engine}-${width}x${height}.png`), shot);
            }
            const layout = await browser.evaluate(() => {
                const editor = document.querySelector("vaskel-editor");
                const controls = [...editor.shadowRoot.querySelectorAll(".dial, .value"),
                    ...document.querySelectorAll("#sources, #play, #stop, #render, #download")];
                return {
                    // The viewport less any scroll bar.
                    scrollWidth: document.documentElement.scrollWidth,
                    innerWidth: document.documentElement.clientWidth, innerHeight: document.documentElement.clientHeight,
                    controls: controls.map((e) => {
                        const r = e.getBoundingClientRect();
                        return { name: e.id || e.getAttribute("aria-label"), left: r.left, right: r.right, top: r.top, bottom: r.bottom };
                    }),
                    editor: (({ left, right }) => ({ left, right }))(editor.getBoundingClientRect()),
                };
            });
            assert.ok(layout.scrollWidth <= layout.innerWidth, `the page is ${layout.scrollWidth} wide in ${layout.innerWidth}`);
            for (const c of layout.controls) {
                assert.ok(c.left >= 0 && c.right <= layout.innerWidth + 0.5, `${c.name} cut off: ${c.left} to ${c.right}`);
                if (allInView)
                    assert.ok(c.top >= 0 && c.bottom <= layout.innerHeight + 0.5, `${c.name} out of view: ${c.top} to ${c.bottom}`);
            }
            if (allInView) {
                const centre = (layout.editor.left + layout.editor.right) / 2;
                const page = await browser.evaluate(() => {
                    const r = document.querySelector("main").getBoundingClientRect();
                    return (r.left + r.right) / 2;
                });
                assert.ok(Math.abs(page - layout.innerWidth / 2) <= 2, `the page's centre at ${page} of ${layout.innerWidth}`);
                assert.ok(centre > 0);
            }
        });
    }
    await browser.resize(1100, 900);
});

//==============================================================================
// Everyone: axe-core's rules, and every control reached from the keyboard.

test("axe-core finds no violation", async () => {
    await load();
    const violations = await browser.evaluate(async () => {
        await new Promise((loaded, failed) => {
            const script = Object.assign(document.createElement("script"), { src: "/__tests/axe.min.js", onload: loaded, onerror: failed });
            document.head.append(script);
        });
        const { violations } = await axe.run(document, { resultTypes: ["violations"] });
        return violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}: ${v.nodes[0]?.failureSummary}`);
    });
    assert.deepEqual(violations, []);
});

test("Tab reaches every control, opening a file included", async () => {
    await load();
    // Every control a user can use now: enabled, shown, one stop per radio group.
    const wanted = await browser.evaluate(() => {
        const all = [...document.querySelectorAll("button, input, select, [tabindex='0']"),
            ...document.querySelector("vaskel-editor").shadowRoot.querySelectorAll("button, input, select, [tabindex='0']")];
        const groups = new Set();
        return all.filter((e) => {
            if (e.disabled || e.closest("[hidden]"))
                return false;
            if (e.type === "file")
                return true;
            if (!e.checkVisibility())
                return false;
            if (e.type === "radio") {
                if (groups.has(e.name))
                    return false;
                groups.add(e.name);
            }
            return true;
        }).map((e) => e.id || e.getAttribute("aria-label") || (e.type === "radio" ? `radio ${e.name}` : e.outerHTML.slice(0, 60)));
    });
    await browser.evaluate(() => document.activeElement?.blur());
    const reached = [];
    for (let i = 0; i < wanted.length + 8; ++i) {
        await browser.press("Tab");
        reached.push(await browser.evaluate(() => {
            let e = document.activeElement;
            while (e?.shadowRoot?.activeElement)
                e = e.shadowRoot.activeElement;
            if (!e || e === document.body)
                return null;
            const label = e.closest("label")?.textContent.trim() ?? "";
            return { name: e.id || e.getAttribute("aria-label") || (e.type === "radio" ? `radio ${e.name}` : e.outerHTML.slice(0, 60)), label };
        }));
    }
    const names = new Set(reached.filter(Boolean).map((r) => r.name));
    assert.deepEqual(wanted.filter((name) => !names.has(name)), [], `reached: ${[...names].join(", ")}`);
    assert.ok(reached.some((r) => r && /Open a file/.test(r.label + r.name)), "Open a file… is not reached");
});

//==============================================================================
// The editor's colours where the editor has them, at 650 x 380 and, where the
// engine can be told, at twice that resolution: the header's surface, the
// background, an accent arc, its track, and the value text.

function palette() {
    const source = (name) => readFileSync(join(ROOT, "source", name), "utf8");
    const text = source("Palette.h");
    const named = Object.fromEntries([...text.matchAll(/Colour (\w+) \{ 0x([0-9A-F]{8}) \}/g)].map((m) => [m[1], m[2]]));
    const pastels = [...text.matchAll(/juce::Colour \{ 0x([0-9A-F]{8}) \},/g)].map((m) => m[1]);
    named.accent = pastels[Number(source("VaskelEditor.cpp").match(/OL::accent = OL::pastel\[(\d)\]/)[1])];
    return Object.fromEntries(Object.entries(named).map(([name, argb]) => [name, [2, 4, 6].map((i) => parseInt(argb.slice(i, i + 2), 16))]));
}

// The framework's dark scheme's widget background, which the knobs' track keeps.
const TRACK = [0x26, 0x32, 0x38];

test("the editor's colours are where the editor has them", async (t) => {
    const colours = { ...palette(), track: TRACK };
    for (const scale of [1, 2]) {
        await t.test(`at ${scale}x`, async (t) => {
            await load();
            try {
                await browser.resize(650, 380, scale);
            } catch (error) {
                return t.skip(error.message);
            }
            await browser.evaluate(() => document.querySelector("vaskel-editor").scrollIntoView());
            await sleep(100);
            const shot = (await browser.screenshot()).toString("base64");
            const pixels = await browser.evaluate(async (shot, scale) => {
                const image = new Image();
                image.src = "data:image/png;base64," + shot;
                await image.decode();
                const canvas = Object.assign(document.createElement("canvas"), { width: image.width, height: image.height });
                const g = canvas.getContext("2d", { willReadFrequently: true });
                g.drawImage(image, 0, 0);
                const at = ([x, y]) => Array.from(g.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data.slice(0, 3));
                const root = document.querySelector("vaskel-editor").shadowRoot;
                const rect = (e) => e.getBoundingClientRect();
                const header = rect(root.querySelector(".header"));
                const panel = rect(root.querySelector(".panel"));
                // The editor's pixels per pixel of its window at the default size.
                const unit = panel.width / 650;
                // PHASE DEPTH at 0.5: lit from its start to twelve o'clock, dark after.
                const dial = rect(root.querySelector(".dial[aria-label='PHASE DEPTH']"));
                const radius = (Math.min(dial.width, dial.height) - 20 * unit) / 2;
                const r = radius - Math.min(8 * unit, radius * 0.5) / 2;
                const [cx, cy] = [dial.x + dial.width / 2, dial.y + dial.height / 2];
                const points = {
                    surface: [[header.x + 3, header.y + 3]],
                    bg: [[panel.right - 3, panel.bottom - 3]],
                    accent: [[cx - r, cy], [cx, cy - r]],
                    track: [[cx + r, cy]],
                };
                const box = rect(root.querySelector(".value"));
                const text = g.getImageData(box.x * scale, box.y * scale, box.width * scale, box.height * scale).data;
                const inBox = new Set();
                for (let i = 0; i < text.length; i += 4)
                    inBox.add(`${text[i]},${text[i + 1]},${text[i + 2]}`);
                return {
                    size: [image.width, image.height], inBox: [...inBox],
                    found: Object.fromEntries(Object.entries(points).map(([name, list]) => [name, list.map(at)])),
                };
            }, shot, scale);
            assert.deepEqual(pixels.size, [650 * scale, 380 * scale]);
            for (const [name, list] of Object.entries(pixels.found))
                for (const p of list)
                    assert.deepEqual(p, colours[name], `${name} at ${scale}x`);
            // The value's glyphs reach the text colour in their cores.
            assert.ok(pixels.inBox.includes(colours.text.join(",")), "no pixel of the value's text colour");
        });
    }
    await browser.resize(1100, 900);
});
