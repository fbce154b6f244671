// The synthesiser, its voices and envelope, measured from renders: pitch,
// gain and pan, envelope times, loops, layers and the trigger and cut rules.
#include "SoundFontTestSupport.h"

#include "SamplerTestSupport.h"
#include "common/TestAudio.h"
#include "common/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace sfont;
using namespace SoundFontTestSupport;

namespace
{
// A synthesiser playing a sound from the folder's files.
struct SynthRig
{
    explicit SynthRig (double rate = 48000.0)
        : sampleRate (rate)
    {
    }

    template <typename SoundType = Sound>
    void load (const juce::File& file)
    {
        sound = loadSound<SoundType> (file).get();
        ASSERT_TRUE (sound->getErrors().isEmpty()) << sound->getErrors().joinIntoString ("\n");
        synth.setCurrentPlaybackSampleRate (sampleRate);
        synth.setSound (sound.get());
    }

    void loadSfz (const juce::String& text) { load (folder.write ("set.sfz", text)); }

    juce::AudioBuffer<float> play (const juce::MidiBuffer& midi, double seconds)
    {
        return render (synth, midi, (int) (seconds * sampleRate));
    }

    int activeVoices() const
    {
        int n = 0;

        for (int i = 0; i < synth.getNumVoices(); ++i)
            n += synth.getVoice (i)->isVoiceActive() ? 1 : 0;

        return n;
    }

    Voice& voice (int index) { return *static_cast<Voice*> (synth.getVoice (index)); }

    double sampleRate;
    TemporaryFolder folder{"sfont-synth"};
    juce::ReferenceCountedObjectPtr<Sound> sound;
    Synth synth;
};

juce::MidiBuffer notes (std::initializer_list<std::pair<int, juce::MidiMessage>> events)
{
    juce::MidiBuffer midi;

    for (auto& e : events)
        midi.addEvent (e.second, e.first);

    return midi;
}

juce::MidiMessage on (int note, int velocity = 127) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }

double frequencyOf (const juce::AudioBuffer<float>& buffer, int from, int length, double rate)
{
    return TestAudio::measureFrequency (buffer.getReadPointer (0, from), length, rate);
}

// A looped DC sample of value 0.5: a voice's output is 0.5 x its gain x its
// envelope's level.
void writeDc (const juce::File& file)
{
    SamplerTestSupport::WavOptions options;
    options.loopStart = 0;
    options.loopEnd = 47999;
    SamplerTestSupport::writeWav (file, {SamplerTestSupport::constant (0.5f, 48000)}, options);
}

double semitones (double ratio) { return 12.0 * std::log2 (ratio); }
} // namespace

TEST (SfontSynth, TheFirstPresetOfAnSF2PlaysAtTheRootKeyPlusItsCorrection)
{
    struct Case
    {
        int rootKey, correction, note;
        double expectedHz;
    };

    // 441 Hz recorded at 44100 Hz, played at 48000 Hz.
    const Case cases[] = {
        {69, 0, 69, 441.0},
        {69, 0, 60, 441.0 * std::pow (2.0, -9.0 / 12.0)},
        {60, 0, 60, 441.0},
        {69, 50, 69, 441.0 * std::pow (2.0, 50.0 / 1200.0)},
        {69, -30, 81, 882.0 * std::pow (2.0, -30.0 / 1200.0)},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rootKey) + " " + juce::String (c.correction) + " " + juce::String (c.note));
        SynthRig rig;
        rig.load<SF2Sound> (writeSf2 (rig.folder / "sine.sf2", sineSf2 (441.0, 44100, c.rootKey, c.correction)));

        auto out = rig.play (notes ({{0, on (c.note)}}), 1.0);
        EXPECT_NEAR (frequencyOf (out, 4800, 38400, 48000.0), c.expectedHz, c.expectedHz * 0.002);
    }
}

