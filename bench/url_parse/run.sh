#!/usr/bin/env bash
# URL parsing throughput: our parser against Node's built-in URL, on the same corpus in the same run.
# The corpus is every input of the WPT URL data plus URL_COUNT (default 20000) realistic URLs made
# deterministically by make_corpus.py. Prints both results as JSON lines, then the ratio.
#   BUILD_DIR  build tree to use (default build/bench-url; configured here in Release with the bench on)
#   ROUNDS     timed rounds per side (default 15)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$top/build/bench-url}
rounds=${ROUNDS:-15}
count=${URL_COUNT:-20000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVAN_BUILD_BENCH=ON \
  -DCORVAN_BUILD_TESTS=OFF >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" --target url_parse_bench -j"${JOBS:-2}" >"$work/build.log" || { cat "$work/build.log"; exit 1; }

python3 "$here/make_corpus.py" "$top/tests/data/wpt/urltestdata.json" "$work/corpus.json" "$count"
ours=$("$build/bench/url_parse/url_parse_bench" "$work/corpus.json" "$rounds")
theirs=$(node "$here/node_bench.mjs" "$work/corpus.json" "$rounds")
echo "$ours"
echo "$theirs"
node -e '
  const [ours, theirs] = process.argv.slice(1).map((line) => JSON.parse(line));
  const ratio = ours.urls_per_second / theirs.urls_per_second;
  console.log(`corvan ${ours.urls_per_second} URLs/s, ${theirs.parser} ${theirs.urls_per_second} URLs/s: ${ratio.toFixed(2)}x`);
' "$ours" "$theirs"
