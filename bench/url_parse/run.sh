#!/usr/bin/env bash
# URL parsing throughput: our parser against Node's built-in URL, on the same corpus in the same run.
# Two corpora, made deterministically by make_corpus.py: "mixed", every input of the WPT URL data plus
# URL_COUNT (default 20000) realistic URLs; and "idn", URL_COUNT URLs with non-ASCII hosts. Prints both
# results of each as JSON lines, then the ratio.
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

compare() {
  local name=$1 corpus=$2 ours theirs
  ours=$("$build/bench/url_parse/url_parse_bench" "$corpus" "$rounds")
  theirs=$(node "$here/node_bench.mjs" "$corpus" "$rounds")
  echo "$ours"
  echo "$theirs"
  node -e '
    const [name, ours, theirs] = [process.argv[1], ...process.argv.slice(2).map((line) => JSON.parse(line))];
    const ratio = ours.urls_per_second / theirs.urls_per_second;
    console.log(`${name}: corvan ${ours.urls_per_second} URLs/s, ${theirs.parser} ${theirs.urls_per_second} URLs/s: ${ratio.toFixed(2)}x`);
  ' "$name" "$ours" "$theirs"
}

python3 "$here/make_corpus.py" "$top/tests/data/wpt/urltestdata.json" "$work/mixed.json" "$count"
python3 "$here/make_corpus.py" "$top/tests/data/wpt/urltestdata.json" "$work/idn.json" "$count" idn
compare mixed "$work/mixed.json"
compare idn "$work/idn.json"
