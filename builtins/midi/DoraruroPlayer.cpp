/*
 * Plays a stored chord for each mapped key, with the chord's notes spaced by the strum time. For
 * each block renderMidi runs three steps in order: releaseHeldKeys copies the input and puts
 * releases before new presses, mapEvents turns presses into waiting notes and releases into note
 * offs, and sendDueNotes starts what falls within the block. Waiting notes carry times on
 * sampleClock, a running sample count, so a strum can reach across blocks. The message thread
 * edits keyMap and publishes copies of it, which the audio thread adopts.
 */
#include "builtins/midi/DoraruroPlayer.h"

#include "core/MidiRoom.h"
#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"
#include "platform/UiServices.h"

#include <cmath>

namespace
{
constexpr int outputBufferBytes = 16 * 1024;

// A note on with velocity 0 counts as a note off, as MIDI defines. This and isNoteOn read data[2],
// so callers check for three bytes first.
bool isNoteOff (const juce::uint8* data) noexcept
{
    return (data[0] & 0xf0) == 0x80 || ((data[0] & 0xf0) == 0x90 && data[2] == 0);
}

bool isNoteOn (const juce::uint8* data) noexcept
{
    return (data[0] & 0xf0) == 0x90 && data[2] > 0;
}

// "60;64;67": every piece a note (its leading integer, 0 for an empty
// piece); an empty text gives no notes.
std::vector<int> readNotes (const juce::String& text)
{
    std::vector<int> notes;

    // Without this return the loop would read the empty text as one empty piece and give note 0.
    if (text.isEmpty())
        return notes;

    // Stops at maxChordNotes, ignoring the rest of the text. "60;;67" gives 60, 0, 67, and a
    // trailing separator adds a final 0.
    for (int start = 0; (int) notes.size() < DoraruroPlayer::maxChordNotes;)
    {
        const auto end = text.indexOfChar (start, ';');
        notes.push_back (OutsideNumbers::toLeadingInt (text.substring (start, end < 0 ? text.length() : end), 0));

        if (end < 0)
            break;

        start = end + 1;
    }

    return notes;
}
} // namespace

juce::PluginDescription DoraruroPlayer::getDescription()
{
    return info.describe();
}

DoraruroPlayer::DoraruroPlayer (const juce::PluginDescription& description)
    : MidiNoteEffect (description, outputBufferBytes)
{
    MidiRoom::reserve (released);
    released.ensureSize (outputBufferBytes);
    publishMap();
}

DoraruroPlayer::~DoraruroPlayer() = default;

void DoraruroPlayer::prepareEffect (double sampleRate, int)
{
    // The strum keeps its length in milliseconds.
    const auto ms = getStrumOffsetMs();
    // The strum is stored in samples, so its milliseconds must be read before the rate changes and
    // written back after. 10 ms is 441 samples at 44100 Hz and becomes 480 at 48000 Hz.
    samplesPerMs = sampleRate * 0.001;
    setStrumOffsetMs (ms);
}

void DoraruroPlayer::setStrumOffsetMs (double ms)
{
    // The slider offers 0 to 150 ms; a file or a state may say anything.
    const auto limited = std::isfinite (ms) ? juce::jlimit (0.0, maxStrumMs, ms) : 0.0;
    // Rounded to the nearest sample. The limits above matter for the cast too: converting NaN or a
    // negative number to an unsigned integer is undefined.
    strumSamples.store ((juce::uint64) (limited * samplesPerMs + 0.5));
}

void DoraruroPlayer::publishMap()
{
    // Hands over a full copy, so later edits of keyMap do not touch what the audio thread reads.
    liveMap.publish (std::make_unique<KeyMap> (keyMap));
}

//==============================================================================
// Chord presets and the state (message thread).

void DoraruroPlayer::readPresetXml (const juce::XmlElement& root)
{
    // Cleared before the search, so a root with neither element leaves an empty map but keeps the
    // name and the strum.
    keyMap.clear();

    auto* mapping = root.getChildByName ("KeyboardMapping");

    if (mapping == nullptr)
        mapping = root.getChildByName ("preset");

    if (mapping != nullptr)
    {
        presetName = mapping->getStringAttribute ("name");
        setStrumOffsetMs (OutsideNumbers::doubleAttribute (*mapping, "strumOffsetMs", 0.0));

        for (auto* child : mapping->getChildIterator())
        {
            if (! (child->hasTagName ("mapping") || child->hasTagName ("input")))
                continue;

            auto& entry = keyMap[OutsideNumbers::intAttribute (*child, "note", 0)];
            // Resets an entry made by an earlier element for the same note, so the last one wins
            // whole and no old name or notes remain. An element without a chord leaves a key that
            // plays nothing.
            entry = {};

            if (auto* chord = child->getChildByName ("chord"))
            {
                entry.name = chord->getStringAttribute ("name");
                entry.notes = readNotes (chord->getStringAttribute ("notes"));
            }
        }
    }

    publishMap();
}

