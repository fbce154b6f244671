/*
 * Gives the built-ins their shared base: identity, buses and MIDI flags derived from a
 * description, settings and alerts with fallbacks for an instance without services, and a path for
 * setting parameters from a real-time thread. That path reads a table indexed by parameter, which
 * addRealtimeTree and addRealtimeListener fill beforehand. Nothing guards the table, so it must
 * not be changed while a thread may be setting parameters.
 */
#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/ParameterListeners.h"

#include "hosting/PluginFormats.h"
#include "platform/UiServices.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
// Being an instrument wins over the input count, so an instrument without audio inputs is still a
// "Synth".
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

// The base class is built before the fields, so the buses come from the description itself. An
// instrument with 0 inputs and 2 outputs accepts MIDI and produces none; a plug-in with 0 and 0
// does both.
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

    // The first call may come from several threads at once; call_once lets one of them make the
    // copy while the others wait. The copy is kept even if services arrive later, so a reference
    // handed out earlier stays valid but still means the copy.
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

    // An index out of range gives null here. NaN must be turned away before the limiting below,
    // which would let it through because its comparisons are all false.
    if (parameter == nullptr || ! std::isfinite (normalised))
        return;

    const auto limited = juce::jlimit (0.0f, 1.0f, normalised);
    auto* entry = juce::isPositiveAndBelow (index, (int) realtimeListeners.size()) ? &realtimeListeners[(size_t) index] : nullptr;

    // Growing the table leaves blank entries for parameters nobody registered. Such a parameter
    // still gets its value, but there is no tree copy or listener to serve.
    if (entry != nullptr && entry->treeValue == nullptr)
        entry = nullptr;

    // A host sends its automation's points whether they move or not, and a
    // knob's links set their targets at each of its points: a setting that
    // would store what the parameter and the tree hold already costs no
    // conversion.
    if (entry != nullptr && entry->mayRepeat
        && limited == entry->last->normalised.load (std::memory_order_relaxed)
        && entry->held() == entry->last->held.load (std::memory_order_relaxed)
        && entry->treeValue->load() == entry->last->plain.load (std::memory_order_relaxed))
        return;

    // setValue rather than setValueNotifyingHost: the latter would call the parameter's own
    // listeners under their lock.
    parameter->setValue (limited);

    if (entry == nullptr)
        return;

    // Read back after setValue, because the parameter may have snapped the value. With a float
    // range of 0 to 10 and an interval of 1, 0.52 is held as 5 and the tree gets 5. A following
    // 0.53 is held as 5 again, so it reaches no listener.
    const auto held = entry->held();
    const auto plain = entry->reading == RealtimeListeners::Reading::throughRange ? entry->parameter->convertFrom0to1 (held) : held;

    // Recorded before the comparison with the tree, so that a setting which leaves the tree's copy
    // as it was can also be recognised when repeated. The initial NaNs equal nothing, so the first
    // setting always goes the whole way.
    entry->last->normalised.store (limited, std::memory_order_relaxed);
    entry->last->held.store (held, std::memory_order_relaxed);
    entry->last->plain.store (plain, std::memory_order_relaxed);

    // A load and a store, not an exchange: a locked exchange waits for every
    // store before it, and a setting on the message thread at the same
    // moment races with this one either way.
    if (entry->treeValue->load (std::memory_order_relaxed) == plain)
        return;

    // Stored before the listeners run, so one that reads the tree's copy finds the new value.
    entry->treeValue->store (plain, std::memory_order_relaxed);

    for (auto it = entry->listeners.rbegin(); it != entry->listeners.rend(); ++it)
        (*it)->parameterChanged (entry->id, plain);
}

// An index out of range ends as a failed cast and gives false. A standard parameter without an
// entry, or with an entry but no listeners, gives true.
bool InternalPlugin::settingOnlyStores (int index) const noexcept
{
    auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (getParameters()[index]);

    if (parameter == nullptr || ! RealtimeListeners::isStandard (*parameter))
        return false;

    if (! juce::isPositiveAndBelow (index, (int) realtimeListeners.size()))
        return true;

    const auto& entry = realtimeListeners[(size_t) index];
    return entry.treeValue == nullptr || entry.onlyMirrors;
}

void InternalPlugin::RealtimeListeners::listenersChanged()
{
    // Worked out afresh from the whole list, so removing the last listener that is no FieldMirror
    // makes this true again; an empty list counts as true.
    onlyMirrors = std::all_of (listeners.begin(), listeners.end(), [] (auto* listener)
                               { return dynamic_cast<const FieldMirror*> (listener) != nullptr; });
}

// The classes whose setValue stores the value and does nothing else.
bool InternalPlugin::RealtimeListeners::isStandard (const juce::RangedAudioParameter& parameter)
{
    // typeid compares the exact class. A class derived from one of these may override setValue, so
    // it must not pass as standard, which a dynamic_cast would allow.
    const auto& type = typeid (parameter);
    return type == typeid (juce::AudioParameterFloat) || type == typeid (juce::AudioParameterInt)
           || type == typeid (juce::AudioParameterBool);
}

