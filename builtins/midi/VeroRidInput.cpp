// VERORid's input: the played keys and pedal that start, transpose and end
// the phrase, and the switches that pass or swallow what comes in.
// Audio thread: nothing here allocates, locks, touches files or posts to
// the message queue.
#include "builtins/midi/VeroRid.h"

#include "core/MidiBytes.h"

void VeroRid::handleInput (const juce::uint8* data, int size, int position) noexcept
{
    if (! MidiBytes::isWellFormed (data, size))
        return;

    const auto status = data[0] & 0xf0;

    if (status == 0x90 && data[2] > 0)
    {
        handleKeyDown (data, size, position);
    }
    else if (status == 0x80 || status == 0x90)
    {
        handleKeyUp (data, size, position);
    }
    else if (SentNotes::isPanic (data, size))
    {
        // A panic passes on whatever the switches say and stops everything:
        // the generated notes end, every key is up and the phrase stops.
        stopOnPanic (position);
        notes.add (data, size, position);
    }
    else if (status == 0xb0 && data[1] == 64)
    {
        handleSustain (data, size, position);
    }
    else if (status == 0xe0)
    {
        if (parameters.passPB.load())
            notes.add (data, size, position);
    }
    else if (status == 0xb0)
    {
        if (parameters.passCC.load())
            notes.add (data, size, position);
    }
}

void VeroRid::handleKeyDown (const juce::uint8* data, int size, int position) noexcept
{
    const auto key = (int) data[1];

    if (parameters.passNotes.load())
        notes.add (data, size, position);

    noteTracker.noteOn (key);
    keyVelocities[(size_t) key] = data[2];
    lastKeyVelocity = data[2];

    if (parameters.keyTranspose.load() == VeroRidParameters::polyTpose)
        handlePolyTransposeKey (key);
    else
        notes.stopAll (-1);

    if (parameters.cc127.load())
        notes.add ((juce::uint8) (0xb0 | (data[0] & 0x0f)), 127, (juce::uint8) ((key - parameters.keyNote.load() + 64) & 0x7f), position);

    if (parameters.keyTranspose.load() != VeroRidParameters::playOnly)
        lastKey = key;

    choosePhrasewellTrack (key);

    // A phrase the note starts begins at its sample.
    const auto at = notes.inBlock (position);

    if (! noteOnThisBlock)
        firstNoteOnPosition = at;

    lastNoteOnPosition = at;
    noteOnThisBlock = true;
    getAudioThreadEvents().post (*this, key);
}

void VeroRid::handleKeyUp (const juce::uint8* data, int size, int position) noexcept
{
    const auto key = (int) data[1];

    if (! noteTracker.isSounding (key))
    {
        notes.add (data, size, position);
        return;
    }

    if (noteTracker.noteOff (key))
    {
        // The key's notes end at its release, where a phrase it holds ends
        // too.
        lastReleasePosition = notes.inBlock (position);
        notes.releaseKey (key, lastReleasePosition);
    }

    if (parameters.passNotes.load())
        notes.add (data, size, position);
}

void VeroRid::handleSustain (const juce::uint8* data, int size, int position) noexcept
{
    const auto passNotes = parameters.passNotes.load();

    if (data[2] >= 64)
    {
        noteTracker.setPedalDown (true);

        if (passNotes)
            notes.add (data, size, position);
    }
    else if (! noteTracker.isPedalDown())
    {
        notes.add (data, size, position);
    }
    else
    {
        noteTracker.setPedalDown (false);
        noteTracker.releaseSustainedNotes();
        lastReleasePosition = notes.inBlock (position);

        if (passNotes)
            notes.add (data, size, position);
    }
}

void VeroRid::choosePhrasewellTrack (int key) noexcept
{
    const auto zone = phrasewellKeyCount.load();

    if (! phrasewellEnabled.load() || phrasewellMode.load() != 0 || zone <= 0)
        return;

    auto index = (key - parameters.keyNote.load()) % zone;

    if (index < 0)
        index += zone;

    applyTrackSelection (phrasewellTracks[(size_t) index].load());
}

void VeroRid::handlePolyTransposeKey (int key) noexcept
{
    notes.copyFirstNoteForKey (key, getKeyRules());
}

void VeroRid::stopOnPanic (int position) noexcept
{
    notes.stopAll (position);
    noteTracker.reset();
    playing = noteStarted = keyLatch = false;
    loopTailPending = oneShotEndsAfterTail = false;
    endAudition();
}
