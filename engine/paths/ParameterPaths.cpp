// ParameterPaths: the processor as the root of the parameter paths.
#include "engine/paths/ParameterPaths.h"
#include "engine/EngineEvents.h"

#include "builtins/framework/EmbeddedEngine.h"
#include "engine/layers/LayerCommands.h"
#include "engine/layers/LayerProcessor.h"
#include "engine/layers/LayerStack.h"
#include "engine/paths/PathKnobs.h"
#include "platform/RealtimeThreads.h"

#include <cmath>
#include <utility>

namespace
{
const juce::String instWord ("inst"), midiWord ("midi"), auxWord ("aux"), masterWord ("master");
const juce::String bypassWord ("_bypass");

// The 1-based layer number word of "inst" and "midi" paths as a list index
// (-1 when it is no number).
int listIndexOfNumber (const juce::String& word) noexcept
{
    // "inst/3" means list index 2. Zero and negative numbers become -1, for which the list lookups
    // give null, so callers test the layer and not the number.
    const auto n = parsePathNumber (word);
    return n > 0 ? n - 1 : -1;
}
} // namespace

//==============================================================================
int ParameterPaths::resolveParameterPath (const juce::StringArray& words,
                                          int firstWord,
                                          MyParameter*& parameter,
                                          juce::AudioProcessor*& plugin,
                                          int& parameterIndex)
{
    // Counts the words from firstWord on, so a path can be resolved from the middle of a longer
    // one.
    const auto m = words.size() - firstWord;

    if (m < 1)
        return ParametersManager::resolvedNothing;

    const auto& w = words.getReference (firstWord);

    // The layer kind and its number are used up here, so the layer reads on two words later: for
    // "inst/2/x" with firstWord 0 it starts at word 2.
    auto handOver = [&] (LayerProcessor* layer)
    {
        return layer != nullptr ? layer->resolveParameterPath (words, firstWord + 2, parameter, plugin, parameterIndex)
                                : (int) ParametersManager::resolvedNothing;
    };

    // The master layer has no number in its path, so its own words begin one after firstWord, not
    // two. "master/volume" is answered here, before the layer is asked.
    if (w == masterWord && m >= 2)
    {
        auto* master = layers.getMasterLayer();

        if (master == nullptr)
            return ParametersManager::resolvedNothing;

        if (m == 2 && words[firstWord + 1] == "volume")
        {
            parameter = &master->mixLevel;
            return ParametersManager::resolvedMyParameter;
        }

        return master->resolveParameterPath (words, firstWord + 1, parameter, plugin, parameterIndex);
    }

    if (w == instWord && m >= 2)
        return handOver (layers.getInstrumentLayers()[listIndexOfNumber (words[firstWord + 1])]);

    // The aux number is the list index itself, without the subtraction made for "inst" and "midi":
    // index 0 is the master layer, so "aux/1" is the second entry of the list.
    if (w == auxWord && m >= 2)
        return handOver (layers.getAudioFxLayers()[parsePathNumber (words[firstWord + 1])]);

    if (w == midiWord && m >= 2)
        return handOver (layers.getMidiLayers()[listIndexOfNumber (words[firstWord + 1])]);

    if (w == "macro")
    {
        // Exactly two words are accepted: "macro/3" gives knob index 2, while "macro/3/x" gives -1
        // and resolves to nothing. A knob is handed back as a parameter of macroOwner and not as a
        // MyParameter.
        const auto index = m == 2 ? listIndexOfNumber (words[firstWord + 1]) : -1;

        if (! juce::isPositiveAndBelow (index, macroKnobs.getNumMacros()))
            return ParametersManager::resolvedNothing;

        plugin = &macroOwner;
        parameterIndex = index;
        return ParametersManager::resolvedPluginParameter;
    }

    // The commands, and the layer words that had too few words to name a
    // layer: they resolve, and applying them does nothing.
    for (auto* word : {"variation", "inst", "midi", "aux", "master", "init", "load", "embed", "plexa"})
        if (w == word)
            return ParametersManager::resolvedCommand;

    return ParametersManager::resolvedNothing;
}

//==============================================================================
// The real-time side.

ParameterPaths::~ParameterPaths()
{
    // The owner has to call detach() first; otherwise pathLock would keep an observer that no
    // longer exists.
    jassert (! attached);
}

