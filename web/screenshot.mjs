// The README's pictures of the page: the example archive opened in headless Chromium, its looped
// sound selected, at a window's size and in its colour scheme.
//   node web/screenshot.mjs build/web/wadcarve.html doc/page.png [1400x900] [light|dark]
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { launchBrowser, openPage } from "./tests/harness.mjs";

const [pagePath, output, size = "1400x900", scheme = "light"] = process.argv.slice(2);
const [width, height] = size.split("x").map(Number);
if (!pagePath || !output || !width || !height || !["light", "dark"].includes(scheme)) {
  console.error("usage: node web/screenshot.mjs PAGE OUTPUT.png [WIDTHxHEIGHT] [light|dark]");
  process.exit(2);
}
const examples = join(dirname(fileURLToPath(import.meta.url)), "..", "examples");
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, pagePath, { viewport: { width, height } });
  await page.emulateMedia({ colorScheme: scheme });
  await page.setInputFiles("#files", [join(examples, "tones.wad"), join(examples, "tones.dir")]);
  await page.waitForSelector("#entries tbody tr:nth-child(5)");
  await page.click("#entries tbody tr:nth-child(5)");
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: output });
} finally {
  await browser.close();
}
