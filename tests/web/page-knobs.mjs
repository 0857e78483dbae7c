// The knobs: ARIA sliders moved on their grid, and refused values said.
import assert from "node:assert/strict";
import { test } from "node:test";

import { until } from "./engines.mjs";
import { browser, captionOf, knob, knobState, load, valueBox } from "./pageFixture.mjs";

//==============================================================================
// The knobs: ARIA sliders in the editor's order; keyboard, wheel, drag,
// double-click and a typed value move a knob on the 0.01 grid, and the value
// box and the ARIA values show the rounded value.

test("the knobs are sliders, moved on their grid by keys, drags, clicks and typing", async (t) => {
    await load();
    const rows = await browser.evaluate(() => vaskel.settings);
    const found = await browser.evaluate(() => [...document.querySelector("vaskel-editor").shadowRoot.querySelectorAll(".dial")].map((d) =>
        ["role", "tabindex", "aria-label", "aria-valuemin", "aria-valuemax", "aria-valuetext"].map((a) => d.getAttribute(a))));
    assert.deepEqual(found, rows.map((row) => ["slider", "0", row.caption, String(Number(row.minimum.toFixed(2))),
        String(Number(row.maximum.toFixed(2))), row.default.toFixed(2)]));

    // (the knob's setting, what is done to it, the value it then shows)
    const cases = [
        ["delayTime", ["ArrowUp"], "0.31"],
        ["delayTime", ["ArrowLeft", "ArrowDown"], "0.28"],
        ["flangeRate", ["PageUp"], "0.40"],
        ["flangeRate", ["PageDown", "PageDown", "PageDown", "PageDown", "PageDown"], "0.02"],
        ["phaseRate", ["End"], "3.00"],
        ["mix", ["Home"], "0.00"],
        ["mix", ["Home", "double-click"], "0.50"],
        // A full turn is a 250-pixel drag: 50 pixels up is a fifth of 0.9.
        ["delayFeedback", ["drag -50"], "0.58"],
        ["phaseDepth", ["drag 33"], "0.37"],
        ["mix", ["type 0.777"], "0.78"],
        ["delayTime", ["type 0.0949"], "0.09"],
        // A comma decimal, as the user meant it.
        ["mix", ["type 0,25"], "0.25"],
    ];
    for (const [name, actions, shown] of cases) {
        await t.test(`${name}: ${actions.join(", ")}`, async () => {
            await load();
            const caption = await captionOf(name);
            for (const action of actions) {
                const [verb, argument] = action.split(" ");
                if (verb === "double-click")
                    await browser.doubleClick(knob(caption));
                else if (verb === "drag")
                    await browser.drag(knob(caption), 0, Number(argument));
                else if (verb === "type") {
                    await browser.focus(valueBox(caption));
                    await browser.press("Control+a", argument, "Enter");
                } else {
                    await browser.focus(knob(caption));
                    await browser.press(verb);
                }
            }
            assert.deepEqual(await knobState(caption), [shown, shown, String(Number(shown))]);
        });
    }

    // The wheel follows its delta: up raises, down lowers, a larger turn moves further.
    await load();
    const caption = await captionOf("delayFeedback");
    const wheel = (deltaY) => browser.evaluate((deltaY) => {
        const dial = document.querySelector("vaskel-editor").shadowRoot.querySelector(".dial[aria-label='DELAY FDBK']");
        dial.dispatchEvent(new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true, composed: true }));
        return Number(dial.getAttribute("aria-valuenow"));
    }, deltaY);
    assert.equal(caption, "DELAY FDBK");
    const start = Number((await knobState(caption))[2]);
    const small = await wheel(-10);
    const large = await wheel(-300);
    assert.ok(small > start && large - small > small - start, `${start} -> ${small} -> ${large}`);
    assert.ok(await wheel(300) < large);
});

test("a refused value is said beside its knob, in its caption, until a valid one", async () => {
    await load();
    const caption = await captionOf("mix");
    const refusal = () => browser.evaluate(() => {
        const note = document.querySelector("vaskel-editor").shadowRoot.querySelector(".dial[aria-label='MIX']").closest(".cell").querySelector(".refusal");
        return note.hidden || !note.checkVisibility() ? "" : note.textContent;
    });
    for (const typed of ["1.5", "-0.01", "loud"]) {
        await browser.focus(valueBox(caption));
        await browser.press("Control+a", typed, "Enter");
        const said = await refusal();
        assert.ok(said.includes(caption) && said.includes(typed), `${typed}: ${said}`);
        assert.deepEqual((await knobState(caption)).slice(0, 2), ["0.50", "0.50"]);
    }
    await browser.focus(valueBox(caption));
    await browser.press("Control+a", "0.6", "Enter");
    assert.equal(await refusal(), "");
    assert.deepEqual((await knobState(caption)).slice(0, 2), ["0.60", "0.60"]);
});
