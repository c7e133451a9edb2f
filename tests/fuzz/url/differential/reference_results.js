// Runs the URL Standard's reference implementation (whatwg-url, installed here by tools/setup.sh)
// over the differential corpus and writes one result a line: the href of a parsed URL, or the ASCII
// form from strict domain to ASCII, as a JSON string; null for failure.
//
// Usage: node reference_results.js CORPUS.jsonl OUT.jsonl
"use strict";

const fs = require("node:fs");
const whatwgUrl = require("whatwg-url");
const { domainParser, failure } = require("whatwg-url/lib/url-miscellaneous.js");

const [corpusPath, outPath] = process.argv.slice(2);
if (!corpusPath || !outPath) {
  console.error("usage: node reference_results.js CORPUS.jsonl OUT.jsonl");
  process.exit(2);
}

function result(entry) {
  switch (entry.kind) {
    case "url": {
      let base;
      if (entry.base !== undefined) {
        base = whatwgUrl.basicURLParse(entry.base);
        if (base === null) throw new Error(`base does not parse: ${entry.base}`);
      }
      const url = whatwgUrl.basicURLParse(entry.input, { baseURL: base });
      return url === null ? null : whatwgUrl.serializeURL(url);
    }
    case "strict": {
      const ascii = domainParser(entry.input, null, true);
      return ascii === failure ? null : ascii;
    }
    default:
      throw new Error(`unknown kind ${entry.kind}`);
  }
}

// tr46 normalises with the JavaScript engine's NFC, so the reference is on one Unicode version only
// when Node's ICU implements the version of tr46's mapping table.
const tr46Version = require("tr46/package.json").unicodeVersion;
if (!tr46Version.startsWith(`${process.versions.unicode}.`)) {
  console.error(`Node's ICU implements Unicode ${process.versions.unicode}, tr46 ${tr46Version}: not one version`);
  process.exit(1);
}

const lines = fs.readFileSync(corpusPath, "utf8").split("\n").filter((line) => line !== "");
const out = lines.map((line) => JSON.stringify(result(JSON.parse(line))));
fs.writeFileSync(outPath, out.join("\n") + "\n");
console.log(`reference: ${lines.length} inputs`);
