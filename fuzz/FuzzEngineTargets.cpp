#include "fuzz/FuzzTargets.h"

#include "fuzz/FuzzQuietUi.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "core/OutsideXml.h"
#include "core/PatchXml.h"
#include "engine/EngineRoot.h"
#include "engine/patch/MidiBankFile.h"
#include "engine/processor/PlexaProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Delivers what the reader posted to the message thread (this thread), so
// nothing piles up from one input to the next.
void deliverMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

// True when any attribute of xml or below reads as an infinity or "nan".
bool holdsNonFiniteNumber (const juce::XmlElement& xml)
{
    for (int i = 0; i < xml.getNumAttributes(); ++i)
    {
        const auto value = xml.getAttributeValue (i).trim().toLowerCase().trimCharactersAtStart ("+-");

        if (value.startsWith ("inf") || value == "nan")
            return true;
    }

    for (auto* child : xml.getChildIterator())
        if (holdsNonFiniteNumber (*child))
            return true;

    return false;
}
} // namespace

namespace FuzzTargets
{
void midiBankFile (const std::uint8_t* data, std::size_t size)
{
    for (auto program : {0, 1, 63, 127})
    {
        juce::MemoryInputStream input (data, size, false);
        MidiBankFile::findProgram (input, program);
    }
}

void layerPreset (const std::uint8_t* data, std::size_t size)
{
    // One engine for the process; each input's layers are added to a fresh
    // INIT patch, as a layer preset is added from the layer stack's menu.
    quietUi();
    static PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    if (auto xml = OutsideXml::parse (data, size, "the layer preset"))
    {
        processor.getPatchState().initPatch (false);
        processor.getLayerPresets().addLayersFromXml (*xml, false, false);

        // The layers' numbers are read as they will be read again: the patch
        // they joined is written, read and written again as the same bytes.
        juce::MemoryBlock once, twice;
        processor.getStateInformation (once);
        processor.setStateInformation (once.getData(), (int) once.getSize());
        processor.getStateInformation (twice);
        deliverMessages();

        if (once != twice)
            std::abort();
    }
}

void graphFile (const std::uint8_t* data, std::size_t size)
{
    quietUi();
    // The graph makes the built-ins it reads through the plug-in manager,
    // which has them while an engine's root lives.
    static const auto root = EngineRoot::shareDefault();
    static ComboBoxProcessor comboBox (ComboBoxProcessor::info.describe());

    if (auto xml = OutsideXml::parse (data, size, "the graph file"))
    {
        comboBox.getPluginGraph().restoreFromXml (*xml);
        comboBox.getPluginGraph().createXml();
        deliverMessages();
    }
}

void patchFile (const std::uint8_t* data, std::size_t size)
{
    quietUi();
    static PlexaProcessor processor (PlexaProcessor::Mode::plugin);

    // As a patch file is read: the binary form, or text.
    auto xml = size >= 4 && juce::ByteOrder::littleEndianInt (data) == 0x21324356 ? parseBinaryPatchXml (data, size)
                                                                                  : OutsideXml::parse (data, size, "the patch");

    if (xml == nullptr)
        return;

    // As the engine writes a text patch it loads: by our writer (the
    // framework's crashes on an element after text).
    juce::MemoryBlock state, once, twice;
    writeBinaryXml (*xml, state);
    xml.reset();

    processor.setStateInformation (state.getData(), (int) state.getSize());
    processor.getStateInformation (once);
    processor.setStateInformation (once.getData(), (int) once.getSize());
    processor.getStateInformation (twice);
    deliverMessages();

    if (once != twice)
        std::abort();
}

void builtinState (const std::uint8_t* data, std::size_t size)
{
    quietUi();
    static const auto root = EngineRoot::shareDefault();

    // The built-ins that hold a state of their own; an engine's state is the
    // patch harness's.
    static const auto names = []
    {
        juce::StringArray all;

        for (const auto& entry : root->getCatalogue().getEntries())
            if (juce::String (entry.info.name) != PlexaProcessor::info.name)
                all.add (entry.info.name);

        return all;
    }();

    if (size == 0 || names.isEmpty())
        return;

    // A first line that names a built-in picks it (so kept inputs keep
    // their built-in whatever the list's order); otherwise the first byte.
    auto name = names[(int) (data[0] % (unsigned) names.size())];
    size_t skip = 1;

    if (const auto* end = static_cast<const std::uint8_t*> (std::memchr (data, '\n', juce::jmin (size, (size_t) 64))))
    {
        const auto line = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) (end - data));

        if (names.contains (line))
        {
            name = line;
            skip = (size_t) (end - data) + 1;
        }
    }

    data += skip;
    size -= skip;

    // Text is handed over as the framework's binary XML, so the fuzzer
    // reaches the states' readers from text as well.
    juce::MemoryBlock state (data, size);

    if (size < 4 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
    {
        juce::MemoryOutputStream binary;
        binary.writeInt (0x21324356);
        binary.writeInt ((int) size + 1);
        binary.write (data, size);
        binary.writeByte (0);
        state = binary.getMemoryBlock();
    }

    auto first = root->getBuiltinFormat().createInstanceByName (name);
    auto second = root->getBuiltinFormat().createInstanceByName (name);

    if (first == nullptr || second == nullptr)
        return;

    juce::MemoryBlock once, twice;
    first->setStateInformation (state.getData(), (int) state.getSize());
    first->getStateInformation (once);
    second->setStateInformation (once.getData(), (int) once.getSize());
    second->getStateInformation (twice);
    deliverMessages();

    if (once != twice)
        std::abort(); // what was written is not written again as it was read

    if (auto xml = parseBinaryPatchXml (once.getData(), once.getSize()); xml != nullptr && holdsNonFiniteNumber (*xml))
        std::abort(); // a number written that will not read as itself
}

std::vector<Entry> engineReaders()
{
    return {{"midi-bank-file", midiBankFile},
            {"builtin-state", builtinState},
            {"layer-preset", layerPreset},
            {"graph-file", graphFile},
            {"patch-file", patchFile}};
}
} // namespace FuzzTargets
