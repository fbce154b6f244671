// The macro knobs: their host parameters, moving them, learning, and bulk
// edits of their links.
#include "engine/macros/MacroKnobs.h"

#include "engine/macros/MacroLinkTargets.h"

#include "core/EngineEdition.h"
#include "core/UserSettings.h"
#include "engine/EngineEvents.h"
#include "engine/EngineRoot.h"
#include "engine/layers/LayerStack.h"
#include "engine/paths/ParameterPaths.h"

#include "platform/RealtimeThreads.h"
#include "platform/UiServices.h"

#include <cmath>

namespace
{
// A link may drive another knob of this processor (or of an embedded one),
// whose links run inside this call; a loop of such links must end.
constexpr int maxNestedKnobMoves = 8;
// Counted per thread, so a chain of knobs driven on one thread does not use up the depth of
// another.
thread_local int nestedKnobMoves = 0;

// Set while a patch load applies its knobs on this thread: the links run
// against the loaded patch, but none of them may start another load or an
// INIT in the middle of this one.
thread_local bool applyingLoadedValues = false;

// The first word alone decides, so a word such as "load" further along a layer's path does not
// make it a command.
bool isPatchCommandPath (const juce::String& path)
{
    const auto first = getPathWord (path, 0);
    return first == "init" || first == "load" || first == "embed" || first == "variation";
}

// The last word of a learned path, without one pair of enclosing quotes.
juce::String knobNameForPath (const juce::String& path)
{
    // A slash inside single quotes does not split, and the quotes stay on the word:
    // inst/1/'Low/High' ends in the word 'Low/High', which becomes Low/High below.
    const auto words = juce::StringArray::fromTokens (path, "/", "'");
    auto word = words.isEmpty() ? juce::String() : words[words.size() - 1];

    // The length test keeps a lone quote character from counting as both ends of a pair.
    if (word.length() >= 2 && (word[0] == '\'' || word[0] == '"') && word.getLastCharacter() == word[0])
        word = word.substring (1, word.length() - 1);

    return word;
}
} // namespace

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout MacroKnobs::createParameterLayout (juce::OwnedArray<MacroParameter>& macros, int count)
{
    // Fills macros as well as the layout. The constructor calls this while it initialises the
    // parameters member, so macros must already be constructed by then.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int n = 1; n <= count; ++n)
    {
        auto* macro = macros.add (new MacroParameter());
        // Ids count from 1, and findMacroIndex computes the index back from the number, so this
        // form and the order of adding must stay as they are.
        macro->paramID = "macro" + juce::String (n);
        macro->name = "Macro" + juce::String (n);

        auto parameter = std::make_unique<MacroHostParameter> (macro->paramID,
                                                               macro->name,
                                                               juce::NormalisableRange<float> (macro->minValue, macro->maxValue, macro->valueStep, 1.0f),
                                                               macro->defaultValue,
                                                               macro->unit);
        // Taken before the move on the next line gives the parameter away. The knob only points at
        // it and does not own it.
        macro->hostParameter = parameter.get();
        layout.add (std::move (parameter));
    }

    return layout;
}

MacroKnobs::MacroKnobs (juce::AudioProcessor& ownerProcessor, Services knobServices, int count)
    : knobsOwner (ownerProcessor)
    , services (knobServices)
    , parameters (ownerProcessor, nullptr, "Plexa", createParameterLayout (macros, count))
{
    // Kept in the order of macros, so storeValue finds the tree's value by knob index without
    // looking up an id on the thread that renders.
    for (auto* macro : macros)
        treeValues.push_back (parameters.getRawParameterValue (macro->paramID));

    // One flag for each knob, sized here so that landPointsInLayers need not allocate.
    movedInPart.assign ((size_t) macros.size(), 0);
}

// The processor detaches the knobs while its broadcasters still exist.
MacroKnobs::~MacroKnobs() = default;

// Connects the knobs to the tree, the notices and their own link lists. Until this has run,
// resolveKnobs returns at once and no targets exist.
void MacroKnobs::attach()
{
    for (auto* macro : macros)
        parameters.addParameterListener (macro->paramID, this);

    // Made before the targets are resolved below, since resolveKnobs does nothing while this is
    // null. The real-time side can only raise it; the follow-up then tells the host and runs
    // commands on the message thread.
    movesToFollow = std::make_unique<AudioThreadEvents::Notice> (services.broadcasters.audioThreadEvents, [this]
                                                                 { followMovesOnMessageThread(); });

    for (int i = 0; i < macros.size(); ++i)
        macros.getUnchecked (i)->links.onPublished = [this, i]
        { linksPublished (i); };

    // Covers links that were there before onPublished was set; later changes resolve just their
    // own knob.
    resolveLinkTargets();

    if (! services.isEmbedded)
        loadMacroCcAssignments();
}

