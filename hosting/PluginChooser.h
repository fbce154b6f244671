#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The searchable plug-in selector that loads a plug-in into a layer slot: a
// small chooser in a call-out box at the slot, which calls back with the
// plug-in the user picked. The engine asks its composition root for it
// (EngineRoot::getPluginChooser); the GUI's root holds the one that shows it
// (and tests give theirs one that picks in place of a user). Without one
// nothing is shown and no pick arrives.
class PluginChooser
{
public:
    // What the selector lists.
    enum Kind
    {
        anyPlugin = 0,   // every known plug-in, marked as instrument or effect
        instruments = 1, // instruments only
        effects = 2      // plug-ins that are not instruments, plus "ComboBox" and "MIDI Monitor"
    };

    using PickCallback = std::function<void (const juce::PluginDescription&)>;

    virtual ~PluginChooser() = default;

    // Shows the selector (400 x 400) pointing at area, in screen coordinates,
    // and returns at once. onPick runs later on the message thread with the
    // user's choice, and never when the user closes the selector instead.
    virtual void launch (Kind kind, juce::Rectangle<int> area, PickCallback onPick) = 0;
};