void ParameterPaths::attach()
{
    // The flag makes repeated calls harmless: the observer is registered once and detach() removes
    // it once.
    if (std::exchange (attached, true))
        return;

    pathLock.addStructureObserver (*this);
}

void ParameterPaths::detach()
{
    if (std::exchange (attached, false))
        pathLock.removeStructureObserver (*this);
}

bool ParameterPaths::queueWrite (const ParameterTarget& target, float value)
{
    // A knob of -1 marks a write to the target; queueKnobMove does the opposite, with an empty
    // target and a knob index of 0 or more. apply() tells the two apart by that sign.
    return queue ({target, value, -1});
}

bool ParameterPaths::queueKnobMove (int index, float value)
{
    return queue ({{}, value, index});
}

// True means the write is taken care of, either queued or already applied. False means nothing was
// done and the caller must set the value itself.
bool ParameterPaths::queue (const QueuedWrite& write)
{
    // Inside a structure change the thread that renders is kept out, and
    // what was resolved may go before the change ends: set now.
    if (! isRenderingElsewhere() || isAudioThread() || pathLock.isChangingStructure())
        return false;

    if (realtimeWrites.push (write))
        return true;

    // Full (the thread that renders is held up): what waits goes first,
    // here. Knobs are driven only by the thread that renders and by the
    // message thread (which alone replaces what they drive): on any other
    // thread the knobs' moves wait for the next drive.
    const RealtimeGate::ScopedPause pause (realtimeGate);
    const auto driveKnobs = RealtimeThreads::isMessageThread();
    // Older writes go before the new one, so that two writes to the same parameter end on the
    // later value.
    applyQueuedWrites (driveKnobs);
    apply (write, driveKnobs);
    return true;
}

// The callers here have either entered the gate or paused it, which keeps the rendering thread and
// any other thread from emptying the queue at the same time.
void ParameterPaths::applyQueuedWrites (bool driveKnobs) noexcept
{
    QueuedWrite write;

    while (realtimeWrites.pop (write))
        apply (write, driveKnobs);
}

void ParameterPaths::apply (const QueuedWrite& write, bool driveKnobs) noexcept
{
    if (write.knob >= 0)
    {
        macroKnobs.driveQueuedMove (write.knob, write.value, driveKnobs);
        return;
    }

    write.target.setValue (write.value);

    // A write that moved a knob ("macro" n) drives its links here too,
    // before the writes queued after it.
    if (driveKnobs)
        macroKnobs.driveMovedKnobs();
}

void ParameterPaths::applyRealtimeChanges() noexcept
{
    // The gate is already held through keepRealtimeGate(), so it is neither entered again nor left
    // here; leaveRealtimeGate() does that.
    if (gateKept)
    {
        macroKnobs.driveMovedKnobs();
        applyQueuedWrites();
        return;
    }

    const RealtimeGate::ScopedEntry entry (realtimeGate);

    // Another thread has the gate paused. Nothing is lost: the writes stay in the queue, to be
    // applied by that thread or by a later call.
    if (! entry)
        return;

    // Moved knobs are driven before the queue is emptied, so a queued write to a parameter that a
    // knob also drives lands after the knob's value. The other places that apply waiting changes
    // keep the same order.
    macroKnobs.driveMovedKnobs();
    applyQueuedWrites();
}

// Once the gate is kept, further calls return true without entering again, so a single
// leaveRealtimeGate() balances any number of them. False means the gate could not be entered and
// there is nothing to leave.
bool ParameterPaths::keepRealtimeGate() noexcept
{
    gateKept = gateKept || realtimeGate.tryEnter();
    return gateKept;
}

void ParameterPaths::leaveRealtimeGate() noexcept
{
    // Exits only if the gate was kept, so a call after a failed keepRealtimeGate() does no harm.
    if (std::exchange (gateKept, false))
        realtimeGate.exit();
}

// Pausing the gate keeps the rendering thread out while this thread does its work. As this drives
// knobs, it belongs on the message thread.
void ParameterPaths::applyWaitingChangesHere()
{
    const RealtimeGate::ScopedPause pause (realtimeGate);
    macroKnobs.driveMovedKnobs();
    applyQueuedWrites();
}

void ParameterPaths::structureChangeStarting()
{
    // What waits was resolved in the structure as it stands: applied now,
    // before anything goes. The gate stays paused until the change ends.
    if (std::exchange (pausedForStructureChange, true))
        return;

    // The pause has to come first: only then can this thread empty the queue without the rendering
    // thread doing the same.
    realtimeGate.pause();
    macroKnobs.driveMovedKnobs();
    applyQueuedWrites();
}

