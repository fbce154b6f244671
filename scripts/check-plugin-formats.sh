#!/bin/sh
# Checks that what the program knows of plug-in formats stays in their
# records (hosting/PluginFormats.cpp), so that a format without a record is
# refused everywhere instead of slipping past a test written for the others.
# Outside the records no source of the program
#  - writes a format's name (the records' names, and those of formats the
#    program does not host) in any spelling: a literal in any case ("vst3"),
#    one built from pieces (juce::String ("VS") + "T", "LV" "2", a piece and
#    a number), or a piece of one handed to a matching call (startsWith
#    ("LV"), containsIgnoreCase ("st3"), matchesWildcard ("VST*")): a
#    comparison with one, or a switch over them, is a question for the record;
#  - names a hosting format's class (the records make the formats);
#  - takes the record of a hosted format by its accessor, however it is
#    reached (PluginFormats::vst3(), &PluginFormats::vst3, through a using
#    or a namespace alias, or by its place in PluginFormats::all()), except
#    the format's own class (its name) and the table of third-party plug-ins
#    that names a format as data.
# A literal that is a file or folder name (getChildFile ("VST"), the product's
# factory folder) is no format's name.
# Takes the tree to check as its argument (default: the repository). Prints
# every offence and exits non-zero when there is one.
set -eu
root=${1:-"$(dirname "$0")/.."}
cd "$root"
exec python3 - <<'PYTHON'
import os
import re
import sys

RECORDS = ("hosting/PluginFormats.h", "hosting/PluginFormats.cpp")
PRODUCT = ("platform", "core", "hosting", "presets", "builtins", "engine", "gui", "app", "builds",
           "content", "vendrix")
# Formats the program hosts none of, whose names would only turn up in code
# that treats them apart from the records.
OTHER_FORMATS = ("LADSPA", "CLAP", "AAX", "AU", "VST2", "DSSI")
# The hosting formats' classes, the framework's and the program's own, and
# the files allowed to name each (besides the records).
FORMAT_CLASSES = {
    "VSTPluginFormat": ("hosting/Vst2PluginFormat.h", "hosting/Vst2PluginFormat.cpp"),
    "VST3PluginFormat": (),
    "LV2PluginFormat": ("hosting/Lv2PluginFormat.cpp",),
    "LADSPAPluginFormat": (),
    "AudioUnitPluginFormat": (),
    "Vst2PluginFormat": ("hosting/Vst2PluginFormat.h", "hosting/Vst2PluginFormat.cpp"),
    "Lv2PluginFormat": ("hosting/Lv2PluginFormat.h", "hosting/Lv2PluginFormat.cpp"),
}
# The accessors of hosted (and only listed) formats' records, and where each
# may be used.
HOSTED_ACCESSORS = {
    "vst2": ("engine/patch/MetadataImport.cpp",),
    "vst3": (),
    "lv2": ("hosting/Lv2PluginFormat.cpp",),
    "audioUnit": (),
}
# Words that spell a name in another case and mean something else, where
# they stand: the LV2 ontology's Turtle prefix, a drum sound.
OTHER_MEANINGS = {
    "hosting/Lv2StateCheck.cpp": ("lv2",),
    "content/factory/FactoryInstruments.cpp": ("Clap",),
}
PATH_COMPONENT = re.compile(r'getChildFile\s*\(\s*"[^"]*"\s*\)')
LITERAL = re.compile(r'"((?:\\.|[^"\\])*)"')
CHAR = re.compile(r"'(?:\\.|[^'\\])'")
RECORD_NAME = re.compile(r'\.name\s*=\s*"([^"]+)"')
CLASS = re.compile(r"\b(" + "|".join(FORMAT_CLASSES) + r")\b")
ACCESSORS = "|".join(HOSTED_ACCESSORS)
# An accessor called or taken by address, qualified or through a namespace
# alias (PF::vst3); one called bare where the file opens the namespace.
ACCESSOR = re.compile(r"\b(?:PluginFormats|(\w+))\s*::\s*(" + ACCESSORS + r")\b")
ACCESSOR_BARE = re.compile(r"(?<![\w:.>])(" + ACCESSORS + r")\s*\(\s*\)")
OPENS_NAMESPACE = re.compile(r"\busing\s+namespace\s+(?:::)?PluginFormats\b|\busing\s+(?:::)?PluginFormats\s*::")
ALIAS = re.compile(r"\bnamespace\s+(\w+)\s*=\s*(?:::)?PluginFormats\b")
# A record taken by its place in the list is one format's record by another
# spelling.
BY_PLACE = re.compile(r"\ball\s*\(\s*\)\s*(?:\[|\.\s*(?:front|back|at)\s*\(|\.\s*begin\s*\(\s*\)\s*\+)")

