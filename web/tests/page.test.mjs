// The page in headless Chromium, driven as a person drives it, against what wadcarve and vag2wav
// print and write of the same files.
//   WADCARVE_PAGE=wadcarve.html WADCARVE_COMMANDS=build/release WADCARVE_EXAMPLES=examples \
//     node --test tests/page.test.mjs
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { closeSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync,
         rmSync, statSync, truncateSync, utimesSync, writeFileSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";

import { unzipSync } from "fflate";

import { launchBrowser, manySounds, openPage } from "./harness.mjs";

const pagePath = process.env.WADCARVE_PAGE;
const commands = process.env.WADCARVE_COMMANDS;
const examples = process.env.WADCARVE_EXAMPLES;
if (!pagePath || !commands || !examples) {
  throw new Error("WADCARVE_PAGE, WADCARVE_COMMANDS and WADCARVE_EXAMPLES name the page, the " +
                  "directory of the built commands and the examples");
}

// A command's standard output, which must succeed unless `status` says otherwise.
function run(program, args, { cwd, status = 0 } = {}) {
  const result = spawnSync(join(commands, program), args, { cwd, encoding: "buffer" });
  if (result.error) {
    throw new Error(`${program} cannot run (${result.error.message}): build the commands first, ` +
                    "cmake --workflow --preset release");
  }
  assert.equal(result.status, status, `${program} ${args.join(" ")}: ${result.stderr}`);
  return result.stdout;
}

const work = mkdtempSync(join(tmpdir(), "wadcarve-page-"));
const wad = join(examples, "tones.wad");
const dict = join(examples, "tones.dir");
const listing = (dictionary, game = 1, status = 0) =>
  run("wadcarve", ["--wad", wad, "--dict", dictionary, "--game", String(game)], { status })
    .toString();

// The example carved by wadcarve and converted by vag2wav: the files the page must save.
const carved = join(work, "carved");
run("wadcarve", ["--wad", wad, "--dict", dict, "--game", "1", "--output", carved]);
// In the archive's order, as wadcarve lists them.
const vagNames = [...listing(dict).matchAll(/^VAG file named (.*) found$/gm)]
  .map((match) => `${match[1]}.VAGp`);
run("vag2wav", ["-q", "-o", join(work, "wav"), ...vagNames.map((name) => join(carved, name))]);

// Fixtures a few bytes from the example.
function fixture(name, bytes) {
  const path = join(work, name);
  writeFileSync(path, bytes);
  return path;
}
const dictBytes = readFileSync(dict);
function renamed(names) {
  const bytes = Buffer.from(dictBytes);
  names.forEach((name, k) => {
    if (name !== null) bytes.write(name.padEnd(8, "\0"), k * 12 + 4, 8, "latin1");
  });
  return bytes;
}
const beep = readFileSync(join(carved, "BEEP-440.VAGp"));

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

// A fresh page with `files` opened through the file picker.
async function opened(files) {
  const session = await openPage(browser, pagePath);
  await session.page.setInputFiles("#files", files);
  await session.page.waitForFunction(() => !/^reading/.test(document.getElementById("status").textContent));
  return session;
}

async function close(session) {
  // Nothing the page did asked the network for anything: it loaded itself, and saved through
  // its own blob URLs.
  const outside = session.requests.filter((url) => url !== session.url && !/^(blob|data):/.test(url));
  assert.deepEqual(outside, []);
  assert.deepEqual(session.errors, []);
  await session.context.close();
}

const table = (page) => page.$$eval("#entries tbody tr", (rows) =>
  rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const problem = (page) => page.$eval("#problem", (element) => (element.hidden ? "" : element.textContent));

async function saved(page, click) {
  const [download] = await Promise.all([page.waitForEvent("download"), click()]);
  const path = join(work, `download-${Date.now()}-${Math.random()}`);
  await download.saveAs(path);
  return { name: download.suggestedFilename(), bytes: readFileSync(path) };
}

describe("the page on the example archive", () => {
  it("lists it as wadcarve does, and each sound as vag2wav describes it", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    assert.equal(await page.$eval("#game", (select) => select.value), "1");
    assert.equal(await text(page, "#report"), listing(dict).replace(/\n$/, ""));
    assert.equal(await problem(page), "");
    let offset = 0;
    const rows = vagNames.map((name, k) => {
      const file = readFileSync(join(carved, name));
      // "22050 Hz, mono, 0.97 s, loop 0.04-0.97 s (sample frames 812 to 21391)"
      const info = run("vag2wav", ["--info", join(carved, name)]).toString();
      const [, rate, channels, duration, loop] =
        /: (\d+ Hz), (mono|stereo), ([\d.]+ s)(?:, loop ([\d.]+-[\d.]+ s) \(sample frames \d+ to \d+\))?\n$/
          .exec(info);
      const row = [String(k + 1), name.replace(/\.VAGp$/, ""), String(offset),
                   String(file.length), channels, rate, duration, loop || ""];
      offset += file.length;
      return row;
    });
    // The table in the archive's order, whichever order the names sort in.
    const listed = await table(page);
    listed.sort((a, b) => Number(a[0]) - Number(b[0]));
    assert.deepEqual(listed, rows);
    await close(session);
  });

  it("sorts, filters and moves through the list with the keys", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("button[data-sort=size]");
    await page.click("button[data-sort=size]");
    assert.deepEqual((await table(page)).map((row) => row[1]).slice(0, 2), ["HUM-LOOP", "SWEEP-UP"]);
    assert.equal(await page.$eval("th:nth-child(4)", (th) => th.getAttribute("aria-sort")), "descending");
    await page.fill("#filter", "beep");
    assert.equal((await table(page)).length, 3);
    assert.equal(await text(page, "#count"), "3 of 5 sounds");
    await page.fill("#filter", "");
    await page.click("button[data-sort=number]");
    await page.click("#entries tbody tr:nth-child(1)");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await text(page, "#sound-name"), "BEEP-659");
    assert.equal(await page.$eval("#entries tbody tr:nth-child(3)", (row) => row.getAttribute("aria-selected")), "true");
    // The selection is said, and the grid points at the row a screen reader reads.
    assert.equal(await text(page, "#announce"), "BEEP-659, 3 of 5");
    assert.equal(await page.$eval("#entries", (grid) => grid.getAttribute("aria-activedescendant")),
                 await page.$eval("#entries tbody tr:nth-child(3)", (row) => row.id));
    await page.keyboard.press("End");
    assert.equal(await text(page, "#sound-name"), "HUM-LOOP");
    await page.keyboard.press("Home");
    assert.equal(await text(page, "#sound-name"), "BEEP-440");
    // Every control has a name a screen reader can say.
    const unnamed = await page.$$eval("button, input, select, canvas", (controls) =>
      controls.filter((control) => {
        const labelled = control.labels?.length || control.getAttribute("aria-label") ||
                         control.textContent.trim();
        return !labelled && control.type !== "hidden";
      }).map((control) => control.outerHTML));
    assert.deepEqual(unnamed, []);
    await close(session);
  });

  it("leaves Space to the control that has the focus", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(5)");
    const playing = () => page.evaluate(() => window.wadcarvePage.player.state.playing);
    await page.focus("#loop");
    await page.keyboard.press("Space");
    assert.equal(await page.$eval("#loop", (box) => box.checked), false);
    assert.equal(await playing(), false);
    await page.focus("#report-box summary");
    await page.keyboard.press("Space");
    assert.equal(await page.$eval("#report-box", (details) => details.open), true);
    assert.equal(await playing(), false);
    // In the list, Space plays; the shortcuts are told before a sound is chosen.
    await page.focus("#entries");
    await page.keyboard.press("Space");
    assert.equal(await playing(), true);
    assert.equal(await page.$eval("#keys-help", (help) => help.checkVisibility()), true);
    await close(session);
  });

  it("draws a spectrogram with its peak at the tone's frequency, zoomed with the waveform", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    const peak = async () => {
      await page.waitForFunction(() => window.wadcarvePage.spectrogram.peakHz !== null);
      return page.evaluate(() => window.wadcarvePage.spectrogram.peakHz);
    };
    assert.equal(await page.$eval("#spectrogram", (canvas) => canvas.hidden), true);
    await page.click("#entries tbody tr:nth-child(1)");
    await page.check("#show-spectrogram");
    assert.equal(await page.$eval("#spectrogram", (canvas) => canvas.hidden), false);
    const beep = await peak();
    assert.ok(Math.abs(beep - 440) < 3, `${beep} Hz`);
    // The sweep from 220 to 880 Hz is at 550 Hz halfway; zoomed into its last quarter, at
    // 7/8 of it: 798 Hz.
    await page.click("#entries tbody tr:nth-child(4)");
    const sweep = await peak();
    assert.ok(Math.abs(sweep - 550) < 10, `${sweep} Hz`);
    await page.focus("#waveform");
    await page.keyboard.press("+");
    await page.keyboard.press("+");
    for (let k = 0; k < 6; ++k) await page.keyboard.press("ArrowRight");
    await page.waitForFunction(() => /^showing 0\.601 s to 0\.801 s/.test(document.getElementById("position").textContent));
    await page.waitForFunction(() => window.wadcarvePage.spectrogram.peakHz > 700);
    const late = await peak();
    assert.ok(Math.abs(late - 798) < 10, `${late} Hz`);
    await close(session);
  });

  it("keeps the list's keys after a click on a control, and Escape stops the sound", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    const playing = () => page.evaluate(() => window.wadcarvePage.player.state.playing);
    // A sound without a loop has no loop to turn on or off.
    await page.click("#entries tbody tr:nth-child(1)");
    assert.equal(await page.$eval("#loop", (box) => box.disabled), true);
    await page.click("#entries tbody tr:nth-child(5)");
    assert.equal(await page.$eval("#loop", (box) => box.disabled), false);
    await page.click("#play");
    assert.equal(await playing(), true);
    // One button plays and stops: it says which it does now.
    assert.deepEqual(await page.$eval("#play", (button) => [button.textContent, button.ariaPressed]),
                     ["Stop", "true"]);
    // The focus is on Play: L and the arrows are still the list's, Escape stops.
    await page.keyboard.press("l");
    assert.equal(await page.$eval("#loop", (box) => box.checked), false);
    await page.keyboard.press("Escape");
    assert.equal(await playing(), false);
    assert.equal(await text(page, "#play"), "Play");
    await page.click("#play");
    await page.click("#play");
    assert.equal(await playing(), false);
    await page.keyboard.press("ArrowUp");
    assert.equal(await text(page, "#sound-name"), "SWEEP-UP");
    // In a text field the keys are the field's.
    await page.focus("#filter");
    await page.keyboard.press("ArrowUp");
    assert.equal(await text(page, "#sound-name"), "SWEEP-UP");
    // A .zip of nothing is not made.
    await page.check("#filtered-only");
    await page.fill("#filter", "no such sound");
    await page.click("#zip-vag");
    assert.equal(await text(page, "#export-report"),
                 "No .zip made: there is no sound to save (the filter shows none)");
    await close(session);
  });

  it("plays a marked loop over and over, and a sound without one to its end", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(5)");
    await page.keyboard.press("Space");
    const state = () => page.evaluate(() => {
      const { playing, looping, loopStart, loopEnd, plays, position, elapsed } = window.wadcarvePage.player.state;
      return { playing, looping, loopStart, loopEnd, plays, position, elapsed };
    });
    assert.equal((await state()).playing, true);
    assert.equal((await state()).loopStart, 812 / 22050);
    assert.equal((await state()).loopEnd, 21392 / 22050);
    // Past the end of the sound it still plays, inside its loop.
    await page.waitForFunction(() => window.wadcarvePage.player.state.elapsed > 1.2, null, { timeout: 10000 });
    const looping = await state();
    assert.equal(looping.playing, true);
    assert.ok(looping.position >= looping.loopStart && looping.position <= looping.loopEnd);
    // L lets the loop run out: the sound ends.
    await page.keyboard.press("l");
    assert.equal((await state()).looping, false);
    await page.waitForFunction(() => !window.wadcarvePage.player.state.playing, null, { timeout: 10000 });
    // A sound without a loop plays once.
    await page.click("#entries tbody tr:nth-child(1)");
    await page.click("#play");
    assert.equal((await state()).loopStart, null);
    await page.waitForFunction(() => !window.wadcarvePage.player.state.playing, null, { timeout: 10000 });
    assert.equal((await state()).plays, 2);
    await close(session);
  });

  it("zooms into the waveform, tells the times, and shows a loop's seam", async () => {
    // At 200 %, the waveform drawn at the screen's pixels.
    const session = await openPage(browser, pagePath, { deviceScaleFactor: 2 });
    const { page } = session;
    await page.setInputFiles("#files", [wad, dict]);
    await page.waitForSelector("#entries tbody tr:nth-child(5)");
    await page.click("#entries tbody tr:nth-child(5)");
    const canvas = await page.$eval("#waveform", (c) => ({ width: c.width, css: c.clientWidth }));
    assert.equal(canvas.width, 2 * canvas.css);
    const readout = () => text(page, "#position");
    assert.equal(await readout(), "showing 0.000 s to 0.970 s of 0.970 s");
    // Its own keys while it has the focus: the list's sound stays chosen.
    await page.focus("#waveform");
    await page.keyboard.press("+");
    assert.equal(await readout(), "showing 0.243 s to 0.728 s of 0.970 s");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await readout(), "showing 0.121 s to 0.606 s of 0.970 s");
    assert.equal(await text(page, "#sound-name"), "HUM-LOOP");
    await page.keyboard.press("0");
    assert.equal(await readout(), "showing 0.000 s to 0.970 s of 0.970 s");
    await page.mouse.move(...await page.$eval("#waveform", (c) => {
      const box = c.getBoundingClientRect();
      return [box.left + box.width / 2, box.top + 20];
    }));
    await page.mouse.wheel(0, -100);
    // The frame under the pointer, the middle of the canvas's drawn width, to within its pixels.
    assert.match(await readout(), /^pointer at 0\.485 s \(sample frame 10(6[5-9]|7[0-4])\d\); showing 0\.097 s to 0\.873 s of 0\.970 s$/);
    // The seam: the loop's last sample frames, then its first, as the loop plays them.
    await page.click("#show-seam");
    assert.match(await readout(), /showing the loop's seam: its last 221 sample frames, then its first 221$/);
    assert.deepEqual(await page.evaluate(() => [220, 221].map((k) => window.wadcarvePage.player.frameAt(k))),
                     [21391, 812]);
    await close(session);
  });

  it("saves the files wadcarve and vag2wav write, one at a time and in a .zip", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(5)");
    const vag = await saved(page, () => page.click("#save-vag"));
    assert.equal(vag.name, "HUM-LOOP.VAGp");
    assert.ok(vag.bytes.equals(readFileSync(join(carved, "HUM-LOOP.VAGp"))));
    const wav = await saved(page, () => page.click("#save-wav"));
    assert.equal(wav.name, "HUM-LOOP.wav");
    assert.ok(wav.bytes.equals(readFileSync(join(work, "wav", "HUM-LOOP.wav"))));
    for (const [button, directory, extension] of [["#zip-vag", carved, ".VAGp"],
                                                   ["#zip-wav", join(work, "wav"), ".wav"]]) {
      const zip = await saved(page, () => page.click(button));
      const members = unzipSync(new Uint8Array(zip.bytes));
      const expected = readdirSync(directory).filter((name) => name.endsWith(extension)).sort();
      assert.deepEqual(Object.keys(members).sort(), expected);
      for (const name of expected) {
        assert.ok(Buffer.from(members[name]).equals(readFileSync(join(directory, name))), name);
      }
    }
    // Only what the filter shows.
    await page.fill("#filter", "SWEEP");
    await page.check("#filtered-only");
    const some = await saved(page, () => page.click("#zip-vag"));
    assert.deepEqual(Object.keys(unzipSync(new Uint8Array(some.bytes))), ["SWEEP-UP.VAGp"]);
    await close(session);
  });

  it("writes a large .zip into the file chosen, where the browser lets it, and whole or not at all", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    // A file system of the page's own: the file chosen keeps what is written to it, the
    // choice can be cancelled, and a write can fail part-way.
    await page.evaluate(() => {
      window.wadcarvePage.zipsToFilesFrom = 0;
      window.chosen = { mode: "write", chunks: [], state: "" };
      window.showSaveFilePicker = async ({ suggestedName }) => {
        if (window.chosen.mode === "cancel") throw new DOMException("cancelled", "AbortError");
        window.chosen.name = suggestedName;
        return {
          createWritable: async () => ({
            write: async (chunk) => {
              if (window.chosen.mode === "fail" && window.chosen.chunks.length > 2) {
                throw new DOMException("the disk is full", "QuotaExceededError");
              }
              window.chosen.chunks.push(Array.from(chunk));
            },
            close: async () => { window.chosen.state = "closed"; },
            abort: async () => { window.chosen.state = "aborted"; },
          }),
        };
      };
    });
    await page.click("#zip-vag");
    await page.waitForFunction(() => window.chosen.state !== "");
    const written = await page.evaluate(() => ({ ...window.chosen, chunks: window.chosen.chunks.flat() }));
    assert.equal(written.state, "closed");
    assert.equal(written.name, "tones-vag.zip");
    const members = unzipSync(new Uint8Array(written.chunks));
    const expected = readdirSync(carved).filter((name) => name.endsWith(".VAGp")).sort();
    assert.deepEqual(Object.keys(members).sort(), expected);
    for (const name of expected) {
      assert.ok(Buffer.from(members[name]).equals(readFileSync(join(carved, name))), name);
    }
    assert.equal(await text(page, "#export-report"), `tones-vag.zip written, ${expected.length} VAG files`);
    for (const [mode, message, state] of [
      ["cancel", "No .zip made: no file was chosen", ""],
      ["fail", "No .zip made: tones-wav.zip could not be written: the disk is full", "aborted"],
    ]) {
      await page.evaluate((chosen) => { window.chosen = { mode: chosen, chunks: [], state: "" }; }, mode);
      await page.evaluate(() => { document.getElementById("export-report").textContent = ""; });
      await page.click("#zip-wav");
      await page.waitForFunction(() => document.getElementById("export-report").textContent !== "");
      assert.equal(await text(page, "#export-report"), message);
      assert.equal(await page.evaluate(() => window.chosen.state), state);
    }
    await close(session);
  });

  it("shows names as text, and leaves out of a .zip the names wadcarve refuses", async () => {
    const names = fixture("names.dir", renamed(["<u>UNDER", "SND/HALF"]));
    const session = await opened([wad, names]);
    const { page } = session;
    assert.equal(await page.$eval("#entries tbody tr:nth-child(1) td.name", (cell) => cell.textContent), "<u>UNDER");
    assert.equal(await page.$$eval("#entries u", (underlined) => underlined.length), 0);
    assert.equal(await text(page, "#report"), listing(names).replace(/\n$/, ""));
    const zip = await saved(page, () => page.click("#zip-vag"));
    // "<" is no character of a name on Windows, where a download may be unpacked.
    assert.deepEqual(Object.keys(unzipSync(new Uint8Array(zip.bytes))).sort(),
                     ["BEEP-659.VAGp", "HUM-LOOP.VAGp", "SWEEP-UP.VAGp"]);
    assert.equal(await text(page, "#export-report"),
                 'tones-vag.zip prepared for download, 3 VAG files; left out: name "<u>UNDER" ' +
                 'cannot be a file name on Windows; name "SND/HALF" holds a path separator');
    // A sound's refusal goes with it when another is chosen.
    const soundProblem = () => page.$eval("#sound-problem", (box) => (box.hidden ? "" : box.textContent));
    await page.click("#entries tbody tr:nth-child(1)");
    await page.click("#save-vag");
    assert.equal(await soundProblem(), 'name "<u>UNDER" cannot be a file name on Windows');
    await page.click("#entries tbody tr:nth-child(3)");
    assert.equal(await soundProblem(), "");
    await close(session);
  });

  it("keeps the name and the duration on a narrow screen, and shows where a list goes on", async () => {
    const visible = (page) => page.$$eval("#entries thead th", (cells) =>
      cells.filter((cell) => cell.checkVisibility()).map((cell) => cell.textContent.trim()));
    for (const [width, columns] of [[400, ["Name", "Duration"]],
                                    [700, ["#", "Name", "Size", "Duration"]],
                                    [800, ["#", "Name", "Offset", "Size", "Channels", "Rate", "Duration", "Loop"]],
                                    // Beside the sound's panel, the list is narrow too.
                                    [1000, ["#", "Name", "Size", "Duration"]],
                                    [1400, ["#", "Name", "Offset", "Size", "Channels", "Rate", "Duration", "Loop"]]]) {
      const session = await openPage(browser, pagePath, { viewport: { width, height: 800 } });
      const { page } = session;
      await page.setInputFiles("#files", [wad, dict]);
      await page.waitForSelector("#entries tbody tr:nth-child(5)");
      assert.deepEqual(await visible(page), columns, String(width));
      // The list fits its frame; where it would not, a shadow says it goes on sideways.
      const frame = await page.$eval(".table-frame", (element) => ({
        wider: element.scrollWidth > element.clientWidth,
        cue: getComputedStyle(element).backgroundImage,
      }));
      assert.equal(frame.wider, false, String(width));
      assert.match(frame.cue, /radial-gradient.*radial-gradient/);
      await close(session);
    }
  });

  it("lists again at once for another game", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.selectOption("#game", "2");
    assert.equal(await text(page, "#report"), listing(dict, 2).replace(/\n$/, ""));
    assert.equal(await problem(page), "tones.wad holds no header of game 2 (pGAV): is it from another game?");
    assert.equal((await table(page)).length, 0);
    await page.selectOption("#game", "1");
    assert.equal((await table(page)).length, 5);
    await close(session);
  });
});