// Links are resolved again while the gate is still paused. Resuming first would let the rendering
// thread drive knobs into targets of the old structure.
void ParameterPaths::structureChangeEnded()
{
    // An engine made during the change (an embedded one) was never paused.
    macroKnobs.resolveLinkTargets();

    if (std::exchange (pausedForStructureChange, false))
        realtimeGate.resume();
}

//==============================================================================
void ParameterPaths::setParameterValueByPath (const juce::String& path, float value)
{
    // Tested before anything is posted or applied. A NaN would pass unchanged through the clamp in
    // databaseRowOfPathValue, and converting it to int is undefined.
    if (! std::isfinite (value))
        return;

    if (! RealtimeThreads::isMessageThread())
    {
        // The entry is marked as a command, so applyQueuedPathWrite later runs it through
        // applyPathCommand, just as a call on the message thread does directly.
        pathCommands.post ({path, value, true});
        return;
    }

    applyPathCommand (path, value);
}

bool ParameterPaths::deferParameterWrite (const juce::String& path, float value)
{
    // True means the write now waits in the command queue and the caller must not set it as well.
    // The message thread gets false without touching the queue. The entry is marked as a plain
    // write, so it later goes to setParameterValueFromPath.
    return ! RealtimeThreads::isMessageThread() && pathCommands.postIfBusy ({path, value, false});
}

void ParameterPaths::reportDroppedPathWrites (long numDropped)
{
    const auto text = juce::String (numDropped) + " parameter and patch commands from MIDI, OSC or the host were dropped: "
                      + "they came faster than they could be applied";
    juce::Logger::writeToLog (text);
    host.reportBetweenLoads (text);
}

int ParameterPaths::databaseRowOfPathValue (float value) noexcept
{
    // Converting a float beyond the int range is undefined; the largest
    // float below 2^31 still converts.
    return (int) juce::jlimit (-1.0f, 2147483520.0f, value);
}

void ParameterPaths::applyQueuedPathWrite (const PathCommandQueue::Entry& entry)
{
    if (entry.isCommand)
        applyPathCommand (entry.path, entry.value);
    else
        setParameterValueFromPath (root, entry.path, entry.value);
}

void ParameterPaths::applyPathCommand (const juce::String& path, float value)
{
    jassert (RealtimeThreads::isMessageThread());

    // The writes that came before the command take effect before it.
    applyWaitingChangesHere();

    const auto words = splitParameterPath (path);
    const auto& w = words[0];

    if (w == "variation")
    {
        host.setVariation (value);
    }
    else if (w == "init")
    {
        host.initPatch();
    }
    else if (w == "load" || w == "embed")
    {
        // The value carries the database row: 12.7 is cut to row 12, and anything below -1 becomes
        // -1.
        host.loadPatchFromDatabaseRow (databaseRowOfPathValue (value), w == "load" ? 0 : 3);
    }
    else if (w == masterWord)
    {
        // With no layer number in a master path, the command is word 1; for numbered layers it is
        // word 2, as in "inst/2/mute".
        if (auto* master = layers.getMasterLayer())
            applyLayerCommand (*master, words, 1, value);
    }
    else if (w == instWord || w == midiWord || w == auxWord)
    {
        auto* layer = w == instWord   ? static_cast<LayerProcessor*> (layers.getInstrumentLayers()[listIndexOfNumber (words[1])])
                      : w == midiWord ? static_cast<LayerProcessor*> (layers.getMidiLayers()[listIndexOfNumber (words[1])])
                                      : static_cast<LayerProcessor*> (layers.getAudioFxLayers()[parsePathNumber (words[1])]);

        if (layer != nullptr)
            applyLayerCommand (*layer, words, 2, value);
    }
    else if (w == "plexa")
    {
        // "plexa" command n ...: the command on instrument layer n.
        if (auto* layer = layers.getInstrumentLayers()[listIndexOfNumber (words[2])])
            applyLayerCommand (*layer, words, 1, value);
    }
}

