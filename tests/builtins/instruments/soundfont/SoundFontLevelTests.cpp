// The SoundFont Player's level against FluidSynth's on the same file, notes
// and velocities: a SoundFont is made to be played at the level the format's
// reference synthesiser gives it (at a gain of 1), so a sound made for it
// neither clips nor hides here. Files written by the test (a zone with and
// without its initial attenuation) and the system's General MIDI SoundFonts
// where they are installed.
#include "SoundFontTestSupport.h"

#include "common/TestAudio.h"
#include "common/TestFolders.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace SoundFontTestSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int seconds = 1;

struct Played
{
    int key, velocity;
};

// The same SoundFont in FluidSynth (at a gain of 1, without its reverb and
// chorus) and in the player's synthesiser, each loaded once; every render
// starts from silence with the notes struck at its first sample.
class BothSynths
{
public:
    explicit BothSynths (const juce::File& soundFont)
        : settings (new_fluid_settings())
    {
        fluid_settings_setnum (settings, "synth.sample-rate", sampleRate);
        fluid_settings_setnum (settings, "synth.gain", 1.0);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.threadsafe-api", 0);
        fluid = new_fluid_synth (settings);
        fluidLoaded = fluid_synth_sfload (fluid, soundFont.getFullPathName().toRawUTF8(), 1) != FLUID_FAILED;

        sound = loadSound<sfont::SF2Sound> (soundFont);
        player.setCurrentPlaybackSampleRate (sampleRate);
        player.setSound (sound.get());
    }

    ~BothSynths()
    {
        delete_fluid_synth (fluid);
        delete_fluid_settings (settings);
    }

    juce::AudioBuffer<float> renderWithFluidSynth (const std::vector<Played>& notes)
    {
        juce::AudioBuffer<float> out (2, (int) sampleRate * seconds);
        out.clear();

        if (! fluidLoaded)
            return out;

        // Its voices end over the blocks after the reset: they are let end
        // before the notes.
        fluid_synth_all_sounds_off (fluid, -1);
        fluid_synth_write_float (fluid, out.getNumSamples(), out.getWritePointer (0), 0, 1, out.getWritePointer (1), 0, 1);
        out.clear();

        for (const auto& note : notes)
            fluid_synth_noteon (fluid, 0, note.key, note.velocity);

        fluid_synth_write_float (fluid, out.getNumSamples(), out.getWritePointer (0), 0, 1, out.getWritePointer (1), 0, 1);
        return out;
    }

    juce::AudioBuffer<float> renderWithPlayer (const std::vector<Played>& notes)
    {
        player.allNotesOff (0, false);
        juce::MidiBuffer midi;
        for (const auto& note : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note.key, (juce::uint8) note.velocity), 0);

        return render (player, midi, (int) sampleRate * seconds);
    }

private:
    fluid_settings_t* settings;
    fluid_synth_t* fluid = nullptr;
    bool fluidLoaded = false;
    juce::ReferenceCountedObjectPtr<sfont::SF2Sound> sound;
    sfont::Synth player;
};

double rmsDecibels (const juce::AudioBuffer<float>& buffer)
{
    const auto left = TestAudio::rms (buffer.getReadPointer (0), buffer.getNumSamples());
    const auto right = TestAudio::rms (buffer.getReadPointer (1), buffer.getNumSamples());
    return TestAudio::toDecibels (std::sqrt (0.5 * (left * left + right * right)));
}

// The General MIDI SoundFonts of the system that are installed here.
juce::Array<juce::File> systemSoundFonts()
{
    juce::Array<juce::File> found;
    for (const auto* path : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"})
        if (juce::File (path).existsAsFile())
            found.add (juce::File (path));
    return found;
}

void expectSameLevels (const juce::File& soundFont, std::initializer_list<std::vector<int>> chords)
{
    BothSynths synths (soundFont);

    for (const auto& chord : chords)
    {
        for (auto velocity : {20, 64, 100, 127})
        {
            std::vector<Played> notes;
            for (auto key : chord)
                notes.push_back ({key, velocity});

            const auto reference = rmsDecibels (synths.renderWithFluidSynth (notes));
            const auto played = rmsDecibels (synths.renderWithPlayer (notes));
            ASSERT_GT (reference, -80.0) << "FluidSynth plays the file";
            EXPECT_NEAR (played, reference, 1.0) << soundFont.getFileName() << ", " << chord.size() << " notes at velocity " << velocity;
            std::cout << "[ level    ] " << soundFont.getFileName() << ", " << chord.size() << " notes at velocity " << velocity << ": "
                      << juce::String (played - reference, 2) << " dB against FluidSynth" << std::endl;
        }
    }
}
} // namespace

// A sine zone, bare and with initial attenuations: what the format's
// attenuation means here and there.
TEST (SoundFontLevel, AZoneWithItsAttenuationPlaysAtFluidSynthsLevel)
{
    TemporaryFolder folder{"sf2-level"};

    struct Case
    {
        const char* name;
        std::vector<Generator> generators;
    };

    const Case cases[] = {
        {"no attenuation", {}},
        {"10 dB of attenuation", {gen (48, 100)}},
        {"30 dB of attenuation", {gen (48, 300)}},
        {"panned left", {gen (17, -300)}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeSf2 (folder.getFile().getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + ".sf2"), sineSf2 (440.0, 48000, 69, 0, c.generators));
        expectSameLevels (file, {{69}});
    }
}

// The system's General MIDI sets: a single note and a chord of the piano.
TEST (SoundFontLevel, TheSystemsGeneralMidiSoundFontsPlayAtFluidSynthsLevel)
{
    const auto soundFonts = systemSoundFonts();
    if (soundFonts.isEmpty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";

    for (const auto& soundFont : soundFonts)
    {
        SCOPED_TRACE (soundFont.getFileName().toStdString());
        expectSameLevels (soundFont, {{60}, {48, 60, 64, 67}});
    }
}

// What the level means for a loud chord: four notes at velocity 127 of a
// General MIDI piano stay under full scale.
TEST (SoundFontLevel, ALoudChordOfAGeneralMidiPianoDoesNotClip)
{
    const auto soundFonts = systemSoundFonts();
    if (soundFonts.isEmpty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";

    for (const auto& soundFont : soundFonts)
    {
        const auto played = BothSynths (soundFont).renderWithPlayer ({{48, 127}, {60, 127}, {64, 127}, {67, 127}});
        const auto peak = TestAudio::toDecibels (TestAudio::peak (played));
        EXPECT_LT (peak, 0.0) << soundFont.getFileName();
        std::cout << "[ peak     ] " << soundFont.getFileName() << ", a loud chord: " << juce::String (peak, 1) << " dBFS" << std::endl;
    }
}
