#pragma once

#include "EditorTestSupport.h"
#include "builtins/effects/common/BuiltinEffect.h"
#include "builtins/framework/InternalPluginFormat.h"
#include "gui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

// Shared by the effect editors' suites: effects made through the catalogue,
// their parameters in their own units, and a person's drags on a control.
namespace EffectEditorTestSupport
{
template <typename Processor>
std::unique_ptr<Processor> createEffect (const char* name)
{
    auto instance = createWithEditor (name);
    auto* typed = dynamic_cast<Processor*> (instance.get());
    EXPECT_NE (typed, nullptr) << name;
    if (typed != nullptr)
        instance.release();

    return std::unique_ptr<Processor> (typed);
}

inline float plain (BuiltinEffectProcessor& effect, const char* id)
{
    auto* parameter = effect.getParameterTree().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

inline void setPlain (BuiltinEffectProcessor& effect, const char* id, float value)
{
    auto* parameter = effect.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline juce::Point<int> centreOf (juce::Component& editor, juce::Component& child)
{
    return editor.getLocalArea (&child, child.getLocalBounds()).getCentre();
}

// Drags vertically from the middle of child by dy pixels (up is negative).
inline void dragVertically (MouseDriver& mouse, juce::Component& editor, juce::Component& child, int dy)
{
    const auto from = centreOf (editor, child);
    mouse.press (from);

    for (int step = 1; step <= 5; ++step)
        mouse.drag (from + juce::Point<int> (0, dy * step / 5));

    mouse.release (from + juce::Point<int> (0, dy));
}
} // namespace EffectEditorTestSupport