TEST (SfontSynth, PitchFollowsKeytrackTransposeTuneAndTheWheel)
{
    SynthRig rig (44100.0);
    SamplerTestSupport::writeWav (rig.folder / "tone.wav", {SamplerTestSupport::sine (441.0, 22050.0, 22050)}, {22050.0});
    rig.loadSfz ("<region> sample=tone.wav pitch_keycenter=60 loop_mode=loop_continuous loop_start=0 loop_end=22049\n"
                 "<region> sample=tone.wav pitch_keycenter=60 lokey=0 hikey=0 loop_mode=loop_continuous loop_start=0 loop_end=22049\n");

    // At its key centre a 22050 Hz sample plays at half the speed of 44.1 kHz
    // output: a ratio of 0.5.
    rig.play (notes ({{0, on (60)}}), 0.01);
    EXPECT_DOUBLE_EQ (rig.voice (0).getPitchRatio(), 0.5);

    struct Case
    {
        const char* opcodes;
        int note, wheel;
        double semitones;
    };

    const Case cases[] = {
        {"", 62, 8192, 2.0},
        {"transpose=3 tune=-50", 60, 8192, 2.5},
        {"pitch_keytrack=0", 72, 8192, 0.0},
        {"pitch_keytrack=50", 72, 8192, 6.0},
        {"", 60, 16383, 2.0},
        {"", 60, 0, -2.0},
        {"bend_up=1200", 60, 16383, 12.0},
        {"bend_down=-700", 60, 0, -7.0},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " note " + juce::String (c.note) + " wheel " + juce::String (c.wheel));
        SynthRig r (44100.0);
        SamplerTestSupport::writeWav (r.folder / "tone.wav", {SamplerTestSupport::sine (441.0, 22050.0, 22050)}, {22050.0});
        r.loadSfz (juce::String ("<region> sample=tone.wav pitch_keycenter=60 ") + c.opcodes + "\n");
        auto out = r.play (notes ({{0, juce::MidiMessage::pitchWheel (1, c.wheel)}, {1, on (c.note)}}), 0.3);
        EXPECT_NEAR (semitones (frequencyOf (out, 441, 8820, 44100.0) / 441.0), c.semitones, 0.02);
    }
}

TEST (SfontSynth, GainFollowsVelocityVolumeAndPan)
{
    struct Case
    {
        const char* opcodes;
        int velocity;
        double leftDb, rightDb;
    };

    const auto centre = 20.0 * std::log10 (std::sqrt (0.5));
    const auto velocity64 = 20.0 * std::log10 (4096.0 / 16129.0) - 1.0;

    const Case cases[] = {
        {"", 127, -1.0 + centre, -1.0 + centre},
        {"", 64, velocity64 + centre, velocity64 + centre},
        {"amp_veltrack=0", 20, -1.0 + centre, -1.0 + centre},
        {"volume=-6", 127, -7.0 + centre, -7.0 + centre},
        {"pan=-100", 127, -1.0, -200.0},
        {"pan=100", 127, -200.0, -1.0},
        {"pan=-300", 127, -1.0, -200.0},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.opcodes) + " velocity " + juce::String (c.velocity));
        SynthRig rig;
        writeDc (rig.folder / "dc.wav");
        rig.loadSfz (juce::String ("<region> ") + c.opcodes + " sample=dc.wav\n");
        auto out = rig.play (notes ({{0, on (60, c.velocity)}}), 0.05);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = ch == 0 ? c.leftDb : c.rightDb;

            if (expected < -100.0)
                EXPECT_EQ (out.getSample (ch, 1000), 0.0f) << "channel " << ch;
            else
                EXPECT_NEAR (TestAudio::toDecibels (out.getSample (ch, 1000) / 0.5), expected, 0.01) << "channel " << ch;
        }
    }
}

// An SF2 zone's initialAttenuation is in centibels, of which the reference
// synthesiser applies 0.4: the note's level in dB falls by 0.04 of the
// amount, in the instrument zone and the preset zone alike (the two add up).
TEST (SfontSynth, Sf2InitialAttenuationLowersTheLevelAsTheReferenceSynthesiserDoes)
{
    struct Case
    {
        int instrumentCentibels, presetCentibels;
        double expectedDb;
    };

    const Case cases[] = {
        {60, 0, -2.4},
        {200, 0, -8.0},
        {455, 0, -18.2},
        {-30, 0, 1.2},
        {100, 150, -10.0},
        {0, 60, -2.4},
    };

    const auto levelOf = [] (const Sf2Layout& layout)
    {
        SynthRig rig;
        rig.load<SF2Sound> (writeSf2 (rig.folder / "sine.sf2", layout));
        const auto out = rig.play (notes ({{0, on (69)}}), 0.5);
        return TestAudio::toDecibels (out.getRMSLevel (0, 4800, 19200));
    };

    const auto reference = levelOf (sineSf2 (480.0, 48000, 69));

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.instrumentCentibels) + " cB in the instrument, " + juce::String (c.presetCentibels) + " in the preset");
        auto layout = sineSf2 (480.0, 48000, 69, 0, {gen (48, c.instrumentCentibels)});
        layout.presets[0].zones[0].generators.insert (layout.presets[0].zones[0].generators.begin(), gen (48, c.presetCentibels));
        EXPECT_NEAR (levelOf (layout) - reference, c.expectedDb, 0.01);
    }
}

