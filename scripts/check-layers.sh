#!/bin/sh
# Checks the walls between the library layers in one pass over the sources:
#   platform < core < hosting, presets < builtins < engine < gui < app, builds
# (content, the factory library's generator, stands beside app on the
# engine and names no GUI class either)
# and, inside builtins/, engine/ and gui/, the layers of their libraries (see
# ARCHITECTURE.md); a file directly in a ranked top folder (engine/'s root,
# events and pan law) is of rank 0, below every folder there. A source may
# include headers only from its own library or the layers below it (vendrix
# only from platform), and no source under
# core/, hosting/, presets/, builtins/ or engine/ may name a GUI class of the
# framework or include its GUI modules. The engines, editors and programs
# take their settings, theme, palettes and UI services from the root that
# owns them: none of them (but the default roots of tests in engine/testing)
# asks the process for one: not UiServices::get(), createProcessUiServices()
# or the services of no root (uiOutsideAnyRoot(), which only the
# lookup of widgets outside every editor may name), not a
# juce::SharedResourcePointer of the settings, the theme, the palettes, the
# editors' resources, the plug-in manager or the preset database, not the
# shared default or plug-in roots (EngineRoot::shareDefault,
# ProgramRoot::shareProcessWide: the plug-in builds' entry points only),
# and no library installs services for the process (UiServices::
# ScopedInstall) or takes a wait cursor of the process's, and no window
# changes or reads the process's default look and feel or its fonts' default
# squeeze (a colour set there would reach every window of every root).
# Every window an editor or a program opens carries its root: no source of
# gui/, app/ or builds/ declares or makes a window of the framework's
# (DocumentWindow, DialogWindow, ResizableWindow, TopLevelWindow) that is no
# EditorResources::Carrier, or launches a dialog itself (launchAsync(),
# runModal(), showDialog(), showModalDialog()): CarryingWindow and
# WindowPlacement's launchers are the windows that carry, and the program's
# main window holds the main editor, which carries the program's root.
# Prints every offence and exits non-zero when there is one.
#
#   scripts/check-layers.sh [tree]     (default: this repository)
set -eu
cd "${1:-$(dirname "$0")/..}"
exec python3 - <<'PYTHON'
import os
import re
import sys

# The libraries, most specific folder first where one holds another, with
# their rank inside their top folder; a library may include from a lower rank
# only. Libraries of one rank are peers and include nothing of each other.
TOP_RANKS = {"platform": 0, "core": 1, "hosting": 2, "presets": 2, "builtins": 3,
             "engine": 4, "gui": 5, "app": 6, "builds": 6, "content": 6}
SUB_RANKS = {
    "builtins": [("framework", 0), ("instruments/sampler", 2), ("instruments/soundfont", 3),
                 ("instruments", 1), ("midi", 1), ("effects/common", 2), ("effects", 3),
                 ("registry", 4)],
    "engine": [("render", 1), ("layers", 2), ("paths", 3), ("macros", 4), ("patch", 5),
               ("processor", 6), ("testing", 7)],
    "gui": [("toolkit", 0), ("hosting", 1), ("presets", 1), ("builtins", 1), ("panels", 2),
            ("main", 3), ("gallery", 4)],
}
GUI_FREE = ("core", "hosting", "presets", "builtins", "engine", "content")
GUI_NAMES = (
    r"(Component|Slider|Button|TextButton|ToggleButton|DrawableButton|ArrowButton|"
    r"ComboBox|PopupMenu|Graphics|LookAndFeel\w*|Label|TextEditor|GroupComponent|Viewport|"
    r"ListBox|TableListBox|TreeView|DocumentWindow|DialogWindow|AlertWindow|ResizableWindow|"
    r"TopLevelWindow|CallOutBox|Desktop|MouseEvent|KeyPress|Drawable\w*|"
    r"AudioProcessorValueTreeState::\w+Attachment)\b")
