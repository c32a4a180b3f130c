// The page's speed in headless Chromium, each figure paired with the browser's own work in the
// same round:
//   listing: from the files chosen to the table shown, against File.arrayBuffer of the archive;
//   sound: from the click on a sound to its waveform drawn and its playback started;
//   many: an archive of --many sounds (100,000 by default) listed against the library's scan
//   of it, and a keystroke in the filter and a sort by name, each to the next frame drawn;
//   huge: a sparse archive of 4 GiB (the archive, a hole, the sound archive past 4 GiB)
//   listed, and the memory the page and its scanning worker hold then.
// Prints one JSON object.
//   node web/tests/benchmark.mjs --page wadcarve.html --wad A --dict D --sound-wad S
//        --sound-dict SD --runs 5
import { closeSync, copyFileSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync,
         writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";

import { launchBrowser, manySounds, openPage } from "./harness.mjs";

const { values } = parseArgs({
  options: {
    page: { type: "string" }, wad: { type: "string" }, dict: { type: "string" },
    "sound-wad": { type: "string" }, "sound-dict": { type: "string" },
    runs: { type: "string", default: "5" }, many: { type: "string", default: "100000" },
  },
});
const runs = Number(values.runs);

// What the browser's renderers hold, as the system counts it (/proc, in bytes): resident now,
// and the most each has held; the page and its workers run in them.
function renderers() {
  let resident = 0;
  let highest = 0;
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    let status;
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("--type=renderer")) continue;
      status = readFileSync(`/proc/${pid}/status`, "latin1");
    } catch {
      continue;  // gone meanwhile, or not ours to read
    }
    resident += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
    highest += Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
  }
  return { resident, highest };
}

const scratch = mkdtempSync(join(tmpdir(), "wadcarve-page-bench-"));
const many = [join(scratch, "many.wad"), join(scratch, "many.dir")];
{
  const { wad, dict } = manySounds(Number(values.many));
  writeFileSync(many[0], wad);
  writeFileSync(many[1], dict);
}

const huge = join(scratch, "huge.wad");
const hugeOffset = 2 ** 32;
{
  copyFileSync(values.wad, huge);
  const sounds = readFileSync(values["sound-wad"]);
  const descriptor = openSync(huge, "r+");
  writeSync(descriptor, sounds, 0, sounds.length, hugeOffset);
  closeSync(descriptor);
}

const browser = await launchBrowser();
const result = {
  listing: [], reading: [], entries: 0, sound: [], soundBytes: 0,
  many: {
    entries: Number(values.many), listing: [], scan: [], filter: [], sort: [], prepared: [],
    arrow: [], scroll: [],
  },
  huge: { size: hugeOffset, listing: [], memory: [], renderer: [], entries: 0 },
};
try {
  for (let round = 0; round < runs; ++round) {
    const { page, context } = await openPage(browser, values.page);
    // The browser reading the archive alone, from the same input, then the page opening it.
    await page.setInputFiles("#files", [values.wad, values.dict]);
    await page.waitForFunction(() => window.wadcarvePage.openedIn !== null, null, { timeout: 120000 });
    const listing = await page.evaluate(() => window.wadcarvePage.openedIn);
    const reading = await page.evaluate(async () => {
      // The archive the page opened (the file chooser is emptied once it has been read).
      const { file } = window.wadcarvePage.source;
      const started = performance.now();
      const bytes = await file.arrayBuffer();
      const milliseconds = performance.now() - started;
      return bytes.byteLength > 0 ? milliseconds : NaN;
    });
    result.listing.push(listing);
    result.reading.push(reading);
    result.entries = await page.evaluate(() => window.wadcarvePage.view.entries.length);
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

    const far = await openPage(browser, values.page);
    await far.page.waitForFunction(() => document.body.dataset.ready === "true");
    const idle = renderers();
    await far.page.setInputFiles("#files", [huge]);
    await far.page.waitForFunction(() => window.wadcarvePage.openedIn !== null, null,
                                   { timeout: 300000 });
    const hugeFigures = await far.page.evaluate(() => ({
      listing: window.wadcarvePage.openedIn,
      entries: window.wadcarvePage.view.entries.length,
      // The library's memory in the page and in the scan's worker, the page's script heap, and
      // the worker's two chunks of the file (the one scanned, the one read meanwhile).
      memory: window.wadcarvePage.memory() + window.wadcarvePage.source.archive.facts().memory +
              performance.memory.usedJSHeapSize + 2 * 16 * 2 ** 20,
    }));
    result.huge.listing.push(hugeFigures.listing);
    result.huge.memory.push(hugeFigures.memory);
    // The renderers' high-water mark above what they held before the archive was chosen.
    result.huge.renderer.push(renderers().highest - idle.resident);
    result.huge.entries = hugeFigures.entries;
    result.huge.size = (await far.page.evaluate(() => window.wadcarvePage.source.file.size));
    await far.context.close();

    const crowd = await openPage(browser, values.page);
    await crowd.page.setInputFiles("#files", many);
    await crowd.page.waitForFunction(() => window.wadcarvePage.listedIn !== null, null,
                                     { timeout: 120000 });
    // As a person first looks at the list: the page makes each column's order meanwhile.
    const listed = Date.now();
    await crowd.page.waitForFunction(() => window.wadcarvePage.view.orders.size === 8, null,
                                     { timeout: 60000 });
    const prepared = Date.now() - listed;
    const figures = await crowd.page.evaluate(async () => {
      const { listedIn, scannedIn } = window.wadcarvePage;
      const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const timed = async (action) => {
        await nextFrame();
        const started = performance.now();
        action();
        await nextFrame();
        return performance.now() - started;
      };
      const filter = document.getElementById("filter");
      const filtering = await timed(() => {
        filter.value = "n00999";
        filter.dispatchEvent(new Event("input"));
      });
      filter.value = "";
      filter.dispatchEvent(new Event("input"));
      const sorting = await timed(() => document.querySelector("button[data-sort=name]").click());
      // An arrow key (the next sound chosen, decoded and drawn) and a scroll of the list, each
      // to its frame: the slowest of 20.
      const grid = document.getElementById("entries");
      grid.focus();
      let arrow = 0;
      let scroll = 0;
      for (let k = 0; k < 20; ++k) {
        arrow = Math.max(arrow, await timed(() => grid.dispatchEvent(
          new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }))));
        const frame = grid.parentElement;
        scroll = Math.max(scroll, await timed(() => { frame.scrollTop += 2000; }));
      }
      return { listedIn, scannedIn, filtering, sorting, arrow, scroll };
    });
    result.many.listing.push(figures.listedIn);
    result.many.scan.push(figures.scannedIn);
    result.many.filter.push(figures.filtering);
    result.many.sort.push(figures.sorting);
    result.many.prepared.push(prepared);
    result.many.arrow.push(figures.arrow);
    result.many.scroll.push(figures.scroll);
    await crowd.context.close();
  }
} finally {
  await browser.close();
  rmSync(scratch, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
