#include "builtins/instruments/sampler/VeskSamplerProcessor.h"

#include "builtins/framework/ParameterTable.h"
#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"
#include "platform/PlatformPaths.h"

// The sampler's state: the parameter tree's XML ("PARAM" children with "id"
// and "value") under the tag "VeskSampler", with the version, the identity of
// the sample set, the LFO's song-position lock and the modulation wheel as
// attributes, and the custom LFO curve as the last child. States of versions
// 0 to 4 are read too.

namespace
{
// How long restoring a state waits for its sample set before the host's call
// returns.
constexpr int stateLoadWaitMs = 10000;

const char* const setAttributes[] = {"osc1LibraryName", "osc1SampleFolder", "osc1SampleSet", "osc1SampleMapIndex", "lfo1SongSync"};

// A parameter the state has no element for keeps its value: the framework's
// tree would reset it to its default when it adds the missing element.
void addCurrentValuesOfMissingParameters (juce::XmlElement& state, juce::AudioProcessorValueTreeState& tree)
{
    for (auto& info : VeskSamplerParameters::getInfos())
        if (state.getChildByAttribute ("id", info.id) == nullptr)
            if (auto* value = tree.getRawParameterValue (info.id))
                state.addChildElement (VeskSamplerParameters::makeParamElement (info.id, value->load()).release());
}
} // namespace

void VeskSamplerProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = copyParameterState (parameterTree).createXml();

    if (tree == nullptr)
        return;

    juce::XmlElement state (tree->getTagName());
    state.setAttribute ("paramVersion", currentStateVersion);
    state.setAttribute ("osc1LibraryName", parameters.osc1LibraryName);
    state.setAttribute ("osc1SampleFolder", parameters.osc1SampleFolder);
    state.setAttribute ("osc1SampleSet", parameters.osc1SampleSet);
    state.setAttribute ("lfo1SongSync", engine.lfoSongSync.load() ? 1 : 0);
    state.setAttribute ("modWheelFraction", (double) engine.modWheelTarget.load());

    for (int i = 0; i < tree->getNumAttributes(); ++i)
        if (! state.hasAttribute (tree->getAttributeName (i)))
            state.setAttribute (tree->getAttributeName (i), tree->getAttributeValue (i));

    while (auto* child = tree->getFirstChildElement())
    {
        tree->removeChildElement (child, false);
        state.addChildElement (child);
    }

    state.addChildElement (engine.customLfoCurve.createXml ("customLfoCurve").release());
    writeBinaryXml (state, destData);
}

void VeskSamplerProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    if (state == nullptr)
        return;

    const auto version = OutsideNumbers::intAttribute (*state, "paramVersion", 0);

    if (! sampleSetLocked)
    {
        parameters.osc1LibraryName = state->getStringAttribute ("osc1LibraryName");
        parameters.osc1SampleFolder = state->getStringAttribute ("osc1SampleFolder");
        parameters.osc1SampleSet = state->getStringAttribute ("osc1SampleSet");
        parameters.osc1SampleMapIndex.store (OutsideNumbers::intAttribute (*state, "osc1SampleMapIndex", -1));
    }

    engine.lfoSongSync.store (state->getBoolAttribute ("lfo1SongSync", false));

    for (auto* attribute : setAttributes)
        state->removeAttribute (attribute);

    // The sample set, from the data folder's samples or a library's; with the
    // lock on, the set loaded now is loaded again.
    const auto& bank = parameters.osc1SampleFolder;
    const auto& setName = parameters.osc1SampleSet;

    if (bank.isNotEmpty() && setName.isNotEmpty())
    {
        auto& settings = getUserSettings();
        const auto& library = parameters.osc1LibraryName;
        auto samplesRoot = settings.getSamplesFolder();

        if (library.isNotEmpty())
        {
            const auto libraryFolder = PlatformPaths::resolveInside (settings.getLibrariesFolder(), library);
            samplesRoot = libraryFolder != juce::File() ? PlatformPaths::findChildIgnoringCase (libraryFolder, "Samples") : juce::File();
        }

        const auto folder = samplesRoot != juce::File() ? PlatformPaths::resolveInside (samplesRoot, bank) : juce::File();
        const auto fileName = setName + ".sfz";
        sampleFolderPath = folder.getFullPathName();
        sampleSetName = setName;

        if (folder != juce::File() && PlatformPaths::isSafeName (fileName))
        {
            LoadRequest request;
            request.libraryName = library;
            request.setName = setName;
            request.fileName = fileName;
            request.folderPath = folder.getFullPathName();
            request.containmentRoot = samplesRoot;
            startLoad (request);

            // The state is whole when this returns; the set that plays goes
            // on playing meanwhile. A set that takes longer than the wait
            // (a file that never answers) arrives later rather than holding
            // the host's call.
            waitForSampleSetLoad (stateLoadWaitMs);
        }
        else
        {
            lastError = "Unable to open " + (folder != juce::File() ? folder.getFullPathName() : bank) + "/" + fileName;
        }
    }

    const auto numSamples = getNumSamples();
    parameters.setSampleSelectRange (numSamples);

    if (version < 5)
    {
        const auto fraction = numSamples > 0 ? (float) (parameters.osc1SampleMapIndex.load() + 1) / (float) numSamples : 0.0f;
        state->addChildElement (VeskSamplerParameters::makeParamElement ("osc1SampleSelect", juce::jlimit (0.0f, 1.0f, fraction)).release());
    }

    if (version >= 4)
    {
        for (auto* curve : state->getChildWithTagNameIterator ("customLfoCurve"))
            engine.customLfoCurve.restoreFromXml (*curve);

        state->deleteAllChildElementsWithTagName ("customLfoCurve");
    }

    if (version < 2)
    {
        juce::XmlElement converted (stateType);
        VeskSamplerParameters::convertLegacyState (converted, *state);
        addCurrentValuesOfMissingParameters (converted, parameterTree);
        parameterTree.replaceState (readParameterState (converted, parameterTree));
    }
    else
    {
        const auto wheel = OutsideNumbers::floatAttribute (*state, "modWheelFraction", 0.0f, 0.0f, 1.0f);
        state->removeAttribute ("paramVersion");
        state->removeAttribute ("modWheelFraction");
        addCurrentValuesOfMissingParameters (*state, parameterTree);

        // "PARAM" values that are no number take the parameter's default
        // (the tree would otherwise keep, or take, whatever it had).
        parameterTree.replaceState (readParameterState (*state, parameterTree));
        engine.modWheelTarget.store (wheel);
    }

    if (! sampleSetLocked)
    {
        // A current state selects by its "osc1SampleSelect" parameter, also
        // when the restored value equals the one before (the tree then
        // reports no change).
        auto index = parameters.osc1SampleMapIndex.load();

        if (version >= 5)
            if (auto* selection = parameterTree.getRawParameterValue ("osc1SampleSelect"))
                index = parameters.sampleSelectIndexFor (selection->load());

        parameters.osc1SampleMapIndex.store (index);
        selectSample (index);
    }

    notifyChange();
}
