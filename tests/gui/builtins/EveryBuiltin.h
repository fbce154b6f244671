#pragma once

#include "builtins/framework/BuiltinCatalogue.h"

#include <gtest/gtest.h>

// Makes each built-in the catalogue can make, prepared, and hands it to use
// under a trace of its name; the embedded engine is left out (its editor is
// the main editor, which has tests of its own).
template <typename Use>
void forEachBuiltin (Use&& use)
{
    for (const auto& entry : BuiltinCatalogue::getEntries())
    {
        if (BuiltinCatalogue::getCreator (entry) == nullptr || juce::String (entry.name) == "Plexa")
            continue;

        SCOPED_TRACE (entry.name);
        auto plugin = BuiltinCatalogue::getCreator (entry) (BuiltinCatalogue::describe (entry));
        ASSERT_NE (plugin, nullptr);

        plugin->prepareToPlay (44100.0, 256);
        use (entry, *plugin);
        plugin->releaseResources();
    }
}