TEST (SfontSynth, EnvelopeSegmentsLastTheirTimes)
{
    SynthRig rig;
    writeDc (rig.folder / "dc.wav");
    rig.loadSfz ("<region> sample=dc.wav ampeg_delay=0.1 ampeg_attack=0.2 ampeg_hold=0.1 ampeg_decay=0.3 ampeg_sustain=50 ampeg_release=0.25\n");

    auto out = rig.play (notes ({{0, on (60)}, {48000, off (60)}}), 1.5);
    const auto* left = out.getReadPointer (0);
    const auto full = left[int (0.35 * 48000)];
    ASSERT_GT (full, 0.1f);

    // Delay: silence for 0.1 s; attack: linear up to full at 0.3 s.
    EXPECT_EQ (left[int (0.099 * 48000)], 0.0f);
    EXPECT_NEAR (left[int (0.2 * 48000)] / full, 0.5f, 0.01f);
    EXPECT_NEAR (left[int (0.299 * 48000)] / full, 1.0f, 0.01f);

    // Hold to 0.4 s, then the exponential decay reaches the sustain (50 %,
    // about -6 dB) before 0.7 s and stays there.
    EXPECT_NEAR (left[int (0.399 * 48000)] / full, 1.0f, 1.0e-4f);
    EXPECT_LT (left[int (0.45 * 48000)] / full, 0.99f);
    EXPECT_NEAR (left[int (0.8 * 48000)] / full, 0.5f, 0.01f);
    EXPECT_NEAR (left[int (0.99 * 48000)] / full, 0.5f, 0.01f);

    // Release: an exponential fall of 80 dB over 0.25 s, then silence.
    EXPECT_NEAR (TestAudio::toDecibels (left[48000 + 6000] / left[47999]), -40.0, 0.5);
    EXPECT_EQ (TestAudio::firstSampleAbove (left + 48000 + 12100, 6000, 0.0f), -1);
    EXPECT_EQ (rig.activeVoices(), 0);
}

TEST (SfontSynth, AStartLevelAndVelocityAmountsShapeTheAttack)
{
    SynthRig rig;
    writeDc (rig.folder / "dc.wav");
    rig.loadSfz ("<region> sample=dc.wav ampeg_start=50 ampeg_attack=1 ampeg_vel2attack=-0.5 amp_veltrack=0\n");

    // Velocity 127 (1.0): attack 1 - 0.5 = 0.5 s, from half level.
    auto out = rig.play (notes ({{0, on (60)}}), 0.8);
    const auto* left = out.getReadPointer (0);
    const auto full = left[int (0.7 * 48000)];
    EXPECT_NEAR (left[0] / full, 0.5f, 0.002f);
    EXPECT_NEAR (left[int (0.25 * 48000)] / full, 0.75f, 0.002f);
    EXPECT_NEAR (left[int (0.5 * 48000)] / full, 1.0f, 0.002f);
}

