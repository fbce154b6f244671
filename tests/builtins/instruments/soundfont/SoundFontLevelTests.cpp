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

#include <algorithm>
#include <cmath>
#include <iostream>

using namespace SoundFontTestSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int oneSecond = (int) sampleRate;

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
        fluidFont = fluid_synth_sfload (fluid, soundFont.getFullPathName().toRawUTF8(), 1);
        fluidLoaded = fluidFont != FLUID_FAILED;
        // The player's linear interpolation, so that a bright sample played
        // high loses the same top in both.
        fluid_synth_set_interp_method (fluid, -1, FLUID_INTERP_LINEAR);

        sound = loadSound<sfont::SF2Sound> (soundFont);
        player.setCurrentPlaybackSampleRate (sampleRate);
        player.setSound (sound.get());
    }

    ~BothSynths()
    {
        delete_fluid_synth (fluid);
        delete_fluid_settings (settings);
    }

    int numPresets() const { return sound->numSubsounds(); }
    juce::String presetName (int index) const { return sound->subsoundName (index); }

    // The preset at index of the player's list (by bank, then number) in
    // both; false when FluidSynth does not have it.
    bool selectPreset (int index)
    {
        player.allNotesOff (0, false);
        sound->useSubsound (index);

        // "5: Strings", "128/0: Standard"
        const auto numbers = presetName (index).upToFirstOccurrenceOf (":", false, false);
        const auto bank = numbers.containsChar ('/') ? numbers.upToFirstOccurrenceOf ("/", false, false).getIntValue() : 0;
        const auto number = numbers.fromLastOccurrenceOf ("/", false, false).getIntValue();
        return fluidLoaded && fluid_synth_program_select (fluid, 0, fluidFont, bank, number) == FLUID_OK;
    }

    juce::AudioBuffer<float> renderWithFluidSynth (const std::vector<Played>& notes, int numSamples = oneSecond)
    {
        juce::AudioBuffer<float> out (2, numSamples);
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

    juce::AudioBuffer<float> renderWithPlayer (const std::vector<Played>& notes, int numSamples = oneSecond)
    {
        player.allNotesOff (0, false);
        juce::MidiBuffer midi;
        for (const auto& note : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note.key, (juce::uint8) note.velocity), 0);

        return render (player, midi, numSamples);
    }

private:
    fluid_settings_t* settings;
    fluid_synth_t* fluid = nullptr;
    int fluidFont = FLUID_FAILED;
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

            const auto referenceTake = synths.renderWithFluidSynth (notes);
            const auto playedTake = synths.renderWithPlayer (notes);
            const auto reference = rmsDecibels (referenceTake);
            const auto played = rmsDecibels (playedTake);
            ASSERT_GT (reference, -80.0) << "FluidSynth plays the file";
            EXPECT_NEAR (played, reference, 1.0) << soundFont.getFileName() << ", " << chord.size() << " notes at velocity " << velocity;

            // Each side as well: the pan's law.
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto side = [channel] (const juce::AudioBuffer<float>& take)
                { return TestAudio::toDecibels (TestAudio::rms (take.getReadPointer (channel), take.getNumSamples())); };
                EXPECT_NEAR (side (playedTake), side (referenceTake), 1.0) << (channel == 0 ? "left" : "right") << ", " << chord.size() << " notes at velocity " << velocity;
            }
            std::cout << "[ level    ] " << soundFont.getFileName() << ", " << chord.size() << " notes at velocity " << velocity << ": "
                      << juce::String (played - reference, 2) << " dB against FluidSynth" << std::endl;
        }
    }
}
// The takes of every preset of a SoundFont in both synthesisers: each key
// set at velocities 30, 80 and 127, half a second from the strike.
struct PresetTable
{
    int takes = 0, within = 0;
    double lowest = 0.0, highest = 0.0;
    std::vector<std::string> outside; // more than 1 dB away, one line each
};

