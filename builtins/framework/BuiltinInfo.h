#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What a built-in is, written once beside its processor class as the class's
// static member `info` (and, for a built-in with an editor of its own, the
// editor's class as the member type `Editor`, which the GUI layer makes).
// The catalogue, its plug-in format, the editor installation and the tests
// read every built-in from there, through the one list of built-ins
// (builtins/registry/BuiltinList.h). The name is the built-in's identity:
// stored patches and the catalogue find it by that name alone.
struct BuiltinInfo
{
    enum class Kind
    {
        instrument,
        midiEffect,
        audioEffect
    };

    // The engines that carry the built-in: three came after the AAX build's
    // older engine.
    enum class Editions
    {
        all,
        currentOnly
    };

    const char* name;
    Kind kind;
    int numInputChannels;
    int numOutputChannels;
    // What its instances answer to acceptsMidi() and producesMidi(); where
    // that differs from InternalPlugin's rule, its constructor sets the flags.
    bool acceptsMidi;
    bool producesMidi;
    Editions editions = Editions::all;

    constexpr bool isInstrument() const noexcept { return kind == Kind::instrument; }

    // Whether an engine of that edition carries it.
    constexpr bool isIn (bool aaxEngine) const noexcept { return ! (aaxEngine && editions == Editions::currentOnly); }

    // Its catalogue row as the framework describes plug-ins
    // (InternalPlugin::makeDescription).
    juce::PluginDescription describe() const;
};
