#!/bin/sh
# Plants offences against the format records in a tree beside the real
# records and runs scripts/check-plugin-formats.sh on it: each planted
# offence must be reported at its line, and each harmless line must not be.
set -eu
repo=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 - "$repo" <<'PYTHON'
import os
import shutil
import subprocess
import sys
import tempfile

repo = sys.argv[1]

# (file, line, reported)
CASES = [
    ("gui/main/Planted.cpp", 'if (description.pluginFormatName == "VST3") return;', True),
    ("engine/layers/Planted.cpp", 'for (auto* name : { "VST", "LV2" }) use (name);', True),
    ("builtins/framework/Planted.cpp", 'const auto own = juce::String ("Built-In");', True),
    ("core/Planted.cpp", 'if (format == "CLAP") return;', True),
    ("presets/Planted.cpp", 'if (format == "AudioUnit") return;', True),
    ("hosting/Planted.cpp", 'formatManager.addFormat (new juce::VST3PluginFormat());', True),
    ("hosting/Planted.cpp", 'Lv2PluginFormat format;', True),
    ("gui/hosting/Planted.cpp", 'if (type.pluginFormatName == PluginFormats::lv2().name) return;', True),
    ("app/Planted.cpp", 'auto* vst3 = &PluginFormats::vst3();', True),
    # Other cases, names built from pieces, pieces handed to matching calls.
    ("gui/hosting/PluginSelector.cpp", 'if (format.equalsIgnoreCase ("vst3")) return;', True),
    ("gui/hosting/PluginSelector.cpp", 'if (format.startsWith ("LV")) return;', True),
    ("gui/hosting/PluginSelector.cpp", 'if (format == juce::String ("VS") + "T") return;', True),
    ("gui/hosting/PluginSelector.cpp", 'if (format.toLowerCase() == "lv2") return;', True),
    ("gui/main/Planted.cpp", 'static const char* name = "VS" "T3";', True),
    ("gui/main/Planted.cpp", 'const auto name = juce::String ("VST") + juce::String (3);', True),
    ("gui/main/Planted.cpp", 'const auto name = std::string ("LV") + \'2\';', True),
    ("engine/layers/Planted.cpp", 'if (format == "LV" + juce::String (version)) return;', True),
    ("engine/layers/Planted.cpp", 'if (format.containsIgnoreCase ("st3")) return;', True),
    ("engine/layers/Planted.cpp", 'if (format.matchesWildcard ("vst*", true)) return;', True),
    ("engine/layers/Planted.cpp", 'if (format.endsWith ("3")) return;', False),
    ("presets/Planted.cpp", 'if (std::strncmp (format, "LV", 2) == 0) return;', True),
    ("presets/Planted.cpp", 'if (format.compareIgnoreCase ("AudioUnit") == 0) return;', True),
    ("presets/Planted.cpp", 'if (format.startsWith ("Audio")) return;', True),
    ("presets/Planted.cpp", 'if (format.startsWith ("Unit")) return;', False),
    ("presets/Planted.cpp", 'const auto type = xsd + "int";', False),
    ("content/Planted.cpp", 'const juce::StringArray drums { "Kick", "Clap" };', True),
    # Every way to a hosted format's record by its accessor.
    ("app/Planted.cpp", 'auto* get = &PluginFormats::vst3;', True),
    ("app/Planted.cpp", 'namespace formats = PluginFormats; auto& r = formats::lv2();', True),
    ("app/Planted.cpp", 'using namespace PluginFormats; if (vst2().storedInList) return;', True),
    ("app/Planted.cpp", 'using PluginFormats::vst3; if (vst3().storedInList) return;', True),
    ("app/Planted.cpp", 'auto& first = *PluginFormats::all()[0];', True),
    ("app/Planted.cpp", 'auto& first = *PluginFormats::all().front();', True),
    ("app/Planted.cpp", 'for (auto* record : PluginFormats::all()) use (*record);', False),
    ("app/Planted.cpp", 'auto& notes = list[0];', False),
    # Not offences.
    ("core/Planted.cpp", 'auto folder = root.getChildFile ("VST");', False),
    ("core/Planted.cpp", 'auto text = line.replace ("\\r\\n", "\\n");', False),
    ("core/Planted.cpp", 'if (name.startsWith ("In")) return;', False),
    ("gui/main/Planted.cpp", '// as "VST3" plug-ins do', False),
    ("gui/main/Planted.cpp", 'menu.addItem (1, "VST3 plug-ins");', False),
    ("builtins/framework/Planted.cpp", 'd.pluginFormatName = PluginFormats::builtIns().name;', False),
    ("hosting/Planted.cpp", 'auto* record = PluginFormats::find (type.pluginFormatName);', False),
    ("tests/hosting/Planted.cpp", 'description.pluginFormatName = "VST3";', False),
]

failures = []

for path, line, reported in CASES:
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "hosting"))
        for record in ("PluginFormats.h", "PluginFormats.cpp"):
            shutil.copy(os.path.join(repo, "hosting", record), os.path.join(tree, "hosting", record))
        planted = os.path.join(tree, path)
        os.makedirs(os.path.dirname(planted), exist_ok=True)
        with open(planted, "w") as f:
            f.write("void planted()\n{\n    " + line + "\n}\n")

        run = subprocess.run(["sh", os.path.join(repo, "scripts", "check-plugin-formats.sh"), tree],
                             capture_output=True, text=True)
        found = path + ":3:" in run.stdout

        if found != reported or (run.returncode != 0) != reported:
            failures.append("%s: %s: %s (exit %d)\n%s%s" % (path, line, "not reported" if reported else "reported",
                                                           run.returncode, run.stdout, run.stderr))

for failure in failures:
    print(failure)

sys.exit(1 if failures else 0)
PYTHON
