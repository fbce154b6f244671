#pragma once

#include "gui/builtins/BuiltinEditors.h"

// Made once for each built-in by its editor's file (an explicit
// instantiation), where Builtin::Editor is known. The catalogue makes only
// Builtin for its row, so the cast holds.
template <typename Builtin>
juce::AudioProcessorEditor* makeBuiltinEditor (juce::AudioProcessor& processor)
{
    auto* builtin = dynamic_cast<Builtin*> (&processor);
    jassert (builtin != nullptr);
    return builtin != nullptr ? new typename Builtin::Editor (*builtin) : nullptr;
}