PresetTable comparePresets (const juce::File& soundFont, const std::vector<std::vector<int>>& keySets)
{
    constexpr auto length = oneSecond / 2;
    BothSynths synths (soundFont);
    PresetTable table;

    for (int p = 0; p < synths.numPresets(); ++p)
    {
        const auto name = synths.presetName (p).toStdString();

        if (! synths.selectPreset (p))
        {
            table.outside.push_back (name + ": FluidSynth has no such preset");
            continue;
        }

        for (const auto& keys : keySets)
        {
            for (auto velocity : {30, 80, 127})
            {
                std::vector<Played> notes;
                for (auto key : keys)
                    notes.push_back ({key, velocity});

                const auto reference = rmsDecibels (synths.renderWithFluidSynth (notes, length));
                const auto played = rmsDecibels (synths.renderWithPlayer (notes, length));
                ++table.takes;

                // A key that no zone holds is silent in both.
                const auto bothSilent = reference < -120.0 && played < -120.0;
                const auto difference = bothSilent ? 0.0 : played - reference;
                table.lowest = std::min (table.lowest, difference);
                table.highest = std::max (table.highest, difference);

                if (std::abs (difference) <= 1.0)
                {
                    ++table.within;
                    continue;
                }

                table.outside.push_back (name + ", " + std::to_string (keys.size()) + (keys.size() == 1 ? " key" : " keys") + " at velocity "
                                         + std::to_string (velocity) + ": " + juce::String (difference, 1).toStdString() + " dB (FluidSynth "
                                         + juce::String (reference, 1).toStdString() + " dB)");
            }
        }
    }

    return table;
}

void expectEveryPresetAtFluidSynthsLevel (const juce::File& soundFont, const std::vector<std::vector<int>>& keySets)
{
    const auto table = comparePresets (soundFont, keySets);
    std::cout << "[ presets  ] " << soundFont.getFileName() << ": " << table.within << " of " << table.takes << " takes within 1 dB of FluidSynth, "
              << juce::String (table.lowest, 2) << " to +" << juce::String (table.highest, 2) << " dB" << std::endl;

    std::string lines;
    for (const auto& line : table.outside)
        lines += "\n  " + line;

    EXPECT_GT (table.takes, 0);
    EXPECT_TRUE (table.outside.empty()) << soundFont.getFileName() << ": " << table.outside.size() << " takes more than 1 dB from FluidSynth:" << lines;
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
        {"a negative attenuation, 12 dB up: held with the velocity's under the channel volume's headroom", {gen (48, -300)}},
        {"panned left", {gen (17, -300)}},
        {"panned a quarter right", {gen (17, 250)}},
        {"low-pass at 300 Hz", {gen (8, 6000)}},
        {"low-pass at 440 Hz with 12 dB of resonance", {gen (8, 6900), gen (9, 120)}},
        {"low-pass opened by the modulation envelope", {gen (8, 4600), gen (11, 6700), gen (28, -2400), gen (29, 800)}},
        {"low-pass closed by the modulation envelope", {gen (8, 9000), gen (11, -4000), gen (26, -1200), gen (28, -1200), gen (29, 500)}},
        {"a pitch that the modulation envelope bends through a fixed low-pass", {gen (8, 6900), gen (7, 1200), gen (28, -600), gen (29, 1000)}},
        {"a decay that the key shortens", {gen (36, 0), gen (37, 1000), gen (40, 100)}},
        {"a hold that the key shortens", {gen (35, -600), gen (36, -1200), gen (37, 1000), gen (39, 300)}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeSf2 (folder.getFile().getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + ".sf2"), sineSf2 (440.0, 48000, 69, 0, c.generators));
        expectSameLevels (file, {{69}});
    }
}

