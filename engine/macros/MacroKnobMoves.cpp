// Knob moves for the thread that renders: the links' targets resolved ahead
// on the message thread, the moves the host, the controllers and the links
// make, and their links driven at the start of the next block in the
// blocks' own order.
#include "engine/macros/MacroKnobs.h"
#include "engine/macros/MacroLinkTargets.h"

#include "engine/layers/LayerProcessor.h"
#include "engine/paths/ParameterPaths.h"
#include "platform/RealtimeThreads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
// A chain of links from knob to knob of one engine is followed this many
// times per block; what a loop of links still moves waits for the next one.
constexpr int maxKnobChainPerBlock = 8;
} // namespace

//==============================================================================
// Real-time side. Nothing here allocates, locks or posts.

void MacroKnobs::moveForNextBlock (int index, float normalised, bool tellHost) noexcept
{
    auto* macro = macros[index];

    if (macro == nullptr || ! std::isfinite (normalised))
        return;

    storeValue (index, normalised);

    if (tellHost)
        macro->hostEchoPending.store (true, std::memory_order_release);

    markMovePending (*macro);
}

void MacroKnobs::storeValue (int index, float normalised) noexcept
{
    auto& macro = *macros.getUnchecked (index);

    if (auto* parameter = macro.hostParameter)
    {
        // The parameter alone: its listeners (the tree, the host's wrapper)
        // would lock, and the host hears of it afterwards, if at all.
        static_cast<juce::AudioProcessorParameter&> (*parameter).setValue (juce::jlimit (0.0f, 1.0f, normalised));
        macro.value.store (parameter->get());

        if (auto* treeValue = treeValues[(size_t) index])
            treeValue->store (parameter->get());
    }
    else
    {
        macro.value.store (normalised);
    }
}

void MacroKnobs::setFromHost (int index, float normalised) noexcept
{
    moveForNextBlock (index, normalised, false);
}

void MacroKnobs::setFromLink (int index, float normalised) noexcept
{
    moveForNextBlock (index, normalised, true);
}

void MacroKnobs::controllerMoved (int controllerEvent) noexcept
{
    // (controller << 8) | value, or value | 0x8000 for channel pressure,
    // which so reads as controller 128.
    const auto controller = controllerEvent >> 8;
    const auto value = (float) (controllerEvent & 255) / 127.0f;

    for (int i = 0; i < macros.size(); ++i)
    {
        auto& macro = *macros.getUnchecked (i);

        if (macro.midiCCnumber.load (std::memory_order_relaxed) == controller)
            moveForNextBlock (i, macro.hostParameter != nullptr ? macro.hostParameter->convertTo0to1 (value) : value, true);
    }
}

void MacroKnobs::markMovePending (MacroParameter& macro) noexcept
{
    macro.movePending.store (true, std::memory_order_release);
    anyMovePending.store (true, std::memory_order_release);
}

void MacroKnobs::driveMovedKnobs() noexcept
{
    if (! anyMovePending.exchange (false, std::memory_order_acq_rel))
        return;

    auto* targets = linkTargets.get();

    if (targets == nullptr)
    {
        // Not yet resolved: the moves wait for the message thread.
        anyMovePending.store (true, std::memory_order_release);
        targetsOutOfDate.store (true, std::memory_order_release);

        if (auto* notice = movesToFollow.get())
            notice->raise();

        return;
    }

    followMoves (*targets);
}

void MacroKnobs::followMoves (LinkTargets& targets) noexcept
{
    // Links that move knobs of this engine are followed within the block,
    // in chains of at most a few.
    for (int round = 0; round < maxKnobChainPerBlock; ++round)
    {
        auto drove = false;

        for (int i = 0; i < macros.size(); ++i)
        {
            auto& macro = *macros.getUnchecked (i);

            if (macro.movePending.exchange (false, std::memory_order_acq_rel))
                drove = driveMovedKnob (targets, i, macro.value.load()) || drove;
        }

        if (! drove || ! anyMovePending.exchange (false, std::memory_order_acq_rel))
            break;
    }

    targets.setWaiting();
}

void MacroKnobs::driveQueuedMove (int index, float x, bool driveHere) noexcept
{
    auto* targets = linkTargets.get();

    if (macros[index] == nullptr || ! std::isfinite (x))
        return;

    if (! driveHere || targets == nullptr)
    {
        // Not here, or not yet resolved: the knob follows with the others,
        // at its value then.
        markMovePending (*macros.getUnchecked (index));

        if (driveHere)
            driveMovedKnobs();

        return;
    }

    driveMovedKnob (*targets, index, x);

    if (anyMovePending.exchange (false, std::memory_order_acq_rel))
        followMoves (*targets);
    else
        targets->setWaiting();
}

