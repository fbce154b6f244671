#include "Vst3TestSupport.h"

#include "common/TestMessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr const char* hostStateTag = "VST3PluginState";
constexpr const char* componentStateTag = "IComponent";

// The insert of the first layer's first audio slot, as the instance saves
// it once it holds a plug-in's own state there. The instance finishes
// loading a state on its own message thread, and until then saves the state
// it was given.
std::unique_ptr<juce::XmlElement> firstAudioInsert (juce::AudioPluginInstance& instance)
{
    std::unique_ptr<juce::XmlElement> insert;

    runMessageLoopUntil ([&]
                         {
                             auto patch = PlexaVst3::readPatchState (instance);
                             auto* layer = patch != nullptr ? patch->getChildByName ("Layer") : nullptr;
                             auto* inserts = layer != nullptr ? layer->getChildByName ("AudioInserts") : nullptr;
                             auto* first = inserts != nullptr ? inserts->getFirstChildElement() : nullptr;

                             if (first != nullptr)
                                 insert = std::make_unique<juce::XmlElement> (*first);

                             return insert != nullptr && insert->getStringAttribute ("stateInformation").isNotEmpty(); },
                         5000);
    return insert;
}
} // namespace

juce::File PlexaVst3::bundle()
{
    return juce::File (PLEXA_VST3_BUNDLE);
}

juce::PluginDescription PlexaVst3::describe (const juce::File& bundleToLoad)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundleToLoad.getFullPathName());

    if (types.size() != 1)
    {
        ADD_FAILURE() << types.size() << " types found in " << bundleToLoad.getFullPathName();
        return {};
    }

    return *types[0];
}

std::unique_ptr<juce::AudioPluginInstance> PlexaVst3::create (const juce::File& bundleToLoad)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describe (bundleToLoad), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::AudioBuffer<float> PlexaVst3::playNotes (juce::AudioPluginInstance& instance, std::initializer_list<int> notes, int numBlocks)
{
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (juce::jmax (2, instance.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;

    // The module finishes its preparation on its own message thread (its
    // layers' graphs order their nodes there when the host prepares from
    // another thread), so a note played the moment processing starts can be
    // lost. A host delivers blocks in real time: so does the lead-in here,
    // before the first note.
    const auto blockMs = 1000.0 * blockSize / sampleRate;

    for (int b = 0; b < leadInBlocks; ++b)
    {
        block.clear();
        midi.clear();
        instance.processBlock (block, midi);
        juce::Thread::sleep ((int) std::ceil (blockMs));
    }

    juce::AudioBuffer<float> out (2, numBlocks * blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        midi.clear();

        if (b == 0)
            for (auto note : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        block.clear();
        instance.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }

    // The notes end here, so the next call starts from silence.
    midi.clear();

    for (auto note : notes)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

    block.clear();
    instance.processBlock (block, midi);
    instance.releaseResources();
    return out;
}

std::unique_ptr<juce::XmlElement> PlexaVst3::readPatchState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);

    auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    if (host == nullptr || ! host->hasTagName (hostStateTag))
        return nullptr;

    auto* component = host->getChildByName (componentStateTag);
    juce::MemoryBlock componentState;

    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
        return nullptr;

    // The wrapper appends its own data behind the module's binary XML, which
    // carries its own length.
    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
}

void PlexaVst3::writePatchState (juce::AudioPluginInstance& instance, const juce::XmlElement& patch)
{
    juce::MemoryBlock componentState;
    juce::AudioProcessor::copyXmlToBinary (patch, componentState);

    juce::XmlElement host (hostStateTag);
    host.createNewChildElement (componentStateTag)->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (host, hostState);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

bool PlexaVst3::loadsFactoryVendrix (juce::AudioPluginInstance& instance)
{
    auto patch = readPatchState (instance);
    auto* layer = patch != nullptr ? patch->getChildByName ("Layer") : nullptr;

    if (layer == nullptr)
    {
        ADD_FAILURE() << "no layer in the instance's patch";
        return false;
    }

    auto* inserts = layer->getChildByName ("AudioInserts");
    if (inserts == nullptr)
        inserts = layer->createNewChildElement ("AudioInserts");
    inserts->deleteAllChildElements();

    auto* vendrix = inserts->createNewChildElement ("InsertEffect")->createNewChildElement ("PLUGIN");
    vendrix->setAttribute ("name", "Vendrix64");
    vendrix->setAttribute ("descriptiveName", "Vendrix 64bit");
    vendrix->setAttribute ("format", "VST");
    vendrix->setAttribute ("category", "Effect");
    vendrix->setAttribute ("manufacturer", "Corvantis");
    vendrix->setAttribute ("file", "C:\\Program Files\\Corvantis\\Plexa\\VST\\Vendrix64.dll");
    vendrix->setAttribute ("isInstrument", 0);
    writePatchState (instance, *patch);

    auto insert = firstAudioInsert (instance);
    auto* saved = insert != nullptr ? insert->getChildByName ("PLUGIN") : nullptr;
    return saved != nullptr && saved->getStringAttribute ("descriptiveName") == "Vendrix 64bit";
}
