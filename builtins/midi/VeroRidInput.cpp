// VERORid's input.
// Audio thread: nothing here allocates, locks, touches files or posts to
// the message queue.
#include "builtins/midi/VeroRidInput.h"

#include "builtins/midi/SentNotes.h"
#include "core/MidiBytes.h"

// Channels are treated alike, since the status drops the low four bits. A note-on with velocity 0
// counts as a release. The panic test has to come before the controller branches, or the passCC
// switch could swallow a panic sent as a controller.
bool VeroRidInput::hear (const juce::uint8* data, int size, int position) noexcept
{
    if (! MidiBytes::isWellFormed (data, size))
        return false;

    const auto status = data[0] & 0xf0;

    if (status == 0x90 && data[2] > 0)
    {
        pressKey (data, size, position);
        return true;
    }

    if (status == 0x80 || status == 0x90)
    {
        releaseKey (data, size, position);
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
        moveSustain (data, size, position);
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

    // Messages that match no branch, such as program changes and aftertouch, are not passed on.
    return false;
}

void VeroRidInput::pressKey (const juce::uint8* data, int size, int position) noexcept
{
    const auto key = (int) data[1];

    if (parameters.passNotes.load())
        notes.add (data, size, position);

    tracker.noteOn (key);
    keyVelocities[(size_t) key] = data[2];
    lastKeyVelocity = data[2];

    if (parameters.keyTranspose.load() == VeroRidParameters::polyTpose)
        notes.copyFirstNoteForKey (key, VeroRidKeyRules::of (parameters));
    else
        notes.stopAll (-1);

    // The key's distance from the key note, centred on 64: with keyNote 60, key 67 sends 71. The
    // mask wraps what leaves 0 to 127, so key 127 with keyNote 0 gives 191, sent as 63.
    if (parameters.cc127.load())
        notes.add ((juce::uint8) (0xb0 | (data[0] & 0x0f)), 127, (juce::uint8) ((key - parameters.keyNote.load() + 64) & 0x7f), position);

    if (parameters.keyTranspose.load() != VeroRidParameters::playOnly)
        lastKey = key;

    // A phrase the note starts begins at its sample.
    const auto at = notes.inBlock (position);

    // With keys at samples 10 and 200, firstNoteOn stays 10 and lastNoteOn ends at 200. take()
    // clears only the flag between blocks, so both positions mean something only while noteOn is
    // true.
    if (! blockKeys.noteOn)
        blockKeys.firstNoteOn = at;

    blockKeys.lastNoteOn = at;
    blockKeys.noteOn = true;
}

void VeroRidInput::releaseKey (const juce::uint8* data, int size, int position) noexcept
{
    const auto key = (int) data[1];

    // The release of a key the tracker does not hold, such as one pressed before a panic reset it,
    // passes whatever passNotes says.
    if (! tracker.isSounding (key))
    {
        notes.add (data, size, position);
        return;
    }

    if (tracker.noteOff (key))
    {
        // The key's notes end at its release, where a phrase it holds ends
        // too.
        blockKeys.lastRelease = notes.inBlock (position);
        notes.releaseKey (key, blockKeys.lastRelease);
    }

    if (parameters.passNotes.load())
        notes.add (data, size, position);
}

void VeroRidInput::moveSustain (const juce::uint8* data, int size, int position) noexcept
{
    const auto passNotes = parameters.passNotes.load();

    if (data[2] >= 64)
    {
        tracker.setPedalDown (true);

        if (passNotes)
            notes.add (data, size, position);
    }
    else if (! tracker.isPedalDown())
    {
        notes.add (data, size, position);
    }
    else
    {
        tracker.setPedalDown (false);
        tracker.releaseSustainedNotes();
        // Lifting the pedal counts as a release even when it sustained no key.
        blockKeys.lastRelease = notes.inBlock (position);

        if (passNotes)
            notes.add (data, size, position);
    }
}

void VeroRidInput::stopOnPanic (int position) noexcept
{
    notes.stopAll (position);
    tracker.reset();
    phrase.halt();
}

// In Poly Tpose the keys come in ascending order and the list may be empty. In the other modes it
// has exactly one entry, which is 0 until a key has set lastKey.
VeroRidKeyList VeroRidInput::keysToPlay() const noexcept
{
    VeroRidKeyList list;

    if (parameters.keyTranspose.load() == VeroRidParameters::polyTpose)
    {
        for (int key = 0; key < 128; ++key)
            if (tracker.isSounding (key))
                list.keys[(size_t) list.size++] = key;
    }
    else
    {
        list.keys[0] = lastKey;
        list.size = 1;
    }

    return list;
}

int VeroRidInput::followingKey (int velocity, int triggerKey) const noexcept
{
    if (! parameters.velocityFromKey.load() || phrase.auditionPlaying.load())
        return velocity;

    // One copy of the phrase follows the last key; a copy per key, its own.
    const auto key = parameters.keyTranspose.load() == VeroRidParameters::polyTpose ? keyVelocities[(size_t) (triggerKey & 0x7f)] : lastKeyVelocity;
    // Adding 63 rounds to the nearest value: velocity 100 under a key struck at 64 gives 6463 /
    // 127 = 50. The lower limit matters for soft notes: 1 under 1 gives 0, and a note-on with
    // velocity 0 would mean a note-off.
    return juce::jlimit (1, 127, (velocity * (int) key + 63) / 127);
}