void MacroKnobs::detach()
{
    // First, so that a link list published from here on no longer calls back into these knobs.
    for (auto* macro : macros)
        macro->links.onPublished = nullptr;

    {
        // The thread that renders uses movesToFollow through a plain pointer, so it is kept out
        // while the notice is destroyed.
        const RealtimeGate::ScopedPause pause (services.paths.getRealtimeGate());
        movesToFollow.reset();
    }

    for (auto* macro : macros)
        parameters.removeParameterListener (macro->paramID, this);
}

// Null for an index out of range; otherwise the list belongs to the knob and the caller must not
// delete it.
MacroLinkList* MacroKnobs::getMacroLinks (int index) const noexcept
{
    auto* macro = macros[index];
    return macro != nullptr ? &macro->links : nullptr;
}

int MacroKnobs::getMacroCcNumber (int index) const noexcept
{
    auto* macro = macros[index];
    return macro != nullptr ? macro->midiCCnumber.load() : MacroParameter::noController;
}

int MacroKnobs::findMacroIndex (const juce::String& parameterID) const noexcept
{
    // Ids are "macro" n for macro n - 1 and never change, so the number finds
    // the macro without a search (and without allocating: this may run on
    // the audio thread).
    const auto index = parameterID.getTrailingIntValue() - 1;
    // An id without a number gives index -1, for which the array returns null. Comparing the whole
    // id then rejects one that merely ends in a fitting number, such as "macro03" for "macro3".
    auto* macro = macros[index];
    return macro != nullptr && macro->paramID == parameterID ? index : -1;
}

//==============================================================================
// Moving knobs.

// May run on the audio thread (host automation through the framework's
// wrapper): there it only reads fixed members and writes atomics.
void MacroKnobs::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (isTellingHost())
        return;

    const auto index = findMacroIndex (parameterID);

    if (index < 0)
        return;

    auto& macro = *macros.getUnchecked (index);
    // Stored before the move is marked: the flag is set with release and taken with acquire, so
    // whoever takes it sees this value or a newer one.
    macro.value.store (newValue);

    if (services.paths.isAudioThread())
    {
        // The next block drives the links. Several moves before then become one, at the last
        // value.
        markMovePending (macro);
        return;
    }

    // On the message thread, while another thread renders, the move waits
    // for it among the writes made here before and after it, so it lands in
    // their order.
    if (RealtimeThreads::isMessageThread() && services.paths.queueKnobMove (index, newValue))
        return;

    // Inside a structure change the thread that renders is kept out until it
    // ends; what it changes is driven here, against the structure as it is
    // made.
    if (services.paths.isRenderingElsewhere() && ! services.paths.getPathLock().isChangingStructure())
    {
        markMovePending (macro);
        return;
    }

    // Reached when no other thread renders, or inside a structure change: the links run within
    // this call.
    driveMacroLinks (index, newValue);
}

// A link to another knob comes back here through that knob's parameterChanged, which is what the
// nesting count limits: eight calls may be open at once, and a ninth returns without driving
// anything.
void MacroKnobs::driveMacroLinks (int index, float x)
{
    auto* macro = macros[index];

    if (macro == nullptr || nestedKnobMoves >= maxNestedKnobMoves)
        return;

    const juce::ScopedValueSetter<int> nested (nestedKnobMoves, nestedKnobMoves + 1);
    // A snapshot, since setting a target may run a command that changes this very list.
    const auto links = macro->links.getSnapshot();

    for (auto& link : *links)
    {
        if (! link->enabled.load() || link->held.load())
            continue;

        if (applyingLoadedValues && isPatchCommandPath (link->getParamPath()))
            continue;

        setParameterValueFromPath (services.pathRoot, link->getParamPath(), link->evaluate (x));
    }
}

// Takes a value in the knob's own range, not a normalised one, and drives the links exactly once,
// either through the tree's callback or by the direct call at the end.
void MacroKnobs::setMacroHostValue (int index, float value)
{
    auto* macro = macros[index];

    if (macro == nullptr || macro->hostParameter == nullptr)
        return;

    if (! std::isfinite (value))
        value = 0.0f;

    auto& parameter = *macro->hostParameter;
    const auto* tracked = parameters.getRawParameterValue (macro->paramID);
    // Read before the host is notified, to tell afterwards whether the tree saw a change. From 0.5
    // to 0.7 it calls parameterChanged itself; from 0.5 to 0.5 it stays silent and the call below
    // stands in.
    const auto before = tracked != nullptr ? tracked->load() : parameter.get();

    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));

    // The value tree tells its listeners only about changes; the links are
    // driven in any case (a new link must take the knob's value).
    if (tracked == nullptr || tracked->load() == before)
        parameterChanged (macro->paramID, parameter.get());
}