std::unique_ptr<juce::XmlElement> DoraruroPlayer::createStateXml() const
{
    // The tag is the one loadPresetFile asks for, and the elements below are those readPresetXml
    // reads.
    auto root = std::make_unique<juce::XmlElement> ("doraruro");
    auto* mapping = root->createNewChildElement ("KeyboardMapping");
    mapping->setAttribute ("name", presetName);
    // Six significant digits, as the chord program writes it.
    mapping->setAttribute ("strumOffsetMs", juce::String (getStrumOffsetMs()));

    for (auto& [key, entry] : keyMap)
    {
        auto* element = mapping->createNewChildElement ("mapping");
        element->setAttribute ("note", key);

        juce::StringArray notes;

        // The notes 60, 64 and 67 become "60;64;67", and a chord without notes becomes an empty
        // text, which readNotes turns back into no notes.
        for (auto note : entry.notes)
            notes.add (juce::String (note));

        auto* chord = element->createNewChildElement ("chord");
        chord->setAttribute ("name", entry.name);
        chord->setAttribute ("notes", notes.joinIntoString (";"));
    }

    return root;
}

bool DoraruroPlayer::loadPresetFile (const juce::File& file)
{
    const auto xml = readPatchXml (file);
    juce::String error;

    if (xml == nullptr)
        error = "Not a valid XML file";
    else if (! xml->hasTagName ("doraruro"))
        error = "Not a valid Doraruro file";

    // Both checks come before readPresetXml, so a file that fails leaves the current map, name and
    // strum in place.
    if (error.isNotEmpty())
    {
        alert (false, "Errors loading Doraruro RPC file", error);
        return false;
    }

    readPresetXml (*xml);
    return true;
}

void DoraruroPlayer::getStateInformation (juce::MemoryBlock& destination)
{
    writeBinaryXml (*createStateXml(), destination);
}

void DoraruroPlayer::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes)))
        readPresetXml (*xml);
    else
    {
        // Not a state: the map is emptied, the name stays.
        keyMap.clear();
        publishMap();
    }

    sendChangeMessage();
}

//==============================================================================
// The audio thread. Nothing below allocates, locks or posts.

void DoraruroPlayer::releaseHeldKeys (const juce::MidiBuffer& input) noexcept
{
    // Lets one key sound at a time. If key 60 is held and 62 is pressed at position 100, the
    // buffer gets a note off for 60 and then the press of 62, both at 100. When 60 really comes up
    // later, its note off finds an empty chord and makes no sound end twice. A heldKeys entry is 0
    // for a key that is up, otherwise its channel plus 1.
    released.clear();

    for (const auto metadata : input)
    {
        const auto* data = metadata.data;
        const auto position = metadata.samplePosition;

        if (metadata.numBytes >= 3 && isNoteOn (data))
        {
            // Each held key is released on the channel it was pressed on,
            // where its chord sounds.
            for (int key = 0; key < 128; ++key)
            {
                const auto heldOn = heldKeys[(size_t) key];

                if (heldOn == 0)
                    continue;

                const juce::uint8 off[] = {(juce::uint8) (0x80 | (heldOn - 1)), (juce::uint8) key, 0};
                MidiRoom::add (released, off, 3, position);
                heldKeys[(size_t) key] = 0;
            }

            // Set after the loop, or the new key would be released by its own press. A second
            // press of a held key therefore releases the first.
            heldKeys[(size_t) (data[1] & 0x7f)] = (juce::uint8) ((data[0] & 0x0f) + 1);
        }
        else if (metadata.numBytes >= 3 && isNoteOff (data))
        {
            heldKeys[(size_t) (data[1] & 0x7f)] = 0;
        }
        else if (SentNotes::isPanic (data, metadata.numBytes))
        {
            // Its chords end with it: the keys held on its channel are up.
            for (auto& heldOn : heldKeys)
                if (heldOn == (data[0] & 0x0f) + 1)
                    heldOn = 0;
        }

        MidiRoom::add (released, data, metadata.numBytes, position);
    }
}

void DoraruroPlayer::dropPendingOf (int inputNote) noexcept
{
    // Packs the kept notes towards the front in their old order. The write index never passes the
    // read index, so no unread note is overwritten.
    int kept = 0;

    for (int i = 0; i < numPending; ++i)
        if (pendingNotes[(size_t) i].inputNote != inputNote)
            pendingNotes[(size_t) kept++] = pendingNotes[(size_t) i];

    numPending = kept;
}

// The channel counts from 1, while the low four bits of a status count from 0, hence the + 1 in
// the comparisons.
void DoraruroPlayer::forgetChannel (int channel) noexcept
{
    int kept = 0;

    for (int i = 0; i < numPending; ++i)
        if ((pendingNotes[(size_t) i].status & 0x0f) + 1 != channel)
            pendingNotes[(size_t) kept++] = pendingNotes[(size_t) i];

    numPending = kept;

    // The panic itself ends these notes at the receiver. Removing them keeps a later release of
    // the key from sending note offs for them.
    for (auto& chord : startedChords)
    {
        int left = 0;

        for (int i = 0; i < chord.size; ++i)
            if ((chord.notes[(size_t) i].status & 0x0f) + 1 != channel)
                chord.notes[(size_t) left++] = chord.notes[(size_t) i];

        chord.size = left;
    }
}

