#!/bin/sh
# Checks that the stored elements named below are written and read through
# the patch schema alone: their tag and attribute names, as core/PatchSchema.h
# declares them, appear as string literals in no other source of the
# program (tests write such elements by hand on purpose, and are left out).
# A curve's segments are written by PiecewiseCurve through the schema's
# handles; an element or attribute typed again anywhere else would be a
# second writer or reader the schema does not see. A name counts in any
# spelling a compiler joins or a program builds: adjacent literals
# ("fx" "Min"), literals joined with + or << (juce::String ("Seg") + "ment"),
# raw and prefixed literals (R"(Segment)", u8"fxMin"). Prints every offence
# and exits non-zero when there is one.
#
#   scripts/check-stored-names.sh [tree]     (default: this repository)
set -eu
cd "${1:-$(dirname "$0")/..}"
exec python3 - <<'PYTHON'
import os
import re
import sys

SCHEMA = "core/PatchSchema.h"
# The declarations (struct names in SCHEMA) whose names no other source
# may type.
CHECKED = ["CurveSegment"]
FOLDERS = ["platform", "core", "hosting", "presets", "builtins", "engine", "gui", "app",
           "builds", "content", "vendrix", "bench", "fuzz"]
SOURCE = (".h", ".hpp", ".cpp", ".c", ".mm")


def declared_names(text, struct):
    """The tag and attribute names of one element's declaration."""
    body = re.search(r"struct\s+" + struct + r"\s*:\s*ElementOf<" + struct + r">\s*\{(.*?)\n\};", text, re.S)
    if body is None:
        sys.exit(SCHEMA + ": no declaration of " + struct)
    names = re.findall(r"\b(?:real|integer|boolean|text)\s*\(\s*\"([^\"]+)\"", body.group(1))
    tag = re.search(r"ElementOf\s*\(\s*Tags::(\w+)\s*\)", body.group(1))
    if not names or tag is None:
        sys.exit(SCHEMA + ": " + struct + " declares no names")
    tag_text = re.search(r"constexpr const char\*\s+" + tag.group(1) + r"\s*=\s*\"([^\"]+)\"", text)
    if tag_text is None:
        sys.exit(SCHEMA + ": no tag " + tag.group(1))
    return [tag_text.group(1)] + names


def literals(text):
    """(line, literal, start, end) of each string literal outside comments,
    and of each character literal (a piece a name may be built from)."""
    i, line, n = 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = ")" + text[i + 2:open_paren] + '"'
            end = text.find(delimiter, open_paren)
            end = n if end < 0 else end + len(delimiter)
            yield line, text[open_paren + 1:end - len(delimiter)], i, end
            line += text.count("\n", i, end)
            i = end
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'" and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            yield line, text[i + 1:j], i, j + 1
            i = j + 1
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            yield line, text[i + 1:j], i, j + 1
            i = j + 1
        else:
            i += 1


# What may stand between two pieces of one built name: nothing (the compiler
# joins adjacent literals), a + or <<, a string's constructor around either.
JOIN = re.compile(r"\s*(?:\)\s*)?(?:\+|<<)?\s*(?:(?:juce\s*::\s*)?String\s*\(|std\s*::\s*string\s*\()?\s*(?:u8|u|U|L)?$")


def names_spelled(text):
    """(line, name) of each literal, and each run of literals joined, that
    spells a name."""
    run = []
    previous_end = None
    for line, literal, start, end in literals(text):
        if run and JOIN.match(text[previous_end:start]):
            run.append((line, literal))
        else:
            run = [(line, literal)]
        previous_end = end
        for first in range(len(run)):
            yield run[first][0], "".join(piece for _, piece in run[first:])


with open(SCHEMA, encoding="utf-8") as f:
    schema_text = f.read()

owned = {}
for struct in CHECKED:
    for name in declared_names(schema_text, struct):
        owned[name] = struct

offences = []
for folder in FOLDERS:
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if d != "corpus"]
        for name in sorted(files):
            path = os.path.join(root, name)
            if not name.endswith(SOURCE) or path == SCHEMA:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for line, literal in names_spelled(text):
                if literal in owned:
                    offences.append('%s:%d: "%s" is a name of PatchSchema::%s; take it from the schema'
                                    % (path, line, literal, owned[literal]))

for offence in offences:
    print(offence)

sys.exit(1 if offences else 0)
PYTHON
