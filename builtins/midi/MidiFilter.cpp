#include "builtins/midi/MidiFilter.h"

#include "core/MidiBytes.h"
#include "core/MidiRoom.h"
#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"

namespace
{
// Room for the busiest block (every key's note-off besides the input) so
// that the audio thread does not grow the buffer.
constexpr int outputBufferBytes = 16 * 1024;

constexpr int sustainController = 64;

// The state's names of the controller list, slot by slot.
juce::String slotName (const char* prefix, int slot)
{
    return prefix + juce::String (slot);
}
} // namespace

juce::PluginDescription MidiFilter::getDescription()
{
    return info.describe();
}

MidiFilter::MidiFilter (const juce::PluginDescription& description)
    : MidiNoteEffect (description, outputBufferBytes)
{
    for (auto& slot : filteredCC)
        slot.store (-1);

    // The conversion merges channels; its pedal routes lift each pedal with
    // the last release of those that hold it.
    sentNotes.setMergesChannels (true);
}

MidiFilter::~MidiFilter() = default;

bool MidiFilter::setSustainPedalDown (bool down) noexcept
{
    if (pedalDown.exchange (down) == down)
        return false;

    if (! down)
        pendingPedalRelease.store (true);

    return true;
}

//==============================================================================
// The audio thread. Nothing below allocates, locks, touches files or posts
// to the message queue.

void MidiFilter::emit (const juce::uint8* data, int size, int position) noexcept
{
    MidiRoom::add (output, data, size, juce::jlimit (0, juce::jmax (0, blockSize - 1), position));
}

void MidiFilter::emitNoteOff (const KeyNotes::Note& note, int position) noexcept
{
    const juce::uint8 bytes[] = {(juce::uint8) (0x80 | (juce::jlimit (1, 16, (int) note.channel) - 1)), (juce::uint8) (note.note & 0x7f), 0};
    emit (bytes, 3, position);
}

void MidiFilter::endKeyNotes (int channel, int key, int position) noexcept
{
    keyNotes.endKey (channel, key, [this, position] (const KeyNotes::Note& started)
                     { emitNoteOff (started, position); });
}

void MidiFilter::changePedal (bool down) noexcept
{
    if (heldNotes[0].isPedalDown() == down)
        return;

    if (! down)
        pendingPedalRelease.store (true);

    for (auto& tracker : heldNotes)
        tracker.setPedalDown (down);

    pedalDown.store (down);
    announceChange();
}

void MidiFilter::releasePedalHeldNotes (int position) noexcept
{
    for (int channel = 1; channel <= 16; ++channel)
    {
        auto& tracker = heldOn (channel);

        for (int key = 0; key < 128; ++key)
            if (! tracker.isKeyDown (key))
                endKeyNotes (channel, key, position);

        tracker.releaseSustainedNotes();
    }
}

bool MidiFilter::isListedController (int number) const noexcept
{
    for (auto& slot : filteredCC)
        if (slot.load (std::memory_order_relaxed) == number)
            return true;

    return false;
}

void MidiFilter::handleSustain (bool press, int inputChannel) noexcept
{
    const auto bit = (juce::uint16) (1 << (inputChannel - 1));

    // A release does what its press did, whatever the mode is by then: it
    // lets go of a pedal its press holds (once no other channel's press
    // holds it too), and leaves a latch alone. A pedal no press holds (the
    // button's, or a latch the mode no longer keeps) any release lets go of
    // while the pedal is emulated.
    if (! press)
    {
        if ((pedalHolders & bit) != 0)
        {
            pedalHolders = (juce::uint16) (pedalHolders & ~bit);

            if (pedalHolders == 0)
                changePedal (false);
        }
        else if (pedalHolders == 0 && sustainMode.load (std::memory_order_relaxed) == emulateSustain)
        {
            changePedal (false);
        }

        return;
    }

    switch (sustainMode.load (std::memory_order_relaxed))
    {
        case emulateSustain:
            pedalHolders = (juce::uint16) (pedalHolders | bit);
            changePedal (true);
            break;
        case emulateSustainLatched:
            pedalHolders = 0;
            changePedal (! heldNotes[0].isPedalDown());
            break;
        default:
            break;
    }
}