GUI_CLASS = re.compile(r"\bjuce::" + GUI_NAMES)
# A source that opens the framework's namespace names its classes without
# the prefix.
GUI_CLASS_INSIDE_JUCE = re.compile(r"(?<![\w:])(?:juce::)?" + GUI_NAMES)
JUCE_NAMESPACE = re.compile(r"^\s*namespace\s+juce\b")
GUI_MODULE = re.compile(r'^\s*#\s*include\s*<(juce_gui_basics|juce_gui_extra|juce_audio_utils)/')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
ROOT_OWNED = ("gui", "app", "builds")
# The roots of tests, benchmarks and fuzzers, which serve the process's
# settings on purpose (no product links them).
DEFAULT_ROOTS = "engine/testing/"
PROCESS_LOOKUP = re.compile(
    r"\bUiServices\s*::\s*get\s*\(|"
    r"\bcreateProcessUiServices\s*\(|"
    r"\buiOutsideAnyRoot\s*\(|"
    r"\bScopedInstall\b|"
    r"\bScopedWaitCursor\s+\w+\s*(?:;|\{\s*\}|\(\s*\))|\bScopedWaitCursor\s*(?:\(\s*\)|\{\s*\})|"
    r"\bshareDefault\s*\(|\bshareOnePerProcess\s*<|"
    r"\bshareProcessWide\s*\(|"
    r"\b(?:get|set)DefaultLookAndFeel\s*\(|\bsetDefaultMinimumHorizontalScaleFactor\s*\(|"
    r"\bSharedResourcePointer\s*<\s*(?:::)?(?:UserSettings|GuiTheme|LayerColourPalettes|EditorResources|PluginManager|PresetDatabase)\s*>")
# The one file that may name each way in besides the default roots: where it
# is defined, or, for the services of no root, the lookup of a widget outside
# every editor (a test's widget alone). The plug-in builds' entry points make
# the process's one plug-in root.
ALLOWED_LOOKUPS = {
    "uiOutsideAnyRoot": ("gui/toolkit/EditorResources.cpp",),
    "shareOnePerProcess": ("gui/main/ProgramRoot.cpp", "engine/EngineRoot.h"),
    "shareProcessWide": ("gui/main/ProgramRoot.cpp", "gui/main/ProgramRoot.h", "builds/"),
    "shareDefault": ("engine/EngineRoot.h",),
}


# Windows of the framework's, and the ways to launch a dialog of one.
WINDOW_BASE = re.compile(r"(?:\bjuce\s*::\s*|(?<![\w:]))(DocumentWindow|DialogWindow|ResizableWindow|TopLevelWindow)\b")
CLASS_HEAD = re.compile(r"\b(?:class|struct)\s+(\w+)(?:\s+final)?\s*:([^;{()]*)\{")
WINDOW_MADE = re.compile(
    r"(?:\bnew\s+|\bmake_unique\s*<\s*|\bmake_shared\s*<\s*)(?:juce\s*::\s*)?(?:DocumentWindow|DialogWindow|ResizableWindow|TopLevelWindow)\b|"
    r"(?<![\w:])(?:juce\s*::\s*)?(?:DocumentWindow|DialogWindow|ResizableWindow|TopLevelWindow)\s+\w+\s*[({]")
DIALOG_LAUNCH = re.compile(r"\blaunchAsync\s*\(|\.\s*runModal\s*\(\s*\)|->\s*runModal\s*\(\s*\)|\bshowDialog\s*\(|\bshowModalDialog\s*\(")
# The carrying windows, and the program's main window (its content is the
# main editor, which carries the program's root).
WINDOW_MAKERS = ("gui/toolkit/EditorResources.h", "gui/toolkit/WindowPlacement.cpp", "app/StandaloneHostApp.h")


