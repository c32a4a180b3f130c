// Puts the page together: one HTML file that holds its style, the zip library, the library's
// WebAssembly with its glue, and the page's modules, so that it opens from disk and needs nothing
// else.
//   node build.mjs --glue tonecrate_web.js --out wadcarve.html
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const here = dirname(fileURLToPath(import.meta.url));
const { values } = parseArgs({ options: { glue: { type: "string" }, out: { type: "string" } } });
if (!values.glue || !values.out) {
  console.error("usage: node build.mjs --glue FILE --out FILE");
  process.exit(2);
}

const read = (path) => readFileSync(path, "utf8");

// The modules in the order they need each other, as one module: each one's imports are the
// modules before it, so its import lines go and its exports become plain declarations.
const kModules = ["bridge.js", "listing.js", "archive.js", "player.js", "spectrogram.js", "export.js",
                  "main.js"];

function joinModules() {
  return kModules
    .map((name) => {
      const text = read(join(here, "page", name))
        .replace(/^import\s[^;]*;\n/gm, "")
        .replace(/^export (?=(async )?(function|class|const|let) )/gm, "");
      if (/^\s*(import|export)\b/m.test(text)) {
        throw new Error(`${name}: an import or export this build cannot join`);
      }
      return `// ${name}\n${text}`;
    })
    .join("\n");
}

// A script's text inside <script>: "</script" would end the element early, and "<!--" would
// change how the rest of it is read.
function scriptText(name, text) {
  const escaped = text.replace(/<\/(script)/gi, "<\\/$1");
  if (escaped.includes("<!--")) throw new Error(`${name} holds "<!--", which a script cannot`);
  return escaped;
}

const fflateDirectory = join(here, "node_modules", "fflate");
if (!existsSync(join(fflateDirectory, "package.json"))) {
  console.error("build.mjs: the page needs the npm packages web/package-lock.json pins: run " +
                "'scripts/setup web' first");
  process.exit(1);
}
const fflateVersion = JSON.parse(read(join(fflateDirectory, "package.json"))).version;
// With its license, which every copy carries.
const fflateLicense = read(join(fflateDirectory, "LICENSE")).replace(/\*\//g, "* /").trim();
const fflate = `/*! fflate ${fflateVersion}\n\n${fflateLicense}\n*/\n` +
               read(join(fflateDirectory, "umd", "index.js"));

const parts = {
  "/*STYLE*/": read(join(here, "page", "style.css")),
  "/*FFLATE*/": scriptText("fflate", fflate),
  "/*GLUE*/": scriptText(values.glue, read(values.glue)),
  // The workers' scripts, as text the page starts them from.
  "/*SCAN_WORKER*/": scriptText("scan_worker.js", read(join(here, "page", "scan_worker.js"))),
  "/*ENCODER_WORKER*/": scriptText("encoder_worker.js", read(join(here, "page", "encoder_worker.js"))),
  "/*SPECTROGRAM_WORKER*/": scriptText("spectrogram_worker.js",
                                       read(join(here, "page", "spectrogram_worker.js"))),
  "/*SCRIPT*/": scriptText("the page's modules", joinModules()),
};
let page = read(join(here, "page", "index.html"));
for (const [placeholder, text] of Object.entries(parts)) {
  if (page.split(placeholder).length !== 2) throw new Error(`index.html: one ${placeholder} wanted`);
  // A function, so that "$" in the text stays as it is.
  page = page.replace(placeholder, () => text);
}
writeFileSync(values.out, page);