namespace
{
// The pitch (cents over 440 Hz) and the level (dB) of the left channel in
// windows of 10 ms: the pitch from the first and last rising zero crossing of
// each window, found between samples.
struct Track
{
    std::vector<double> cents, decibels;
};

Track trackOf (const juce::AudioBuffer<float>& buffer)
{
    constexpr int window = (int) sampleRate / 100;
    const auto* x = buffer.getReadPointer (0);
    Track track;

    for (int start = 0; start + window <= buffer.getNumSamples(); start += window)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (int i = start + 1; i < start + window; ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const auto at = (double) (i - 1) + (double) x[i - 1] / (double) (x[i - 1] - x[i]);
                first = first < 0.0 ? at : first;
                last = at;
                ++crossings;
            }
        }

        const auto frequency = crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
        track.cents.push_back (frequency > 0.0 ? 1200.0 * std::log2 (frequency / 440.0) : -100000.0);
        track.decibels.push_back (TestAudio::toDecibels (TestAudio::rms (x + start, window)));
    }

    return track;
}

double swing (const std::vector<double>& values)
{
    // After the first 50 ms, where the attack and the LFO's start are.
    const auto begin = values.begin() + 5;
    return *std::max_element (begin, values.end()) - *std::min_element (begin, values.end());
}

double largestDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;

    for (size_t i = 5; i < std::min (a.size(), b.size()); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}
} // namespace