bool MacroKnobs::driveMovedKnob (LinkTargets& targets, int index, float x) noexcept
{
    auto& macro = *macros.getUnchecked (index);

    if (! targets.isCurrent ((size_t) index, macro))
    {
        // The links changed since they were resolved: the move waits until
        // the message thread has resolved them again.
        markMovePending (macro);
        targetsOutOfDate.store (true, std::memory_order_release);

        if (auto* notice = movesToFollow.get())
            notice->raise();

        return false;
    }

    auto& knob = *targets.knobs[(size_t) index];
    const auto& storedIndex = targets.storedIndex[(size_t) index];
    auto commands = false;

    for (size_t i = 0; i < knob.numEntries; ++i)
    {
        auto& entry = knob.entries[i];

        if (! entry.link->enabled.load (std::memory_order_relaxed) || entry.link->held.load (std::memory_order_relaxed))
            continue;

        const auto y = entry.link->evaluate (x);

        if (entry.target.isCommand())
        {
            entry.commandValue.store (y);
            entry.commandPending.store (true, std::memory_order_release);
            commands = true;
        }
        else if (const auto stored = storedIndex[i]; stored >= 0)
        {
            targets.store (stored, y);
        }
        else if (entry.target.isSettable())
        {
            // What acts on its setting sees every store the links made before.
            targets.setWaiting();
            entry.target.setValue (y);
        }
    }

    if ((commands || macro.hostEchoPending.load (std::memory_order_acquire)) && movesToFollow != nullptr)
        movesToFollow->raise();

    return true;
}

//==============================================================================
// The host's points within a block. Real-time side: nothing allocates, locks
// or posts.

bool MacroKnobs::queueHostPoint (int index, float normalised, int sample) noexcept
{
    if (macros[index] == nullptr || sample < 0 || ! std::isfinite (normalised) || numHostPoints >= maxBlockPoints)
        return false;

    hostPoints[(size_t) numHostPoints++] = {sample, index, normalised};
    return true;
}

int MacroKnobs::takeHostPoints (std::array<BlockPoint, maxBlockPoints>& into) noexcept
{
    const auto count = numHostPoints;
    numHostPoints = 0;

    // Insertion: stable, and the points come nearly in order.
    for (int i = 0; i < count; ++i)
    {
        auto j = i;

        for (; j > 0 && into[(size_t) j - 1].sample > hostPoints[(size_t) i].sample; --j)
            into[(size_t) j] = into[(size_t) j - 1];

        into[(size_t) j] = hostPoints[(size_t) i];
    }

    return count;
}

void MacroKnobs::settleHostPoints() noexcept
{
    const auto count = std::exchange (numHostPoints, 0);

    // In the order of their samples.
    for (int sample = 0, next = 0; next < count;)
    {
        auto nextSample = std::numeric_limits<int>::max();

        for (int i = 0; i < count; ++i)
        {
            const auto& point = hostPoints[(size_t) i];

            if (point.sample == sample)
            {
                setFromHost (point.knob, point.value);
                ++next;
            }
            else if (point.sample > sample)
            {
                nextSample = std::min (nextSample, point.sample);
            }
        }

        sample = nextSample;
    }
}

bool MacroKnobs::pointsLandInLayers (const BlockPoint* points, int numPoints) const noexcept
{
    const auto* targets = linkTargets.get();

    if (targets == nullptr)
        return false;

    size_t settings = 0;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto index = (size_t) points[i].knob;

        if (! targets->isCurrent (index, *macros.getUnchecked (points[i].knob)) || ! targets->knobs[index]->landsInLayers)
            return false;

        settings += targets->knobs[index]->numEntries;
    }

    // Each layer has room for them all.
    return settings <= (size_t) LayerProcessor::maxPartSettings;
}

void MacroKnobs::landPointsInLayers (const BlockPoint* points, const int* parts, int numPoints) noexcept
{
    auto& targets = *linkTargets;

    for (int first = 0; first < numPoints;)
    {
        const auto part = parts[first];
        auto end = first;

        // The knobs' values at the part's start, the last of each knob's.
        for (; end < numPoints && parts[end] == part; ++end)
        {
            storeValue (points[end].knob, points[end].value);
            movedInPart[(size_t) points[end].knob] = 1;
        }

        for (size_t k = 0; k < movedInPart.size(); ++k)
        {
            if (! std::exchange (movedInPart[k], 0))
                continue;

            const auto x = macros.getUnchecked ((int) k)->value.load();
            auto& knob = *targets.knobs[k];
            const auto& storedIndex = targets.storedIndex[k];

            for (size_t i = 0; i < knob.numEntries; ++i)
            {
                auto& entry = knob.entries[i];

                if (! entry.link->enabled.load (std::memory_order_relaxed) || entry.link->held.load (std::memory_order_relaxed))
                    continue;

                // As in a drive, a target that only stores takes the last
                // value the part's links give it, once.
                if (const auto y = entry.link->evaluate (x); storedIndex[i] >= 0)
                    targets.store (storedIndex[i], y);
                else
                    entry.partLayer->addPartSetting (part, entry.target, y);
            }
        }

        targets.takeWaiting ([part] (LinkTargets::StoredTarget& target)
                             { target.partLayer->addPartSetting (part, target.target, target.value); });

        first = end;
    }
}

