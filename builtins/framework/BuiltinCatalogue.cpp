#include "builtins/framework/BuiltinCatalogue.h"

#include "builtins/framework/InternalPlugin.h"
#include "core/EngineEdition.h"

#include <array>
#include <atomic>

// A row whose built-in has no maker (a program that does not link the
// registry, or the "Plexa" row without the engine) makes the engine's loader
// report the failure and put Sine Wave Synth or PassThru in its place instead
// of pretending to have the built-in.
namespace
{
// One per row, in the catalogue's order (the AAX build's catalogue has fewer
// rows).
constexpr size_t maxCatalogueRows = 35;
std::array<std::atomic<BuiltinCatalogue::Creator>, maxCatalogueRows> creators{};
std::array<std::atomic<BuiltinCatalogue::EditorMaker>, maxCatalogueRows> editorMakers{};
} // namespace

bool BuiltinCatalogue::setEmbeddedEngineMaker (Creator maker) noexcept
{
    setCreator ("Plexa", maker);
    return true;
}

BuiltinCatalogue::Creator BuiltinCatalogue::getCreator (const Entry& entry) noexcept
{
    return creators[(size_t) (&entry - getEntries().data())].load();
}

void BuiltinCatalogue::setCreator (const juce::String& name, Creator maker) noexcept
{
    if (auto* entry = find (name))
        creators[(size_t) (entry - getEntries().data())].store (maker);
}

const std::vector<BuiltinCatalogue::Entry>& BuiltinCatalogue::getEntries()
{
    // clang-format off
    static const Entry allEntries[] {
        //  name                 instr  in out  acceptsMidi producesMidi
        { "ComboBox",            true,  2, 2,  true,  true },
        { "MIDI Filter",         false, 0, 0,  true,  true },
        { "MIDI Monitor",        true,  2, 2,  true,  true },
        { "Doraruro Player",     false, 0, 0,  true,  true },
        { "VodeZaz",             false, 0, 0,  true,  true },
        { "VERORid",             false, 0, 0,  true,  true },
        { "VuravuDed",           false, 0, 0,  true,  true },
        { "RudidurIva",          false, 0, 0,  true,  true },
        { "CC Mapper",           false, 0, 0,  true,  true },
        { "RE Didav",            false, 0, 0,  true,  true },
        { "CC Sender",           false, 0, 0,  true,  true },
        { "Plexa",               true,  0, 2,  true,  false },
        { "Sine Wave Synth",     true,  0, 2,  true,  false },
        { "Vesk Sampler",        true,  0, 2,  true,  false },
        { "SoundFont Player",    true,  0, 2,  true,  false },
        { "Audio File Player",   true,  0, 2,  true,  false },
        { "Stereo Gain",         false, 2, 2,  false, false },
        { "Sample Delay",        false, 2, 2,  false, false },
        { "PassThru",            false, 2, 2,  true,  true },
        { "Rezuvada",            false, 2, 2,  false, false },
        { "DudiRevo",            false, 2, 2,  false, false },
        { "ZeVove",              false, 2, 2,  false, false },
        { "RiriRedu",            false, 2, 2,  false, false },
        { "ZavoroDuz",           false, 2, 2,  false, false },
        { "VoraVA",              false, 2, 2,  false, false },
        { "Zozedarada",          false, 2, 2,  false, false },
        { "DizoVaz",             false, 2, 2,  false, false },
        { "Dudir Adiru",         false, 2, 2,  false, false },
        { "Vidir Avuvuv",        false, 2, 2,  false, false },
        { "ZeradaZid",           false, 2, 2,  false, false },
        { "ViravIze",            false, 2, 2,  false, false },
        { "VazarEDOR",           false, 2, 2,  false, false },
        { "RuvozEdod",           false, 2, 2,  false, false },
        { "RurUviv",             false, 2, 2,  false, false },
        { "Vodu Rever",          false, 2, 2,  false, false },
    };
    // clang-format on

    // Three built-ins came with the engine after the AAX build's.
    static const std::vector<Entry> entries = []
    {
        std::vector<Entry> list;

        for (auto& entry : allEntries)
        {
            const juce::String name (entry.name);

            if (! (EngineEdition::isAaxEngine && (name == "CC Sender" || name == "RiriRedu" || name == "VazarEDOR")))
                list.push_back (entry);
        }

        jassert (list.size() <= maxCatalogueRows);
        return list;
    }();

    return entries;
}

const BuiltinCatalogue::Entry* BuiltinCatalogue::find (const juce::String& name)
{
    for (auto& entry : getEntries())
        if (name == entry.name)
            return &entry;

    return nullptr;
}

juce::PluginDescription BuiltinCatalogue::describe (const Entry& entry)
{
    return InternalPlugin::makeDescription (entry.name, entry.isInstrument, entry.numInputChannels, entry.numOutputChannels);
}

juce::PluginDescription BuiltinCatalogue::describe (const juce::String& name)
{
    auto* entry = find (name);
    jassert (entry != nullptr);
    return entry != nullptr ? describe (*entry) : juce::PluginDescription();
}

juce::String BuiltinCatalogue::unavailableError (const juce::String& name)
{
    return "The built-in plug-in \"" + name + "\" is not available in this version of Plexa";
}

void BuiltinCatalogue::setEditorMaker (const juce::String& name, EditorMaker maker) noexcept
{
    if (auto* entry = find (name))
        editorMakers[(size_t) (entry - getEntries().data())].store (maker);
    else
        jassertfalse; // not a built-in
}

BuiltinCatalogue::EditorMaker BuiltinCatalogue::getEditorMaker (const juce::String& name) noexcept
{
    auto* entry = find (name);
    return entry != nullptr ? editorMakers[(size_t) (entry - getEntries().data())].load() : nullptr;
}