TEST (SfontSynth, EnvelopeFramesAndTheFastRelease)
{
    EG eg;
    eg.setExponentialDecay (true);
    EnvelopeSettings settings;
    settings.sustain = 100.0f;

    // Attack 0 and hold 0 start at full level in the sustain.
    eg.startNote (settings, 1.0f, 44100.0);
    EXPECT_EQ (eg.getSegment(), EG::sustain);
    EXPECT_FLOAT_EQ (eg.getLevel(), 1.0f);

    // The single-precision 0.01 s: 440 frames at 44.1 kHz.
    eg.fastRelease();
    EXPECT_EQ (eg.getSegment(), EG::release);
    EXPECT_EQ (eg.getSamplesUntilNextSegment(), 440);
    EXPECT_FLOAT_EQ (eg.getSlope(), -1.0f / 440.0f);

    // A release of 0 lasts 0.01 s too.
    eg.startNote (settings, 1.0f, 44100.0);
    eg.noteOff();
    EXPECT_EQ (eg.getSamplesUntilNextSegment(), 440);

    // Sustain 0 with exponential decay: the decay runs its whole time, then
    // the release follows.
    settings.sustain = 0.0f;
    settings.decay = 0.5f;
    eg.startNote (settings, 1.0f, 44100.0);
    EXPECT_EQ (eg.getSegment(), EG::decay);
    EXPECT_EQ (eg.getSamplesUntilNextSegment(), 22050);
    eg.nextSegment();
    EXPECT_EQ (eg.getSegment(), EG::release);
}

TEST (SfontSynth, LoopPointsAreFollowedExactly)
{
    // A ramp, so each output sample tells the frame it came from; the
    // sample plays at its own rate.
    SynthRig rig;
    SamplerTestSupport::WavOptions looped;
    looped.loopStart = 100;
    looped.loopEnd = 199;
    SamplerTestSupport::writeWav (rig.folder / "ramp.wav", {SamplerTestSupport::ramp (1000, 0.001f)}, looped);
    rig.loadSfz ("<region> sample=ramp.wav key=60 amp_veltrack=0 volume=1 pan=-100\n"
                 "<region> sample=ramp.wav key=61 amp_veltrack=0 volume=1 pan=-100 loop_start=300 loop_end=349\n"
                 "<region> sample=ramp.wav key=62 amp_veltrack=0 volume=1 pan=-100 loop_mode=no_loop end=500\n");

    const auto frameAt = [] (const juce::AudioBuffer<float>& out, int i)
    { return (int) std::lround (out.getSample (0, i) / 0.001f); };

    auto out = rig.play (notes ({{0, on (60)}}), 0.02);
    EXPECT_EQ (frameAt (out, 199), 199);
    EXPECT_EQ (frameAt (out, 200), 100);
    EXPECT_EQ (frameAt (out, 300), 100);
    EXPECT_EQ (frameAt (out, 399), 199);

    rig.synth.allNotesOff (0, false);
    out = rig.play (notes ({{0, on (61)}}), 0.02);
    EXPECT_EQ (frameAt (out, 349), 349);
    EXPECT_EQ (frameAt (out, 350), 300);

    // end=500 plays frames 0..500 and stops at 501.
    rig.synth.allNotesOff (0, false);
    out = rig.play (notes ({{0, on (62)}}), 0.02);
    EXPECT_EQ (frameAt (out, 500), 500);
    EXPECT_EQ (out.getSample (0, 501), 0.0f);
    EXPECT_EQ (rig.activeVoices(), 0);
}

