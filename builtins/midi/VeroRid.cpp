// VERORid, the phrase player: its construction, the operations its editor
// and state code use, and its reactions to its parameters. Message thread
// unless said otherwise.
#include "builtins/midi/VeroRid.h"

#include "platform/RealtimeThreads.h"

#include <cmath>

namespace
{
// Room for the events of a busy block (the bypass flush alone is up to
// 16 x 129 messages) so that the audio thread does not grow the buffer.
constexpr int outputBufferBytes = 64 * 1024;
} // namespace

juce::PluginDescription VeroRid::getDescription()
{
    return info.describe();
}

VeroRid::VeroRid (const juce::PluginDescription& description)
    : MidiNoteEffect (description, outputBufferBytes)
    , valueTreeState (*this, nullptr, "params", makeEffectParameterLayout (VeroRidParameters::parameterTable()))
    , parameters (valueTreeState, *this)
{
    // The framework lists a new tree's parameters by name; the saved state
    // keeps them in the order of the layout.
    putParameterTreeInTableOrder();

    velocityCurve.changeCallback = [this]
    { renderVelocityTable(); };
    velocityCurve.setDefaultShape();
    noteTracker.reset();
    updatePhrasewellKeyCount();
}

VeroRid::~VeroRid()
{
    velocityCurve.changeCallback = nullptr;
}

void VeroRid::renderVelocityTable()
{
    velocityCurve.fillTable (velocityTable, 1.0f, 0.0f);
}

void VeroRid::prepareEffect (double sampleRate, int)
{
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        samplePeriod = 1.0 / sampleRate;
}

void VeroRid::resetEffect() noexcept
{
    // The graph may reset from another thread than the one that renders;
    // the next block applies it.
    auditionRequest.store (false);
    resetRequested.store (true);
}

//==============================================================================
// Operations

void VeroRid::selectTrack (int listIndex) noexcept
{
    if (! juce::isPositiveAndBelow (listIndex, numTracks.load()))
        listIndex = 0;

    currentTrackIndex.store (listIndex);
    trackRequested.store (true);
}

void VeroRid::setParameter (const char* parameterId, float value)
{
    if (auto* parameter = valueTreeState.getParameter (parameterId))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void VeroRid::stepTrack (int direction)
{
    const auto n = numTracks.load();

    if (n <= 0)
        return;

    auto next = currentTrackIndex.load() + direction;

    if (next < 0)
        next = n - 1;
    else if (next >= n)
        next = 0;

    setParameter ("trackNumber", n > 1 ? (float) next / (float) (n - 1) : 0.0f);
}

void VeroRid::selectPreviousTrack()
{
    stepTrack (-1);
}

void VeroRid::selectNextTrack()
{
    stepTrack (1);
}

bool VeroRid::setAuditionRequest (bool shouldAudition) noexcept
{
    return auditionRequest.exchange (shouldAudition) != shouldAudition;
}

int VeroRid::getNumTrackEvents (int listIndex) const
{
    auto* track = loadedFile != nullptr ? loadedFile->getListedTrack (listIndex) : nullptr;
    return track != nullptr ? track->getNumEvents() : 0;
}

void VeroRid::resetPassSwitches()
{
    for (auto* id : {"cc127", "passPB", "passCC"})
        setParameter (id, 0.0f);
}

void VeroRid::updatePhrasewellKeyCount()
{
    auto count = 12;
    const auto key = parameters.keyNote.load();

    while (count > 0 && key + count > 128)
        count -= 12;

    phrasewellKeyCount.store (count);

    for (int i = 0; i < count; ++i)
        phrasewellTracks[(size_t) i].store (0);
}

void VeroRid::stepMidiFile (int direction)
{
    // A file is read on the message thread only; automation that arrives
    // elsewhere (a host's audio thread) asks it to step.
    if (! RealtimeThreads::isMessageThread())
    {
        (direction > 0 ? nextFileNotice : previousFileNotice).raise();
        return;
    }

    if (direction > 0)
        nextMidiFile();
    else
        previousMidiFile();
}

void VeroRid::parameterChanged (const juce::String& id, float value)
{
    if (id == "trackNumber")
    {
        const auto index = VeroRidParameters::indexAt (numTracks.load(), value);

        if (index != currentTrackIndex.load())
        {
            stopRequested.store (true);
            selectTrack (index);
        }
    }
    else if (id == "ratioNumerator" || id == "ratioDenominator" || id == "speedMultiplier")
    {
        speedFactor.store ((double) parameters.speed.load() * parameters.ratioNumerator.load() / juce::jmax (1, parameters.ratioDenominator.load()));
    }
    else if (id == "fromBar" || id == "barCount")
    {
        seekRequested.store (true);
    }
    else if (id == "prevMidi" || id == "nextMidi" || id == "prevTrack" || id == "nextTrack")
    {
        const auto down = value > 0.5f;
        auto& wasDown = id == "prevMidi" ? prevMidiDown : id == "nextMidi" ? nextMidiDown
                                                      : id == "prevTrack"  ? prevTrackDown
                                                                           : nextTrackDown;
        const auto rising = down && ! wasDown;
        wasDown = down;

        // A state saved while a button was held restores it held, without
        // pressing it: the restore gives back what was saved.
        if (! rising || restoringState)
            return;

        if (id == "prevMidi")
            stepMidiFile (-1);
        else if (id == "nextMidi")
            stepMidiFile (1);
        else
            stepTrack (id == "prevTrack" ? -1 : 1);
    }
}