void MidiFilter::handleNote (juce::uint8* bytes, int channel, int key, bool isNoteOn, int position) noexcept
{
    auto& tracker = heldOn (channel);

    if (! isNoteOn)
    {
        // Held by the emulated pedal: the note sounds on.
        if (! tracker.noteOff (key))
            return;

        // The record names what the key started, whatever the settings are
        // now; a key that started nothing sends nothing, one struck twice
        // ends one note per release.
        KeyNotes::Note started;

        if (keyNotes.pop (channel, key, started))
            emitNoteOff (started, position);

        return;
    }

    const auto lo = lokey.load (std::memory_order_relaxed);
    const auto hi = hikey.load (std::memory_order_relaxed);

    if (suppressAllNoteEvents.load (std::memory_order_relaxed) || key < lo || key > hi)
        return;

    const auto offset = key >= tposeLokey.load (std::memory_order_relaxed) && key <= tposeHikey.load (std::memory_order_relaxed)
                            ? juce::jlimit (-127, 127, transposeOffset.load (std::memory_order_relaxed))
                            : 0;

    // A key moved past the ends of the keyboard plays nothing (wrapped, it
    // would sound at the other end).
    if (! juce::isPositiveAndBelow (key + offset, 128))
        return;

    bytes[1] = (juce::uint8) (key + offset);

    // Held by a pedal that went up in this block: its release comes with the
    // next block, too late for the record the new note-on makes.
    const auto heldByReleasedPedal = ! tracker.isPedalDown() && tracker.isSustainedOnly (key);
    const auto struckAgain = tracker.noteOn (key);

    // Struck again while its earlier notes sound only through a pedal, or
    // with one note per key asked for: the earlier notes end first.
    if (struckAgain || heldByReleasedPedal || suppressMultipleNoteOns.load (std::memory_order_relaxed))
        endKeyNotes (channel, key, position);

    // A key struck more often than its record holds ends its oldest note.
    KeyNotes::Note displaced;

    if (keyNotes.push (channel, key, {(juce::int8) bytes[1], (juce::int8) ((bytes[0] & 0x0f) + 1)}, displaced))
        emitNoteOff (displaced, position);

    emit (bytes, 3, position);
}

void MidiFilter::handleEvent (const juce::uint8* data, int size, int position) noexcept
{
    if (size < 1 || ! MidiBytes::isWellFormed (data, size))
        return;

    const auto status = data[0];
    const auto isSystem = status >= 0xf0;

    if (isSystem)
    {
        if (! suppressSystemMessages.load (std::memory_order_relaxed))
            emit (data, size, position);

        return;
    }

    // Channel messages are at most three bytes.
    juce::uint8 bytes[3] = {status, size > 1 ? data[1] : (juce::uint8) 0, size > 2 ? data[2] : (juce::uint8) 0};
    const auto inputChannel = (status & 0x0f) + 1;
    const auto toChannel = juce::jlimit (0, 16, convChannel.load (std::memory_order_relaxed));

    if (toChannel > 0)
        bytes[0] = (juce::uint8) ((status & 0xf0) | (toChannel - 1));

    const auto kind = status & 0xf0;
    const auto isNote = kind == 0x80 || kind == 0x90;
    const auto isNoteOn = kind == 0x90 && bytes[2] > 0;
    const auto onlyChannel = midiChannel.load (std::memory_order_relaxed);
    const auto channelPasses = onlyChannel == 0 || inputChannel == onlyChannel;

    // A key's release always reaches its record, even from a channel the
    // filter no longer lets through.
    if (isNote && ! isNoteOn)
    {
        handleNote (bytes, inputChannel, (int) bytes[1], false, position);

        if (channelPasses)
            getAudioThreadEvents().post (noteEvents, (int) bytes[1]);

        return;
    }

    // So does a pedal's: it goes out where the pedal went down, whatever the
    // channels, the controller list and the sustain mode say now.
    const auto pedal = kind == 0xb0 ? OpenNotes::pedalIndexOf (bytes[1]) : -1;

    if (pedal >= 0 && ! OpenNotes::isPedalDown (bytes))
    {
        // (Where other input channels' pedals hold it down too, it comes up
        // with the last of them.)
        if (const auto releases = pedalRoutes.takeReleases (inputChannel, pedal); releases >= 0)
        {
            for (int channel = 1; channel <= 16; ++channel)
                if ((releases & (1 << (channel - 1))) != 0)
                {
                    const juce::uint8 up[] = {(juce::uint8) (0xb0 | (channel - 1)), bytes[1], bytes[2]};
                    emit (up, 3, position);
                }

            return;
        }
    }

    // And the emulated pedal's release reaches the pedal its press holds,
    // whatever the channel filter and the sustain mode say now.
    if (pedal == 0 && ! OpenNotes::isPedalDown (bytes) && (pedalHolders & (1 << (inputChannel - 1))) != 0)
    {
        handleSustain (false, inputChannel);
        return;
    }

    // And a panic ends what came in on its channel, wherever it went out.
    if (SentNotes::isPanic (bytes, size))
        keyNotes.endChannelExcept (inputChannel, -1, [this, position] (const KeyNotes::Note& started)
                                   { emitNoteOff (started, position); });

    if (! channelPasses)
        return;

    if (kind == 0xb0 && bytes[1] == sustainController)
    {
        const auto press = bytes[2] >= 64;
        const auto mode = sustainMode.load (std::memory_order_relaxed);

        if (mode == passSustain)
            emitPedal (bytes, inputChannel, position);
        else
            handleSustain (press, inputChannel);

        return;
    }

    if (isNote)
    {
        const auto key = (int) bytes[1];
        handleNote (bytes, inputChannel, key, true, position);
        getAudioThreadEvents().post (noteEvents, key);
        return;
    }

    // All Notes Off and All Sound Off pass whatever the controller list says:
    // they end what was sent on their channel, whose records go, and let go
    // of the emulated pedal, latched or held.
    if (SentNotes::isPanic (bytes, size))
    {
        keyNotes.forgetSentOn ((bytes[0] & 0x0f) + 1);
        pedalHolders = 0;

        if (heldNotes[0].isPedalDown())
            changePedal (false);

        emit (bytes, size, position);
        return;
    }

    if ((kind == 0xe0 && suppressPitchBend.load (std::memory_order_relaxed))
        || ((kind == 0xa0 || kind == 0xd0) && suppressAfterTouch.load (std::memory_order_relaxed)))
        return;

    if (kind == 0xb0 && isListedController (bytes[1]) != passFilteredCCs.load (std::memory_order_relaxed))
        return;

    if (pedal >= 0)
        emitPedal (bytes, inputChannel, position);
    else
        emit (bytes, size, position);
}