void MacroKnobs::applyLoadedValues()
{
    // Restored when the function returns, so links moved later on this thread can run patch
    // commands again.
    const juce::ScopedValueSetter<bool> loading (applyingLoadedValues, true);

    for (int i = 0; i < macros.size(); ++i)
        setMacroHostValue (i, macros.getUnchecked (i)->value.load());
}

//==============================================================================
// Learning.

void MacroKnobs::setPendingMacroLearn (int macroIndex) noexcept
{
    // An index of 0 or more asks for that knob, -1 for the first knob without links, and anything
    // lower means that nothing is being learned.
    if (EngineEdition::features.macroLearning)
        pendingMacroLearn.store (macroIndex);
}

void MacroKnobs::linkParameterToMacro (const juce::String& path, juce::AudioProcessor* plugin, int parameterIndex)
{
    // Taking the request also clears it, so one request makes at most one link, even when no free
    // knob is found below.
    const auto pending = pendingMacroLearn.exchange (-2);

    if (pending < -1)
        return;

    auto target = pending;

    if (pending == -1)
    {
        target = -1;

        // Stops at the first knob without links: with macros 0 and 1 linked and 2 empty, the
        // target is 2.
        for (int i = 0; i < macros.size() && target < 0; ++i)
            if (macros.getUnchecked (i)->links.isEmpty())
                target = i;

        if (target < 0)
        {
            services.root.getUi().showAlert (UiServices::AlertKind::warning, "All macros in use", "Unable to find an unused macro parameter");
            return;
        }
    }

    auto* macro = macros[target];

    if (macro == nullptr)
        return;

    macro->links.add (std::make_unique<MacroLink> (findLayerOwningPlugin (plugin), path));

    // Only a name that still begins with "Macro" is replaced, so a name the user chose stays.
    if (macro->name.startsWith ("Macro"))
        setMacroName (target, knobNameForPath (path));

    // A parameter index out of range gives null here, and the value is then read through the path
    // instead.
    auto* touched = plugin != nullptr ? plugin->getParameters()[parameterIndex] : nullptr;
    const auto current = touched != nullptr ? touched->getValue() : getParameterNormalisedValue (services.pathRoot, path);
    // The knob goes to where the parameter now stands, and the new link is driven from there even
    // if the knob was already at that value.
    setMacroHostValue (target, current);

    services.broadcasters.events.sendEvent (EngineEvents::macroAssigned);
}

LayerProcessor* MacroKnobs::findLayerOwningPlugin (const juce::AudioProcessor* plugin) const
{
    if (plugin == nullptr)
        return nullptr;

    LayerProcessor* found = nullptr;

    services.layers.forEachLayer ([&] (LayerProcessor& layer)
                                  {
                      // The walk is not cut short after a match, so the test for null keeps the
                      // first layer that knows a path to the plug-in.
                      if (found == nullptr && layer.getPathPrefix (plugin).isNotEmpty())
                          found = &layer; });

    return found;
}

//==============================================================================
// Link repair and bulk editing.

void MacroKnobs::notifyMacrosChanged()
{
    services.broadcasters.events.sendEvent (EngineEvents::macrosChanged);
}

// A link's path is what lasts; its layer pointer is derived from it. Call this after layers or
// links are replaced, so that no link keeps a pointer to a layer that is gone.
void MacroKnobs::refreshLinkTargets()
{
    for (auto* macro : macros)
        for (auto& link : macro->links)
            link->targetLayer = services.paths.getLayerForPath (link->getParamPath());

    resolveLinkTargets();
}

void MacroKnobs::removeUnresolvableLinks()
{
    editAllMacroLinks ([this] (MacroLinkList& links)
                       { links.removeIf ([this] (const MacroLink& link)
                                         {
                                               MyParameter* parameter = nullptr;
                                               juce::AudioProcessor* plugin = nullptr;
                                               int index = -1;
                                               // Only the kind of result counts; the three
                                               // variables above are there because the call needs
                                               // somewhere to put what it finds.
                                               return resolveParameterFromPath (services.pathRoot, link.getParamPath(), parameter, plugin, index) == ParametersManager::resolvedNothing; }); });
}