// A range on a grid gives back what it snapped to through any round trip:
// the conversions stray by far less than half a step. Whole numbers are
// rounded to theirs; a float parameter's range snaps when it has an interval
// (one with a snapping function of its own has none).
InternalPlugin::RealtimeListeners::Reading InternalPlugin::RealtimeListeners::readingOf (const juce::RangedAudioParameter& parameter)
{
    const auto& type = typeid (parameter);

    if (type == typeid (juce::AudioParameterFloat) && parameter.getNormalisableRange().interval > 0.0f)
        return Reading::heldFloat;
    if (type == typeid (juce::AudioParameterInt))
        return Reading::heldWhole;

    // Booleans, floats without an interval and classes outside the standard ones take the full
    // conversion.
    return Reading::throughRange;
}

float InternalPlugin::RealtimeListeners::held() const noexcept
{
    // The static casts rely on reading having been chosen by readingOf for this same parameter, by
    // its exact class.
    switch (reading)
    {
        case Reading::heldFloat:
            return static_cast<const juce::AudioParameterFloat*> (parameter)->get();
        case Reading::heldWhole:
            return (float) static_cast<const juce::AudioParameterInt*> (parameter)->get();
        case Reading::throughRange:
            break;
    }

    return parameter->getValue();
}

// Finds the table entry through the parameter's index in its processor. The returned pointer
// points into the vector, so it must be used before another call can grow the table.
InternalPlugin::RealtimeListeners* InternalPlugin::findRealtimeEntry (juce::AudioProcessorValueTreeState& tree, const juce::String& id, bool make)
{
    auto* plugin = dynamic_cast<InternalPlugin*> (&tree.processor);
    auto* ranged = tree.getParameter (id);

    if (plugin == nullptr || ranged == nullptr)
        return nullptr;

    const auto index = ranged->getParameterIndex();

    // A parameter that belongs to no processor yet has index -1.
    if (index < 0)
        return nullptr;

    if ((int) plugin->realtimeListeners.size() <= index)
    {
        if (! make)
            return nullptr;

        // Registering index 5 first makes six entries, of which 0 to 4 stay blank until their own
        // parameters are registered.
        plugin->realtimeListeners.resize ((size_t) index + 1);
    }

    auto& entry = plugin->realtimeListeners[(size_t) index];

    // A null treeValue marks a blank entry. The fields are filled once, and later calls for the
    // same parameter reuse them with their listeners.
    if (entry.treeValue == nullptr && make)
    {
        entry.id = id;
        entry.parameter = ranged;
        entry.treeValue = tree.getRawParameterValue (id);
        entry.reading = RealtimeListeners::readingOf (*ranged);
        entry.mayRepeat = RealtimeListeners::isStandard (*ranged);
        // Held by pointer because atomics cannot be moved, while the entries move when the vector
        // grows.
        entry.last = std::make_unique<RealtimeListeners::LastSetting>();
    }

    return entry.treeValue != nullptr ? &entry : nullptr;
}

void InternalPlugin::addRealtimeTree (juce::AudioProcessorValueTreeState& tree)
{
    // Parameters without a listener need an entry too, or a real-time setting would leave the
    // tree's copy behind. Comparing the pointers leaves out a parameter that merely shares its id
    // with one of the tree's.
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
        {
            // Appended without a check for duplicates: a listener added twice is called twice, and
            // one removal takes out both.
            entry->listeners.push_back (listener);
            entry->listenersChanged();
        }
}

void InternalPlugin::removeRealtimeListener (juce::AudioProcessorValueTreeState& tree,
                                             const juce::String& id,
                                             juce::AudioProcessorValueTreeState::Listener* listener)
{
    // Looks up without making, so removing from an unregistered parameter leaves the table as it
    // is.
    if (auto* entry = findRealtimeEntry (tree, id, false))
    {
        entry->listeners.erase (std::remove (entry->listeners.begin(), entry->listeners.end(), listener), entry->listeners.end());
        entry->listenersChanged();
    }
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
    // The identifier and the unique id both come from the name alone, so renaming a built-in
    // changes both.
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

        // Counts whole pairs after the main bus: 6 channels give the main bus plus Aux 1 and 2,
        // while 1, 2 or 3 channels give no auxiliary bus.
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
    // The flags are tested besides the channel counts because a derived constructor may have
    // overwritten them.
    return ! isInstrument && acceptsMidiFlag && producesMidiFlag
           && numInputChannels == 0 && numOutputChannels == 0;
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only the first bus of each direction is limited, and only upwards: a mono or disabled main
    // bus passes where stereo is the default.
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
    // Null exactly when hasEditor says false, unless the maker itself returns null.
    return editorMaker != nullptr ? editorMaker (*this) : nullptr;
}
