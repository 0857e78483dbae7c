// The package's offline render: window.vaskel.render's arguments, checks and
// samples, with the effect's module beside it and no audio context, so that
// it runs in Node as in a browser.
import { render as renderWith } from "./render.js";
import { chainModule } from "./wam/module.js";

/** render.js's render, with this package's module. */
export async function render(channels, sampleRate, settings, options) {
    return renderWith(await chainModule(), channels, sampleRate, settings, options);
}
