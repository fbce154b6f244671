#include "fuzz/FuzzTargets.h"

#include "fuzz/FuzzQuietUi.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "core/OutsideXml.h"
#include "core/PatchXml.h"
#include "engine/EngineRoot.h"
#include "engine/PlexaProcessor.h"
#include "engine/patch/MidiBankFile.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
// Delivers what the reader posted to the message thread (this thread), so
// nothing piles up from one input to the next.
void deliverMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}
} // namespace

namespace FuzzTargets
{
void midiBankFile (const std::uint8_t* data, std::size_t size)
{
    for (auto program : { 0, 1, 63, 127 })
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
        deliverMessages();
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

    juce::MemoryBlock state, once, twice;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    xml.reset();

    processor.setStateInformation (state.getData(), (int) state.getSize());
    processor.getStateInformation (once);
    processor.setStateInformation (once.getData(), (int) once.getSize());
    processor.getStateInformation (twice);
    deliverMessages();

    if (once != twice)
        std::abort();
}

std::vector<Entry> engineReaders()
{
    return {{"midi-bank-file", midiBankFile},
            {"layer-preset", layerPreset},
            {"graph-file", graphFile},
            {"patch-file", patchFile}};
}
} // namespace FuzzTargets