describe("the page on what else it opens", () => {
  it("opens what is dropped on it", async () => {
    const session = await openPage(browser, pagePath);
    const { page } = session;
    const files = [wad, dict].map((path) => ({
      name: path.split("/").at(-1), bytes: readFileSync(path).toString("base64"),
    }));
    const transfer = await page.evaluateHandle((files) => {
      const data = new DataTransfer();
      for (const { name, bytes } of files) {
        data.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name));
      }
      return data;
    }, files);
    await page.dispatchEvent("#drop", "drop", { dataTransfer: transfer });
    await page.waitForSelector("#entries tbody tr:nth-child(5)");
    assert.equal(await text(page, "#report"), listing(dict).replace(/\n$/, ""));
    await close(session);
  });

  it("says that a folder cannot be opened, and what to drop instead", async () => {
    const session = await openPage(browser, pagePath);
    const { page } = session;
    // As Chromium hands over a dropped folder: an item whose entry is a directory.
    await page.evaluate(() => {
      const drop = new Event("drop", { bubbles: true, cancelable: true });
      const folder = { isDirectory: true, name: "SOUNDS" };
      Object.defineProperty(drop, "dataTransfer", {
        value: { files: [new File([], "SOUNDS")], items: [{ webkitGetAsEntry: () => folder }] },
      });
      document.getElementById("drop").dispatchEvent(drop);
    });
    assert.equal(await problem(page), "SOUNDS is a folder, which the page cannot open: drop the " +
                 "archive and its dictionary (the VAGWAD and VAGDIR files), or carved .VAGp " +
                 "files, themselves.");
    await close(session);
  });

  it("draws, plays and saves a stereo file as vag2wav decodes it", async () => {
    // The channels' files in alternating blocks of 8192 bytes, left first, as an archive holds
    // a stereo sound.
    const block = (bytes) => Buffer.concat([bytes, Buffer.alloc(8192 - bytes.length)]);
    const stereo = fixture("STEREO.VAGp", Buffer.concat(
      [block(beep), block(readFileSync(join(carved, "BEEP-659.VAGp")))]));
    const session = await opened([stereo]);
    const { page } = session;
    assert.equal((await table(page))[0][4], "stereo");
    await page.click("#entries tbody tr:nth-child(1)");
    assert.equal(await page.evaluate(() => window.wadcarvePage.player.sound.samples.length), 2);
    await page.click("#play");
    // Started: a short sound may have ended already when a loaded machine asks.
    assert.equal(await page.evaluate(() => window.wadcarvePage.player.state.plays), 1);
    const wav = await saved(page, () => page.click("#save-wav"));
    assert.ok(wav.bytes.equals(run("vag2wav", ["-c", stereo])));
    await close(session);
  });
});