void MacroKnobs::extendMacroLinksToAllLayers (int macroIndex, bool notify)
{
    auto* macro = macros[macroIndex];

    if (macro == nullptr)
        return;

    // Gathered first and added after the loop, because adding to macro->links while walking it
    // would change the list under the loop.
    std::vector<std::unique_ptr<MacroLink>> copies;

    auto copyTo = [&copies] (const MacroLink& link, const juce::String& path, int number, LayerProcessor* layer)
    {
        auto copy = std::make_unique<MacroLink> (link);
        copy->setParamPath (replacePathWord (path, 1, juce::String (number)));
        copy->targetLayer = layer;
        copies.push_back (std::move (copy));
    };

    for (auto& link : macro->links)
    {
        const auto path = link->getParamPath();
        const auto words = juce::StringArray::fromTokens (path, "/", "'");

        // Only links to layer 1 are copied. A path with a single word gives an empty second word,
        // which reads as 0 and is skipped.
        if (words[1].getIntValue() != 1)
            continue;

        // With three instrument layers, a link to inst/1 is copied to inst/2 and inst/3. Aux
        // numbers equal the array index instead of being one higher, so the copies start at index
        // 2 and the layer at index 0 gets none.
        if (words[0] == "midi")
            for (int j = 1; j < services.layers.getMidiLayers().size(); ++j)
                copyTo (*link, path, j + 1, services.layers.getMidiLayers().getUnchecked (j));
        else if (words[0] == "inst")
            for (int j = 1; j < services.layers.getInstrumentLayers().size(); ++j)
                copyTo (*link, path, j + 1, services.layers.getInstrumentLayers().getUnchecked (j));
        else if (words[0] == "aux")
            for (int j = 2; j < services.layers.getAudioFxLayers().size(); ++j)
                copyTo (*link, path, j, services.layers.getAudioFxLayers().getUnchecked (j));
    }

    // Each path is checked against the list as it grows, so running this twice adds nothing the
    // second time.
    for (auto& copy : copies)
        if (! macro->links.containsPath (copy->getParamPath()))
            macro->links.add (std::move (copy));

    if (notify)
        services.broadcasters.events.sendEvent (EngineEvents::macrosChanged);
}

void MacroKnobs::extendAllMacroLinksToAllLayers()
{
    // Each call stays silent, so listeners get one event for the whole edit.
    for (int i = 0; i < macros.size(); ++i)
        extendMacroLinksToAllLayers (i, false);

    services.broadcasters.events.sendEvent (EngineEvents::macrosChanged);
}

float MacroKnobs::applyLinkMappingMode (int macroIndex, int linkIndex, int modeId)
{
    auto* links = getMacroLinks (macroIndex);
    auto* link = links != nullptr ? (*links)[linkIndex] : nullptr;
    auto* mode = MacroLinkMappingMode::find (modeId);

    // The 0 returned here is also a possible knob position, so the result alone does not tell a
    // caller that nothing was applied.
    if (link == nullptr || mode == nullptr)
        return 0.0f;

    // The mode works from the target's present value and returns the knob position to go with it,
    // which the knob then takes.
    const auto knob = mode->apply (*link, getParameterNormalisedValue (services.pathRoot, link->getParamPath()));
    setMacroHostValue (macroIndex, knob);
    return knob;
}

//==============================================================================
// Resetting and naming.

void MacroKnobs::resetMacro (int index)
{
    auto* macro = macros[index];

    if (macro == nullptr)
        return;

    macro->name = "Macro" + juce::String (index + 1);
    macro->unit = {};
    macro->value.store (0.0f);
    macro->minValue = 0.0f;
    macro->maxValue = 1.0f;
    macro->valueStep = 0.0f;
    macro->defaultValue = 0.0f;
    // Before the host value is set below, so that moving the knob to 0 does not pull its former
    // targets along. The controller assignment is left alone.
    macro->links.clear();

    // The host would otherwise go on showing the name of what the knob no
    // longer drives.
    if (macro->hostParameter != nullptr)
        macro->hostParameter->setName (macro->name);

    setMacroHostValue (index, 0.0f);
}

void MacroKnobs::resetMacros()
{
    auto renamed = false;

    for (int i = 0; i < macros.size(); ++i)
    {
        auto* parameter = macros.getUnchecked (i)->hostParameter;
        // Names are compared as the host parameter holds them, before and after the reset, so the
        // host is asked to refresh only if one really changed.
        const auto oldName = parameter != nullptr ? parameter->getName (1000) : juce::String();
        resetMacro (i);
        renamed = renamed || (parameter != nullptr && parameter->getName (1000) != oldName);
    }

    services.broadcasters.events.sendEvent (EngineEvents::macrosChanged);

    if (renamed)
        knobsOwner.updateHostDisplay();
}

void MacroKnobs::setMacroName (int index, const juce::String& name)
{
    auto* macro = macros[index];

    if (macro == nullptr)
        return;

    macro->name = name;

    if (macro->hostParameter != nullptr)
        macro->hostParameter->setName (name);

    services.broadcasters.events.sendEvent (EngineEvents::macrosChanged);
    knobsOwner.updateHostDisplay();
}

void MacroKnobs::notifyMacroLinkAdded()
{
    services.broadcasters.events.sendEvent (EngineEvents::macroLinkAdded);
}

void MacroKnobs::notifyMacroLinkRemoved()
{
    services.broadcasters.events.sendEvent (EngineEvents::macroLinkRemoved);
}
