#!/bin/sh
# Checks that what the program knows of plug-in formats stays in their
# records (hosting/PluginFormats.cpp), so that a format without a record is
# refused everywhere instead of slipping past a test written for the others.
# Outside the records no source of the program
#  - writes a format's name as a string literal (the records' names, and
#    those of formats the program does not host): a comparison with one, or
#    a switch over them, is a question for the record;
#  - names a hosting format's class (the records make the formats);
#  - takes the record of a hosted format by its accessor, except the
#    format's own class (its name) and the table of third-party plug-ins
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
PATH_COMPONENT = re.compile(r'getChildFile\s*\(\s*"[^"]*"\s*\)')
LITERAL = re.compile(r'"((?:\\.|[^"\\])*)"')
RECORD_NAME = re.compile(r'\.name\s*=\s*"([^"]+)"')
CLASS = re.compile(r"\b(" + "|".join(FORMAT_CLASSES) + r")\b")
ACCESSOR = re.compile(r"\bPluginFormats\s*::\s*(" + "|".join(HOSTED_ACCESSORS) + r")\s*\(")

with open(RECORDS[1], encoding="utf-8") as f:
    names = set(RECORD_NAME.findall(f.read())) | set(OTHER_FORMATS)


CHAR = re.compile(r"'(?:\\.|[^'\\])'")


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
            for number, line in enumerate(lines, 1):
                if line.lstrip().startswith("#"):
                    continue
                checked = PATH_COMPONENT.sub("", line)
                for literal in LITERAL.finditer(checked):
                    if literal.group(1) in names:
                        problems.append("%s:%d: the format name %s outside its record" % (source, number, literal.group(0)))
                bare = LITERAL.sub('""', line)
                for named in CLASS.finditer(bare):
                    if source not in FORMAT_CLASSES[named.group(1)]:
                        problems.append("%s:%d: names %s; the records make the formats" % (source, number, named.group(1)))
                for accessor in ACCESSOR.finditer(bare):
                    if source not in HOSTED_ACCESSORS[accessor.group(1)]:
                        problems.append("%s:%d: PluginFormats::%s(): look the record up from the plug-in, description or format" % (source, number, accessor.group(1)))

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PYTHON
