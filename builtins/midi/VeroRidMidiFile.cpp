#include "builtins/midi/VeroRidMidiFile.h"

#include "core/MidiBytes.h"

#include <array>
#include <cmath>

namespace
{
constexpr int timeSignatureMeta = 0x58;
constexpr int trackNameMeta = 0x03;

// The type and payload of a meta event; false for anything else, or for a
// meta event cut short (a hostile file can end one after its first byte).
bool readMeta (const juce::MidiMessage& message, int& type, const juce::uint8*& payload, int& length)
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();

    if (size < 3 || data[0] != 0xff)
        return false;

    const auto declared = juce::MidiMessage::readVariableLengthValue (data + 2, size - 2);

    if (! declared.isValid())
        return false;

    type = data[1];
    payload = data + 2 + declared.bytesUsed;
    length = juce::jlimit (0, size - 2 - declared.bytesUsed, declared.value);
    return true;
}

// A numerator of 1..128 over a power of two from 1 to 128, the range a
// transport can count in; anything else is ignored rather than divided by.
VeroRidFileData::TimeSignature readTimeSignature (const juce::uint8* payload, int length)
{
    if (length < 2 || payload[0] < 1 || payload[0] > 128 || payload[1] > 7)
        return {};

    return {payload[0], 1 << payload[1]};
}

// Track names are plain bytes in old files; valid UTF-8 is read as such,
// anything else byte by byte.
juce::String readTrackName (const juce::uint8* payload, int length)
{
    if (length <= 0 || payload[0] == 0)
        return {};

    auto* text = reinterpret_cast<const char*> (payload);

    if (juce::CharPointer_UTF8::isValidString (text, length))
        return juce::String::fromUTF8 (text, length);

    juce::String name;

    for (int i = 0; i < length && payload[i] != 0; ++i)
        name << juce::String::charToString ((juce::juce_wchar) payload[i]);

    return name;
}

bool isUsable (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();

    if (size >= 1 && data[0] == 0xff)
        return true;

    return MidiBytes::isWellFormed (data, size);
}

// A copy of source without malformed events, each note-on tied to the
// note-off that ends it: the next note-off of its key and channel, or, when
// the key is struck again first, a note-off put in just before that note-on.
// One pass with a table of open notes, where pairing by search would take
// time squared in the number of events.
std::unique_ptr<juce::MidiMessageSequence> pairNotes (const juce::MidiMessageSequence& source)
{
    auto result = std::make_unique<juce::MidiMessageSequence>();
    std::array<juce::MidiMessageSequence::MidiEventHolder*, 16 * 128> open{};

    for (int i = 0; i < source.getNumEvents(); ++i)
    {
        const auto& message = source.getEventPointer (i)->message;

        if (! isUsable (message))
            continue;

        if (message.isNoteOn() || message.isNoteOff())
        {
            const auto channel = message.getChannel();
            const auto note = message.getNoteNumber();
            auto& openNote = open[(size_t) ((channel - 1) * 128 + note)];

            if (message.isNoteOn())
            {
                if (openNote != nullptr)
                    openNote->noteOffObject = result->addEvent (juce::MidiMessage::noteOff (channel, note).withTimeStamp (message.getTimeStamp()));

                openNote = result->addEvent (message);
            }
            else
            {
                auto* noteOff = result->addEvent (message);

                if (openNote != nullptr)
                    openNote->noteOffObject = noteOff;

                openNote = nullptr;
            }

            continue;
        }

        result->addEvent (message);
    }

    return result;
}
} // namespace

const juce::MidiMessageSequence* VeroRidFileData::getListedTrack (int index) const noexcept
{
    if (! juce::isPositiveAndBelow (index, trackIndices.size()))
        return nullptr;

    return tracks[trackIndices.getUnchecked (index)];
}

namespace VeroRidMidiFile
{
std::unique_ptr<VeroRidFileData> read (const juce::File& file, Failure& failure)
{
    if (file.getSize() > maxFileBytes)
    {
        failure = Failure::tooLarge;
        return nullptr;
    }

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
    {
        failure = Failure::notValidMidi;
        return nullptr;
    }

    return read (bytes.getData(), bytes.getSize(), failure);
}

std::unique_ptr<VeroRidFileData> read (const void* data, size_t size, Failure& failure)
{
    failure = Failure::none;

    if (size > (size_t) maxFileBytes)
    {
        failure = Failure::tooLarge;
        return nullptr;
    }

    juce::MidiFile midiFile;
    juce::MemoryInputStream stream (data, size, false);

    // The pairing is ours (pairNotes): the framework's takes time squared in
    // the number of unmatched notes.
    // A file of no tracks is refused: the framework reads the header's count
    // of tracks as a signed 16-bit number, so a count of 0 or of 32768 and
    // more reads no track at all and passes when nothing follows the header.
    if (! midiFile.readFrom (stream, false) || midiFile.getNumTracks() == 0)
    {
        failure = Failure::notValidMidi;
        return nullptr;
    }

    auto result = std::make_unique<VeroRidFileData>();
    result->ticksPerQuarterNote = midiFile.getTimeFormat();

    if (result->ticksPerQuarterNote <= 0)
    {
        failure = Failure::notValidMidi;
        return nullptr;
    }

    double lastEventTick = 0.0;

    for (int i = 0; i < midiFile.getNumTracks(); ++i)
    {
        auto* track = result->tracks.add (pairNotes (*midiFile.getTrack (i)));
        auto name = "Track " + juce::String (i + 1);
        VeroRidFileData::TimeSignature firstTimeSignature;
        bool playable = false;

        for (int e = 0; e < track->getNumEvents(); ++e)
        {
            const auto& message = track->getEventPointer (e)->message;
            int type = 0, length = 0;
            const juce::uint8* payload = nullptr;

            if (message.getRawData()[0] == 0xff)
            {
                if (! readMeta (message, type, payload, length))
                    continue;

                if (type == timeSignatureMeta)
                {
                    auto signature = readTimeSignature (payload, length);

                    if (signature.isSet())
                    {
                        result->timeSigNumerator = signature.numerator;
                        result->timeSigDenominator = signature.denominator;

                        if (! firstTimeSignature.isSet())
                            firstTimeSignature = signature;
                    }
                }
                else if (type == trackNameMeta)
                {
                    name = readTrackName (payload, length);
                }

                continue;
            }

            playable = true;
            lastEventTick = juce::jmax (lastEventTick, message.getTimeStamp());

            if (message.isController())
                result->controllers.set ((size_t) message.getControllerNumber());
        }

        if (playable)
        {
            result->trackIndices.add (i);
            result->trackNames.add (name);
            result->firstTimeSignatures.add (firstTimeSignature);
        }
    }

    if (! result->firstTimeSignatures.isEmpty() && result->firstTimeSignatures.getReference (0).isSet())
    {
        result->timeSigNumerator = result->firstTimeSignatures.getReference (0).numerator;
        result->timeSigDenominator = result->firstTimeSignatures.getReference (0).denominator;
    }

    const auto numerator = result->timeSigNumerator;
    const auto denominator = result->timeSigDenominator;
    const auto tpq = (double) result->ticksPerQuarterNote;
    const auto bars = std::ceil (lastEventTick / tpq * (denominator * 0.25) / numerator);

    if (! (bars <= maxBars))
    {
        failure = Failure::tooLong;
        return nullptr;
    }

    result->numBars = (int) bars;
    result->fileEndTick = result->numBars * tpq * (4.0 / denominator * numerator);
    return result;
}
} // namespace VeroRidMidiFile