// Loops of a sine with a whole number of periods, played a semitone up: at
// each wrap the reading goes on by what it overshot, so the pitch stays
// within 0.1 cent and no sample steps further than the sine's own slope.
TEST (SfontSynth, LoopsKeepTheirPitchAndHaveNoSeamWhateverTheirLength)
{
    struct Case
    {
        int loopFrames, periods;
    };

    for (auto c : {Case{100, 1}, Case{400, 3}, Case{18000, 45}})
    {
        SCOPED_TRACE ("a loop of " + juce::String (c.loopFrames) + " frames");
        SynthRig rig;
        const auto frequency = 48000.0 * c.periods / c.loopFrames;
        SamplerTestSupport::writeWav (rig.folder / "loop.wav", {SamplerTestSupport::sine (frequency, 48000.0, c.loopFrames)});
        rig.loadSfz ("<region> sample=loop.wav pitch_keycenter=60 amp_veltrack=0 loop_mode=loop_continuous loop_start=0 loop_end="
                     + juce::String (c.loopFrames - 1) + "\n");

        const auto out = rig.play (notes ({{0, on (61)}}), 1.2);
        const auto expected = frequency * std::exp2 (1.0 / 12.0);
        EXPECT_NEAR (1200.0 * std::log2 (frequencyOf (out, 4800, 48000, 48000.0) / expected), 0.0, 0.1);

        float peak = 0.0f, largestStep = 0.0f;

        for (int i = 4801; i < 52800; ++i)
        {
            peak = std::max (peak, std::abs (out.getSample (0, i)));
            largestStep = std::max (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        }

        EXPECT_LE (largestStep, peak * 2.0 * juce::MathConstants<double>::pi * expected / 48000.0 * 1.02);
    }
}

TEST (SfontSynth, LoopSustainLoopsWhileHeldAndPlaysOnAfterRelease)
{
    SynthRig rig;
    rig.load<SF2Sound> ([&rig]
                        {
                            // The same in an SF2: sampleModes 3, a long release.
                            auto layout = sineSf2 (441.0, 48000, 60, 0, { gen (38, 0) });
                            layout.instruments[0].zones[0].generators[1] = gen (54, 3);
                            return writeSf2 (rig.folder / "sustain.sf2", layout); }());

    // Held, it loops for longer than the sample; released, it runs to the
    // sample's end (about 0.45 s later, 200 periods of 441 Hz) while fading.
    auto out = rig.play (notes ({{0, on (60)}, {48000, off (60)}}), 2.0);
    EXPECT_GT (TestAudio::rms (out.getReadPointer (0, 40000), 4000), 0.1);
    EXPECT_GT (TestAudio::rms (out.getReadPointer (0, 48000 + 2000), 2000), 0.01);
    EXPECT_EQ (TestAudio::firstSampleAbove (out.getReadPointer (0, 48000 + 22000), 26000, 0.0f), -1);
    EXPECT_EQ (rig.activeVoices(), 0);
}

TEST (SfontSynth, VelocityLayersPickTheirSamples)
{
    SynthRig rig;
    auto layout = sineSf2 (441.0, 48000, 60);
    auto header = layout.headers[0];
    header.rootKey = 48; // the same data an octave lower: plays at 882 Hz at key 60
    layout.headers.push_back (header);
    layout.instruments[0].zones = {Zone{{range (44, 0, 63), gen (54, 1), gen (53, 0)}},
                                   Zone{{range (44, 64, 127), gen (54, 1), gen (53, 1)}}};
    rig.load<SF2Sound> (writeSf2 (rig.folder / "layers.sf2", layout));

    auto soft = rig.play (notes ({{0, on (60, 40)}}), 0.3);
    EXPECT_NEAR (frequencyOf (soft, 2000, 9600, 48000.0), 441.0, 1.0);
    rig.synth.allNotesOff (0, false);
    auto loud = rig.play (notes ({{0, on (60, 100)}}), 0.3);
    EXPECT_NEAR (frequencyOf (loud, 2000, 9600, 48000.0), 882.0, 2.0);
}

TEST (SfontSynth, EveryMatchingRegionSoundsInItsOwnVoice)
{
    SynthRig rig;
    writeDc (rig.folder / "dc.wav");
    rig.loadSfz ("<region> sample=dc.wav\n<region> sample=dc.wav\n<region> sample=dc.wav lokey=61\n");
    rig.play (notes ({{0, on (60)}}), 0.01);
    EXPECT_EQ (rig.activeVoices(), 2);
}

TEST (SfontSynth, TheSameKeyAgainFadesTheSoundingVoiceFastUnlessItIsAOneShot)
{
    SynthRig rig (44100.0);
    writeDc (rig.folder / "dc.wav");
    rig.loadSfz ("<region> sample=dc.wav hikey=70\n<region> sample=dc.wav lokey=71 loop_mode=one_shot\n");

    rig.play (notes ({{0, on (60)}, {1000, on (60)}}), 1000.0 / 44100.0 + 0.001);
    EXPECT_EQ (rig.activeVoices(), 2);
    rig.play ({}, 441.0 / 44100.0);
    EXPECT_EQ (rig.activeVoices(), 1);

    rig.synth.allNotesOff (0, false);
    rig.play (notes ({{0, on (72)}, {10, on (72)}}), 0.05);
    EXPECT_EQ (rig.activeVoices(), 2);
}

TEST (SfontSynth, GroupsCutTheVoicesOfTheirOffByRegions)
{
    SynthRig rig (44100.0);
    writeDc (rig.folder / "dc.wav");
    rig.loadSfz ("<region> sample=dc.wav key=60 group=1 off_by=2\n<region> sample=dc.wav key=62 group=2 off_by=1\n");

    rig.play (notes ({{0, on (60)}}), 0.01);
    EXPECT_EQ (rig.activeVoices(), 1);
    EXPECT_EQ (rig.voice (0).getRegion()->group, 1);

    // Key 62 (group 2) cuts key 60's voice (off_by 2) within 0.01 s.
    rig.play (notes ({{0, on (62)}}), 0.02);
    EXPECT_EQ (rig.activeVoices(), 1);
    EXPECT_EQ (rig.voice (1).getRegion()->group, 2);
}

TEST (SfontSynth, FirstAndLegatoRegionsFollowTheOtherHeldNotes)
{
    SynthRig rig;
    writeDc (rig.folder / "dc.wav");
    rig.loadSfz ("<region> sample=dc.wav trigger=first key=60\n"
                 "<region> sample=dc.wav trigger=legato key=60\n"
                 "<region> sample=dc.wav key=64 ampeg_release=1\n");

    const auto playingRegions = [&rig]
    {
        juce::StringArray triggers;

        for (int i = 0; i < rig.synth.getNumVoices(); ++i)
            if (auto* r = rig.voice (i).getRegion())
                triggers.add (juce::String ((int) r->trigger));

        return triggers;
    };

    rig.play (notes ({{0, on (60)}}), 0.01);
    EXPECT_EQ (playingRegions(), juce::StringArray ("2")); // first

    // With key 64 held, and still while it is in its release, 60 is legato.
    rig.play (notes ({{0, off (60)}, {1, on (64)}, {2, off (64)}}), 0.02);
    rig.play (notes ({{0, on (60)}}), 0.01);
    EXPECT_TRUE (playingRegions().contains ("3"));
    EXPECT_FALSE (playingRegions().contains ("2"));
}

TEST (SfontSynth, ReleaseRegionsStartAtNoteOffWithTheKeysLastVelocity)
{
    SynthRig rig;
    writeDc (rig.folder / "dc.wav");
    rig.loadSfz ("<region> sample=dc.wav key=60\n"
                 "<region> sample=dc.wav key=60 trigger=release lovel=50 hivel=90 amp_veltrack=0 ampeg_release=1\n");

    // Velocity 100 finds no release region; 70 does, also under the pedal.
    rig.play (notes ({{0, on (60, 100)}, {10, off (60)}}), 0.05);
    EXPECT_EQ (rig.activeVoices(), 0);

    rig.play (notes ({{0, juce::MidiMessage::controllerEvent (1, 64, 127)}, {1, on (60, 70)}, {10, off (60)}}), 0.05);
    ASSERT_EQ (rig.activeVoices(), 2);
    EXPECT_EQ (rig.synth.getLastNoteOnVelocity (60), 70);

    Voice* release = nullptr;

    for (int i = 0; i < rig.synth.getNumVoices(); ++i)
        if (rig.voice (i).getRegion() != nullptr && rig.voice (i).getRegion()->trigger == Region::release)
            release = &rig.voice (i);

    ASSERT_NE (release, nullptr);
    // Not released by the note-off that started it: still in its sustain.
    EXPECT_EQ (release->getEnvelope().getSegment(), EG::sustain);
}

TEST (SfontSynth, RegionsWithoutDataOrWithANegativeEndNeverSound)
{
    SynthRig rig;
    writeDc (rig.folder / "dc.wav");
    rig.folder.write ("set.sfz", "<region> sample=dc.wav end=-1\n<region> sample=missing.wav\n");
    rig.sound = loadSound<Sound> (rig.folder / "set.sfz").get();
    rig.synth.setCurrentPlaybackSampleRate (48000.0);
    rig.synth.setSound (rig.sound.get());

    auto out = rig.play (notes ({{0, on (60)}}), 0.05);
    EXPECT_EQ (rig.activeVoices(), 0);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

// The same notes give the same bytes again, through every path of an SF2
// voice: the low-pass moved by the modulation envelope, the vibrato, the
// modulation LFO on the level, a delay that holds the sample, straight and
// exponential envelope segments, note-offs, the wheel, blocks of any size.
TEST (SfontSynth, TheSameNotesRenderTheSameBytesTwice)
{
    TemporaryFolder folder{"sfont-twice"};
    const auto file = writeSf2 (folder.getFile().getChildFile ("moving.sf2"),
                                sineSf2 (440.0, 48000, 69, -7, {gen (8, 6000), gen (9, 90), gen (11, 3000), gen (26, -4000), gen (28, -1200), gen (29, 400), gen (6, 30), gen (24, -800), gen (13, 60), gen (33, -5000), gen (34, -3000), gen (36, -1000), gen (37, 200), gen (38, -2000)}));

    for (auto blockSize : {64, 100, 256, 1024})
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        juce::MidiBuffer midi;

        for (auto [key, at] : {std::pair{57, 0}, {64, 333}, {69, 1000}, {76, 4567}})
            midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) (key + 20)), at);

        midi.addEvent (juce::MidiMessage::pitchWheel (1, 11000), 9000);
        midi.addEvent (juce::MidiMessage::noteOff (1, 64), 20000);
        midi.addEvent (juce::MidiMessage::noteOff (1, 57), 30000);

        std::vector<juce::AudioBuffer<float>> takes;

        for (int take = 0; take < 2; ++take)
        {
            const auto sound = loadSound<SF2Sound> (file);
            Synth synth;
            synth.setCurrentPlaybackSampleRate (48000.0);
            synth.setSound (sound.get());
            takes.push_back (render (synth, midi, 48000, blockSize));
        }

        EXPECT_GT (takes[0].getMagnitude (0, 48000), 0.01f);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (std::memcmp (takes[0].getReadPointer (channel), takes[1].getReadPointer (channel), sizeof (float) * 48000), 0) << "channel " << channel;
    }
}

