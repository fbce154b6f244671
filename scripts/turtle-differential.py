#!/usr/bin/env python3
"""Holds the program's reading of outside Turtle against Debian's serd.

    scripts/turtle-differential.py TURTLE_READING FILE_OR_FOLDER...

Each file (every file under a folder) is read twice, as it is and with the
prefixes the LV2 libraries know for states put before it: by the program
(TurtleReading, which prints the text it would hand on) and by serd
(serdi). Every disagreement is a failure:
  - serd reads the bytes and the program refuses them, but for one of the
    limits the program keeps (ALLOWED below);
  - the program reads bytes that serd refuses;
  - both read them, and the text the program hands on, read by serd, is not
    the graph serd read from the bytes.
Prints each disagreement and a summary; exits 1 when there is one."""
import hashlib
import os
import re
import subprocess
import sys
import tempfile

BASE = "file:///plexa/differential/manifest.ttl"
STATE_PREFIXES = b"".join(
    b"@prefix %s: <%s> .\n" % (name, iri)
    for name, iri in [
        (b"atom", b"http://lv2plug.in/ns/ext/atom#"),
        (b"lv2", b"http://lv2plug.in/ns/lv2core#"),
        (b"pset", b"http://lv2plug.in/ns/ext/presets#"),
        (b"rdf", b"http://www.w3.org/1999/02/22-rdf-syntax-ns#"),
        (b"rdfs", b"http://www.w3.org/2000/01/rdf-schema#"),
        (b"state", b"http://lv2plug.in/ns/ext/state#"),
        (b"xsd", b"http://www.w3.org/2001/XMLSchema#"),
    ]
)
# Refusals for what the program holds reading to, beyond the grammar.
ALLOWED = (
    "the text is longer than",
    "blank nodes or collections are nested deeper than",
    "more than ",
    "its IRIs and literals, prefixes expanded, are longer than",
    "a character no IRI may hold",
    "an escape of no character",
    "the text holds a zero byte",
)
LINE = re.compile(r"^(\S+) (\S+) (.*) \.$")


def serd(path, base=BASE):
    try:
        run = subprocess.run(["serdi", "-q", "-i", "turtle", "-o", "ntriples", path, base], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None, ""
    return run.returncode == 0, run.stdout.decode("utf-8", "replace")


def graph(ntriples):
    """The triples with each blank node named by what surrounds it."""
    triples = [LINE.match(line).groups() for line in ntriples.splitlines() if line.strip()]
    blanks = {t for s, _, o in triples for t in (s, o) if t.startswith("_:")}
    colour = {b: "" for b in blanks}
    name = lambda t: "_:" + colour[t] if t in colour else t
    for _ in range(12):
        around = {b: [] for b in blanks}
        for s, p, o in triples:
            if s in around:
                around[s].append(">" + p + name(o))
            if o in around:
                around[o].append("<" + p + name(s))
        colour = {b: hashlib.sha1("\n".join(sorted(a)).encode()).hexdigest()[:16] for b, a in around.items()}
    return sorted((name(s), p, name(o)) for s, p, o in triples)


def compare(tool, data, what, folder):
    source = os.path.join(folder, "source.ttl")
    handed = os.path.join(folder, "handed.ttl")
    with open(source, "wb") as f:
        f.write(data)
    run = subprocess.run([tool, source, BASE], capture_output=True, timeout=60)
    if run.returncode not in (0, 1):
        return "the program's reading ended with %d: %s" % (run.returncode, run.stderr.decode("utf-8", "replace").strip())
    if run.returncode == 1:
        reason = run.stderr.decode("utf-8", "replace").strip().removeprefix("refused: ")
        # Refused within a limit: serd, which keeps none, may take minutes
        # or gigabytes over it (a prefix expanded into every use).
        if any(reason.startswith(a) for a in ALLOWED):
            return None
        serd_reads, _ = serd(source)
        if serd_reads is None:
            return "serd took over a minute on text the program refuses: " + reason
        if serd_reads:
            return "serd reads it, the program refuses it: " + reason
        return None
    serd_reads, serd_text = serd(source)
    if serd_reads is None:
        return "serd took over a minute on text the program reads"
    if not serd_reads:
        return "the program reads it, serd refuses it"
    with open(handed, "wb") as f:
        f.write(run.stdout)
    # Every IRI handed on is whole: read against another base, it is the same.
    handed_reads, handed_text = serd(handed, "file:///elsewhere/")
    if not handed_reads:
        return "serd refuses the text the program hands on"
    if graph(handed_text) != graph(serd_text):
        return "the text the program hands on is another graph than serd reads (%d against %d statements)" % (
            len(handed_text.splitlines()), len(serd_text.splitlines()))
    return None


def main():
    tool, paths = sys.argv[1], sys.argv[2:]
    files = []
    for path in paths:
        if os.path.isdir(path):
            files += sorted(os.path.join(d, f) for d, _, names in os.walk(path) for f in names if not path.startswith("/usr/lib/lv2") or f.endswith(".ttl"))
        elif os.path.isfile(path):
            files.append(path)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            for what, variant in (("as it is", data), ("with the state prefixes", STATE_PREFIXES + data)):
                problem = compare(tool, variant, what, folder)
                if problem:
                    failures += 1
                    print("DISAGREE %s (%s): %s" % (path, what, problem))
    print("turtle differential: %d files, %d disagreements" % (len(files), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