void DoraruroPlayer::mapEvents (const KeyMap& map) noexcept
{
    // Read once, so a slider move during the block cannot space one chord's notes unevenly.
    const auto strum = strumSamples.load (std::memory_order_relaxed);

    for (const auto metadata : released)
    {
        const auto* data = metadata.data;
        const auto position = metadata.samplePosition;
        const auto kind = data[0] & 0xf0;

        // A panic passes on, ending the chord notes of its channel; what
        // waits there never starts.
        if (SentNotes::isPanic (data, metadata.numBytes))
        {
            forgetChannel ((data[0] & 0x0f) + 1);
            MidiRoom::add (output, data, metadata.numBytes, position);
            continue;
        }

        // Only notes of mapped keys make anything.
        if (metadata.numBytes < 3 || (kind != 0x80 && kind != 0x90))
            continue;

        const auto key = (int) (data[1] & 0x7f);

        if (isNoteOff (data))
        {
            // The release ends what the key's chord sounded, nothing else;
            // its notes still waiting for the strum never start.
            dropPendingOf (key);
            // The recorded notes are used, not the map, so a preset changed while the key was down
            // still ends the notes that were started. Each goes off on its own channel with the
            // velocity of the release.
            auto& chord = startedChords[(size_t) key];

            for (int i = 0; i < chord.size; ++i)
            {
                const auto& started = chord.notes[(size_t) i];
                const juce::uint8 bytes[] = {(juce::uint8) (0x80 | (started.status & 0x0f)), started.note, data[2]};
                MidiRoom::add (output, bytes, 3, position);
            }

            // Emptied so that a second release of the key sends nothing.
            chord.size = 0;
            continue;
        }

        const auto found = map.find (key);

        // A key that is not in the map is silent; its press is not passed on.
        if (found == map.end())
            continue;

        // Counts chord positions for the strum. At clock 1000, event position 20 and a strum of
        // 441 samples, three notes wait for 1020, 1461 and 1902.
        juce::uint64 index = 0;

        for (auto note : found->second.notes)
        {
            // A note that finds no room never starts (so never hangs).
            if (numPending < maxPendingNotes)
                pendingNotes[(size_t) numPending++] = {sampleClock + (juce::uint64) position + index * strum, data[0], (juce::uint8) (note & 0x7f), data[2], key};

            ++index;
        }
    }
}

void DoraruroPlayer::sendDueNotes (juce::uint64 end) noexcept
{
    int i = 0;

    for (; i < numPending; ++i)
    {
        const auto& pending = pendingNotes[(size_t) i];

        // Stopping at the first later note relies on time order. It holds because each press is
        // preceded by the release of the held key, which drops that key's waiting notes, and one
        // chord's times never fall.
        if (pending.time >= end)
            break;

        auto& chord = startedChords[(size_t) (pending.inputNote & 0x7f)];

        // A note whose time has passed, or whose chord has no free slot, is discarded without
        // sounding: with no slot there would be no record to end it by.
        if (pending.time >= sampleClock && chord.size < maxChordNotes)
        {
            const juce::uint8 bytes[] = {pending.status, pending.note, pending.velocity};
            // The difference is the offset within this block. With the clock at 1024 and a block
            // of 512, the note at 1461 goes out at 437, and the one at 1902 waits for the next
            // block.
            MidiRoom::add (output, bytes, 3, (int) (pending.time - sampleClock));
            chord.notes[(size_t) chord.size++] = {pending.status, pending.note};
        }
    }

    if (i > 0)
    {
        // Takes out the notes dealt with, started or discarded, and moves the waiting ones to the
        // front in the same order.
        std::copy (pendingNotes.begin() + i, pendingNotes.begin() + numPending, pendingNotes.begin());
        numPending -= i;
    }
}

void DoraruroPlayer::renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept
{
    const auto* map = liveMap.adopt();

    releaseHeldKeys (input);
    // Without a published map an empty one stands in, so releases and panics still work.
    mapEvents (map != nullptr ? *map : noMap);

    // A negative length counts as 0, so the clock does not run backwards. An empty block starts
    // nothing, and its notes keep waiting.
    const auto end = sampleClock + (juce::uint64) juce::jmax (0, numSamples);
    sendDueNotes (end);
    // Advanced last, because mapEvents and sendDueNotes both measure from the start of the block.
    sampleClock = end;
}

void DoraruroPlayer::forgetNotes() noexcept
{
    // Only clears the records and sends no note offs. The clock keeps running, which does no harm
    // as no waiting note is left to compare with it.
    heldKeys.fill (0);
    numPending = 0;

    for (auto& chord : startedChords)
        chord.size = 0;
}
