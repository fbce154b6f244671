#!/bin/sh
# The stored-names check run on trees made here, each holding the real patch
# schema and one planted line: every spelling of a name the schema owns
# alone must be reported at its file and line, and the same tree without it
# must pass. The rows are
#   file | line planted | reported (yes/no)
exec sh "$(dirname "$0")/PlantedRows.sh" scripts/check-stored-names.sh '#include "core/PatchSchema.h"' core/PatchSchema.h <<'ROWS'
engine/macros/Links.cpp|auto* segment = xml.createNewChildElement ("Segment");|yes
gui/panels/Curve.cpp|segment->setAttribute ("fxMin", 0.0);|yes
content/factory/Curves.cpp|segment->setAttribute ("curvature", 0.5);|yes
engine/macros/Links.cpp|segment->setAttribute ("fx" "Max", 1.0);|yes
engine/macros/Links.cpp|segment->setAttribute (juce::String ("fy") + "Min", 0.0);|yes
engine/macros/Links.cpp|segment->setAttribute ("fy" + juce::String ("Max"), 1.0);|yes
presets/Rows.cpp|if (e->hasTagName (juce::String ("Seg") << "ment")) return;|yes
bench/Curves.cpp|const auto tag = juce::Identifier (R"(Segment)");|yes
fuzz/Curves.cpp|const auto value = e->getDoubleAttribute (u8"curvature");|yes
engine/macros/Links.cpp|auto tag = PatchSchema::curveSegment().getTag();|no
engine/macros/Links.cpp|const auto text = juce::String ("Segments of the curve");|no
engine/macros/Links.cpp|const auto shown = "fx" + juce::String (index) + "Min";|no
engine/macros/Links.cpp|const char first = 'S';|no
tests/engine/Links.cpp|segment->setAttribute ("fxMin", 0.0);|no
ROWS
