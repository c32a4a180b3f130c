// The README's picture of the page: the example archive opened in headless Chromium, its looped
// sound selected.
//   node web/screenshot.mjs build/web/wadcarve.html doc/page.png
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { launchBrowser, openPage } from "./tests/harness.mjs";

const [pagePath, output] = process.argv.slice(2);
if (!pagePath || !output) {
  console.error("usage: node web/screenshot.mjs PAGE OUTPUT.png");
  process.exit(2);
}
const examples = join(dirname(fileURLToPath(import.meta.url)), "..", "examples");
const browser = await launchBrowser();
try {
  const { page } = await openPage(browser, pagePath, { viewport: { width: 1100, height: 1000 } });
  await page.emulateMedia({ colorScheme: "light" });
  await page.setInputFiles("#files", [join(examples, "tones.wad"), join(examples, "tones.dir")]);
  await page.waitForSelector("#entries tbody tr:nth-child(5)");
  await page.click("#entries tbody tr:nth-child(5)");
  await page.screenshot({ path: output, fullPage: true });
} finally {
  await browser.close();
}
