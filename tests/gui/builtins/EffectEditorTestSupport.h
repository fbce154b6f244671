#pragma once

#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

// Shared by the suites of the effects' editors: effects made through the
// catalogue, their parameters in their own units, and where a person puts
// the mouse.
namespace EffectEditorTesting
{
// The effect with this catalogue name, as its processor class.
template <typename Processor>
std::unique_ptr<Processor> createEffect (const char* name)
{
    InternalPluginFormat format;
    auto instance = format.createInstanceByName (name);
    auto* typed = dynamic_cast<Processor*> (instance.get());
    EXPECT_NE (typed, nullptr) << name;

    if (typed != nullptr)
        instance.release();

    return std::unique_ptr<Processor> (typed);
}

// A parameter's value in its own units, and setting it as a host would.
float plain (BuiltinEffectProcessor& effect, const char* id);
void setPlain (BuiltinEffectProcessor& effect, const char* id, float value);

// The middle of child in editor's coordinates.
juce::Point<int> centreOf (juce::Component& editor, juce::Component& child);

// Drags vertically from the middle of child by dy pixels (up is negative).
void dragVertically (MouseDriver& mouse, juce::Component& editor, juce::Component& child, int dy);
} // namespace EffectEditorTesting