// A voice's low-pass steps several frames at a time. Where a note's frames
// fall in those steps (its start, the blocks, the envelope's pieces) must not
// change what is heard: a note started later, in other blocks, renders the
// same frames shifted, to the rounding. Cutoffs and resonances, fixed and
// swept by the modulation envelope.
TEST (SfontSynth, TheLowPassSoundsTheSameWhereverANotesFramesFallInItsSteps)
{
    TemporaryFolder folder{"sfont-lowpass-steps"};

    struct Case
    {
        const char* name;
        std::vector<Generator> generators;
    };

    const std::vector<Case> cases{
        {"nearly open", {gen (8, 13000)}},
        {"4.7 kHz with 12 dB of resonance", {gen (8, 12000), gen (9, 120)}},
        {"1.2 kHz", {gen (8, 8640)}},
        {"swept by the modulation envelope", {gen (8, 7000), gen (9, 60), gen (11, 4000), gen (26, -4000), gen (28, -1200), gen (29, 400)}},
    };

    constexpr int length = 12000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeSf2 (folder.getFile().getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + ".sf2"), sineSf2 (2400.0, 48000, 69, 0, c.generators));

        const auto play = [&file] (int start, int blockSize)
        {
            const auto sound = loadSound<SF2Sound> (file);
            Synth synth;
            synth.setCurrentPlaybackSampleRate (48000.0);
            synth.setSound (sound.get());
            return render (synth, notes ({{start, on (69, 100)}}), start + length, blockSize);
        };

        const auto reference = play (0, 256);
        const auto peak = reference.getMagnitude (0, length);
        ASSERT_GT (peak, 0.01f);

        for (auto [start, blockSize] : {std::pair{1, 256}, {3, 64}, {5, 100}, {7, 256}, {13, 1024}, {0, 100}, {0, 37}})
        {
            const auto take = play (start, blockSize);
            auto worst = 0.0f;

            for (int channel = 0; channel < 2; ++channel)
                for (int frame = 0; frame < length; ++frame)
                    worst = std::max (worst, std::abs (take.getSample (channel, start + frame) - reference.getSample (channel, frame)));

            EXPECT_LT (worst, peak * 1.0e-5f) << "started at " << start << " in blocks of " << blockSize << ": " << juce::Decibels::gainToDecibels (worst / peak) << " dB";
        }
    }
}
