// What the page's tests, its benchmark and its screenshot share: the system's Chromium, driven
// headless, with the page opened from disk as a person opens it, and every request it makes
// recorded.
import { accessSync, constants } from "node:fs";
import { delimiter, join } from "node:path";
import { pathToFileURL } from "node:url";

import { chromium } from "playwright-core";

// The browser: $CHROMIUM, or the first chromium on PATH; no browser is ever downloaded.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const directory of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const candidate = join(directory, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // Not here.
      }
    }
  }
  throw new Error("no chromium on PATH: install it (scripts/setup web) or set CHROMIUM");
}

// Chromium headless without its background traffic, which a closed network refuses. Its
// sandbox stays on, but for root, whom it refuses to run as.
export async function launchBrowser() {
  const root = process.getuid?.() === 0;
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    chromiumSandbox: !root,
    args: [
      "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required",
    ],
  });
}

// The page at `path` in a new context, ready, with the requests it made so far and will make.
export async function openPage(browser, path,
                               { viewport = { width: 1200, height: 900 }, deviceScaleFactor = 1 } = {}) {
  const context = await browser.newContext({ acceptDownloads: true, viewport, deviceScaleFactor });
  const requests = [];
  context.on("request", (request) => requests.push(request.url()));
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  const url = pathToFileURL(path).href;
  await page.goto(url);
  await page.waitForSelector("body[data-ready=true]");
  return { context, page, url, requests, errors };
}

// An archive of `count` sounds of game 1, each a header and one silent frame, and its
// dictionary, which names them N0000000, N0000001 and on: {wad, dict} as buffers.
export function manySounds(count) {
  const piece = Buffer.alloc(64);
  piece.write("VAGp", 0, "latin1");
  piece.writeUInt32BE(0x20, 4);
  piece.writeUInt32BE(16, 12);
  piece.writeUInt32BE(22050, 16);
  const wad = Buffer.alloc(piece.length * count);
  const dict = Buffer.alloc(12 * count);
  for (let k = 0; k < count; ++k) {
    piece.copy(wad, k * piece.length);
    dict.write(`N${String(k).padStart(7, "0")}`, k * 12 + 4, 8, "latin1");
  }
  return { wad, dict };
}
