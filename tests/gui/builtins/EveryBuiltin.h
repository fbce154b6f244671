#pragma once

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

// Makes each built-in the catalogue can make, with its editor, prepared, and
// hands its description and it to use under a trace of its name; the
// embedded engine is left out (its editor is the main editor, which has
// tests of its own).
template <typename Use>
void forEachBuiltin (Use&& use)
{
    const auto& catalogue = catalogueWithEditors();

    for (const auto& entry : catalogue.getEntries())
    {
        if (entry.creator == nullptr)
            continue;

        SCOPED_TRACE (entry.info.name);
        juce::String error;
        auto plugin = catalogue.create (entry.info.name, error);
        ASSERT_NE (plugin, nullptr) << error;

        plugin->prepareToPlay (44100.0, 256);
        use (entry.info, *plugin);
        plugin->releaseResources();
    }
}
