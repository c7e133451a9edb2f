#!/usr/bin/env python3
"""Writes corpus.jsonl, the fixed inputs of the URL differential test: one JSON object a line,
{"kind": "url", "input": ..., ["base": ...]} for the URL parser or {"kind": "strict", "input": ...}
for strict domain to ASCII.

The inputs aim at host processing, where the Unicode data matters: the characters new in the
Unicode version of our tables, combining classes and composition, joiners in their contexts, Bidi
labels, mapping, Punycode labels and the length and STD3 rules of strict mode; plus the host inputs
of the web-platform-tests toascii.json. Pseudo-random choices use a fixed seed, so the output only
changes with this script or the Unicode data.

Usage: make_corpus.py [--out FILE]   (run after `npm ci` in tools/unicode)
"""

import argparse
import json
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(TOP, "tools", "unicode"))
import generate_tables  # noqa: E402  (the data reader of the table generator)

# The cases of the issue that asked for this test, first and verbatim.
ISSUE_URLS = [
    "http://\u1AD0x/",
    "http://a\u1AD0\u0323/",
    "http://\u05D0\u1AD0/",
    "http://a\uFBC9a/",
    "http://\u088F\u200C\u0628/",
    "http://\u0628\u094D\u200C\u0627\u200C\u0627/",
]
ISSUE_STRICT = ["a.", "=\u0338"]

ARABIC_DUAL, ARABIC_RIGHT, ARABIC_TRANSPARENT = "\u0628\u062C\u0633\u0640", "\u0627\u062F\u0631\u0648", "\u064B\u0650"
VIRAMAS = "\u094D\u09CD\u0A4D\u0BCD\u1039"
JOINERS = "\u200C\u200D"
HEBREW, ARABIC_DIGITS, LATIN, EUROPEAN_DIGITS = "\u05D0\u05D1\u05EA", "\u0660\u0661\u06F1", "abcxyz\u00E9", "0123"
NEUTRALS = "-\u00B7"
MAPPED = "ABCZ\u00C0\uFF21\uFF41\u2160\u3002\uFF0E\uFF61\u00BD\u2474\u1E9E\u03A3\uFF1D"
IGNORED = "\u00AD\u200B\u2060\uFE0F\u034F"
DEVIATIONS = "\u00DF\u03C2\u200C\u200D"
DISALLOWED = "\u0000\u0080\u2028\uFFFF\uFDD0\U000E0001\u2FF0"
STD3_BREAKERS = "=<>_!$&'()*+,;~"
BASES = ["http://example.com/dir/file?q#f", "https://\u00FC.example/", "file:///C:/dir/"]


class CodePoints:
    """The pools of code points the inputs draw from, by their properties in the current tables."""

    def __init__(self):
        package = generate_tables.Package(os.path.join(TOP, "tools", "unicode"))
        older = generate_tables.unicode_data_ranges(package)
        idna = generate_tables.read_idna_table(os.path.join(package.tr46, "lib", "mappingTable.json"))
        usable = set()
        for first, last, status, _ in idna:
            if status in ("valid", "mapped", "deviation"):
                usable.update(range(first, last + 1))
        assigned = package.code_point_set("Binary_Property/Assigned")
        classes = package.combining_classes()
        self.new = sorted(cp for cp in assigned if cp not in older and cp in usable)
        marks = package.code_point_set("General_Category/Mark")
        self.new_marks = [cp for cp in self.new if cp in marks]
        self.marks_by_class = {}
        for cp in sorted(marks & usable):
            self.marks_by_class.setdefault(classes.get(cp, 0), []).append(cp)
        self.bidi = {name: sorted(package.code_point_set(f"Bidi_Class/{name}") & usable)
                     for name in ("Right_To_Left", "Arabic_Letter", "Arabic_Number", "European_Number",
                                  "Nonspacing_Mark", "Left_To_Right", "Other_Neutral")}
        self.joining = {name: sorted(package.code_point_set(f"Joining_Type/{name}") & usable)
                        for name in ("Dual_Joining", "Right_Joining", "Left_Joining", "Transparent")}