def stripped(text):
    """The text with comments and strings' contents blanked, lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif text[i] == '"':
            literal = re.compile(r'"(?:\\.|[^"\\\n])*"').match(text, i)
            end = literal.end() if literal else i + 1
            out.append('""')
            i = end
        elif text[i] == "'":
            literal = re.compile(r"'(?:\\.|[^'\\\n])*'").match(text, i)
            end = literal.end() if literal else i + 1
            out.append("''")
            i = end
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def window_offences(source, text):
    """Each window that carries no root, and each dialog launched past the
    carriers, in one source of gui/, app/ or builds/."""
    if source in WINDOW_MAKERS:
        return []
    found = []
    code_text = stripped(text)

    def line_of(position):
        return code_text.count("\n", 0, position) + 1

    for head in CLASS_HEAD.finditer(code_text):
        window = WINDOW_BASE.search(head.group(2))
        if window and "Carrier" not in head.group(2):
            found.append((line_of(head.start()), "%s is a %s that carries no root (derive from CarryingWindow)" % (head.group(1), window.group(1))))
    for made in WINDOW_MADE.finditer(code_text):
        found.append((line_of(made.start()), "makes a plain %s: open a CarryingWindow" % made.group(0).strip()))
    for launch in DIALOG_LAUNCH.finditer(code_text):
        found.append((line_of(launch.start()), "%s: launch the dialog with WindowPlacement, which carries the root" % launch.group(0).strip(" .->(")))
    return found


def allowed(source, lookup):
    for word, places in ALLOWED_LOOKUPS.items():
        if word in lookup:
            return any(source == place or (place.endswith("/") and source.startswith(place)) for place in places)
    return False


def library(path):
    """(top folder, library folder inside it or '', rank inside it)"""
    parts = path.split("/")
    top = parts[0]
    rest = "/".join(parts[1:])
    for folder, rank in SUB_RANKS.get(top, []):
        if rest == folder or rest.startswith(folder + "/"):
            if folder == "effects":
                # every effect is a library of its own
                own = parts[2] if len(parts) > 3 else ""
                return top, "effects/" + own, rank
            return top, folder, rank
    return top, "", 0


def offence(source, header):
    top, own, rank = library(source)
    htop, hown, hrank = library(header)
    if top == "vendrix":
        return None if htop in ("vendrix", "platform") else "vendrix uses only platform"
    if htop not in TOP_RANKS:
        return None
    if htop != top:
        return None if TOP_RANKS[htop] < TOP_RANKS[top] else "from a layer not below " + top
    if hown == own or hrank < rank:
        return None
    return "from a library not below %s/%s" % (top, own)


def code(line):
    """The line without a // comment or a string's text."""
    line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    return line.split("//", 1)[0]


problems = []
for top in list(TOP_RANKS) + ["vendrix"]:
    for folder, _, files in os.walk(top):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".mm")):
                continue
            source = os.path.join(folder, name)
            guiFree = top in GUI_FREE
            inBlockComment = False
            with open(source, encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
            if top in ROOT_OWNED:
                for number, why in window_offences(source, "".join(lines)):
                    problems.append("%s:%d: %s" % (source, number, why))
            guiClass = GUI_CLASS
            if guiFree and any(JUCE_NAMESPACE.match(line) for line in lines):
                guiClass = GUI_CLASS_INSIDE_JUCE
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if match and "/" in match.group(1):
                    why = offence(source, match.group(1))
                    if why:
                        problems.append("%s:%d: includes %s, %s" % (source, number, match.group(1), why))
                    continue
                if top in ROOT_OWNED or (guiFree and not source.startswith(DEFAULT_ROOTS)):
                    for lookup in PROCESS_LOOKUP.finditer(code(line)):
                        if allowed(source, lookup.group(0)):
                            continue
                        problems.append("%s:%d: %s: the process's, not its root's" % (source, number, lookup.group(0)))
                if top in ROOT_OWNED:
                    continue
                if not guiFree:
                    continue
                if GUI_MODULE.match(line):
                    problems.append("%s:%d: includes a GUI module below gui/" % (source, number))
                    continue
                text = line
                if inBlockComment:
                    if "*/" not in text:
                        continue
                    text = text.split("*/", 1)[1]
                    inBlockComment = False
                if "/*" in text and "*/" not in text.split("/*", 1)[1]:
                    inBlockComment = True
                    text = text.split("/*", 1)[0]
                named = guiClass.search(code(text))
                if named:
                    problems.append("%s:%d: names %s below gui/" % (source, number, named.group(0)))

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
PYTHON
