// PlexaProcessor: the host's side of the patch state. In the framework's
// binary XML form the patch element (PatchState) is the state a host
// stores.
//
// Loading and writing run on the message thread. A host that calls on a
// thread of its own waits there until the message thread has done it.
#include "engine/processor/PlexaProcessor.h"

#include "core/MessageThreadCall.h"
#include "core/PatchXml.h"

namespace
{
// Some hosts set a state before they are ready for the plug-in to act on
// it; the state is loaded this long afterwards.
constexpr int deferredHostLoadDelayMs = 200;
} // namespace

void PlexaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Written on the message thread: no edit there (layers, inserts, links,
    // names, metadata) is ever half done under it, and the plug-ins' own
    // state calls, which may wait for the message thread themselves, run
    // there without a lock of ours held.
    if (MessageThreadCall::run ([this, &destData]
                                { writeState (destData); }))
        return;

    // The message thread does not answer: the state last written there (or
    // the one still waiting to be loaded).
    destData.reset();

    if (stateHandOver.getPending (destData))
        return;

    const juce::ScopedLock sl (lastWrittenStateLock);
    destData = lastWrittenState;
}

void PlexaProcessor::writeState (juce::MemoryBlock& destData)
{
    destData.reset();

    // A state handed over and not yet loaded is the processor's state as far
    // as the host is concerned.
    if (stateHandOver.getPending (destData))
        return;

    const auto xml = patchState.createPatchXml();
    writeBinaryXml (*xml, destData);
    patchState.warnIfStateWillNotLoad (*xml, destData.getSize());

    const juce::ScopedLock sl (lastWrittenStateLock);
    lastWrittenState = destData;
}

std::unique_ptr<juce::XmlElement> PlexaProcessor::getStateXml()
{
    // A state handed over and not yet loaded is the processor's state as far
    // as the host is concerned, as in writeState.
    juce::MemoryBlock pending;

    if (stateHandOver.getPending (pending))
        if (auto xml = parseBinaryPatchXml (pending.getData(), pending.getSize()))
            return xml;

    return patchState.createPatchXml();
}

void PlexaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Some hosts set a state before they are ready for the plug-in to act on
    // it: only the patch element is loaded, by the timer, a moment later.
    if (! isEmbedded && juce::PluginHostType().isProTools())
    {
        stateHandOver.park (data, sizeInBytes, false, deferredHostLoadDelayMs);
        return;
    }

    // Loaded before this returns, whatever thread the host calls on.
    if (MessageThreadCall::run ([&]
                                { loadHostState (data, sizeInBytes); }))
        return;

    // The message thread does not answer (a host blocks it while it waits
    // for this call): the state is loaded as soon as it runs again, and is
    // the one the host gets back until then.
    stateHandOver.park (data, sizeInBytes, true, 0);
}

void PlexaProcessor::loadHostState (const void* data, int sizeInBytes)
{
    // This state is newer than one still waiting.
    stateHandOver.drop();

    if (patchState.loadStateData (data, sizeInBytes, loadReplace, nullptr))
        finishStateLoad();
}

void PlexaProcessor::loadHandedOverState()
{
    PatchStateHandOver::Taken taken;

    if (! stateHandOver.take (taken))
        return;

    auto loaded = false;

    if (taken.wholeState)
    {
        loaded = patchState.loadStateData (taken.data.getData(), (int) taken.data.getSize(), loadReplace, nullptr);
    }
    else
    {
        loaded = patchState.loadStateElement (taken.data.getData(), (int) taken.data.getSize(), loadReplace, nullptr);
    }

    stateHandOver.finished (taken.sequence);

    if (loaded)
        finishStateLoad();
}

void PlexaProcessor::finishStateLoad()
{
    midiInputStage.notePatchLoaded();
    patchFiles.markUnchanged();
}