def url(host):
    return {"kind": "url", "input": f"http://{host}/"}


def strict(domain):
    return {"kind": "strict", "input": domain}


def pick(rng, pool, count):
    return "".join(chr(rng.choice(pool)) if isinstance(pool[0], int) else rng.choice(pool) for _ in range(count))


def new_character_cases(cps, rng):
    for m in map(chr, cps.new_marks):
        for host in (f"{m}x", f"a{m}\u0323", f"a\u0323{m}", f"\u05D0{m}", f"x{m}.com", f"\u0628{m}\u0628",
                     f"a{m}\u0301", f"xn--a.{m}"):
            yield url(host)
        yield strict(f"a{m}")
    for c in map(chr, rng.sample(cps.new, min(400, len(cps.new)))):
        yield url(f"a{c}a")
        yield url(f"{c}")


def combining_cases(cps, rng):
    classes = sorted(cls for cls in cps.marks_by_class if cls != 0)
    for _ in range(500):
        marks = "".join(chr(rng.choice(cps.marks_by_class[rng.choice(classes)])) for _ in range(rng.randint(1, 4)))
        base = rng.choice(["a", "e", "o", "\u05D0", "\u0628", "\u0915", "\u1100\u1161", "\uAC00", ""])
        yield url(base + marks + rng.choice(["", "b", ".com"]))
    jamo_l, jamo_v, jamo_t = range(0x1100, 0x1113), range(0x1161, 0x1176), range(0x11A8, 0x11C3)
    for _ in range(100):
        text = chr(rng.choice(jamo_l)) + chr(rng.choice(jamo_v)) + rng.choice(["", chr(rng.choice(jamo_t))])
        yield url(text + rng.choice(["", "\u0301", chr(rng.choice(jamo_t))]))


def joiner_cases(cps, rng):
    pools = [ARABIC_DUAL, ARABIC_RIGHT, ARABIC_TRANSPARENT, VIRAMAS, JOINERS, JOINERS, "\u0915\u0916", "a"]
    for _ in range(600):
        text = "".join(rng.choice(rng.choice(pools)) for _ in range(rng.randint(2, 7)))
        yield url(text)
    for name, pool in cps.joining.items():
        for _ in range(40):
            left, right = chr(rng.choice(pool)), chr(rng.choice(rng.choice(list(cps.joining.values()))))
            yield url(f"{left}\u200C{right}" if name != "Transparent" else f"\u0628{left}\u200C\u0627")


def bidi_cases(cps, rng):
    pools = [HEBREW, ARABIC_DIGITS, LATIN, EUROPEAN_DIGITS, NEUTRALS, "\u0300\u0651"]
    pools += [[*cps.bidi[name][:2000]] for name in cps.bidi]
    for _ in range(600):
        labels = []
        for _ in range(rng.randint(1, 3)):
            labels.append("".join(pick(rng, rng.choice(pools), 1) for _ in range(rng.randint(1, 5))))
        yield url(".".join(labels))


def mapping_cases(rng):
    pools = [MAPPED, IGNORED, DEVIATIONS, DISALLOWED, LATIN, STD3_BREAKERS, "."]
    for _ in range(400):
        yield url("".join(rng.choice(rng.choice(pools)) for _ in range(rng.randint(1, 6))))


def punycode_label(text):
    return "xn--" + text.encode("punycode").decode("ascii")


