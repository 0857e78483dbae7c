// <vaskel-editor>: the plug-in's window, its seven knobs as ARIA sliders with
// their value boxes, drawn and turned as the plug-in's editor does them. Its
// styles live in its own shadow root, so that it looks the same in any page.
//
//   editor.table = describe(exports).rows;   // the knobs, built once
//   editor.settings = { mix: 0.8 };          // { name: value }, no event
//   editor.values = floats                   // Float32Array in the table's order, no event
//   editor.ready                             // resolves once its styles are in
//
// A knob the user turns or a value typed fires "vaskel-change" (bubbling,
// composed) with detail { index, name, value }.
import { inRange, parseTyped, refusal, snap } from "./settings.js";

// The knobs as the editor turns them: a full turn over a 250-pixel drag, ten
// steps a page.
const DRAG_PIXELS = 250;
const PAGE_STEPS = 10;

// The framework's rotary arc: from 1.2 pi to 2.8 pi, clockwise from twelve
// o'clock, inside the knob's area less 10 on every side.
const ARC_START = 1.2 * Math.PI;
const ARC_END = 2.8 * Math.PI;
const ARC_INSET = 10;

// The framework's wheel: a notch is 50/256 of a turn of its wheel, and a
// turn of its wheel moves a knob by 0.15 of its range, at least one step.
// Browsers give a notch as about 100 pixels, or 3 lines.
const WHEEL_PIXELS_PER_NOTCH = 100;
const WHEEL_PER_NOTCH = 50 / 256;
const WHEEL_RANGE = 0.15;
const WHEEL_LINE_PIXELS = WHEEL_PIXELS_PER_NOTCH / 3;
const WHEEL_PAGE_PIXELS = 8 * WHEEL_PIXELS_PER_NOTCH;

const TITLE = "Orlenta - Vaskel";

const styles = ["editor.css", "knobs.css"].map((name) => new URL(name, import.meta.url).href);

const valueText = (value) => value.toFixed(2);
const ariaNumber = (value) => String(Number(value.toFixed(2)));

function wheelPixels(event) {
    const scale = [1, WHEEL_LINE_PIXELS, WHEEL_PAGE_PIXELS][event.deltaMode] ?? 1;
    const delta = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : -event.deltaY;
    return delta * scale;
}

class Knob {
    constructor(editor, row, index) {
        this.editor = editor;
        this.row = row;
        this.index = index;
        this.cell = document.createElement("div");
        this.cell.className = "cell";
        this.cell.innerHTML = `<div class="knob"><div class="dial" role="slider" tabindex="0"><canvas></canvas></div>`
            + `<input class="value" type="text" inputmode="decimal" spellcheck="false" autocomplete="off"></div>`
            + `<div class="caption"></div><p class="refusal" role="alert" hidden></p>`;
        this.dial = this.cell.querySelector(".dial");
        this.canvas = this.cell.querySelector("canvas");
        this.box = this.cell.querySelector(".value");
        this.note = this.cell.querySelector(".refusal");
        this.cell.querySelector(".caption").textContent = row.caption;
        this.note.id = `refusal-${index}`;

        this.dial.setAttribute("aria-label", row.caption);
        this.dial.setAttribute("aria-valuemin", ariaNumber(row.minimum));
        this.dial.setAttribute("aria-valuemax", ariaNumber(row.maximum));
        this.box.setAttribute("aria-label", `${row.caption} value`);
        this.box.setAttribute("aria-describedby", this.note.id);
        this.listen();
    }

    get value() { return this.editor.current[this.index]; }

    /** A value from the user: snapped, shown and announced. */
    turn(value) {
        const snapped = snap(this.row, value);
        this.refuse(null);
        if (snapped === this.value)
            return this.show();
        this.editor.current[this.index] = snapped;
        this.show();
        this.editor.dispatchEvent(new CustomEvent("vaskel-change", {
            bubbles: true, composed: true, detail: { index: this.index, name: this.row.name, value: snapped },
        }));
    }

    move(steps) { this.turn(this.value + steps * this.row.step); }

    refuse(message) {
        this.note.hidden = message === null;
        this.note.textContent = message ?? "";
        this.box.toggleAttribute("aria-invalid", message !== null);
    }

    show() {
        this.box.value = valueText(this.value);
        this.dial.setAttribute("aria-valuenow", ariaNumber(this.value));
        this.dial.setAttribute("aria-valuetext", valueText(this.value));
        this.draw();
    }

    // As the framework draws a rotary knob, in the area above its value box;
    // its sizes are the editor's, scaled as the panel is.
    draw() {
        const width = this.dial.clientWidth;
        const height = this.dial.clientHeight;
        if (width === 0 || height === 0)
            return;
        const scale = devicePixelRatio;
        this.canvas.width = Math.round(width * scale);
        this.canvas.height = Math.round(height * scale);
        const g = this.canvas.getContext("2d");
        g.scale(scale, scale);

        const style = getComputedStyle(this.dial);
        // CSS pixels per pixel of the editor at its default width.
        const unit = this.editor.panel.clientWidth / parseFloat(style.getPropertyValue("--default-width"));
        const radius = (Math.min(width, height) - 2 * ARC_INSET * unit) / 2;
        const lineWidth = Math.min(8 * unit, radius * 0.5);
        const arcRadius = radius - lineWidth * 0.5;
        const x = width / 2;
        const y = height / 2;
        const { minimum, maximum } = this.row;
        const toAngle = ARC_START + (this.value - minimum) / (maximum - minimum) * (ARC_END - ARC_START);
        const arc = (from, to, colour) => {
            g.beginPath();
            g.arc(x, y, arcRadius, from - Math.PI / 2, to - Math.PI / 2);
            g.strokeStyle = colour;
            g.lineWidth = lineWidth;
            g.lineCap = "round";
            g.stroke();
        };

        arc(ARC_START, ARC_END, style.getPropertyValue("--track"));
        arc(ARC_START, toAngle, style.getPropertyValue("--accent"));
        g.beginPath();
        g.arc(x + arcRadius * Math.cos(toAngle - Math.PI / 2), y + arcRadius * Math.sin(toAngle - Math.PI / 2), lineWidth, 0, 2 * Math.PI);
        g.fillStyle = style.getPropertyValue("--accent");
        g.fill();
    }

