// Node's built-in URL over the same corpus and with the same method as url_parse_bench: chunks of 256
// URLs timed over several rounds, each chunk counted with its fastest round.
import { readFileSync } from "node:fs";

const [corpusPath, roundsText] = process.argv.slice(2);
const cases = JSON.parse(readFileSync(corpusPath, "utf8"));
const rounds = Math.max(1, Number(roundsText ?? 15));
const chunkSize = 256;

// Parses cases[begin, end); returns [total href length, URLs parsed].
function parseRange(begin, end) {
  let total = 0;
  let parsed = 0;
  for (let i = begin; i < end; i += 1) {
    const [input, base] = cases[i];
    try {
      const url = base === null ? new URL(input) : new URL(input, base);
      total += url.href.length;
      parsed += 1;
    } catch {
      // a failure is a result too
    }
  }
  return [total, parsed];
}

let [checksum, parsed] = parseRange(0, cases.length); // warm-up
const chunks = Math.ceil(cases.length / chunkSize);
const best = new Array(chunks).fill(Infinity);
for (let round = 0; round < rounds; round += 1) {
  parsed = 0;
  for (let chunk = 0; chunk < chunks; chunk += 1) {
    const begin = chunk * chunkSize;
    const end = Math.min(cases.length, begin + chunkSize);
    const start = process.hrtime.bigint();
    const [total, ok] = parseRange(begin, end);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    checksum += total;
    parsed += ok;
    best[chunk] = Math.min(best[chunk], seconds);
  }
}
const seconds = best.reduce((sum, value) => sum + value, 0);
console.log(JSON.stringify({
  parser: `node ${process.version}`,
  urls: cases.length,
  parsed,
  urls_per_second: Math.round(cases.length / seconds),
  checksum,
}));