def punycode_cases(cps, rng):
    texts = ["\u00FC", "b\u00FCcher", "\u05D0\u05D1", "\u0628\u0627", "a\u0301", "\u0301a", "abc", "xn--\u00FC",
             "\u00DF", "a\u200Cb", "\u0628\u200C\u0627", "\u2260", "A\u00FC", "\u00FC.a"]
    texts += [chr(cp) + "a" for cp in rng.sample(cps.new, 60)]
    texts += ["a" + chr(cp) for cp in cps.new_marks]
    for text in texts:
        label = punycode_label(text)
        yield url(label)
        yield url(label.upper())
        yield url(f"a.{label}.b")
        yield strict(label)
    for broken in ("xn--", "xn---", "xn--a", "xn--a-", "xn--zz9", "xn--99999999", "xn--ls8h", "xn--a-ecp.ru"):
        yield url(broken)
        yield strict(broken)


def strict_cases(rng):
    for c in STD3_BREAKERS:
        yield strict(f"a{c}b")
        yield strict(f"{c}\u0338")
    for c in "=<>":
        yield url(f"{c}\u0338")
        yield url(f"a{c}\u0338b")
    for text in ("a", "a.", "a..", ".a", "..", ".", "", "-a", "a-", "ab--c", "a.-b", "xn--ab", "A.B", "\u00DF.",
                 "\uFF1D\u0338", "\u00FC.", "\u3002", "a\u3002", "1.2.3.4", "a.b.c.d."):
        yield strict(text)
    for length in (62, 63, 64):
        yield strict("a" * length)
        yield strict("a" * length + ".b")
        yield strict("\u00FC" * (length // 3))
    for total in (251, 252, 253, 254, 255):
        labels, remaining = [], total
        while remaining > 0:
            size = min(63, remaining)
            if remaining - size == 1:
                size -= 1
            labels.append("a" * size)
            remaining -= size + 1
        domain = ".".join(labels)[:total]
        yield strict(domain)
        yield strict(domain + ".")
    for _ in range(300):
        pools = [LATIN, MAPPED, STD3_BREAKERS, DEVIATIONS, IGNORED, HEBREW, ARABIC_DUAL, "-", ".", "\u0338\u0301"]
        yield strict("".join(rng.choice(rng.choice(pools)) for _ in range(rng.randint(1, 8))))


def structure_cases(rng):
    hosts = ["%C3%BC", "%C3%BC%CC%81", "a%E1%AB%90", "%EF%BC%A1", "%2E", "\u00FC:80", "[::1]", "0x7F.1", "\u0661.\u0662",
             "xn--1ch", "\uFF10\uFF58\uFF17\uFF46.1"]
    for host in hosts:
        yield url(host)
        for base in BASES:
            yield {"kind": "url", "input": f"//{host}/x", "base": base}
    for base in BASES:
        for rel in ("x", "../\u00FC", "?\u1AD0", "#\u0338", "\\\\\u00FC\\x"):
            yield {"kind": "url", "input": rel, "base": base}


def wpt_cases():
    with open(os.path.join(TOP, "tests", "data", "wpt", "toascii.json"), encoding="utf-8") as f:
        for test in json.load(f):
            if isinstance(test, dict):
                yield {"kind": "url", "input": f"https://{test['input']}/x"}
                yield strict(test["input"])


def corpus():
    rng = random.Random(22)
    cps = CodePoints()
    yield from ({"kind": "url", "input": text} for text in ISSUE_URLS)
    yield from (strict(text) for text in ISSUE_STRICT)
    yield from new_character_cases(cps, rng)
    yield from combining_cases(cps, rng)
    yield from joiner_cases(cps, rng)
    yield from bidi_cases(cps, rng)
    yield from mapping_cases(rng)
    yield from punycode_cases(cps, rng)
    yield from strict_cases(rng)
    yield from structure_cases(rng)
    yield from wpt_cases()


def has_lone_surrogate(text):
    return any(0xD800 <= ord(c) <= 0xDFFF for c in text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(HERE, "corpus.jsonl"))
    args = parser.parse_args()
    seen, lines = set(), []
    for case in corpus():
        if has_lone_surrogate(case["input"]):
            continue
        line = json.dumps(case, ensure_ascii=False, sort_keys=True)
        if line not in seen:
            seen.add(line)
            lines.append(line)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{len(lines)} inputs written to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