    // A typed value: snapped as a turn is; refused out of range, with the
    // message beside the knob until the next valid entry.
    take() {
        const typed = this.box.value.trim();
        const value = parseTyped(typed);
        if (typed !== "" && inRange(this.row, value))
            return this.turn(value);
        if (typed !== "")
            this.refuse(refusal(this.row.caption, this.row, typed));
        this.show();
    }

    listen() {
        const { dial, box, row } = this;
        const keys = {
            ArrowUp: () => this.move(1), ArrowRight: () => this.move(1),
            ArrowDown: () => this.move(-1), ArrowLeft: () => this.move(-1),
            PageUp: () => this.move(PAGE_STEPS), PageDown: () => this.move(-PAGE_STEPS),
            Home: () => this.turn(row.minimum), End: () => this.turn(row.maximum),
        };
        dial.addEventListener("keydown", (event) => {
            if (keys[event.key]) {
                keys[event.key]();
                event.preventDefault();
            }
        });

        dial.addEventListener("wheel", (event) => {
            event.preventDefault();
            const amount = wheelPixels(event) / WHEEL_PIXELS_PER_NOTCH * WHEEL_PER_NOTCH;
            if (amount === 0)
                return;
            const span = row.maximum - row.minimum;
            const proportion = Math.min(Math.max((this.value - row.minimum) / span + amount * WHEEL_RANGE, 0), 1);
            const delta = row.minimum + proportion * span - this.value;
            if (delta !== 0)
                this.turn(this.value + Math.max(row.step, Math.abs(delta)) * Math.sign(delta));
        }, { passive: false });

        dial.addEventListener("dblclick", () => this.turn(row.default));

        box.addEventListener("change", () => this.take());
        box.addEventListener("keydown", (event) => {
            if (event.key === "Escape") {
                this.show();
                box.blur();
            }
        });

        dial.addEventListener("pointerdown", (event) => {
            dial.focus();
            dial.setPointerCapture(event.pointerId);
            const startY = event.clientY;
            const startValue = this.value;
            const drag = (moved) => this.turn(startValue + (startY - moved.clientY) / DRAG_PIXELS * (row.maximum - row.minimum));
            const end = () => dial.removeEventListener("pointermove", drag);
            dial.addEventListener("pointermove", drag);
            dial.addEventListener("lostpointercapture", end, { once: true });
        });
    }
}

export class VaskelEditor extends HTMLElement {
    constructor() {
        super();
        const root = this.attachShadow({ mode: "open" });
        const links = styles.map((href) => Object.assign(document.createElement("link"), { rel: "stylesheet", href }));
        this.ready = Promise.all(links.map((link) => new Promise((loaded, failed) => {
            link.onload = loaded;
            link.onerror = () => failed(new Error(`the editor's styles (${link.href}) could not be loaded`));
        })));
        this.panel = document.createElement("div");
        this.panel.className = "panel";
        this.panel.innerHTML = `<div class="header"><span class="title"></span></div><div class="knobs"></div>`;
        this.panel.querySelector(".title").textContent = TITLE;
        root.append(...links, this.panel);
        this.current = new Float32Array(0);
        this.knobs = [];
        const redraw = () => this.knobs.forEach((knob) => knob.draw());
        // Drawn in the next frame, not in the observer's callback: sizing a
        // canvas there can resize the panel again, a loop the browser reports
        // as an error.
        this.resizes = new ResizeObserver(() => requestAnimationFrame(redraw));
        this.ready.then(redraw, () => {});
    }

    // The device-pixel box changes with the screen's scale too; an engine
    // without it observes the CSS box. Observed once the styles are in: their
    // arrival resizes the panel, which inside an observer's callback would be
    // a loop the browser reports as an error.
    connectedCallback() {
        this.ready.then(() => {
            if (!this.isConnected)
                return;
            try {
                this.resizes.observe(this.panel, { box: "device-pixel-content-box" });
            } catch {
                this.resizes.observe(this.panel);
            }
        }, () => {});
    }

    disconnectedCallback() {
        this.resizes.disconnect();
    }

    get table() { return this.knobs.map((knob) => knob.row); }

    set table(rows) {
        this.current = Float32Array.from(rows, (row) => row.default);
        this.knobs = rows.map((row, index) => new Knob(this, row, index));
        this.panel.querySelector(".knobs").replaceChildren(...this.knobs.map((knob) => knob.cell));
        this.knobs.forEach((knob) => knob.show());
    }

    get values() { return this.current; }

    set values(floats) {
        this.settings = Object.fromEntries(this.knobs.map((knob) => [knob.row.name, floats[knob.index]]));
    }

    get settings() {
        return Object.fromEntries(this.knobs.map((knob) => [knob.row.name, knob.value]));
    }

    /** Snaps each named value into its knob, without an event. */
    set settings(object) {
        for (const knob of this.knobs) {
            if (knob.row.name in object) {
                this.current[knob.index] = snap(knob.row, object[knob.row.name]);
                knob.refuse(null);
                knob.show();
            }
        }
    }
}

if (!customElements.get("vaskel-editor"))
    customElements.define("vaskel-editor", VaskelEditor);