void ParameterPaths::applyLayerCommand (LayerProcessor& layer, const juce::StringArray& words, int commandWord, float value)
{
    // Mute, solo, MIDI enable and insert bypass read the value as a switch at 0.5. "midiToggle"
    // ignores it, and a command for an embedded engine passes it on unchanged.
    const auto on = value >= 0.5f;

    // The insert form: "inst" n w k "_bypass" (and "midi", "aux"), or
    // "master" w k "_bypass".
    const auto insertFormLength = commandWord + 3;

    // "inst/2/effect/1/_bypass" has 5 words, which is 2 + 3. The test for "plexa" is needed
    // because "plexa/plexa/2/init" has 4 words with its command at word 1, and would otherwise be
    // taken for an insert path.
    if (words.size() == insertFormLength && words[0] != "plexa")
    {
        if (words[insertFormLength - 1] != bypassWord)
            return;

        // Chooses which of the layer's insert lists is meant. MIDI layers have their MIDI inserts
        // addressed and audio effect layers their effects, whatever the word says; on an
        // instrument layer, any word but "effect" means the MIDI inserts.
        const auto isMidiInsert = layer.getKind() == LayerProcessor::midiKind
                                  || (layer.getKind() == LayerProcessor::instrumentKind && words[commandWord] != "effect");
        // Inserts count from 1 in paths, so "1" is index 0. A negative index is dropped, and the
        // event goes out only if the layer accepted the change.
        const auto index = parsePathNumber (words[commandWord + 1]) - 1;

        if (index >= 0 && layer.setInsertBypassed (isMidiInsert, index, on))
            broadcasters.events.sendEvent (EngineEvents::insertBypassChanged);

        return;
    }

    const auto& command = words[commandWord];
    const auto isInstrument = layer.getKind() == LayerProcessor::instrumentKind;
    const auto takesMidiCommands = layer.getKind() != LayerProcessor::audioEffectKind;

    if (command == "mute" && isInstrument)
    {
        // The command takes a list index, so the layer's position is looked up. The cast is valid
        // because isInstrument was tested first.
        layerCommands.setInstrumentLayerMute (layers.getInstrumentLayers().indexOf (static_cast<InstrumentProcessor*> (&layer)), on);
    }
    else if (command == "solo" && isInstrument)
    {
        layerCommands.setInstrumentLayerSolo (layers.getInstrumentLayers().indexOf (static_cast<InstrumentProcessor*> (&layer)), on);
    }
    else if (command == "midiEnable" && takesMidiCommands)
    {
        layer.setMidiDisabled (! on);
        broadcasters.events.sendEvent (EngineEvents::layerEnableChanged);
    }
    else if (command == "midiToggle" && takesMidiCommands)
    {
        layerCommands.toggleLayerMidiDisabled (layer);
    }
    else if (command == "plexa" && isInstrument)
    {
        if (auto* embedded = EmbeddedEngine::find (layer.getMainPlugin()))
        {
            juce::StringArray rest;

            // The rest starts at word 3 in both forms: "inst/2/plexa/inst/1/mute" and
            // "plexa/plexa/2/inst/1/mute" both leave "inst/1/mute" for the embedded engine, which
            // reads it as a path of its own.
            for (int i = 3; i < words.size(); ++i)
                rest.add (words[i]);

            embedded->getPathRoot().setParameterValueByPath (rest.joinIntoString ("/"), value);
        }
    }
}

//==============================================================================
std::unique_ptr<NamePathTree> ParameterPaths::buildParameterTree (const juce::String& nodeName)
{
    auto tree = std::make_unique<NamePathTree> (nodeName);

    // The label starts with the number the layer has in paths, so the second instrument layer is
    // shown as "2: " and its title.
    auto numbered = [] (int number, const LayerProcessor& layer)
    { return juce::String (number) + ": " + layer.getTitle (true); };

    if (! layers.getMidiLayers().isEmpty())
    {
        auto& node = tree->addLeaf (midiWord);

        for (int i = 0; i < layers.getMidiLayers().size(); ++i)
            node.addChild (layers.getMidiLayers().getUnchecked (i)->buildParameterTree (numbered (i + 1, *layers.getMidiLayers().getUnchecked (i))));
    }

    if (! layers.getInstrumentLayers().isEmpty())
    {
        auto& node = tree->addLeaf (instWord);

        for (int i = 0; i < layers.getInstrumentLayers().size(); ++i)
            node.addChild (layers.getInstrumentLayers().getUnchecked (i)->buildParameterTree (numbered (i + 1, *layers.getInstrumentLayers().getUnchecked (i))));
    }

    // Entry 0 of the effects list is the master layer, which gets its own node below. The "aux"
    // node appears only when there are more, and k serves as both index and path number.
    if (layers.getAudioFxLayers().size() > 1)
    {
        auto& node = tree->addLeaf (auxWord);

        for (int k = 1; k < layers.getAudioFxLayers().size(); ++k)
            node.addChild (layers.getAudioFxLayers().getUnchecked (k)->buildParameterTree (numbered (k, *layers.getAudioFxLayers().getUnchecked (k))));
    }

    if (auto* master = layers.getMasterLayer())
        tree->addChild (master->buildParameterTree (masterWord));

    tree->addLeaf ("variation");
    return tree;
}

