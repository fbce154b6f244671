/*
 * Reads and writes an effect's parameters in their own units, converting from and to the
 * normalised 0 to 1 that the parameters hold, and drags controls from their centres.
 */
#include "EffectEditorTestSupport.h"

namespace EffectEditorTesting
{
float plain (BuiltinEffectProcessor& effect, const char* id)
{
    auto* parameter = effect.getParameterTree().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

void setPlain (BuiltinEffectProcessor& effect, const char* id, float value)
{
    auto* parameter = effect.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::Point<int> centreOf (juce::Component& editor, juce::Component& child)
{
    return editor.getLocalArea (&child, child.getLocalBounds()).getCentre();
}

void dragVertically (MouseDriver& mouse, juce::Component& editor, juce::Component& child, int dy)
{
    const auto from = centreOf (editor, child);
    mouse.press (from);

    // Integer division still ends on dy: -50 gives -10, -20, -30, -40, -50, and 7 gives 1, 2, 4,
    // 5, 7.
    for (int step = 1; step <= 5; ++step)
        mouse.drag (from + juce::Point<int> (0, dy * step / 5));

    mouse.release (from + juce::Point<int> (0, dy));
}
} // namespace EffectEditorTesting
