/*
 * Writes a library's MIDI phrases and its key-zone text. The phrase functions give notes in beats,
 * writePhrase turns them into ticks and a one-track file, and write runs it for each phrase after
 * the zone file, stopping at the first failure.
 */
#include "SupportFiles.h"

#include "FactoryInstruments.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace SupportFiles
{
namespace
{
// A one-track file at 120 beats per minute, 480 ticks a beat, from notes of
// (start beat, length in beats, key, velocity).
struct PhraseNote
{
    double beat, length;
    int key, velocity;
};

bool writePhrase (const juce::File& file, const std::vector<PhraseNote>& notes, double beats)
{
    constexpr int ticks = 480;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    track.addEvent (juce::MidiMessage::textMetaEvent (3, file.getFileNameWithoutExtension()), 0.0);

    for (const auto& note : notes)
    {
        // A note at beat 0.5 of length 0.45 runs from tick 240 to 456, 24 short of the next
        // eighth. addEvent keeps the sequence sorted by time, so the notes may come in any order.
        track.addEvent (juce::MidiMessage::noteOn (1, note.key, (juce::uint8) note.velocity), note.beat * ticks);
        track.addEvent (juce::MidiMessage::noteOff (1, note.key), (note.beat + note.length) * ticks);
    }

    // Marks the phrase's full length, with the rest after the last note: the arpeggio's notes stop
    // at beat 7.95, its track at beat 8, tick 3840.
    track.addEvent (juce::MidiMessage::endOfTrack(), beats * ticks);
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticks);
    midi.addTrack (track);

    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that exists, so an old phrase has to go first. A folder
    // that could not be made shows up as a stream that did not open.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out, 1);
}

std::vector<PhraseNote> arpeggio()
{
    // C major over two octaves, up and down in eighths, two bars.
    const int pattern[] = {60, 64, 67, 72, 76, 72, 67, 64, 60, 64, 67, 72, 79, 76, 72, 67};
    std::vector<PhraseNote> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back ({i * 0.5, 0.45, pattern[i], i % 4 == 0 ? 104 : 84});
    return notes;
}

std::vector<PhraseNote> bassLine()
{
    // Root and octave, with a push before the bar: one bar around C2.
    return {{0.0, 0.45, 36, 110}, {0.5, 0.45, 48, 80}, {1.0, 0.45, 36, 100}, {1.5, 0.45, 48, 80}, {2.0, 0.45, 36, 104}, {2.5, 0.45, 48, 80}, {3.0, 0.3, 43, 96}, {3.5, 0.45, 46, 90}};
}

std::vector<PhraseNote> groove()
{
    // Built drum by drum and not in time order: eighths on key 42, louder on the beat, then key
    // 36, then key 38 on the second and fourth beats. The last note ends exactly at beat 4, the
    // length write passes.
    std::vector<PhraseNote> notes;
    for (int i = 0; i < 8; ++i)
        notes.push_back ({i * 0.5, 0.25, 42, i % 2 == 0 ? 100 : 70});
    for (double beat : {0.0, 1.5, 2.0})
        notes.push_back ({beat, 0.25, 36, 115});
    for (double beat : {1.0, 3.0})
        notes.push_back ({beat, 0.25, 38, 110});
    notes.push_back ({3.5, 0.5, 46, 90});
    return notes;
}
} // namespace

juce::File midiFilesFolder (const juce::File& libraryFolder)
{
    return libraryFolder.getChildFile ("MIDI Files");
}

bool write (const juce::File& libraryFolder, juce::String& error)
{
    juce::String zones ("# The studio kit's drums on the general MIDI keys\nmiddle 3\n");
    const char* const colours[] = {"c0392b", "e67e22", "f1c40f", "27ae60", "16a085", "2980b9", "3498db", "8e44ad", "d35400", "7f8c8d"};
    int i = 0;
    // Takes one colour per drum, in order; there are ten, so drumKeys() must not return more.
    for (const auto& drum : FactoryInstruments::drumKeys())
        zones << drum.key << " " << drum.key << " " << colours[i++] << " " << drum.name << "\n";

    const auto zoneFile = libraryFolder.getChildFile ("Key Zones").getChildFile (drumZonesFile);
    zoneFile.getParentDirectory().createDirectory();

    const auto midi = midiFilesFolder (libraryFolder);
    // Each beat count has to cover its phrase's last note. Files written before a failure stay in
    // place.
    if (! zoneFile.replaceWithText (zones, false, false, "\n")
        || ! writePhrase (midi.getChildFile (arpeggioFile), arpeggio(), 8.0)
        || ! writePhrase (midi.getChildFile (bassLineFile), bassLine(), 4.0)
        || ! writePhrase (midi.getChildFile (grooveFile), groove(), 4.0))
    {
        error = "cannot write the key zones or the MIDI phrases in " + libraryFolder.getFullPathName();
        return false;
    }

    return true;
}
} // namespace SupportFiles
