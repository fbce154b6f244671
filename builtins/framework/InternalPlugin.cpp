#include "builtins/framework/InternalPlugin.h"

#include "hosting/PluginFormats.h"
#include "platform/UiServices.h"

#include <algorithm>
#include <cmath>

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

void InternalPlugin::setServices (UserSettings& settingsToUse, UiServices& uiToUse) noexcept
{
    settings = &settingsToUse;
    ui = &uiToUse;
}

UserSettings& InternalPlugin::getUserSettings() const
{
    if (settings != nullptr)
        return *settings;

    std::call_once (ownSettingsRead, [this]
                    { ownSettings = std::make_unique<UserSettings>(); });
    return *ownSettings;
}

void InternalPlugin::alert (bool warning, const juce::String& title, const juce::String& message) const
{
    if (ui != nullptr)
        ui->showAlert (warning ? UiServices::AlertKind::warning : UiServices::AlertKind::info, title, message);
    else
        juce::Logger::writeToLog (name + ": " + title + ": " + message);
}

//==============================================================================
// Settings from a real-time thread. No allocation, lock or message below
// setParameterFromAudioThread.

void InternalPlugin::setParameterFromAudioThread (int index, float normalised) noexcept
{
    auto* parameter = getParameters()[index];

    if (parameter == nullptr || ! std::isfinite (normalised))
        return;

    parameter->setValue (juce::jlimit (0.0f, 1.0f, normalised));

    if (! juce::isPositiveAndBelow (index, (int) realtimeListeners.size()))
        return;

    auto& entry = realtimeListeners[(size_t) index];

    if (entry.treeValue == nullptr)
        return;

    const auto plain = entry.parameter->convertFrom0to1 (entry.parameter->getValue());

    if (entry.treeValue->exchange (plain) == plain)
        return;

    for (auto it = entry.listeners.rbegin(); it != entry.listeners.rend(); ++it)
        (*it)->parameterChanged (entry.id, plain);
}

InternalPlugin::RealtimeListeners* InternalPlugin::findRealtimeEntry (juce::AudioProcessorValueTreeState& tree, const juce::String& id, bool make)
{
    auto* plugin = dynamic_cast<InternalPlugin*> (&tree.processor);
    auto* ranged = tree.getParameter (id);

    if (plugin == nullptr || ranged == nullptr)
        return nullptr;

    const auto index = ranged->getParameterIndex();

    if (index < 0)
        return nullptr;

    if ((int) plugin->realtimeListeners.size() <= index)
    {
        if (! make)
            return nullptr;

        plugin->realtimeListeners.resize ((size_t) index + 1);
    }

    auto& entry = plugin->realtimeListeners[(size_t) index];

    if (entry.treeValue == nullptr && make)
    {
        entry.id = id;
        entry.parameter = ranged;
        entry.treeValue = tree.getRawParameterValue (id);
    }

    return entry.treeValue != nullptr ? &entry : nullptr;
}

void InternalPlugin::addRealtimeTree (juce::AudioProcessorValueTreeState& tree)
{
    for (auto* parameter : tree.processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (tree.getParameter (withId->paramID) == parameter)
                findRealtimeEntry (tree, withId->paramID, true);
}

void InternalPlugin::addRealtimeListener (juce::AudioProcessorValueTreeState& tree,
                                          const juce::String& id,
                                          juce::AudioProcessorValueTreeState::Listener* listener)
{
    if (listener != nullptr)
        if (auto* entry = findRealtimeEntry (tree, id, true))
            entry->listeners.push_back (listener);
}

void InternalPlugin::removeRealtimeListener (juce::AudioProcessorValueTreeState& tree,
                                             const juce::String& id,
                                             juce::AudioProcessorValueTreeState::Listener* listener)
{
    if (auto* entry = findRealtimeEntry (tree, id, false))
        entry->listeners.erase (std::remove (entry->listeners.begin(), entry->listeners.end(), listener), entry->listeners.end());
}

juce::PluginDescription InternalPlugin::makeDescription (const juce::String& pluginName,
                                                         bool instrument,
                                                         int inputs,
                                                         int outputs)
{
    juce::PluginDescription d;
    d.name = pluginName;
    d.descriptiveName = pluginName;
    d.pluginFormatName = PluginFormats::builtIns().name;
    d.manufacturerName = PluginFormats::builtIns().name;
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