// Five minutes of noise at 22,050 Hz, mono: long enough to be caught encoding.
function longWav() {
  const frames = 22050 * 300;
  const long = Buffer.alloc(44 + 2 * frames);
  long.write("RIFF", 0, "latin1");
  long.writeUInt32LE(36 + 2 * frames, 4);
  long.write("WAVEfmt ", 8, "latin1");
  long.writeUInt32LE(16, 16);
  long.writeUInt16LE(1, 20);
  long.writeUInt16LE(1, 22);
  long.writeUInt32LE(22050, 24);
  long.writeUInt32LE(44100, 28);
  long.writeUInt16LE(2, 32);
  long.writeUInt16LE(16, 34);
  long.write("data", 36, "latin1");
  long.writeUInt32LE(2 * frames, 40);
  for (let i = 0, seed = 1; i < frames; ++i) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    long.writeInt16LE((seed >>> 16) - 32768, 44 + 2 * i);
  }
  return fixture("LONG.wav", long);
}

// Until an encoding in the worker has got somewhere.
const encodingUnderWay = (page) =>
  page.waitForFunction(() => window.wadcarvePage.encoding !== null &&
                             document.getElementById("encode-progress").value > 0, null,
                       { timeout: 20000, polling: 10 });

describe("the page replacing sounds", () => {
  it("replaces sounds with WAV and VAG files and saves the archive wadpatch writes", async () => {
    // A WAV file with its own loop (the smpl chunk vag2wav writes), one without, and a VAG file.
    const hum = join(work, "wav", "HUM-LOOP.wav");
    const beep440 = join(work, "wav", "BEEP-440.wav");
    const other = join(carved, "BEEP-659.VAGp");
    const patched = join(work, "patched.wad");
    run("wadpatch", ["-q", "--wad", wad, "--dict", dict, "--game", "1", "--output", patched,
                     `HUM-LOOP=${hum}`, `SWEEP-UP=${beep440}`, `BEEP-440=${other}`]);
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(4)");
    await page.setInputFiles("#replace-file", beep440);
    await page.waitForSelector("#entries tr.replaced");
    assert.equal(await text(page, "#entries tr.replaced td.name"), "SWEEP-UPreplaced by BEEP-440.wav");
    assert.equal(await text(page, "#replaced-by"), "replaced by BEEP-440.wav");
    await page.click("#entries tbody tr:nth-child(5)");
    await page.setInputFiles("#replace-file", hum);
    await page.waitForFunction(() => document.querySelectorAll("#entries tr.replaced").length === 2);
    // The original is drawn under the replacement, over the same stretch.
    assert.equal(await page.$eval("#original-waveform", (canvas) => canvas.hidden), false);
    assert.deepEqual(await page.evaluate(() => window.wadcarvePage.original.view),
                     await page.evaluate(() => window.wadcarvePage.player.view));
    // The new sound is the one shown and played; the original can be heard beside it.
    assert.equal(await page.evaluate(() => window.wadcarvePage.player.sound.facts.frames),
                 await page.evaluate(() => window.wadcarvePage.replacements.get(5).sound.frames));
    await page.click("#play-original");
    assert.equal(await page.evaluate(() => window.wadcarvePage.player.state.playing), true);
    await page.keyboard.press("Escape");
    // A VAG file dropped on a row replaces that row's sound.
    const transfer = await page.evaluateHandle(({ name, bytes }) => {
      const data = new DataTransfer();
      data.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name));
      return data;
    }, { name: "BEEP-659.VAGp", bytes: readFileSync(other).toString("base64") });
    await page.dispatchEvent("#entries tbody tr:nth-child(1)", "drop", { dataTransfer: transfer });
    await page.waitForFunction(() => document.querySelectorAll("#entries tr.replaced").length === 3);
    assert.equal(await text(page, "#sound-name"), "BEEP-440");
    const archive = await saved(page, () => page.click("#save-archive"));
    assert.equal(archive.name, "tones.wad");
    assert.ok(archive.bytes.equals(readFileSync(patched)));
    assert.equal(await text(page, "#export-report"),
                 "tones.wad prepared for download, 3 sounds replaced, every other byte as it was");
    // A replaced row shows what it plays: the new file's size and length.
    const row = (await table(page))[3];
    assert.equal(row[3], String(await page.evaluate(() => window.wadcarvePage.replacements.get(4).buffer.size)));
    assert.equal(row[6], "0.40 s");
    // Undone, the sound is the archive's own again.
    await page.click("#undo");
    assert.equal(await page.$$eval("#entries tr.replaced", (rows) => rows.length), 2);
    // The focus goes back to the list, where the keys go on.
    assert.equal(await page.evaluate(() => document.activeElement.id), "entries");
    assert.equal(await page.$eval("#original-waveform", (canvas) => canvas.hidden), true);
    assert.equal(await page.$eval("#undo", (button) => button.hidden), true);
    await close(session);
  });

  it("puts a folder of sounds back as wadpatch --from does, those edited alone", async () => {
    // Every carved and converted sound; BEEP-523's WAV file and SWEEP-UP's VAG file edited, each
    // written after the other file of its entry; a file that names no entry.
    const folder = join(work, "folder");
    mkdirSync(folder);
    for (const name of vagNames) copyFileSync(join(carved, name), join(folder, name));
    for (const name of readdirSync(join(work, "wav"))) copyFileSync(join(work, "wav", name), join(folder, name));
    const earlier = new Date(Date.now() - 60000);
    for (const name of readdirSync(folder)) utimesSync(join(folder, name), earlier, earlier);
    copyFileSync(join(work, "wav", "BEEP-440.wav"), join(folder, "BEEP-523.wav"));
    copyFileSync(join(carved, "BEEP-659.VAGp"), join(folder, "SWEEP-UP.VAGp"));
    writeFileSync(join(folder, "TYPO.wav"), "");
    const repacked = join(work, "repacked.wad");
    run("wadpatch", ["-q", "--wad", wad, "--dict", dict, "--game", "1", "--output", repacked,
                     "--from", folder]);
    const session = await opened([wad, dict]);
    const { page } = session;
    const files = readdirSync(folder).sort().map((name) => ({
      name, bytes: readFileSync(join(folder, name)).toString("base64"),
      modified: statSync(join(folder, name)).mtimeMs,
    }));
    const transfer = await page.evaluateHandle((dropped) => {
      const data = new DataTransfer();
      for (const { name, bytes, modified } of dropped) {
        data.items.add(new File([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], name,
                                { lastModified: modified }));
      }
      return data;
    }, files);
    await page.dispatchEvent("#entries tbody tr:nth-child(1)", "drop", { dataTransfer: transfer });
    await page.waitForFunction(() => /unmatched/.test(document.getElementById("export-report").textContent));
    assert.equal(await text(page, "#export-report"),
                 "TYPO.wav: names no entry of the archive\n2 replaced, 3 unchanged, 1 unmatched");
    assert.deepEqual(await page.$$eval("#entries tr.replaced td.name", (cells) => cells.map((cell) => cell.textContent)),
                     ["BEEP-523replaced by BEEP-523.wav", "SWEEP-UPreplaced by SWEEP-UP.VAGp"]);
    const archive = await saved(page, () => page.click("#save-archive"));
    assert.ok(archive.bytes.equals(readFileSync(repacked)));
    await close(session);
  });

  it("plays the original at its replacement's loudness", async () => {
    // BEEP-440 at half its amplitude: vag2wav's WAV file, its samples halved.
    const wav = Buffer.from(readFileSync(join(work, "wav", "BEEP-440.wav")));
    const data = wav.indexOf("data");
    const end = data + 8 + wav.readUInt32LE(data + 4);
    for (let at = data + 8; at < end; at += 2) wav.writeInt16LE(Math.round(wav.readInt16LE(at) / 2), at);
    const quiet = fixture("quiet-440.wav", wav);
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(1)");
    await page.setInputFiles("#replace-file", quiet);
    await page.waitForSelector("#entries tr.replaced");
    await page.click("#play-original");
    const gain = await page.evaluate(() => window.wadcarvePage.player.state.gain);
    assert.ok(Math.abs(gain - 0.5) < 0.02, String(gain));
    // The replacement itself plays as it is.
    await page.click("#play");
    assert.equal(await page.evaluate(() => window.wadcarvePage.player.state.gain), 1);
    await close(session);
  });

  it("replaces a sound with an MP3 file, and the archive carves back with it in its slot", async () => {
    // MP3 made by ffmpeg from a sound at the slot's rate; ffmpeg decodes it again for the
    // comparison.
    const beep440 = join(work, "wav", "BEEP-440.wav");
    const mp3 = join(work, "beep-440.mp3");
    const ffmpeg = (args) => {
      const result = spawnSync("ffmpeg", ["-hide_banner", "-loglevel", "error", ...args],
                               { encoding: "buffer", maxBuffer: 1 << 28 });
      assert.equal(result.status, 0, `ffmpeg ${args.join(" ")}: ${result.stderr}`);
      return result.stdout;
    };
    ffmpeg(["-y", "-i", beep440, "-c:a", "libmp3lame", "-b:a", "192k", mp3]);
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(4)");
    await page.setInputFiles("#replace-file", mp3);
    await page.waitForSelector("#entries tr.replaced");
    assert.equal(await text(page, "#replaced-by"), "replaced by beep-440.mp3");
    await page.click("#play-original");
    assert.equal(await page.evaluate(() => window.wadcarvePage.player.state.playing), true);
    await page.keyboard.press("Escape");
    const archive = await saved(page, () => page.click("#save-archive"));
    const patched = fixture("mp3-patched.wad", archive.bytes);
    const out = join(work, "mp3-carved");
    run("wadcarve", ["--wad", patched, "--dict", dict, "--game", "1", "--output", out]);
    for (const name of vagNames) {
      if (name === "SWEEP-UP.VAGp") continue;
      assert.ok(readFileSync(join(out, name)).equals(readFileSync(join(carved, name))), name);
    }
    // The slot's sound is the MP3's, as ffmpeg decodes it, to within the codecs' error.
    const facts = run("vag2wav", ["--info", join(carved, "SWEEP-UP.VAGp")]).toString();
    const rate = Number(/(\d+) Hz/.exec(facts)[1]);
    const wav = run("vag2wav", ["-c", join(out, "SWEEP-UP.VAGp")]);
    const data = wav.indexOf("data");
    const ours = new Int16Array(wav.buffer.slice(wav.byteOffset + data + 8,
                                                 wav.byteOffset + data + 8 + wav.readUInt32LE(data + 4)));
    const raw = ffmpeg(["-i", mp3, "-ar", String(rate), "-ac", "1", "-f", "s16le", "-"]);
    const theirs = new Int16Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.length));
    // Whole ADPCM frames of 28 sample frames: at most one frame of silence more.
    assert.ok(ours.length >= theirs.length && ours.length < theirs.length + 28,
              `${ours.length} sample frames against ${theirs.length}`);
    let signal = 0;
    let noise = 0;
    for (let i = 0; i < theirs.length; ++i) {
      signal += theirs[i] ** 2;
      noise += (ours[i] - theirs[i]) ** 2;
    }
    const snr = 10 * Math.log10(signal / noise);
    assert.ok(snr > 15, `${snr.toFixed(1)} dB`);
    await close(session);
  });

  it("grows a slot, and saves the dictionary whose fields follow it", async () => {
    const hum = join(work, "wav", "HUM-LOOP.wav");
    const grown = join(work, "grown.wad");
    const grownDict = join(work, "grown.dir");
    run("wadpatch", ["-q", "--wad", wad, "--dict", dict, "--game", "1", "--output", grown,
                     "--output-dict", grownDict, `#1=${hum}`]);
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(1)");
    await page.setInputFiles("#replace-file", hum);
    await page.waitForSelector("#entries tr.replaced");
    const downloads = [];
    page.on("download", (download) => downloads.push(download));
    await page.click("#save-archive");
    while (downloads.length < 2) await new Promise((resolve) => setTimeout(resolve, 50));
    const files = {};
    for (const download of downloads) {
      const path = join(work, `grown-download-${download.suggestedFilename()}`);
      await download.saveAs(path);
      files[download.suggestedFilename()] = readFileSync(path);
    }
    assert.deepEqual(Object.keys(files).sort(), ["tones.dir", "tones.wad"]);
    assert.ok(files["tones.wad"].equals(readFileSync(grown)));
    assert.ok(files["tones.dir"].equals(readFileSync(grownDict)));
    assert.equal(await text(page, "#export-report"), "tones.wad prepared for download, 1 sound " +
                 "replaced, with tones.dir, whose fields follow the 1 grown slot");
    await close(session);
  });

  it("blends a loop's end as wadpatch --loop-crossfade does, and says a crossfade is no time", async () => {
    const hum = join(work, "wav", "HUM-LOOP.wav");
    const blended = join(work, "blended.wad");
    const blendedDict = join(work, "blended.dir");
    run("wadpatch", ["-q", "--wad", wad, "--dict", dict, "--game", "1", "--output", blended,
                     "--output-dict", blendedDict, "--loop-crossfade=0.02s", `#1=${hum}`]);
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(1)");
    await page.fill("#crossfade", "-3");
    await page.setInputFiles("#replace-file", hum);
    await page.waitForFunction(() => !document.getElementById("sound-problem").hidden);
    assert.equal(await text(page, "#sound-problem"),
                 "the loop crossfade is a number of milliseconds, 0 for none");
    await page.fill("#crossfade", "20");
    await page.setInputFiles("#replace-file", hum);
    await page.waitForSelector("#entries tr.replaced");
    const downloads = [];
    page.on("download", (download) => downloads.push(download));
    await page.click("#save-archive");
    while (downloads.length < 2) await new Promise((resolve) => setTimeout(resolve, 50));
    const saved = downloads.find((download) => download.suggestedFilename() === "tones.wad");
    const path = join(work, "blended-download.wad");
    await saved.saveAs(path);
    assert.ok(readFileSync(path).equals(readFileSync(blended)));
    await close(session);
  });

  it("encodes in a worker, shows how far it got, and can be cancelled", async () => {
    const file = longWav();
    const session = await opened([wad, dict]);
    const { page } = session;
    // A sound without a loop, which its replacement then keeps to its end.
    await page.click("#entries tbody tr:nth-child(1)");
    await page.setInputFiles("#replace-file", file);
    // Its progress is seen from the page's own thread, which the encoding leaves free.
    await encodingUnderWay(page);
    const before = await page.$eval("#encode-progress", (bar) => bar.value);
    await page.click("#cancel-encode");
    await page.waitForFunction(() => !document.getElementById("sound-problem").hidden);
    assert.equal(await text(page, "#sound-problem"),
                 "LONG.wav: the encoding was cancelled; the sound is as it was");
    assert.equal(await page.$eval("#encoding", (box) => box.checkVisibility()), false);
    assert.equal(await page.evaluate(() => window.wadcarvePage.replacements.size), 0);
    assert.ok(before < 1, `cancelled at ${before}`);
    await close(session);
  });

  it("drops an encoding under way when other files are opened or the game changes", async () => {
    // Another archive: the example under other names.
    const otherWad = fixture("other.wad", readFileSync(wad));
    const otherDict = fixture("other.dir", renamed(["OTHER-1", "OTHER-2", "OTHER-3", "OTHER-4",
                                                    "OTHER-5"]));
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(1)");
    await page.setInputFiles("#replace-file", longWav());
    await encodingUnderWay(page);
    await page.setInputFiles("#files", [otherWad, otherDict]);
    await page.waitForFunction(() => /other\.wad taken/.test(document.getElementById("status").textContent));
    const nothingReplaced = async () => {
      // Long enough for a replacement that was not dropped to land.
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await page.evaluate(() => window.wadcarvePage.encoding), null);
      assert.equal(await page.evaluate(() => window.wadcarvePage.replacements.size), 0);
      assert.equal(await page.$$eval("#entries tr.replaced", (rows) => rows.length), 0);
      assert.equal(await page.$eval("#save-archive", (button) => button.hidden), true);
      assert.equal(await page.$eval("#encoding", (box) => box.checkVisibility()), false);
    };
    await nothingReplaced();
    await page.click("#entries tbody tr:nth-child(1)");
    await page.setInputFiles("#replace-file", longWav());
    await encodingUnderWay(page);
    await page.selectOption("#game", "2");
    await page.selectOption("#game", "1");
    await nothingReplaced();
    await close(session);
  });

  it("saves a replaced sound as it is shown, and its original one click away", async () => {
    const beep440 = join(work, "wav", "BEEP-440.wav");
    const encoded = join(work, "encoded");
    run("wav2vag", ["-q", "-o", encoded, `--like=${join(carved, "SWEEP-UP.VAGp")}`, beep440]);
    const vag = readFileSync(join(encoded, "BEEP-440.VAGp"));
    const decoded = run("vag2wav", ["-c", join(encoded, "BEEP-440.VAGp")]);
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(4)");
    await page.setInputFiles("#replace-file", beep440);
    await page.waitForSelector("#entries tr.replaced");
    assert.equal(await text(page, "#save-vag"), "Save the replacement as VAG");
    assert.equal(await text(page, "#save-wav"), "Save the replacement as WAV");
    const asVag = await saved(page, () => page.click("#save-vag"));
    assert.equal(asVag.name, "SWEEP-UP.VAGp");
    assert.ok(asVag.bytes.equals(vag));
    assert.ok((await saved(page, () => page.click("#save-wav"))).bytes.equals(decoded));
    const original = await saved(page, () => page.click("#save-original"));
    assert.ok(original.bytes.equals(readFileSync(join(carved, "SWEEP-UP.VAGp"))));
    const zip = unzipSync((await saved(page, () => page.click("#zip-vag"))).bytes);
    assert.ok(Buffer.from(zip["SWEEP-UP.VAGp"]).equals(vag));
    assert.ok(Buffer.from(zip["BEEP-440.VAGp"]).equals(readFileSync(join(carved, "BEEP-440.VAGp"))));
    await page.click("#undo");
    assert.equal(await text(page, "#save-vag"), "Save as VAG");
    assert.equal(await page.$eval("#save-original", (button) => button.hidden), true);
    await close(session);
  });

  it("asks before it drops replacements that are not saved", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(4)");
    await page.setInputFiles("#replace-file", join(carved, "BEEP-659.VAGp"));
    await page.waitForSelector("#entries tr.replaced");
    const asked = [];
    let answer = false;
    page.on("dialog", (dialog) => {
      asked.push(dialog.message());
      return answer ? dialog.accept() : dialog.dismiss();
    });
    // Declined: the game and the replacement stay.
    await page.selectOption("#game", "2");
    assert.deepEqual(asked, ["1 replaced sound is not saved in an archive yet. Listing the archive " +
                             "for another game drops it: go on?"]);
    assert.equal(await page.$eval("#game", (select) => select.value), "1");
    assert.equal(await page.$$eval("#entries tr.replaced", (rows) => rows.length), 1);
    await page.setInputFiles("#files", [wad, dict]);
    assert.equal(asked[1], "1 replaced sound is not saved in an archive yet. Opening other files " +
                           "drops it: go on?");
    assert.equal(await page.$$eval("#entries tr.replaced", (rows) => rows.length), 1);
    // Saved, nothing is asked; replaced again, leaving the page asks.
    await saved(page, () => page.click("#save-archive"));
    await page.selectOption("#game", "2");
    await page.waitForFunction(() => window.wadcarvePage.game === 2);
    assert.equal(asked.length, 2);
    await page.selectOption("#game", "1");
    await page.click("#entries tbody tr:nth-child(4)");
    await page.setInputFiles("#replace-file", join(carved, "BEEP-659.VAGp"));
    await page.waitForSelector("#entries tr.replaced");
    answer = true;
    const leaving = new Promise((resolve) => {
      page.once("dialog", (dialog) => resolve(dialog.type()));
    });
    await page.close({ runBeforeUnload: true });
    assert.equal(await leaving, "beforeunload");
    await session.context.close();
  });

  it("opens the files chosen again, as the person chose them", async () => {
    const session = await opened([wad, dict]);
    const { page } = session;
    // Emptied once read, as a browser gives no change for the same files otherwise.
    assert.equal(await page.$eval("#files", (input) => input.value), "");
    await page.click("#entries tbody tr:nth-child(4)");
    await page.setInputFiles("#replace-file", join(carved, "BEEP-659.VAGp"));
    await page.waitForSelector("#entries tr.replaced");
    page.on("dialog", (dialog) => dialog.accept());
    await page.setInputFiles("#files", [wad, dict]);
    await page.waitForFunction(() => document.querySelectorAll("#entries tr.replaced").length === 0);
    assert.equal(await page.evaluate(() => window.wadcarvePage.opening), 2);
    await close(session);
  });

  it("refuses what the command refuses, in its words", async () => {
    const slow = Buffer.from(readFileSync(join(carved, "BEEP-659.VAGp")));
    slow.writeUInt32BE(11025, 16);
    const file = fixture("SLOW.VAGp", slow);
    const failure = spawnSync(join(commands, "wadpatch"),
                              ["--wad", wad, "--dict", dict, "--game", "1", "--output",
                               join(work, "refused.wad"), `BEEP-440=${file}`], { encoding: "utf8" });
    // "wadpatch: BEEP-440=FILE: message"
    const message = failure.stderr.split("\n")[0].slice(`wadpatch: BEEP-440=${file}: `.length);
    const session = await opened([wad, dict]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(1)");
    await page.setInputFiles("#replace-file", file);
    await page.waitForFunction(() => !document.getElementById("sound-problem").hidden);
    assert.equal(await text(page, "#sound-problem"), `SLOW.VAGp: ${message}`);
    assert.equal(await page.$$eval("#entries tr.replaced", (rows) => rows.length), 0);
    await close(session);
  });
});

