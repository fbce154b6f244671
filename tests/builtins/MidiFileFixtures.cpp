/*
 * Builds MIDI test data by two routes. Message sequences go through juce::MidiFile, which encodes
 * them into memory, and the version that saves to disk stores those same bytes. Raw chunks are put
 * together byte by byte instead, with counts and lengths that need not match their content, and
 * are then joined into one block.
 */
#include "MidiFileFixtures.h"

namespace MidiFileFixtures
{
juce::MidiMessageSequence notes (std::initializer_list<Note> list)
{
    juce::MidiMessageSequence sequence;

    for (auto& n : list)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) n.velocity), n.tick);
        sequence.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), n.tick + n.length);
    }

    // Links each note-on to its note-off, which has to wait until both are in the sequence.
    sequence.updateMatchedPairs();
    return sequence;
}

juce::MidiMessageSequence conductor (int numerator, int denominator, std::initializer_list<int> tempoChangeTicks)
{
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::textMetaEvent (3, "Conductor"), 0);
    sequence.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator), 0);

    const double tempos[] = {120.0, 90.0, 140.0, 60.0};
    int i = 0;

    // A tempo event holds microseconds per quarter note, so 120 gives 60000000 / 120 = 500000 and
    // 90 gives 666666 after the cast. A fifth tick starts again at 120.
    for (auto tick : tempoChangeTicks)
        sequence.addEvent (juce::MidiMessage::tempoMetaEvent ((int) (60000000.0 / tempos[i++ % 4])), tick);

    return sequence;
}

juce::MemoryBlock write (const std::vector<juce::MidiMessageSequence>& tracks, int ticksPerQuarterNote, int format)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);

    for (auto& t : tracks)
        file.addTrack (t);

    juce::MemoryOutputStream out;
    file.writeTo (out, format);
    return out.getMemoryBlock();
}

juce::File writeFile (const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks, int ticksPerQuarterNote, int format)
{
    file.getParentDirectory().createDirectory();
    const auto bytes = write (tracks, ticksPerQuarterNote, format);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

juce::MemoryBlock header (int format, int numTracks, int division, int declaredLength)
{
    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    out.writeIntBigEndian (declaredLength);
    out.writeShortBigEndian ((short) format);
    out.writeShortBigEndian ((short) numTracks);
    out.writeShortBigEndian ((short) division);
    return out.getMemoryBlock();
}

juce::MemoryBlock track (const juce::MemoryBlock& bytes, int declaredLength)
{
    juce::MemoryOutputStream out;
    out.write ("MTrk", 4);
    // Zero is a declared length too and is written as given; only a negative value asks for the
    // real size.
    out.writeIntBigEndian (declaredLength >= 0 ? declaredLength : (int) bytes.getSize());
    out.write (bytes.getData(), bytes.getSize());
    return out.getMemoryBlock();
}

juce::MemoryBlock track (std::initializer_list<int> bytes, int declaredLength)
{
    juce::MemoryBlock data;

    for (auto b : bytes)
    {
        // Only the low eight bits are kept, so 0x1ff becomes 0xff.
        const auto byte = (juce::uint8) b;
        data.append (&byte, 1);
    }

    return track (data, declaredLength);
}

juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock result;

    for (auto& p : parts)
        result.append (p.getData(), p.getSize());

    return result;
}
} // namespace MidiFileFixtures