// The LFOs of a sine zone: the pitch swings by the vibrato's cents, the level
// by the modulation LFO's centibels, at their rates and after their delays, as
// FluidSynth plays the same file.
TEST (SoundFontLevel, TheLfosSwingPitchAndLevelAsInFluidSynth)
{
    TemporaryFolder folder{"sf2-lfo"};

    struct Case
    {
        const char* name;
        std::vector<Generator> generators;
        // Cents and dB from peak to trough: the LFO's depth both ways for
        // the pitch, one way for the level (it never rises over the
        // envelope's peak, where a sustained sine is).
        double pitchSwing, levelSwing;
    };

    // 5 Hz is 851 cents under 8.176 Hz; 200 ms are -2786 timecents.
    const Case cases[] = {
        {"vibrato LFO, 50 cents at 5 Hz", {gen (6, 50), gen (24, -851)}, 100.0, 0.0},
        {"vibrato LFO, 50 cents at 5 Hz after 200 ms", {gen (6, 50), gen (24, -851), gen (23, -2786)}, 100.0, 0.0},
        {"modulation LFO on the pitch, -30 cents at 8.2 Hz", {gen (5, -30)}, 60.0, 0.0},
        {"modulation LFO on the level, 6 dB at 5 Hz", {gen (13, 60), gen (22, -851)}, 0.0, 6.0},
        {"both: vibrato at 5 Hz, level at 3 Hz", {gen (6, 20), gen (24, -851), gen (13, 30), gen (22, -1736)}, 40.0, 3.0},
        // No LFO: the key tracking scales the key's distance, not the tuning.
        {"scale tuning 50 with an octave's coarse tune down and 30 cents' fine tune", {gen (56, 50), gen (51, -12), gen (52, 30)}, 0.0, 0.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeSf2 (folder.getFile().getChildFile (juce::String (c.name).replaceCharacter (' ', '-').replaceCharacter (',', '_') + ".sf2"), sineSf2 (440.0, 48000, 69, 0, c.generators));
        BothSynths synths (file);
        const auto reference = trackOf (synths.renderWithFluidSynth ({{69, 127}}));
        const auto played = trackOf (synths.renderWithPlayer ({{69, 127}}));

        // Windows of 10 ms round the triangle's tips off by some cents.
        EXPECT_NEAR (swing (reference.cents), c.pitchSwing, 12.0) << "FluidSynth's vibrato";
        EXPECT_NEAR (swing (played.cents), c.pitchSwing, 12.0);
        EXPECT_LT (largestDifference (played.cents, reference.cents), 6.0) << "the pitch at every 10 ms";
        EXPECT_NEAR (swing (reference.decibels), c.levelSwing, 1.0) << "FluidSynth's tremolo";
        EXPECT_NEAR (swing (played.decibels), c.levelSwing, 1.0);
        EXPECT_LT (largestDifference (played.decibels, reference.decibels), 0.5) << "the level at every 10 ms";
        std::cout << "[ lfo      ] " << c.name << ": pitch swing " << juce::String (swing (played.cents), 1) << " cents (FluidSynth "
                  << juce::String (swing (reference.cents), 1) << "), level swing " << juce::String (swing (played.decibels), 2) << " dB (FluidSynth "
                  << juce::String (swing (reference.decibels), 2) << ")" << std::endl;
    }
}

// Two layers of one sine a few cents apart, as General MIDI sets layer a
// synthesiser's sample: what they sum to at any moment turns on their phase,
// so each layer's pitch, its modulation envelope's sweep of it and the moment
// its sample starts must be FluidSynth's to a fraction of a cycle. Random
// combinations of fine tunes, scale tunings with a corrected sample, pitch
// sweeps, modulation envelope stages, and delays and attacks of the amplitude
// envelope; each 25 ms of the sum within 0.5 dB of FluidSynth's.
TEST (SoundFontLevel, LayersOfOneSampleSumAsInFluidSynth)
{
    TemporaryFolder folder{"sf2-layers"};
    juce::Random random (126);
    const auto pick = [&random] (std::initializer_list<int> values)
    { return *(values.begin() + random.nextInt ((int) values.size())); };
    int worstCase = -1;
    double worst = 0.0;

    for (int c = 0; c < 48; ++c)
    {
        std::vector<Generator> layers[2];

        for (auto& generators : layers)
        {
            generators = {gen (52, pick ({-13, -5, -2, 0, 2, 7})), gen (56, pick ({100, 100, 100, 60}))};

            if (random.nextBool())
            {
                generators.push_back (gen (7, pick ({-752, -300, 250})));
                generators.push_back (gen (26, pick ({-12000, -11959, -8000, -3600})));
                generators.push_back (gen (27, pick ({-12000, -7000})));
                generators.push_back (gen (28, pick ({-6773, -5000, -3000})));
                generators.push_back (gen (29, pick ({1000, 500})));
                generators.push_back (gen (25, pick ({-12000, -12000, -7000})));
            }

            generators.push_back (gen (33, pick ({-12000, -12000, -6000, -4309})));
            generators.push_back (gen (34, pick ({-12000, -12000, -9000, -5000})));
        }

        const auto correction = pick ({0, -7, 9});
        auto layout = sineSf2 (440.0, 48000, 69, correction);
        const auto sample = layout.instruments[0].zones[0].generators; // loop, sample 0
        layout.instruments[0].zones.clear();

        for (auto& generators : layers)
        {
            generators.insert (generators.end(), sample.begin(), sample.end());
            layout.instruments[0].zones.push_back (Zone{generators});
        }

        const auto key = pick ({57, 64, 69, 76});
        std::string described = "case " + std::to_string (c) + ", key " + std::to_string (key) + ", correction " + std::to_string (correction);

        for (auto& generators : layers)
        {
            described += ", layer";

            for (auto& g : generators)
                described += " " + std::to_string (g.operation) + ":" + std::to_string ((juce::int16) g.amount);
        }

        SCOPED_TRACE (described);
        const auto file = writeSf2 (folder.getFile().getChildFile ("layers-" + juce::String (c) + ".sf2"), layout);
        BothSynths synths (file);
        const auto reference = synths.renderWithFluidSynth ({{key, 100}}, oneSecond / 2);
        const auto played = synths.renderWithPlayer ({{key, 100}}, oneSecond / 2);

        // The windows that are not in a beat's trough, where a hair of
        // phase is many decibels.
        constexpr int window = oneSecond / 40;
        const auto levelOf = [] (const juce::AudioBuffer<float>& take, int start)
        {
            const auto left = TestAudio::rms (take.getReadPointer (0, start), window);
            const auto right = TestAudio::rms (take.getReadPointer (1, start), window);
            return TestAudio::toDecibels (std::sqrt (0.5 * (left * left + right * right)));
        };
        const auto loudest = rmsDecibels (reference) + 3.0;

        for (int start = 0; start + window <= reference.getNumSamples(); start += window)
        {
            const auto expected = levelOf (reference, start);

            if (expected < loudest - 20.0)
                continue;

            const auto difference = levelOf (played, start) - expected;
            EXPECT_NEAR (difference, 0.0, 0.5) << "at " << start * 1000 / (int) sampleRate << " ms (FluidSynth " << juce::String (expected, 1) << " dB)";

            if (std::abs (difference) > worst)
            {
                worst = std::abs (difference);
                worstCase = c;
            }
        }
    }

    std::cout << "[ layers   ] 48 pairs of layers: every 25 ms within " << juce::String (worst, 2) << " dB of FluidSynth (case " << worstCase << ")" << std::endl;
}

// A release ends where it falls under -90 dB, as FluidSynth ends its voices,
// rather than playing its last decibels in silence: a sine at -6 dB a side
// released over 2 s (96 dB) ends after 84 dB, 1.75 s.
TEST (SoundFontLevel, AReleaseEndsUnderTheNoiseFloor)
{
    TemporaryFolder folder{"sf2-release"};
    const auto file = writeSf2 (folder.getFile().getChildFile ("release.sf2"), sineSf2 (440.0, 48000, 69, 0, {gen (38, 1200)}));
    const auto sound = loadSound<sfont::SF2Sound> (file);
    sfont::Synth synth;
    synth.setCurrentPlaybackSampleRate (sampleRate);
    synth.setSound (sound.get());

    constexpr int noteOff = oneSecond / 2;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 69), noteOff);
    const auto played = render (synth, midi, 3 * oneSecond);

    int lastSounding = 0;
    for (int i = 0; i < played.getNumSamples(); ++i)
        if (played.getSample (0, i) != 0.0f)
            lastSounding = i;

    const auto releaseSeconds = (double) (lastSounding - noteOff) / sampleRate;
    EXPECT_NEAR (releaseSeconds, 1.75, 0.03);
    EXPECT_LT (TestAudio::toDecibels (TestAudio::peak (played.getReadPointer (0, lastSounding - 480), 480)), -85.0) << "it ends unheard";

    for (int v = 0; v < synth.getNumVoices(); ++v)
        EXPECT_FALSE (synth.getVoice (v)->isVoiceActive());

    std::cout << "[ release  ] ends " << juce::String (releaseSeconds, 3) << " s after the note-off (2 s for the whole 96 dB)" << std::endl;
}

