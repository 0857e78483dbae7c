// The web page in one browser engine, as people and scripts meet it (see
// pageFixture.mjs): each topic's scenarios, in this order, over one fixture.
//
// Usage: node page.mjs chromium|firefox|webkit
import "./pageFixture.mjs";
import "./page-sound.mjs";
import "./page-knobs.mjs";
import "./page-failures.mjs";
import "./page-layout.mjs";
