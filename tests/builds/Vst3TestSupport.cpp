/*
 * Loads the plug-in bundle through JUCE's VST 3 hosting, renders notes from it in fixed blocks and
 * gives tests its patch as XML they can edit. A saved state has two wrappings: the host's binary
 * XML holds a base64 text, whose bytes are the plug-in's own binary XML with the patch. Reading
 * undoes both and writing applies both, so a test can read a patch, change it and write it back.
 * Rendering needs a prepared instance; playNotes prepares and releases around it, while
 * renderNotes leaves that to its caller.
 */
#include "Vst3TestSupport.h"

#include "common/TestAudio.h"

#include <gtest/gtest.h>

namespace
{
constexpr const char* hostStateTag = "VST3PluginState";
constexpr const char* componentStateTag = "IComponent";

// The insert of the first layer's first audio slot, as the instance saves
// it; null while it holds no plug-in's own state there.
std::unique_ptr<juce::XmlElement> firstAudioInsert (juce::AudioPluginInstance& instance)
{
    auto patch = PlexaVst3::readPatchState (instance);
    auto* layer = patch != nullptr ? patch->getChildByName ("Layer") : nullptr;
    auto* inserts = layer != nullptr ? layer->getChildByName ("AudioInserts") : nullptr;
    auto* first = inserts != nullptr ? inserts->getFirstChildElement() : nullptr;

    if (first == nullptr || first->getStringAttribute ("stateInformation").isEmpty())
        return nullptr;

    // A copy, because the patch owns the element and is destroyed on return.
    return std::make_unique<juce::XmlElement> (*first);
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
    // A failed expectation does not end the test, so callers still have to check the result for
    // null.
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

void PlexaVst3::prepare (juce::AudioPluginInstance& instance)
{
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
}

// The notes start together in the first block, at notePosition samples into it, so that must stay
// below blockSize. The result is stereo and numBlocks * blockSize samples long.
juce::AudioBuffer<float> PlexaVst3::renderNotes (juce::AudioPluginInstance& instance, std::initializer_list<int> notes, int numBlocks, int notePosition)
{
    // At least two channels, since the copy below reads channels 0 and 1 even from a plug-in with
    // a mono output.
    juce::AudioBuffer<float> block (juce::jmax (2, instance.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> out (2, numBlocks * blockSize);

    for (int b = 0; b < numBlocks; ++b)
    {
        midi.clear();

        if (b == 0)
            for (auto note : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), notePosition);

        // processBlock takes its input from the same buffer, so the last block's output would
        // otherwise be fed back in.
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
    // This block is rendered for its note-offs only; its sound is not part of the result.
    instance.processBlock (block, midi);
    return out;
}

juce::AudioBuffer<float> PlexaVst3::playNotes (juce::AudioPluginInstance& instance, std::initializer_list<int> notes, int numBlocks)
{
    prepare (instance);
    auto out = renderNotes (instance, notes, numBlocks);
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

    // The text is in JUCE's own base64 form, which starts with the byte count, so it has to be
    // written by toBase64Encoding.
    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()))
        return nullptr;

    // The wrapper appends its own data behind the module's binary XML, which
    // carries its own length.
    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
}

void PlexaVst3::writePatchState (juce::AudioPluginInstance& instance, const juce::XmlElement& patch)
{
    const auto componentState = componentStateOf (patch);

    juce::XmlElement host (hostStateTag);
    host.createNewChildElement (componentStateTag)->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (host, hostState);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

// The patch without the host's wrapping, as a raw host hands it straight to the component.
juce::MemoryBlock PlexaVst3::componentStateOf (const juce::XmlElement& patch)
{
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (patch, state);
    return state;
}

std::unique_ptr<juce::XmlElement> PlexaVst3::readDefaultPatch()
{
    auto instance = create();
    return instance != nullptr ? readPatchState (*instance) : nullptr;
}

// Finds the child by address, not content, so an equal sibling is not mistaken for it: a child at
// index 2 gets its copy at index 3. The patch owns the copy, and the returned pointer lives only
// as long as it does.
juce::XmlElement* PlexaVst3::addCopyAfter (juce::XmlElement& patch, const juce::XmlElement& child)
{
    int index = 0;

    while (index < patch.getNumChildElements() && patch.getChildElement (index) != &child)
        ++index;

    auto* copy = new juce::XmlElement (child);
    patch.insertChildElement (copy, index + 1);
    return copy;
}

// Replaces the first layer's audio inserts with one plug-in, then reads the patch back. No
// stateInformation is written here, so finding it in the saved insert shows that the instance
// added it. The instance keeps the changed patch.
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

// The pointers belong to the instance and must not outlive it.
juce::Array<juce::AudioProcessorParameter*> PlexaVst3::knobsOf (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> knobs;

    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter() && parameter->isAutomatable())
            knobs.add (parameter);

    return knobs;
}

// The threshold is about -120 dB of full scale, so even a very soft attack counts as the onset.
int PlexaVst3::onsetOf (const juce::AudioBuffer<float>& out, int channel)
{
    return TestAudio::firstSampleAbove (out.getReadPointer (channel), out.getNumSamples(), 1.0e-6f) - 1;
}
