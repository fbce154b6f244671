#include "builtins/framework/InternalPlugin.h"

namespace
{
juce::String categoryFor (bool isInstrument, int numInputChannels)
{
    if (isInstrument)
        return "Synth";

    return numInputChannels == 0 ? "MidiEffects" : "Effect";
}

int mainBusChannels (const juce::Array<juce::AudioChannelSet>& buses)
{
    return buses.isEmpty() ? 0 : buses.getReference (0).size();
}
} // namespace

InternalPlugin::InternalPlugin (const juce::PluginDescription& description)
    : juce::AudioPluginInstance (createBusesProperties (description))
    , name (description.name)
    , numInputChannels (description.numInputChannels)
    , numOutputChannels (description.numOutputChannels)
    , isInstrument (description.isInstrument)
    , acceptsMidiFlag (description.isInstrument || description.numInputChannels == 0)
    , producesMidiFlag (description.numOutputChannels == 0)
{
}

InternalPlugin::~InternalPlugin() = default;

juce::PluginDescription InternalPlugin::makeDescription (const juce::String& pluginName,
                                                         bool instrument,
                                                         int inputs,
                                                         int outputs)
{
    juce::PluginDescription d;
    d.name = pluginName;
    d.descriptiveName = pluginName;
    d.pluginFormatName = formatName;
    d.manufacturerName = formatName;
    d.version = version;
    d.fileOrIdentifier = pluginName + ":";
    d.uniqueId = pluginName.hashCode();
    d.isInstrument = instrument;
    d.numInputChannels = inputs;
    d.numOutputChannels = outputs;
    d.category = categoryFor (instrument, inputs);
    return d;
}

juce::AudioProcessor::BusesProperties InternalPlugin::createBusesProperties (const juce::PluginDescription& description)
{
    BusesProperties properties;

    auto addBuses = [&properties] (bool isInput, int numChannels)
    {
        if (numChannels <= 0)
            return;

        auto mainLayout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        properties.addBus (isInput, isInput ? "Main Input" : "Main Output", mainLayout, true);

        for (int k = 1; k < numChannels / 2; ++k)
            properties.addBus (isInput,
                               juce::String (isInput ? "Aux In " : "Aux Out ") + juce::String (k),
                               juce::AudioChannelSet::stereo(),
                               false);
    };

    addBuses (true, description.numInputChannels);
    addBuses (false, description.numOutputChannels);
    return properties;
}

bool InternalPlugin::isMidiEffect() const
{
    return ! isInstrument && acceptsMidiFlag && producesMidiFlag
           && numInputChannels == 0 && numOutputChannels == 0;
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return mainBusChannels (layouts.inputBuses) <= numInputChannels
           && mainBusChannels (layouts.outputBuses) <= numOutputChannels;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    description = makeDescription (name, isInstrument, numInputChannels, numOutputChannels);
}

bool InternalPlugin::hasEditor() const
{
    return editorMaker != nullptr;
}

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return editorMaker != nullptr ? editorMaker (*this) : nullptr;
}