describe("the page on what it must tell apart", () => {
  it("tells the archive from its dictionary by their content, and says which it took", async () => {
    // Neither named as a dictionary, the dictionary the larger: only the archive begins with
    // a header.
    const archive = fixture("sounds.bin", readFileSync(wad));
    const names = fixture("names.bin", Buffer.concat([dictBytes, Buffer.alloc(50000)]));
    const session = await opened([names, archive]);
    const { page } = session;
    assert.equal((await table(page)).length, 5);
    assert.equal(await text(page, "#report"),
                 run("wadcarve", ["--wad", archive, "--dict", names, "--game", "1"]).toString()
                   .replace(/\n$/, ""));
    assert.match(await text(page, "#status"), /^sounds\.bin taken as the archive and names\.bin as its dictionary \(only it begins with a VAG header\); game 1: /);
    await close(session);
  });

  it("guesses game 3 where the dictionary names fewer pieces than game 2's would", async () => {
    // The example's sounds with little-endian headers, as games 2 and 3 hold them.
    const little = (vag) => {
      const bytes = Buffer.from(vag);
      bytes.write("pGAV", 0, "latin1");
      for (const at of [4, 8, 12, 16]) bytes.writeUInt32LE(vag.readUInt32BE(at), at);
      return bytes;
    };
    const three = fixture("three.wad", Buffer.concat(
      ["BEEP-440", "BEEP-659", "HUM-LOOP"].map((name) => little(readFileSync(join(carved, `${name}.VAGp`))))));
    const short = fixture("three.dir", Buffer.alloc(32));
    const session = await opened([three, short]);
    const { page } = session;
    assert.equal(await page.$eval("#game", (select) => select.value), "3");
    assert.match(await text(page, "#game-help"), /^game 3 guessed/);
    assert.equal(await text(page, "#report"),
                 run("wadcarve", ["--wad", three, "--dict", short, "--game", "3"]).toString()
                   .replace(/\n$/, ""));
    assert.deepEqual((await table(page)).map((row) => row[1]), ["1", "2", "3"]);
    await close(session);
  });
});