void MidiFilter::emitPedal (const juce::uint8* bytes, int inputChannel, int position) noexcept
{
    if (OpenNotes::isPedalDown (bytes))
        pedalRoutes.down (inputChannel, OpenNotes::pedalIndexOf (bytes[1]), (bytes[0] & 0x0f) + 1);

    emit (bytes, 3, position);
}

void MidiFilter::forgetNotes() noexcept
{
    keyNotes.clear();
    pedalRoutes.clear();
    pendingPedalRelease.store (false);

    // The emulated pedal stays held only by presses still down at the input
    // whose releases will reach the filter: one released while the filter
    // was bypassed, or pressed again then (its release passes untouched),
    // holds nothing any more.
    if (pedalHolders != 0)
    {
        pedalHolders = (juce::uint16) (pedalHolders & sentNotes.heldPedalChannels (0));

        if (pedalHolders == 0 && pedalDown.exchange (false))
            announceChange();
    }

    const auto pedal = pedalDown.load() && heldNotes[0].isPedalDown();

    for (auto& tracker : heldNotes)
    {
        tracker.reset();
        tracker.setPedalDown (pedal);
    }
}

bool MidiFilter::holdsNotes() const noexcept
{
    // The emulated pedal, held or latched (or its button), holds what it
    // sustains until its release has ended it.
    return pedalDown.load() || pendingPedalRelease.load() || heldNotes[0].isPedalDown();
}

void MidiFilter::renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept
{
    blockSize = numSamples;

    // Out of emulation a latch or the button can no longer let go of what
    // it holds, so it lets go now; a pedal the player holds down still
    // holds it, until its release.
    const auto mode = sustainMode.load (std::memory_order_relaxed);
    const auto emulating = mode == emulateSustain || mode == emulateSustainLatched;

    if (mode != lastSustainMode && ! emulating && pedalHolders == 0)
    {
        for (auto& tracker : heldNotes)
            tracker.setPedalDown (false);

        pedalDown.store (false);
        releasePedalHeldNotes (0);
    }

    lastSustainMode = mode;

    // The editor's pedal button may have moved the pedal since the last block.
    const auto down = pedalDown.load() && (emulating || pedalHolders != 0);

    for (auto& tracker : heldNotes)
        tracker.setPedalDown (down);

    if (pendingPedalRelease.exchange (false))
        releasePedalHeldNotes (0);

    for (const auto metadata : input)
        handleEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
}

