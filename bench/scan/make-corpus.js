#!/usr/bin/env node
// Writes the zema-scan speed corpus: HTML pages whose script blocks are real library code from the
// npm packages bench/setup-corpus.sh installs. Every block is one whole source file of under 20480
// bytes, so the plug-in scans them all. Deterministic: the same packages give the same pages.
//   node bench/scan/make-corpus.js [PAGES]   (default 1000) -> bench/corpus/scan-pages/
"use strict";
const fs = require("fs");
const path = require("path");

const corpus = path.join(__dirname, "..", "corpus");
const modules = path.join(corpus, "node_modules");
const out = path.join(corpus, "scan-pages");
const pages = Number(process.argv[2] || 1000);
const scriptsPerPage = 5;

function walk(dir, found) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name))) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) walk(p, found);
    else if (entry.isFile() && p.endsWith(".js") && !p.endsWith(".min.js")) found.push(p);
  }
  return found;
}

if (!fs.existsSync(modules)) {
  console.error("make-corpus: no " + modules + "; run bench/setup-corpus.sh first");
  process.exit(1);
}
const sources = walk(modules, [])
  .map((p) => ({ p, text: fs.readFileSync(p, "latin1") }))
  // A file that itself holds "</script" would end its block early, unlike in a real page.
  .filter(({ text }) => text.length >= 1024 && text.length < 20480 && !/<\/script/i.test(text));
if (sources.length === 0) {
  console.error("make-corpus: no usable library files under " + modules);
  process.exit(1);
}

fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
let bytes = 0;
for (let i = 0; i < pages; i++) {
  let html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Page " + i + "</title>\n";
  html += "<style>body { font-family: sans-serif; } .note { color: #555; }</style>\n</head>\n<body>\n";
  for (let k = 0; k < scriptsPerPage; k++) {
    const source = sources[(i * scriptsPerPage + k) % sources.length];
    html += "<h2>Section " + k + "</h2>\n<p class=\"note\">From " + path.relative(modules, source.p) + " &mdash; see below.</p>\n";
    html += (k % 2 ? "<script type=\"text/javascript\">\n" : "<script>\n") + source.text + "\n</script>\n";
  }
  html += "<footer><a href=\"/about\">About</a></footer>\n</body>\n</html>\n";
  const name = path.join(out, "page-" + String(i).padStart(5, "0") + ".html");
  fs.writeFileSync(name, html, "latin1");
  bytes += Buffer.byteLength(html, "latin1");
}
console.error("make-corpus: " + pages + " pages, " + (bytes / 1e6).toFixed(1) + " MB, from " + sources.length +
              " library files, in " + out);
