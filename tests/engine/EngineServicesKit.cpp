#include "EngineServicesKit.h"

#include "core/FunctionTables.h"

// The knobs count as an embedded engine's: their controllers are kept in the
// patch, never read from or written to the settings.
EngineServicesKit::EngineServicesKit (int numMacros)
    : macros (knobHolder, {*this, paths, layers, broadcasters, root, *settings, input, true}, numMacros)
{
    // The layers' pan gains read the shared tables.
    initSharedWaveTables();

    // The patch always has its master layer.
    layers.activate (*commands.createNewAudioFxLayer (1.0f, 0.5f));
    paths.attach();
    macros.attach();
}

EngineServicesKit::~EngineServicesKit()
{
    paths.detach();
    macros.detach();
    layers.stopAll();
}

namespace
{
// The framework's binary XML, as a processor writes its state.
struct BinaryXml : juce::AudioProcessor
{
    using juce::AudioProcessor::copyXmlToBinary;
};
} // namespace

void EngineServicesKit::getStateBytes (juce::MemoryBlock& destData)
{
    destData.reset();
    BinaryXml::copyXmlToBinary (*patchState.createPatchXml(), destData);
}

InstrumentProcessor& EngineServicesKit::addInstrumentLayer (const juce::String& builtinName)
{
    auto* layer = commands.createNewInstrumentLayerWithPlugin (root.getBuiltinFormat().createInstanceByName (builtinName), 1.0f, 0.5f);
    jassert (layer != nullptr);
    layers.activate (*layer);
    return *layer;
}