//==============================================================================
// State (message thread).

void MidiFilter::getStateInformation (juce::MemoryBlock& destination)
{
    juce::XmlElement xml ("MidiFilter");
    xml.setAttribute ("lokey", lokey.load());
    xml.setAttribute ("hikey", hikey.load());
    xml.setAttribute ("midiChannel", midiChannel.load());
    xml.setAttribute ("convChannel", convChannel.load());
    xml.setAttribute ("transposeOffset", transposeOffset.load());
    xml.setAttribute ("tposeLokey", tposeLokey.load());
    xml.setAttribute ("tposeHikey", tposeHikey.load());
    xml.setAttribute ("sustainMode", sustainMode.load());
    xml.setAttribute ("suppressAllNoteEvents", suppressAllNoteEvents.load() ? 1 : 0);
    xml.setAttribute ("suppressMultipleNoteOns", suppressMultipleNoteOns.load() ? 1 : 0);
    xml.setAttribute ("suppressPitchBend", suppressPitchBend.load() ? 1 : 0);
    xml.setAttribute ("suppressAfterTouch", suppressAfterTouch.load() ? 1 : 0);
    xml.setAttribute ("passFilteredCCs", passFilteredCCs.load() ? 1 : 0);

    for (int slot = 0; slot < numFilteredCCs; ++slot)
        xml.setAttribute (slotName ("filteredCC", slot), filteredCC[(size_t) slot].load());

    writeBinaryXml (xml, destination);
}

void MidiFilter::setStateInformation (const void* data, int sizeInBytes)
{
    for (auto& slot : filteredCC)
        slot.store (-1);

    const auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    if (xml == nullptr)
        return;

    // Stored values are brought into the ranges the editor offers: a channel
    // past 16 would otherwise spill into the status byte's kind bits, and a
    // mode past 3 means nothing.
    auto readInt = [&xml] (const char* name, int defaultValue, int lo, int hi)
    { return juce::jlimit (lo, hi, OutsideNumbers::intAttribute (*xml, name, defaultValue)); };

    if (xml->hasAttribute ("latchMode"))
    {
        // The older form knew only the emulated pedal, held or latched.
        sustainMode.store (xml->getBoolAttribute ("latchMode") ? emulateSustainLatched : emulateSustain);
        suppressPitchBend.store (false);
        suppressAfterTouch.store (false);
    }
    else
    {
        lokey.store (readInt ("lokey", 0, 0, 127));
        hikey.store (readInt ("hikey", 127, 0, 127));
        midiChannel.store (readInt ("midiChannel", 0, 0, 16));
        convChannel.store (readInt ("convChannel", 0, 0, 16));
        transposeOffset.store (readInt ("transposeOffset", 0, -127, 127));
        tposeLokey.store (readInt ("tposeLokey", 0, 0, 127));
        tposeHikey.store (readInt ("tposeHikey", 127, 0, 127));
        sustainMode.store (readInt ("sustainMode", passSustain, passSustain, emulateSustainLatched));
        suppressAllNoteEvents.store (xml->getBoolAttribute ("suppressAllNoteEvents"));
        suppressMultipleNoteOns.store (xml->getBoolAttribute ("suppressMultipleNoteOns"));
        suppressPitchBend.store (xml->getBoolAttribute ("suppressPitchBend"));
        suppressAfterTouch.store (xml->getBoolAttribute ("suppressAfterTouch"));
        passFilteredCCs.store (xml->getBoolAttribute ("passFilteredCCs"));

        if (xml->getBoolAttribute ("suppressModWheel"))
        {
            filteredCC[0].store (1);
        }
        else
        {
            for (int slot = 0; slot < numFilteredCCs; ++slot)
            {
                const auto older = slotName ("suppressCC", slot);
                const auto name = xml->hasAttribute (older) ? older : slotName ("filteredCC", slot);
                filteredCC[(size_t) slot].store (juce::jlimit (-1, 127, OutsideNumbers::intAttribute (*xml, name, -1)));
            }
        }
    }

    sendChangeMessage();
}