describe("the page at its limits", () => {
  it("plays a sound at a rate the browser makes no buffer at", async () => {
    for (const rate of [2000, 1000000]) {
      const slow = Buffer.from(beep);
      slow.writeUInt32BE(rate, 16);
      const file = fixture(`RATE-${rate}.VAGp`, slow);
      const session = await opened([file]);
      const { page } = session;
      await page.click("#entries tbody tr:nth-child(1)");
      await page.click("#play");
      const state = await page.evaluate(() => {
        const { plays, loopStart } = window.wadcarvePage.player.state;
        return { plays, loopStart };
      });
      assert.deepEqual(state, { plays: 1, loopStart: null }, String(rate));
      await close(session);
    }
  });

  it("makes a .zip of 10,000 sounds a slice at a time, showing progress, and cancelled", async () => {
    const { wad: many, dict: names } = manySounds(10000);
    const session = await opened([fixture("zip-many.wad", many), fixture("zip-many.dir", names)]);
    const { page } = session;
    const downloads = [];
    page.on("download", (download) => downloads.push(download));
    await page.click("#zip-wav");
    await page.waitForFunction(() => /^making the \.zip: \d+ of 10000 files/.test(
      document.getElementById("export-report").textContent));
    // The page answers meanwhile: the progress it shows is drawn between slices, and a click
    // is taken (how fast is the benchmark's to measure, not a test's on a shared machine).
    assert.equal(await page.$eval("#zip-vag", (button) => button.disabled), true);
    await page.click("#cancel-zip");
    await page.waitForFunction(() => /^No \.zip made/.test(document.getElementById("export-report").textContent));
    assert.equal(await text(page, "#export-report"), "No .zip made: cancelled");
    assert.equal(await page.$eval("#cancel-zip", (button) => button.hidden), true);
    assert.equal(downloads.length, 0);
    await close(session);
  });

  it("lists 100,000 sounds, drawing only the rows in view", async () => {
    // The dictionary names them N0000000 to N0099999.
    const { wad: many, dict: names } = manySounds(100000);
    const session = await opened([fixture("many.wad", many), fixture("many.dir", names)]);
    const { page } = session;
    const drawn = () => page.$$eval("#entries tbody tr[data-index]", (rows) => rows.length);
    assert.equal(await text(page, "#count"), "100000 sounds");
    assert.ok(await drawn() < 200, `${await drawn()} rows drawn`);
    await page.click("#entries tbody tr[data-index='2']");
    await page.keyboard.press("End");
    assert.equal(await text(page, "#sound-name"), "N0099999");
    assert.equal(await page.$eval("#entries tr[aria-selected=true]", (row) => row.cells[1].textContent), "N0099999");
    await page.fill("#filter", "n009999");
    assert.equal(await text(page, "#count"), "10 of 100000 sounds");
    assert.deepEqual((await table(page)).map((row) => row[1]),
                     Array.from({ length: 10 }, (_, k) => `N009999${k}`));
    await page.fill("#filter", "");
    await page.click("button[data-sort=name]");
    await page.click("button[data-sort=name]");
    assert.equal((await table(page))[0][1], "N0099999");
    assert.ok(await drawn() < 200);
    // A .zip without its 64-bit extension counts its files in 16 bits: refused, not wrapped.
    await page.click("#zip-vag");
    assert.equal(await text(page, "#export-report"),
                 "No .zip made: 100000 files are more than a .zip holds (65535): filter the list " +
                 "and save the sounds it shows, or carve them with wadcarve");
    await close(session);
  });
});

