#!/usr/bin/env python3
"""Writes the URL benchmark corpus: every input of the web-platform-tests URL data (with its base) and a
deterministic set of realistic URLs; or, with the fourth argument "idn", only URLs whose hosts hold
non-ASCII labels. Output: a JSON array of [input, base-or-null] pairs."""
import json
import random
import sys
from pathlib import Path

WORDS = ["app", "api", "mail", "docs", "shop", "news", "static", "cdn", "img", "login", "accounts", "blog",
         "search", "video", "maps", "drive", "cloud", "data", "status", "support", "dev", "admin", "assets"]
NAMES = ["example", "corvan", "contoso", "fabrikam", "northwind", "wikipedia", "github", "mozilla", "kernel",
         "debian", "python", "nodejs", "openstreetmap", "archive", "stackexchange", "weather", "bank-online"]
TLDS = ["com", "org", "net", "de", "fr", "io", "co.uk", "jp", "com.br", "edu", "gov", "dev", "app"]
IDN_HOSTS = ["b\u00fccher.de", "m\u00fcnchen.de", "\u4f8b\u3048.jp", "\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444",
             "caf\u00e9.fr", "\u0645\u062b\u0627\u0644.\u0625\u062e\u062a\u0628\u0627\u0631", "stra\u00dfe.at",
             "\u00e9cole.example", "xn--bcher-kva.de", "\u4e2d\u6587.\u4e2d\u56fd", "faß.de", "\u03b5\u03bb.gr"]
PATH_WORDS = ["index.html", "about", "products", "2024", "img", "photo.jpg", "users", "42", "settings", "search",
              "a b", "caf\u00e9", "%7Euser", "v1", "v2", "items", "edit", "download", "file.tar.gz", "..", ".",
              "\u65e5\u672c", "report.pdf", "static", "js", "app.min.js", "style.css"]
QUERY_KEYS = ["q", "id", "page", "lang", "sort", "utm_source", "ref", "token", "from", "to", "filter", "s"]
QUERY_VALUES = ["1", "42", "en", "de-DE", "desc", "newsletter", "a b", "caf\u00e9", "x%20y", "true", "2024-01-31",
                "hello world", "%E2%9C%93", "a+b", "'quoted'", "<tag>"]
FRAGMENTS = ["top", "section-2", "L10-L20", "", "caf\u00e9", "a b", "/route/inner", "!hashbang"]


def host(rng):
    kind = rng.random()
    if kind < 0.62:
        labels = [rng.choice(NAMES), rng.choice(TLDS)]
        for _ in range(rng.choice([0, 0, 1, 1, 2])):
            labels.insert(0, rng.choice(WORDS))
        name = ".".join(labels)
        return name.upper() if rng.random() < 0.05 else name
    if kind < 0.74:
        return rng.choice(IDN_HOSTS)
    if kind < 0.86:
        octets = [rng.randrange(256) for _ in range(4)]
        form = rng.random()
        if form < 0.8:
            return ".".join(map(str, octets))
        if form < 0.9:
            return "0x%x.%d.%d.%d" % tuple(octets)
        return str((octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3])
    pieces = ["%x" % rng.randrange(65536) for _ in range(8)]
    form = rng.random()
    if form < 0.4:
        pieces[2:5] = ["0", "0", "0"]
        return "[" + ":".join(pieces) + "]"
    if form < 0.7:
        return "[" + ":".join(pieces[:2]) + "::" + pieces[7] + "]"
    if form < 0.85:
        return "[::ffff:%d.%d.%d.%d]" % tuple(rng.randrange(256) for _ in range(4))
    return "[::1]"


# Labels in several scripts, some needing mapping (capitals, full-width forms, compatibility
# characters) or normalisation (combining marks) before they are encoded.
IDN_LABELS = ["b\u00fccher", "M\u00fcnchen", "\u4f8b\u3048", "\u043f\u0440\u0438\u043c\u0435\u0440",
              "caf\u00e9", "cafe\u0301", "\u0645\u062b\u0627\u0644", "stra\u00dfe", "\u00c9cole",
              "\u4e2d\u6587", "\u03b5\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac", "\u65e5\u672c\u8a9e",
              "\ud55c\uad6d\uc5b4", "\u0e44\u0e17\u0e22", "\u05e2\u05d1\u05e8\u05d9\u05ea",
              "\u0939\u093f\u0928\u094d\u0926\u0940", "espa\u00f1ol", "\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45",
              "\u0394\u03bf\u03ba\u03b9\u03bc\u03ae", "\u0442\u0435\u0441\u0442", "\u00e5lesund", "\u00fcber"]