//==============================================================================
// Message thread.

void MacroKnobs::findPartLayers (LinkTargets& targets, size_t index)
{
    auto& knob = *targets.knobs[index];

    // A structure change resolves every knob again as it ends.
    knob.landsInLayers = true;

    for (size_t i = 0; i < knob.numEntries; ++i)
    {
        auto& entry = knob.entries[i];
        auto* layer = services.paths.getLayerForPath (entry.link->getParamPath());
        const auto& target = entry.target;

        // The layer's own level, pan and sends, which its mix reads; or a
        // parameter of a plug-in in its graph that only stores, which its
        // render reads. Anything else of the layer (its MIDI settings)
        // is read before its render, and anything outside it elsewhere.
        const auto lands = layer != nullptr && layer->getKind() == LayerProcessor::instrumentKind && ! target.isCommand()
                           && (layer->isOwnMixParameter (target.myParameter)
                               || (target.myParameter == nullptr && target.pluginParameter != nullptr && target.onlyStores));

        entry.partLayer = lands ? layer : nullptr;
        knob.landsInLayers = knob.landsInLayers && lands;
    }
}

void MacroKnobs::resolveLinkTargets()
{
    resolveKnobs (-1);
}

void MacroKnobs::linksPublished (int index)
{
    // Inside a structure change every knob is resolved as it ends.
    if (! services.paths.getPathLock().isChangingStructure())
        resolveKnobs (index);
}

void MacroKnobs::resolveKnobs (int onlyIndex)
{
    // The services are used from attach() on.
    if (movesToFollow == nullptr)
        return;

    // The targets are replaced on the message thread only.
    if (! RealtimeThreads::isMessageThread())
    {
        targetsOutOfDate.store (true);
        movesToFollow->raise();
        return;
    }

    auto targets = std::make_unique<LinkTargets>();

    if (onlyIndex >= 0 && linkTargets != nullptr)
        targets->knobs = linkTargets->knobs;
    else
        targets->knobs.resize ((size_t) macros.size());

    for (int i = 0; i < macros.size(); ++i)
        if (onlyIndex < 0 || i == onlyIndex)
        {
            targets->knobs[(size_t) i] = LinkTargets::resolve (macros.getUnchecked (i)->links, services.pathRoot);
            findPartLayers (*targets, (size_t) i);
        }

    targets->gatherStoredTargets();

    {
        const RealtimeGate::ScopedPause pause (services.paths.getRealtimeGate());
        std::swap (linkTargets, targets);

        if (onlyIndex < 0)
            targetsOutOfDate.store (false);
    }

    // Commands the replaced knobs were given still run, in the next
    // follow-up on the message thread.
    if (targets != nullptr)
        for (size_t i = 0; i < targets->knobs.size(); ++i)
            if (targets->knobs[i] != nullptr && (i >= linkTargets->knobs.size() || linkTargets->knobs[i] != targets->knobs[i]))
                targets->knobs[i]->forEachPendingCommand ([this] (const juce::String& path, float value)
                                                          { commandsOfReplacedTargets.emplace_back (path, value); });

    if (! commandsOfReplacedTargets.empty() && movesToFollow != nullptr)
        movesToFollow->raise();
}

void MacroKnobs::followMovesOnMessageThread()
{
    if (targetsOutOfDate.load() && ! services.paths.getPathLock().isChangingStructure())
        resolveLinkTargets();

    tellHostOfMoves();
    runPendingCommands();
}

namespace
{
// The thread that tells the host of a knob's value the links already follow,
// while it does, so the tree's call back does not drive them once more. The
// host's audio thread asks too (its automation reaches the knobs through the
// tree there): a thread's own variable would be made, and allocated, on its
// first look from a library loaded after the thread started.
std::atomic<juce::Thread::ThreadID> tellingThread{nullptr};
} // namespace

bool MacroKnobs::isTellingHost() noexcept
{
    return tellingThread.load() == juce::Thread::getCurrentThreadId();
}

void MacroKnobs::tellHostOfMoves()
{
    // The message thread only.
    const auto before = tellingThread.exchange (juce::Thread::getCurrentThreadId());
    const juce::ScopeGuard told{[before]
                                { tellingThread.store (before); }};

    for (auto* macro : macros)
        if (macro->hostEchoPending.exchange (false) && macro->hostParameter != nullptr)
            macro->hostParameter->sendValueChangedMessageToListeners (static_cast<juce::AudioProcessorParameter&> (*macro->hostParameter).getValue());
}

void MacroKnobs::runPendingCommands()
{
    auto commands = std::move (commandsOfReplacedTargets);
    commandsOfReplacedTargets.clear();

    if (linkTargets != nullptr)
    {
        // The pending flags are the real-time thread's too: read without
        // keeping it out, each is cleared as it is taken.
        linkTargets->forEachPendingCommand ([&commands] (const juce::String& path, float value)
                                            { commands.emplace_back (path, value); });
    }

    for (auto& [path, value] : commands)
        services.pathRoot.setParameterValueByPath (path, value);
}