// Sparse, made once: the example, a hole, and the example's first sound again past 4 GiB.
const far = 2 ** 32 + 4096;
function hugeArchive() {
  const huge = join(work, "huge.wad");
  if (!existsSync(huge)) {
    writeFileSync(huge, readFileSync(wad));
    const descriptor = openSync(huge, "r+");
    writeSync(descriptor, beep, 0, beep.length, far);
    closeSync(descriptor);
  }
  return huge;
}

describe("the page on an archive larger than it holds", () => {
  it("lists a 4 GiB archive from its file, and plays and saves a sound past 4 GiB", async () => {
    const huge = hugeArchive();
    const record = Buffer.alloc(12);
    record.write("FARTHEST", 4, "latin1");
    const hugeDict = fixture("huge.dir", Buffer.concat([dictBytes, record]));
    const session = await opened([huge, hugeDict]);
    const { page } = session;
    const printed = run("wadcarve", ["--wad", huge, "--dict", hugeDict, "--game", "1"]).toString();
    assert.equal(await text(page, "#report"), printed.replace(/\n$/, ""));
    // The page holds the entries' offsets, not the archive: its memory and the scan's worker's.
    const memory = await page.evaluate(() => ({
      page: window.wadcarvePage.memory(), worker: window.wadcarvePage.source.archive.facts().memory,
    }));
    assert.ok(memory.page < 256 * 2 ** 20 && memory.worker < 256 * 2 ** 20, JSON.stringify(memory));
    const last = await page.evaluate(() => {
      const rows = document.querySelectorAll("#entries tbody tr[data-index]");
      rows[rows.length - 1].click();
      return [...rows[rows.length - 1].cells].map((cell) => cell.textContent).slice(0, 4);
    });
    assert.deepEqual(last, [String(vagNames.length + 1), "FARTHEST", String(far), String(beep.length)]);
    await page.waitForFunction(() => window.wadcarvePage.player.sound !== null &&
                                     !document.getElementById("play").disabled);
    await page.click("#play");
    assert.equal(await page.evaluate(() => window.wadcarvePage.player.state.plays), 1);
    assert.equal(await text(page, "#sound-problem"), "Replacing sounds needs the archive in the " +
                 "page's memory, which holds archives of up to 1 GiB: use wadpatch, the command, " +
                 "for this one.");
    const file = await saved(page, () => page.click("#save-vag"));
    assert.equal(file.name, "FARTHEST.VAGp");
    assert.ok(file.bytes.equals(beep));
    // The sound before it runs to it, 4 GiB on: only the bytes its header declares are read.
    const hum = join(carved, "HUM-LOOP.VAGp");
    await page.evaluate(() => {
      const rows = document.querySelectorAll("#entries tbody tr[data-index]");
      rows[rows.length - 2].click();
    });
    await page.waitForFunction(() => window.wadcarvePage.selected.shown === "HUM-LOOP" &&
                                     !document.getElementById("play").disabled);
    assert.equal(await text(page, "#sound-facts"),
                 run("vag2wav", ["--info", hum]).toString().slice(`${hum}: `.length).trimEnd());
    assert.ok(await page.evaluate(() => window.wadcarvePage.memory()) < 256 * 2 ** 20);
    // A .zip of every VAG file would pass 4 GiB: refused before that sound is read.
    await page.click("#zip-vag");
    await page.waitForFunction(() => document.getElementById("export-report").textContent !== "");
    assert.equal(await text(page, "#export-report"),
                 "No .zip made: the .zip would be larger than the 4 GiB a .zip holds: filter the " +
                 "list and save fewer sounds, or carve them with wadcarve");
    await close(session);
  });
});