// The reverse of resolving: each layer is asked in turn for the plug-in, and the first non-empty
// answer gets the layer's words put in front, as in "inst/2/". Empty when no layer knows the
// plug-in.
juce::String ParameterPaths::getPathPrefix (const juce::AudioProcessor* plugin)
{
    for (int i = 0; i < layers.getMidiLayers().size(); ++i)
        if (auto prefix = layers.getMidiLayers().getUnchecked (i)->getPathPrefix (plugin); prefix.isNotEmpty())
            return "midi/" + juce::String (i + 1) + "/" + prefix;

    for (int i = 0; i < layers.getInstrumentLayers().size(); ++i)
        if (auto prefix = layers.getInstrumentLayers().getUnchecked (i)->getPathPrefix (plugin); prefix.isNotEmpty())
            return "inst/" + juce::String (i + 1) + "/" + prefix;

    // Index 0 is written as "master/" without a number; the later ones use their index as it is,
    // matching how "aux" is resolved.
    for (int i = 0; i < layers.getAudioFxLayers().size(); ++i)
        if (auto prefix = layers.getAudioFxLayers().getUnchecked (i)->getPathPrefix (plugin); prefix.isNotEmpty())
            return (i == 0 ? juce::String ("master/") : "aux/" + juce::String (i) + "/") + prefix;

    return {};
}

LayerProcessor* ParameterPaths::getLayerForPath (const juce::String& path) const
{
    const auto words = juce::StringArray::fromTokens (path, "/", "");

    // Comes before the length test, because "master" alone already names a layer while the other
    // kinds need a number. Words after the number are not looked at, so a full parameter path
    // works too.
    if (words[0] == masterWord)
        return layers.getMasterLayer();

    if (words.size() < 2)
        return nullptr;

    if (words[0] == instWord)
        return layers.getInstrumentLayers()[listIndexOfNumber (words[1])];

    if (words[0] == auxWord)
        return layers.getAudioFxLayers()[parsePathNumber (words[1])];

    if (words[0] == midiWord)
        return layers.getMidiLayers()[listIndexOfNumber (words[1])];

    return nullptr;
}

juce::String ParameterPaths::getLinkTargetDisplayName (const juce::String& path) const
{
    // Unlike getLayerForPath, this compares only the start of the path, and the master's name is
    // fixed whether or not the layer exists.
    if (path.startsWith (masterWord))
        return "Master Effects";

    if (! (path.startsWith (midiWord) || path.startsWith (instWord) || path.startsWith (auxWord)))
        return {};

    // The layer number: from the first "/" to the next one (or the end).
    const auto number = path.fromFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("/", false, false);
    // For "inst/3/x" the number is "3", giving index 2; for "aux/3/x" it stays 3. If no layer has
    // that number, the name comes back empty.
    LayerProcessor* layer = nullptr;

    if (path.startsWith (midiWord))
        layer = layers.getMidiLayers()[listIndexOfNumber (number)];
    else if (path.startsWith (instWord))
        layer = layers.getInstrumentLayers()[listIndexOfNumber (number)];
    else
        layer = layers.getAudioFxLayers()[parsePathNumber (number)];

    return layer != nullptr ? layer->getDisplayName (": ") : juce::String();
}

bool ParameterPaths::isAudioThread() const noexcept
{
    // Tests render on the message thread, which may always set paths.
    if (RealtimeThreads::isMessageThread())
        return false;

    // Either test is enough: the thread the host renders its blocks on, or one marked as
    // real-time. queue() relies on this to let such a thread set values directly and not queue
    // them for itself.
    return juce::Thread::getCurrentThreadId() == host.getBlockThreadId()
           || RealtimeThreads::isCurrentThreadRealtime();
}