// A held note whose decay falls to a sustain under the noise floor ends
// there, as libfluidsynth ends it, instead of holding a voice in silence.
TEST (SoundFontLevel, AHeldNoteEndsUnderTheNoiseFloorInItsDecay)
{
    TemporaryFolder folder{"sf2-decay"};
    // A decay of 2 s down to a sustain 100 dB under the peak.
    const auto file = writeSf2 (folder.getFile().getChildFile ("decay.sf2"), sineSf2 (440.0, 48000, 69, 0, {gen (36, 1200), gen (37, 1000)}));
    const auto sound = loadSound<sfont::SF2Sound> (file);
    sfont::Synth synth;
    synth.setCurrentPlaybackSampleRate (sampleRate);
    synth.setSound (sound.get());

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), 0);
    const auto played = render (synth, midi, 3 * oneSecond);

    int lastSounding = 0;
    for (int i = 0; i < played.getNumSamples(); ++i)
        if (played.getSample (0, i) != 0.0f)
            lastSounding = i;

    const auto decaySeconds = (double) lastSounding / sampleRate;
    EXPECT_LT (decaySeconds, 2.0) << "it ends inside its decay";
    EXPECT_GT (decaySeconds, 1.5) << "it ends only under the noise floor";
    EXPECT_LT (TestAudio::toDecibels (TestAudio::peak (played.getReadPointer (0, lastSounding - 480), 480)), -85.0) << "it ends unheard";

    for (int v = 0; v < synth.getNumVoices(); ++v)
        EXPECT_FALSE (synth.getVoice (v)->isVoiceActive()) << "the key is still held, the voice is free";

    std::cout << "[ decay    ] ends " << juce::String (decaySeconds, 3) << " s after the note-on (2 s for the whole decay)" << std::endl;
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