describe("the page changing its mind", () => {
  it("opens the files chosen last, while a large archive is still being scanned", async () => {
    const huge = hugeArchive();
    const session = await openPage(browser, pagePath);
    const { page } = session;
    await page.setInputFiles("#files", [huge]);
    await page.waitForFunction(() => / %…$/.test(document.getElementById("status").textContent));
    await page.setInputFiles("#files", [wad, dict]);
    await page.waitForFunction(() => window.wadcarvePage.openedIn !== null);
    assert.equal(await text(page, "#report"), listing(dict).replace(/\n$/, ""));
    assert.equal(await page.evaluate(() => window.wadcarvePage.source.name), "tones.wad");
    await close(session);
  });
});

describe("the page on bad input", () => {
  const big = join(work, "big.dir");
  before(() => {
    // Sparse: the page refuses it by its size, before reading a byte.
    writeFileSync(big, "");
    truncateSync(big, 2 ** 30 + 1);
  });

  it("gives wadcarve's error and the lines before it for a dictionary that names too few", async () => {
    for (const dictionary of [fixture("empty.dir", ""), fixture("short.dir", dictBytes.subarray(0, 24))]) {
      const session = await opened([wad, dictionary]);
      const { page } = session;
      const printed = listing(dictionary, 1, 1);
      assert.equal(await text(page, "#report"), printed.replace(/\n$/, ""));
      assert.equal(await problem(page), printed.trimEnd().split("\n").at(-1));
      assert.equal(await page.$eval("#report-box", (details) => details.open), true);
      await close(session);
    }
  });

  it("says what is wrong with each file it cannot use", async () => {
    const copy = join(work, "copy.wad");
    copyFileSync(wad, copy);
    const cases = [
      [[fixture("nothing.wad", Buffer.alloc(4096, 0x11)), dict],
       "nothing.wad holds no header of game 1 (VAGp): is it from another game?"],
      [[wad, big], "big.dir is 1.00 GiB: this page holds dictionaries of up to 1 GiB. wadcarve, " +
                   "the command, has no such limit."],
      [[wad, dict, fixture("extra.dir", dictBytes)], "3 files: open one archive and its dictionary."],
      [[wad, join(carved, "BEEP-440.VAGp")],
       "Open an archive with its dictionary, or carved .VAGp files, not both at once."],
      [[wad, copy], "Two archives: open one archive and its dictionary."],
      [[dict], "tones.dir holds no header of game 1 (VAGp) and reads as a dictionary (VAGDIR): " +
               "open it with its archive, the VAGWAD file."],
      [[fixture("empty.wad", Buffer.alloc(0))], "empty.wad is empty: it holds no sound."],
    ];
    for (const [files, message] of cases) {
      const session = await opened(files);
      assert.equal(await problem(session.page), message, files.join(" "));
      await close(session);
    }
  });

  it("describes a cut VAG file as vag2wav does, and plays what there is", async () => {
    const cut = fixture("cut.VAGp", beep.subarray(0, 1000));
    const header = fixture("header.VAGp", beep.subarray(0, 20));
    const session = await opened([cut, header]);
    const { page } = session;
    await page.click("#entries tbody tr:nth-child(1)");
    const description = run("vag2wav", ["--info", cut]).toString();
    assert.equal(await text(page, "#sound-facts"), description.slice(`${cut}: `.length).trimEnd());
    await page.click("#play");
    // Started: a short sound may have ended already when a loaded machine asks.
    assert.equal(await page.evaluate(() => window.wadcarvePage.player.state.plays), 1);
    await page.click("#entries tbody tr:nth-child(2)");
    const failure = spawnSync(join(commands, "vag2wav"), ["--info", header], { encoding: "utf8" });
    // "vag2wav: FILE: the file is shorter than ..."
    const reason = failure.stderr.split("\n")[0].slice(`vag2wav: ${header}: `.length);
    assert.equal(await text(page, "#sound-facts"), reason);
    assert.equal(await page.$eval("#entries tbody tr:nth-child(2) td.unplayable", (cell) => cell.textContent), reason);
    assert.equal(await page.$eval("#play", (button) => button.disabled), true);
    assert.equal(await page.evaluate(() => window.wadcarvePage.player.state.playing), false);
    await close(session);
  });
});
