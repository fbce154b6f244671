#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The fixed, ordered list of the 35 built-in plug-ins (32 in the AAX build's
// older engine, which lacks "CC Sender", "RiriRedu" and "VazarEDOR"): what each is (name,
// instrument or not, channel counts), what its instances answer to
// acceptsMidi()/producesMidi(), and how to make one. The built-ins live in
// libraries above this one, which hand their makers down while the program
// starts (builtins/registry, and the engine for the "Plexa" row). A row
// without a maker is listed like the others, but creating it fails with
// unavailableError().
class BuiltinCatalogue
{
public:
    using Creator = std::unique_ptr<juce::AudioPluginInstance> (*) (const juce::PluginDescription&);

    struct Entry
    {
        const char* name;
        bool isInstrument;
        int numInputChannels;
        int numOutputChannels;
        bool acceptsMidi;
        bool producesMidi;
    };

    static const std::vector<Entry>& getEntries();

    // The row with exactly this name (case matters), or null.
    static const Entry* find (const juce::String& name);

    static juce::PluginDescription describe (const Entry& entry);

    // The description of a row that must exist (the built-in classes use it
    // for their getDescription()).
    static juce::PluginDescription describe (const juce::String& name);

    static juce::String unavailableError (const juce::String& name);

    // The maker of a row; null while none was handed down. Any thread,
    // lock-free.
    static Creator getCreator (const Entry& entry) noexcept;

    // Hands down the maker of the row with this name (a name this build's
    // catalogue lacks is ignored).
    static void setCreator (const juce::String& name, Creator maker) noexcept;

    // The "Plexa" row makes a new engine in embedded mode. The engine's
    // library sits above this one and hands over its maker while the program
    // starts; without it the row is unavailable. Returns true, for use in a
    // static initialiser.
    static bool setEmbeddedEngineMaker (Creator maker) noexcept;

    // The built-ins' editors live in the GUI layer (gui/builtins), above this
    // library; it hands each row's editor maker down while the program
    // starts. A built-in without a maker has no editor of its own (and
    // answers false to hasEditor()). Any thread, lock-free.
    using EditorMaker = juce::AudioProcessorEditor* (*) (juce::AudioProcessor&);
    static void setEditorMaker (const juce::String& name, EditorMaker maker) noexcept;
    static EditorMaker getEditorMaker (const juce::String& name) noexcept;
};

template <typename Builtin>
std::unique_ptr<juce::AudioPluginInstance> createBuiltin (const juce::PluginDescription& description)
{
    return std::make_unique<Builtin> (description);
}