// Zones split everywhere: a preset zone plays an instrument zone only where
// both ranges hold the note, and only a first zone without an instrument
// (or sample) gives its settings to the zones after it.
TEST (SoundFontLevel, SplitZonesLayerAsInFluidSynth)
{
    TemporaryFolder folder{"sf2-split-zones"};
    auto layout = sineSf2 (440.0, 48000, 69);
    const auto sample = layout.instruments[0].zones[0].generators; // loop, sample 0

    const auto zone = [&sample] (std::vector<Generator> generators)
    {
        generators.insert (generators.end(), sample.begin(), sample.end());
        return Zone{generators};
    };

    layout.instruments = {
        {"Whole", {zone ({range (44, 0, 127)})}},
        {"KeySplit", {zone ({range (43, 0, 63)}), zone ({range (43, 64, 127), gen (48, 60)})}},
        {"Layers", {
                       Zone{{gen (48, 40)}},                                     // global
                       zone ({range (44, 0, 90)}),                               // soft
                       Zone{{gen (48, 400), range (44, 0, 127)}},                // no sample, not global: ignored
                       zone ({range (44, 91, 127), gen (51, 12), gen (48, 20)}), // loud, an octave up, its own level
                   }},
    };

    layout.presets = {
        {"Velocity split", 0, 0, {Zone{{range (44, 0, 63), gen (41, 0)}}, Zone{{range (44, 64, 127), gen (41, 0)}}}},
        {"Key split", 1, 0, {Zone{{range (43, 0, 59), gen (41, 1)}}, Zone{{range (43, 60, 127), gen (48, 30), gen (41, 1)}}}},
        {"Apart", 2, 0, {Zone{{range (43, 70, 127), gen (41, 1)}}, Zone{{range (43, 0, 69), range (44, 0, 100), gen (41, 0)}}, Zone{{range (44, 95, 127), gen (41, 2)}}}},
        {"Second global", 3, 0, {
                                    Zone{{gen (48, 60)}},                                    // global
                                    Zone{{range (43, 0, 63), gen (41, 2)}},                  //
                                    Zone{{gen (48, 300), range (43, 0, 127)}},               // no instrument, not global: ignored
                                    Zone{{range (43, 64, 127), gen (48, 150), gen (41, 2)}}, // its own level
                                }},
    };

    const auto file = writeSf2 (folder.getFile().getChildFile ("split.sf2"), layout);
    const auto sound = loadSound<sfont::SF2Sound> (file);
    EXPECT_TRUE (sound->getErrors().isEmpty()) << sound->getErrors().joinIntoString ("\n");

    expectEveryPresetAtFluidSynthsLevel (file, {{60}, {48, 60, 64, 67}, {40, 72, 84}});
}

// Every preset of the system's General MIDI sets, the drum kits among them.
TEST (SoundFontLevel, EveryPresetOfTheGeneralMidiSoundFontsPlaysAtFluidSynthsLevel)
{
    const auto soundFonts = systemSoundFonts();
    if (soundFonts.isEmpty())
        GTEST_SKIP() << "no General MIDI SoundFont installed";

    for (const auto& soundFont : soundFonts)
    {
        SCOPED_TRACE (soundFont.getFileName().toStdString());
        expectEveryPresetAtFluidSynthsLevel (soundFont, {{60}, {48, 60, 64, 67}});
    }
}