# One piece of a string built in code: a literal, a character, a number made
# text, or any of them wrapped in a string's constructor.
PIECE = (r'(?:(?:juce\s*::\s*)?String\s*\(\s*|std\s*::\s*(?:string|to_string)\s*\(\s*)?'
         r'(?:"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])\'|\b\d+\b)(?:\s*\))?')
JOINED = re.compile(PIECE + r'(?:\s*(?:\+|<<)?\s*' + PIECE + r')+')
PIECE_TEXT = re.compile(r'"((?:\\.|[^"\\])*)"|\'((?:\\.|[^\'\\]))\'|\b(\d+)\b')
# A literal joined to something that is not one ("LV" + version).
JOINED_OPEN = re.compile(r'"((?:\\.|[^"\\])*)"\s*(?:\)\s*)?(?:\+|<<)\s*[\w(]|[\w)]\s*(?:\+|<<)\s*(?:(?:juce\s*::\s*)?String\s*\(\s*)?"((?:\\.|[^"\\])*)"')
# Calls that compare or search text: their literal arguments are matched
# against parts of the names too.
MATCHING_CALL = re.compile(r"\b(startsWith\w*|endsWith\w*|contains\w*|indexOf\w*|lastIndexOf\w*|matchesWildcard|"
                           r"\w*IgnoreCase|compare\w*|find\w*|rfind|fromFirstOccurrenceOf|upToFirstOccurrenceOf|"
                           r"fromLastOccurrenceOf|upToLastOccurrenceOf|replace\w*|removeCharacters|retainCharacters|"
                           r"strn?cmp|strn?casecmp|strstr|strcasestr|regex|wregex|RegEx)\s*\(")
# What a wildcard or a pattern adds around the piece it matches.
PATTERN_MARKS = re.compile(r"[*?^$.\[\]()|+\\]")

with open(RECORDS[1], encoding="utf-8") as f:
    names = set(RECORD_NAME.findall(f.read())) | set(OTHER_FORMATS)
folded_names = {name.casefold(): name for name in names}


ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0"}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), text)


def the_name(text):
    """The format name text spells in any case, or None."""
    return folded_names.get(unescape(text).casefold())


def name_holding(piece, at_an_end=False):
    """A format name holding piece (any case; at its start or end only when
    at_an_end), or None. A piece of an acronym (VST3, LV2) has two
    characters at least; one of a word (Internal, AudioUnit) half the word,
    so that common words that open one ("int", "Unit") are none."""
    piece = PATTERN_MARKS.sub("", unescape(piece)).casefold()
    if not re.fullmatch(r"[\w-]+", piece):
        return None
    for folded, name in sorted(folded_names.items()):
        shortest = 2 if name.upper() == name else (len(name) + 1) // 2
        if len(piece) < shortest or piece not in folded:
            continue
        if not at_an_end or folded.startswith(piece) or folded.endswith(piece):
            return name
    return None


def arguments(line, open_paren):
    """The text of a call's arguments from its opening parenthesis."""
    depth, j = 0, open_paren
    while j < len(line):
        if line[j] == '"':
            literal = LITERAL.match(line, j)
            if literal:
                j = literal.end()
                continue
        if line[j] == "(":
            depth += 1
        elif line[j] == ")":
            depth -= 1
            if depth == 0:
                break
        j += 1
    return line[open_paren + 1:j]


