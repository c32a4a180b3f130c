// The page's speed in headless Chromium, each figure paired with the browser's own work in the
// same round:
//   listing: from the files chosen to the table shown, against File.arrayBuffer of the archive;
//   sound: from the click on a sound to its waveform drawn and its playback started.
// Prints one JSON object.
//   node web/tests/benchmark.mjs --page wadcarve.html --wad A --dict D --sound-wad S
//        --sound-dict SD --runs 5
import { parseArgs } from "node:util";

import { launchBrowser, openPage } from "./harness.mjs";

const { values } = parseArgs({
  options: {
    page: { type: "string" }, wad: { type: "string" }, dict: { type: "string" },
    "sound-wad": { type: "string" }, "sound-dict": { type: "string" },
    runs: { type: "string", default: "5" },
  },
});
const runs = Number(values.runs);

const browser = await launchBrowser();
const result = { listing: [], reading: [], entries: 0, sound: [], soundBytes: 0 };
try {
  for (let round = 0; round < runs; ++round) {
    const { page, context } = await openPage(browser, values.page);
    // The browser reading the archive alone, from the same input, then the page opening it.
    await page.setInputFiles("#files", [values.wad, values.dict]);
    await page.waitForFunction(() => window.wadcarvePage.openedIn !== null, null, { timeout: 120000 });
    const listing = await page.evaluate(() => window.wadcarvePage.openedIn);
    const reading = await page.evaluate(async () => {
      const file = [...document.getElementById("files").files].sort((a, b) => b.size - a.size)[0];
      const started = performance.now();
      const bytes = await file.arrayBuffer();
      const milliseconds = performance.now() - started;
      return bytes.byteLength > 0 ? milliseconds : NaN;
    });
    result.listing.push(listing);
    result.reading.push(reading);
    result.entries = await page.$$eval("#entries tbody tr", (rows) => rows.length);
    await context.close();

    const sound = await openPage(browser, values.page);
    await sound.page.setInputFiles("#files", [values["sound-wad"], values["sound-dict"]]);
    await sound.page.waitForFunction(() => window.wadcarvePage.openedIn !== null);
    const { milliseconds, size } = await sound.page.evaluate(() => {
      // The second sound: the first is selected when the list is shown.
      const row = document.querySelector("#entries tbody tr:nth-child(2)");
      const started = performance.now();
      row.click();
      document.getElementById("play").click();
      const elapsed = performance.now() - started;
      if (!window.wadcarvePage.player.state.playing) throw new Error("the sound does not play");
      return { milliseconds: elapsed, size: window.wadcarvePage.selected.size };
    });
    result.sound.push(milliseconds);
    result.soundBytes = size;
    await sound.context.close();
  }
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