IDN_ASCII_LABELS = ["www", "shop", "mail", "news", "app"]
IDN_TLDS = ["de", "com", "\u0440\u0444", "\u4e2d\u56fd", "jp", "\u0645\u0635\u0631", "org", "\u0915\u0949\u092e"]


def idn_url(rng):
    labels = [rng.choice(IDN_LABELS) for _ in range(rng.choice([1, 1, 2]))]
    if rng.random() < 0.3:
        labels.insert(0, rng.choice(IDN_ASCII_LABELS))
    labels.append(rng.choice(IDN_TLDS))
    return [f"https://{'.'.join(labels)}{path(rng)}", None]


def path(rng):
    segments = [rng.choice(PATH_WORDS) for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 3, 4, 5, 6]))]
    text = "/" + "/".join(segments)
    if segments and rng.random() < 0.2:
        text += "/"
    return text


def query(rng):
    if rng.random() < 0.55:
        return ""
    pairs = ["%s=%s" % (rng.choice(QUERY_KEYS), rng.choice(QUERY_VALUES)) for _ in range(rng.randint(1, 4))]
    return "?" + "&".join(pairs)


def fragment(rng):
    return "#" + rng.choice(FRAGMENTS) if rng.random() < 0.2 else ""


def realistic_url(rng):
    kind = rng.random()
    if kind < 0.86:
        scheme = rng.choices(["https", "http", "wss", "ws", "ftp"], [70, 20, 4, 3, 3])[0]
        userinfo = "user:secret@" if rng.random() < 0.04 else ""
        port = ":%d" % rng.choice([80, 443, 8080, 8443, 3000, 21]) if rng.random() < 0.12 else ""
        return [f"{scheme}://{userinfo}{host(rng)}{port}{path(rng)}{query(rng)}{fragment(rng)}", None]
    if kind < 0.90:
        return ["file:///" + rng.choice(["C:/Users/me/", "home/me/", "etc/"]) + path(rng).lstrip("/"), None]
    if kind < 0.93:
        return [rng.choice(["mailto:someone@", "tel:+49-30-", "data:text/plain,hello%20", "urn:isbn:"]) +
                rng.choice(NAMES) + str(rng.randrange(1000)), None]
    if kind < 0.95:
        return [f"corvan://auth/callback?code={rng.randrange(10**12)}&state={rng.randrange(10**9)}", None]
    base = f"https://{host(rng)}/{rng.choice(WORDS)}/{rng.choice(PATH_WORDS)}?x=1"
    relative = rng.choice(["../" + rng.choice(PATH_WORDS), rng.choice(PATH_WORDS), "/" + rng.choice(WORDS),
                           "?page=2", "#" + rng.choice(FRAGMENTS), "//" + host(rng) + path(rng), "./a/../b"])
    return [relative, base]


def main():
    wpt_file, out_file = Path(sys.argv[1]), Path(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    rng = random.Random(20240531)
    if len(sys.argv) > 4 and sys.argv[4] == "idn":
        cases = [idn_url(rng) for _ in range(count)]
    else:
        cases = [[t["input"], t.get("base")] for t in json.loads(wpt_file.read_text(encoding="utf-8"))
                 if isinstance(t, dict)]
        cases += [realistic_url(rng) for _ in range(count)]
    # Lone surrogates of the WPT data cannot be written as UTF-8; a browser hands them to its URL parser
    # as U+FFFD, so they are written as U+FFFD.
    def scalar_values(text):
        return None if text is None else text.encode("utf-16", "surrogatepass").decode("utf-16", "replace")
    cases = [[scalar_values(i), scalar_values(b)] for i, b in cases]
    out_file.write_text(json.dumps(cases, ensure_ascii=False), encoding="utf-8")
    print(f"{len(cases)} URLs written to {out_file}")


if __name__ == "__main__":
    main()