def code_lines(text):
    """The lines with comments blanked; string and character literals kept."""
    result = []
    inBlock = False
    for line in text.split("\n"):
        kept, j = [], 0
        while j < len(line):
            if inBlock:
                end = line.find("*/", j)
                if end < 0:
                    break
                inBlock = False
                j = end + 2
                continue
            literal = LITERAL.match(line, j) or CHAR.match(line, j)
            if literal:
                kept.append(literal.group(0))
                j = literal.end()
            elif line.startswith("//", j):
                break
            elif line.startswith("/*", j):
                inBlock = True
                j += 2
            else:
                kept.append(line[j])
                j += 1
        result.append("".join(kept))
    return result


def spelled_names(line, other_meanings=()):
    """(what, name) for each format name line spells."""
    found = []
    for literal in LITERAL.finditer(line):
        name = the_name(literal.group(1))
        if name and literal.group(1) not in other_meanings:
            found.append((literal.group(0), name))
    for joined in JOINED.finditer(line):
        pieces = [m.group(1) if m.group(1) is not None else (m.group(2) if m.group(2) is not None else m.group(3))
                  for m in PIECE_TEXT.finditer(joined.group(0))]
        if len(pieces) < 2 or not any('"' in p or "'" in p for p in [joined.group(0)]):
            continue
        name = the_name("".join(pieces))
        if name and not any(the_name(p) for p in pieces):
            found.append((joined.group(0).strip(), name))
    for joined in JOINED_OPEN.finditer(line):
        piece = joined.group(1) if joined.group(1) is not None else joined.group(2)
        name = name_holding(piece, at_an_end=True)
        if name and not the_name(piece):
            found.append(('"%s" joined to more' % piece, name))
    for call in MATCHING_CALL.finditer(line):
        for literal in LITERAL.finditer(arguments(line, call.end() - 1)):
            name = name_holding(literal.group(1))
            if name and not the_name(literal.group(1)):
                found.append(("%s (%s)" % (call.group(1), literal.group(0)), name))
    return found


problems = []
for top in PRODUCT:
    for folder, _, files in os.walk(top):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".mm")):
                continue
            source = os.path.join(folder, name)
            if source in RECORDS:
                continue
            with open(source, encoding="utf-8", errors="replace") as f:
                lines = code_lines(f.read())
            bare_lines = [LITERAL.sub('""', line) for line in lines]
            opens = any(OPENS_NAMESPACE.search(line) for line in bare_lines)
            aliases = {alias for line in bare_lines for alias in ALIAS.findall(line)}
            for number, line in enumerate(lines, 1):
                if line.lstrip().startswith("#"):
                    continue
                checked = PATH_COMPONENT.sub("", line)
                for what, format_name in spelled_names(checked, OTHER_MEANINGS.get(source, ())):
                    problems.append("%s:%d: the format name %s (as %s) outside its record" % (source, number, format_name, what))
                bare = bare_lines[number - 1]
                for named in CLASS.finditer(bare):
                    if source not in FORMAT_CLASSES[named.group(1)]:
                        problems.append("%s:%d: names %s; the records make the formats" % (source, number, named.group(1)))
                accessors = [m.group(2) for m in ACCESSOR.finditer(bare) if m.group(1) is None or m.group(1) in aliases]
                if opens:
                    accessors += ACCESSOR_BARE.findall(bare)
                for accessor in accessors:
                    if source not in HOSTED_ACCESSORS[accessor]:
                        problems.append("%s:%d: PluginFormats::%s(): look the record up from the plug-in, description or format" % (source, number, accessor))
                if BY_PLACE.search(bare) and ("PluginFormats" in bare or opens or any(a in bare for a in aliases)):
                    problems.append("%s:%d: a format's record by its place in PluginFormats::all(): look it up from the plug-in, description or format" % (source, number))

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PYTHON
