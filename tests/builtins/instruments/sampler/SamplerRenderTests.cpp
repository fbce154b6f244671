// Offline renders of the sampler, measured: read positions, pitch, envelope
// times, filter response, sample choice, modulation and the voice rules.
#include "SamplerTestSupport.h"

#include "common/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace SamplerTestSupport;

namespace
{
constexpr double rate = 48000.0;

juce::MidiMessage on (int note, int velocity = 127)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity);
}

juce::MidiMessage off (int note)
{
    return juce::MidiMessage::noteOff (1, note);
}

double cents (double measured, double expected)
{
    return 1200.0 * std::log2 (measured / expected);
}

// A looped sine of frequency (a whole number of cycles in one second of the
// file's rate) with its root on key 60.
void writeLoopedTone (SamplerRig& rig, const juce::String& setName, double frequency, double fileRate, const juce::String& extraOpcodes = {})
{
    const auto frames = (int) fileRate;
    writeWav (rig.getBankFolder().getChildFile (setName + ".wav"), {sine (frequency, fileRate, frames)}, {fileRate});
    rig.writeMap (setName, "<region> pitch_keycenter=60 " + extraOpcodes + " loop_start=0 loop_end=" + juce::String (frames - 1) + " sample=" + setName + ".wav\n");
}

// A looped constant level on every key.
void writeLoopedLevel (SamplerRig& rig, const juce::String& setName, float level)
{
    writeWav (rig.getBankFolder().getChildFile (setName + ".wav"), {constant (level, 4800)});
    rig.writeMap (setName, "<region> pitch_keycenter=60 loop_start=0 loop_end=4799 sample=" + setName + ".wav\n");
}

// The notes of the voices that sound (or fade), in order.
std::vector<int> soundingNotes (SamplerEngine& engine)
{
    std::vector<int> notes;

    for (int i = 0; i < SamplerEngine::numVoices; ++i)
        if (engine.getVoice (i).noteNumber >= 0)
            notes.push_back (engine.getVoice (i).noteNumber);

    std::sort (notes.begin(), notes.end());
    return notes;
}

struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};
} // namespace

TEST (SamplerRender, ARampAtItsRootKeyIsReadOneFramePerOutputSampleAtEveryFileRate)
{
    struct Case
    {
        double fileRate;
        double framesPerSample;
    };

    for (auto c : {Case{48000.0, 1.0}, Case{24000.0, 0.5}, Case{96000.0, 2.0}})
    {
        SamplerRig rig (rate);
        writeWav (rig.getBankFolder().getChildFile ("ramp.wav"), {ramp (8192, 1.0f / 1024.0f), ramp (8192, -1.0f / 1024.0f)}, {c.fileRate});
        rig.writeMap ("Ramp", "<region> pitch_keycenter=60 sample=ramp.wav\n");
        ASSERT_TRUE (rig.load ("Ramp"));

        // The note starts with the chunk after its own (sample 8); its first
        // chunk ramps the gain up, after which the gain is steady.
        const auto out = rig.render (2048, notesAt ({{0, on (60)}}));

        for (int m = 8; m < 2000; ++m)
        {
            const auto frame = m * c.framesPerSample;
            ASSERT_NEAR (out.getSample (0, 8 + m), fullVoiceGain * (float) frame / 1024.0f, 1.0e-6f) << c.fileRate << " Hz, output sample " << m;
            ASSERT_NEAR (out.getSample (1, 8 + m), -fullVoiceGain * (float) frame / 1024.0f, 1.0e-6f) << "right channel";
        }
    }
}

TEST (SamplerRender, MidiTakesEffectAfterTheChunkThatHoldsIt)
{
    SamplerRig rig (rate, 64);
    writeLoopedLevel (rig, "Level", 1.0f);
    ASSERT_TRUE (rig.load ("Level"));

    // The voice's gain starts from 0 at the first sample of its chunk.
    const std::pair<int, int> cases[] = {{0, 9}, {3, 9}, {7, 9}, {8, 17}, {15, 17}, {60, 65}};

    for (auto [position, firstSounding] : cases)
    {
        const auto out = rig.render (128, notesAt ({{position, on (60)}}));
        EXPECT_EQ (TestAudio::firstSampleAbove (out.getReadPointer (0), 128, 0.0f), firstSounding) << "note-on at " << position;
        rig.render (64, notesAt ({{0, juce::MidiMessage::allSoundOff (1)}}));
    }
}

TEST (SamplerRender, PitchFollowsTheKeyWithinOneCent)
{
    struct Case
    {
        double fileRate;
        int key;
        bool unpitched;
    };

    const Case cases[] = {
        {48000.0, 60, false},
        {48000.0, 36, false},
        {48000.0, 53, false},
        {48000.0, 67, false},
        {48000.0, 84, false},
        {44100.0, 60, false},
        {44100.0, 71, false},
        {48000.0, 72, true},
        {44100.0, 48, true},
    };

    for (auto& c : cases)
    {
        SamplerRig rig (rate);
        writeLoopedTone (rig, "Tone", 375.0, c.fileRate);
        ASSERT_TRUE (rig.load ("Tone"));
        rig.setParameter ("osc1PitchAlgo", c.unpitched ? 1.0f : 0.0f);

        const auto out = rig.render ((int) rate * 2, notesAt ({{0, on (c.key)}}));
        const auto measured = TestAudio::measureFrequency (out.getReadPointer (0) + 4800, (int) rate, rate);
        const auto expected = c.unpitched ? 375.0 : 375.0 * std::pow (2.0, (c.key - 60) / 12.0);
        EXPECT_NEAR (cents (measured, expected), 0.0, 1.0) << "key " << c.key << ", file at " << c.fileRate << " Hz" << (c.unpitched ? ", unpitched" : "");
    }
}

TEST (SamplerRender, TuningBendAndWheelMoveThePitch)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> parameters;
        std::vector<juce::MidiMessage> messages;
        double semitones;
    };

    const Case cases[] = {
        {"coarse and fine", {{"osc1Coarse", 5.0f}, {"osc1Detune", 50.0f}}, {}, 5.5},
        {"wheel fully down, range -12", {{"pbDnSemi", -12.0f}}, {juce::MidiMessage::pitchWheel (1, 0)}, -12.0},
        {"wheel fully up, range 2", {}, {juce::MidiMessage::pitchWheel (1, 16383)}, 2.0 * 8191.0 / 8192.0},
        {"a positive down range bends up", {{"pbDnSemi", 12.0f}}, {juce::MidiMessage::pitchWheel (1, 0)}, 12.0},
        {"modulation wheel to pitch", {{"mwPitchDepth", 7.0f}}, {juce::MidiMessage::controllerEvent (1, 1, 127)}, 7.0},
        {"transposed notes", {{"osc1Pitch", -12.0f}}, {}, -12.0},
        {"unpitched still bends", {{"osc1PitchAlgo", 1.0f}, {"pbDnSemi", -7.0f}}, {juce::MidiMessage::pitchWheel (1, 0)}, -7.0},
    };

    for (auto& c : cases)
    {
        SamplerRig rig (rate);
        writeLoopedTone (rig, "Tone", 375.0, rate);
        ASSERT_TRUE (rig.load ("Tone"));

        for (auto& [id, value] : c.parameters)
            rig.setParameter (id, value);

        juce::MidiBuffer midi;

        for (auto& message : c.messages)
            midi.addEvent (message, 0);

        midi.addEvent (on (60), 0);

        // A second to let the smoothing settle, then a second measured.
        const auto out = rig.render ((int) rate * 2, midi);
        const auto measured = TestAudio::measureFrequency (out.getReadPointer (0) + (int) rate, (int) rate - 100, rate);
        EXPECT_NEAR (cents (measured, 375.0 * std::pow (2.0, c.semitones / 12.0)), 0.0, 1.0) << c.name;
    }
}

TEST (SamplerRender, EnvelopeStagesTakeTheirTimesWithinOneBlock)
{
    constexpr int block = 256;
    SamplerRig rig (rate, block);
    writeLoopedLevel (rig, "Level", 0.5f);
    ASSERT_TRUE (rig.load ("Level"));
    rig.setParameter ("ampAttack", 0.5f);
    rig.setParameter ("ampDecay", 0.25f);
    rig.setParameter ("ampSustain", 50.0f);
    rig.setParameter ("ampRelease", 0.3f);

    // Key 96: the release's extra period of the note is two ticks.
    const auto out = rig.render ((int) rate * 2, notesAt ({{0, on (96)}, {(int) rate, off (96)}}));
    const auto* left = out.getReadPointer (0);
    const auto top = fullVoiceGain * 0.5f;
    const auto ticks = [] (double seconds)
    { return (int) (seconds * rate / 8.0) * 8; };

    const auto attackEnd = TestAudio::firstSampleAbove (left, out.getNumSamples(), top * 0.9999f);
    EXPECT_NEAR (attackEnd, 8 + ticks (0.5), block);

    int decayEnd = -1;
    for (int i = attackEnd; i < out.getNumSamples() && decayEnd < 0; ++i)
        if (left[i] <= top * 0.5f * 1.0001f)
            decayEnd = i;

    EXPECT_NEAR (decayEnd, 8 + ticks (0.5) + ticks (0.25), block);
    EXPECT_NEAR (left[(int) rate - 100], top * 0.5f, 1.0e-5f) << "sustain";

    int releaseEnd = -1;
    for (int i = (int) rate; i < out.getNumSamples() && releaseEnd < 0; ++i)
        if (left[i] == 0.0f)
            releaseEnd = i;

    EXPECT_NEAR (releaseEnd, (int) rate + 8 + ticks (0.3) + 2 * 8, block);
    EXPECT_EQ (TestAudio::peak (left + releaseEnd, out.getNumSamples() - releaseEnd), 0.0f) << "silent once released";
    EXPECT_EQ (rig.engine().getVoice (0).noteNumber, -1) << "the voice is free again";
}

TEST (SamplerRender, TheFilterAnswersWithinOneDecibelAtItsCutoff)
{
    struct Case
    {
        const char* name;
        int type, stages;
        float gainDb;
        double expectedDb;
    };

    const Case cases[] = {
        {"LowPass 12 dB", 1, 0, 0.0f, -3.01},
        {"LowPass 24 dB", 1, 1, 0.0f, -6.02},
        {"LowPass 48 dB", 1, 3, 0.0f, -12.04},
        {"HighPass 12 dB", 2, 0, 0.0f, -3.01},
        {"HighPass 36 dB", 2, 2, 0.0f, -9.03},
        {"BandPass-1 (peak gain Q)", 3, 0, 0.0f, -3.01},
        {"BandPass-2 (0 dB peak)", 4, 0, 0.0f, 0.0},
        {"LowPass with +6 dB gain", 1, 0, 6.0f, 2.99},
        {"Notch", 5, 0, 0.0f, -1000.0},
    };

    constexpr double tone = 1500.0;

    auto levelWith = [] (int type, int stages, float gainDb)
    {
        SamplerRig rig (rate);
        writeLoopedTone (rig, "Tone", tone, rate);
        EXPECT_TRUE (rig.load ("Tone"));
        rig.setParameter ("filterType", (float) type);
        rig.setParameter ("filterStages", (float) stages);
        rig.setParameter ("filterGain", gainDb);
        rig.setParameter ("filterCutoff", (float) tone - 1.0f); // the voice adds 1 Hz
        rig.setParameter ("filterEnvAmt", 0.0f);
        rig.setParameter ("filterKeyTrk", 0.0f);

        const auto out = rig.render ((int) rate / 2, notesAt ({{0, on (60)}}));
        return TestAudio::rms (out.getReadPointer (0) + 4800, 9600);
    };

    const auto reference = levelWith (0, 0, 0.0f);
    ASSERT_GT (reference, 0.1);

    for (auto& c : cases)
    {
        const auto db = TestAudio::toDecibels (levelWith (c.type, c.stages, c.gainDb) / reference);

        if (c.expectedDb < -100.0)
            EXPECT_LT (db, -30.0) << c.name;
        else
            EXPECT_NEAR (db, c.expectedDb, 1.0) << c.name;
    }
}

TEST (SamplerRender, VelocityLayersRoundRobinsAndSingleSampleKeys)
{
    SamplerRig rig (rate);
    const std::pair<const char*, float> files[] = {{"lo", 0.25f}, {"hi", 0.75f}, {"a", 0.2f}, {"b", 0.4f}, {"single", 0.5f}};

    for (auto [name, level] : files)
        writeWav (rig.getBankFolder().getChildFile (juce::String (name) + ".wav"), {constant (level, 4800)});

    rig.writeMap ("Layers",
                  "<group> loop_mode=loop_continuous\n" // ignored: opcodes of a group other than keys
                  "<region> key=60 lovel=0 hivel=63 loop_start=0 sample=lo.wav\n"
                  "<region> key=60 lovel=64 hivel=127 loop_start=0 sample=hi.wav\n"
                  "<region> key=62 loop_start=0 sample=a.wav\n"
                  "<region> key=62 loop_start=0 sample=b.wav\n"
                  "<region> key=64 lovel=100 hivel=127 loop_start=0 sample=single.wav\n");
    ASSERT_TRUE (rig.load ("Layers"));
    rig.setParameter ("ampVelSens", 0.0f); // every velocity at full level

    auto levelOf = [&rig] (int key, int velocity)
    {
        const auto out = rig.render (512, notesAt ({{0, on (key, velocity)}}));
        rig.render (256, notesAt ({{0, juce::MidiMessage::allSoundOff (1)}}));
        return out.getSample (0, 300) / fullVoiceGain;
    };

    EXPECT_NEAR (levelOf (60, 63), 0.25f, 1.0e-6f);
    EXPECT_NEAR (levelOf (60, 64), 0.75f, 1.0e-6f);
    EXPECT_NEAR (levelOf (64, 10), 0.5f, 1.0e-6f) << "a key with one sample plays it at any velocity";

    int seen[2] = {};

    for (int i = 0; i < 40; ++i)
    {
        const auto level = levelOf (62, 100);
        ASSERT_TRUE (std::abs (level - 0.2f) < 1.0e-6f || std::abs (level - 0.4f) < 1.0e-6f) << level;
        ++seen[level < 0.3f ? 0 : 1];
    }

    EXPECT_GT (seen[0], 5);
    EXPECT_GT (seen[1], 5);

    // A shift plays the key map lower; a selected sample plays everywhere.
    rig.setParameter ("osc1Shift", 2.0f);
    EXPECT_NEAR (levelOf (66, 100), 0.5f, 1.0e-6f) << "key 66 plays the sample of key 64";
    rig.setParameter ("osc1Shift", 0.0f);

    rig.sampler().getSamplerParameters().setSampleSelectRange (5);
    rig.setParameter ("osc1SampleSelect", 0.2f); // entry 1: the first sample
    EXPECT_NEAR (levelOf (90, 127), 0.25f, 1.0e-6f);
    rig.setParameter ("osc1SampleSelect", 0.0f); // all samples by their keys
    EXPECT_EQ (levelOf (90, 127), 0.0f) << "no sample on key 90";
}

TEST (SamplerRender, AmplitudeLfoRunsAtItsFreeOrTempoSyncedRate)
{
    struct Case
    {
        const char* name;
        int syncMode;
        float rateHz, syncRate;
        double bpm, expectedHz;
    };

    const Case cases[] = {
        {"free 5 Hz", 0, 5.0f, 0.6f, 120.0, 5.0},
        {"quarter notes at 120 bpm", 1, 5.0f, 0.6f, 120.0, 2.0},
        {"dotted eighths at 90 bpm", 2, 5.0f, 0.5f, 90.0, 90.0 / 60.0 * 96.0 / 72.0},
        {"whole-note triplets at 150 bpm", 3, 5.0f, 0.0f, 150.0, 150.0 / 60.0 * 96.0 / 256.0},
        {"1/16 of all at 100 bpm", 4, 5.0f, 12.0f / 19.0f, 100.0, 100.0 / 60.0 * 96.0 / 24.0},
    };

    for (auto& c : cases)
    {
        SamplerRig rig (rate);
        HostPlayHead host;
        host.position.setBpm (c.bpm);
        rig.sampler().setPlayHead (&host);
        writeLoopedLevel (rig, "Level", 1.0f);
        ASSERT_TRUE (rig.load ("Level"));
        rig.setParameter ("lfoWaveform", 2.0f); // square: the amplitude LFO is on, then off
        rig.setParameter ("lfoAmpDepth", 100.0f);
        rig.setParameter ("lfoSyncMode", (float) c.syncMode);
        rig.setParameter ("lfoRate", c.rateHz);
        rig.setParameter ("lfoSyncRate", c.syncRate);

        const auto out = rig.render ((int) rate * 4, notesAt ({{0, on (60)}}));
        const auto* left = out.getReadPointer (0);

        // The gated level's rising edges, one per cycle.
        std::vector<int> edges;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (left[i - 1] < 0.1f && left[i] >= 0.1f)
                edges.push_back (i);

        ASSERT_GE (edges.size(), 3u) << c.name;
        const auto period = (double) (edges.back() - edges[1]) / (double) (edges.size() - 2);
        EXPECT_NEAR (rate / period, c.expectedHz, c.expectedHz * 0.01) << c.name;
        rig.sampler().setPlayHead (nullptr);
    }
}

TEST (SamplerRender, TheLfoStartsWhereItsRulesSay)
{
    SamplerRig rig (rate, 20);
    const auto& lfo = rig.engine().getLfo (0);

    // A block of 20 samples runs chunks of 8, 8 and 4: three ticks.
    rig.setParameter ("lfoRate", 10.0f);
    rig.render (20);
    const auto before = lfo.phase;
    rig.render (20);
    EXPECT_NEAR (lfo.phase - before, 3.0 * 10.0 / (rate / 8.0), 1.0e-9);

    // One-shot without sync: every first note starts it at phase 0.
    rig.setParameter ("lfoOneShot", 1.0f);
    rig.setParameter ("lfoPhase", 0.7f);
    rig.renderBlockWith (on (60));
    EXPECT_NEAR (lfo.phase, 2.0 * 10.0 / (rate / 8.0), 1.0e-9) << "restarted at 0 when the note came, then two ticks";
    rig.renderBlockWith (off (60));

    // Synced: the song position sets the phase while the host plays.
    HostPlayHead host;
    host.position.setBpm (120.0);
    host.position.setIsPlaying (true);
    host.position.setPpqPosition (10.25);
    rig.sampler().setPlayHead (&host);
    rig.setParameter ("lfoOneShot", 0.0f);
    rig.setParameter ("lfoSyncMode", 1.0f);
    rig.setParameter ("lfoSyncRate", 0.6f); // one cycle per beat
    rig.setParameter ("lfoPhase", 0.25f);
    rig.engine().lfoSongSync.store (true);
    rig.render (20);
    EXPECT_NEAR (lfo.phase, 0.5 + 3.0 * 2.0 / (rate / 8.0), 1.0e-9);

    // A random start phase keeps the song position out.
    rig.setParameter ("lfoPhase", 1.0f);
    rig.render (20);
    EXPECT_NEAR (lfo.phase, 0.5 + 6.0 * 2.0 / (rate / 8.0), 1.0e-9);
    rig.sampler().setPlayHead (nullptr);
}

TEST (SamplerRender, VoiceRulesStealingLegatoRetriggerAndPedal)
{
    SamplerRig rig (rate, 64);
    writeLoopedLevel (rig, "Level", 0.5f);
    ASSERT_TRUE (rig.load ("Level"));
    auto& engine = rig.engine();
    auto notesSounding = [&engine]
    { return soundingNotes (engine); };
    auto play = [&rig] (std::initializer_list<juce::MidiMessage> messages)
    {
        for (auto& m : messages)
            rig.renderBlockWith (m);
    };
    auto stopAll = [&]
    { play ({ juce::MidiMessage::allSoundOff (1) }); for (int k = 0; k < 128; ++k) rig.renderBlockWith (off (k)); };

    // Polyphony 4: the fifth note takes the oldest voice after a 10 ms fade.
    rig.setParameter ("polyphony", 4.0f);
    play ({on (60), on (62), on (64), on (65), on (67)});
    EXPECT_EQ (engine.getVoice (0).ampEnvelope.currentSegment(), SamplerEnvelope::fade);
    rig.render (1024);
    EXPECT_EQ (notesSounding(), (std::vector<int>{62, 64, 65, 67}));

    // ... and a released voice goes before a held one.
    play ({off (64), on (69)});
    rig.render (1024);
    EXPECT_EQ (notesSounding(), (std::vector<int>{62, 65, 67, 69}));

    // Lowering the polyphony cuts nothing.
    rig.setParameter ("polyphony", 1.0f);
    rig.render (64);
    EXPECT_EQ (notesSounding().size(), 4u);
    stopAll();

    // Mono/Legato: glides without a new attack, back to the held key, and
    // releases with the last key.
    rig.setParameter ("polyphony", 64.0f);
    rig.setParameter ("osc1VoiceMode", 2.0f);
    const auto& voice = engine.getVoice (0);
    play ({on (60)});
    rig.render (512);
    play ({on (64)});
    EXPECT_EQ (voice.noteNumber, 64);
    EXPECT_EQ (voice.ampEnvelope.currentSegment(), SamplerEnvelope::sustain);
    play ({off (64)});
    EXPECT_EQ (voice.noteNumber, 60);
    EXPECT_EQ (voice.ampEnvelope.currentSegment(), SamplerEnvelope::sustain);
    play ({off (60)});
    EXPECT_TRUE (voice.isReleasing());
    stopAll();

    // A legato note after all sound was stopped with a key held starts
    // afresh instead of gliding on a silent voice.
    play ({on (60), juce::MidiMessage::allSoundOff (1), on (67)});
    EXPECT_EQ (voice.noteNumber, 67);
    EXPECT_GT (rig.render (256).getMagnitude (0, 0, 256), 0.1f);
    stopAll();

    // Mono/Retrig: a new key fades the voice and attacks again; its release
    // returns to the held key the same way.
    rig.setParameter ("osc1VoiceMode", 1.0f);
    play ({on (60)});
    rig.render (512);
    play ({on (64)});
    EXPECT_EQ (voice.ampEnvelope.currentSegment(), SamplerEnvelope::fade);
    rig.render (1024);
    EXPECT_EQ (voice.noteNumber, 64);
    play ({off (64)});
    EXPECT_EQ (voice.ampEnvelope.currentSegment(), SamplerEnvelope::fade);
    rig.render (1024);
    EXPECT_EQ (voice.noteNumber, 60);
    stopAll();

    // The sustain pedal holds a released key until it goes up.
    rig.setParameter ("osc1VoiceMode", 0.0f);
    play ({juce::MidiMessage::controllerEvent (1, 64, 127), on (60), off (60)});
    EXPECT_EQ (notesSounding(), std::vector<int>{60});
    EXPECT_FALSE (engine.getVoice (0).isReleasing());
    play ({juce::MidiMessage::controllerEvent (1, 64, 0)});
    EXPECT_TRUE (engine.getVoice (0).isReleasing());
}

// With every voice busy a new note takes the voice released longest ago,
// whatever order the notes began in; with none released, the voice that
// began longest ago.
TEST (SamplerRender, AllVoicesBusyTheLongestReleasedGoesFirstThenTheOldest)
{
    SamplerRig rig (rate, 64);
    writeLoopedLevel (rig, "Level", 0.5f);
    ASSERT_TRUE (rig.load ("Level"));
    rig.setParameter ("polyphony", 4.0f);
    rig.setParameter ("ampRelease", 30.0f); // released voices sound throughout
    auto& engine = rig.engine();

    // 62 is released before 60, which began first.
    for (auto& m : {on (60), on (62), on (64), on (65), off (62), off (60)})
        rig.renderBlockWith (m);

    rig.render (1024);
    ASSERT_EQ (soundingNotes (engine), (std::vector<int>{60, 62, 64, 65}));

    const struct
    {
        int note;
        std::vector<int> sounding;
        const char* stolen;
    } steps[] = {
        {67, {60, 64, 65, 67}, "62, released longest ago"},
        {69, {64, 65, 67, 69}, "60, the other released voice"},
        {71, {65, 67, 69, 71}, "64, the oldest of the held voices"},
        {72, {67, 69, 71, 72}, "65, then the oldest"},
    };

    for (const auto& step : steps)
    {
        rig.renderBlockWith (on (step.note));
        rig.render (1024); // the stolen voice's fade
        EXPECT_EQ (soundingNotes (engine), step.sounding) << "note " << step.note << " should take the voice of " << step.stolen;
    }
}

// A key released (or its pedal lifted) during the 10 ms fade of the voice
// its note stole ends that note: the voice answers to the waiting note, not
// to the one fading out.
TEST (SamplerRender, ANoteReleasedDuringTheFadeOfTheVoiceItStoleEnds)
{
    for (const auto withPedal : {false, true})
    {
        SamplerRig rig (rate, 64);
        writeLoopedLevel (rig, "Level", 0.5f);
        ASSERT_TRUE (rig.load ("Level"));
        rig.setParameter ("polyphony", 2.0f);
        rig.setParameter ("ampRelease", 0.01f);
        auto& engine = rig.engine();

        if (withPedal)
            rig.renderBlockWith (juce::MidiMessage::controllerEvent (1, 64, 127));

        for (auto& m : {on (60), on (62), on (64), off (64)})
            rig.renderBlockWith (m);

        if (withPedal)
            rig.renderBlockWith (juce::MidiMessage::controllerEvent (1, 64, 0));

        // 60 faded for 64 and 62 is held: only 62 may still sound.
        rig.render ((int) rate);
        std::vector<int> sounding;

        for (int i = 0; i < SamplerEngine::numVoices; ++i)
            if (engine.getVoice (i).noteNumber >= 0)
                sounding.push_back (engine.getVoice (i).noteNumber);

        EXPECT_EQ (sounding, std::vector<int>{62}) << (withPedal ? "with the pedal" : "without the pedal");
    }
}

// Mono modes: a second key released while its restart fade runs (the first
// 10 ms), and the first key released two milliseconds later. Every note
// ends: a second later the sampler is silent and no voice plays.
TEST (SamplerRender, AMonoKeyReleasedDuringItsRestartFadeLeavesNothingSounding)
{
    struct Case
    {
        float voiceMode; // 1 Mono/Retrig, 2 Mono/Legato
        double releaseMs;
    };

    const Case cases[] = {{1.0f, 1.0}, {1.0f, 5.0}, {1.0f, 9.0}, {1.0f, 11.0}, {1.0f, 20.0}, {2.0f, 1.0}, {2.0f, 5.0}, {2.0f, 9.0}, {2.0f, 11.0}, {2.0f, 20.0}};

    for (const auto& c : cases)
    {
        SamplerRig rig (rate, 16);
        writeLoopedLevel (rig, "Level", 0.5f);
        ASSERT_TRUE (rig.load ("Level"));
        rig.setParameter ("osc1VoiceMode", c.voiceMode);
        rig.setParameter ("ampRelease", 0.01f);

        const auto offAt = (int) (c.releaseMs * rate / 1000.0) + 4800;
        juce::MidiBuffer midi;
        midi.addEvent (on (60), 0);
        midi.addEvent (on (64), 4800);
        midi.addEvent (off (64), offAt);
        midi.addEvent (off (60), offAt + (int) (0.002 * rate));
        const auto audio = rig.render ((int) rate * 2, midi);

        const auto tail = (int) rate / 2;
        EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples() - tail, tail), 0.0f)
            << (c.voiceMode == 1.0f ? "Mono/Retrig" : "Mono/Legato") << ", released after " << c.releaseMs << " ms";

        for (int i = 0; i < SamplerEngine::numVoices; ++i)
            EXPECT_LT (rig.engine().getVoice (i).getKey(), 0) << "voice " << i << ", released after " << c.releaseMs << " ms";
    }
}

// The sampler's loops keep their pitch and have no seam at any length, the
// same table as the SoundFont Player's.
TEST (SamplerRender, LoopsKeepTheirPitchAndHaveNoSeamWhateverTheirLength)
{
    struct Case
    {
        int loopFrames, periods;
    };

    for (auto c : {Case{100, 1}, Case{400, 3}, Case{18000, 45}})
    {
        SCOPED_TRACE ("a loop of " + juce::String (c.loopFrames) + " frames");
        SamplerRig rig (rate);
        const auto frequency = rate * c.periods / c.loopFrames;
        writeWav (rig.getBankFolder().getChildFile ("Loop.wav"), {sine (frequency, rate, c.loopFrames)}, {rate});
        rig.writeMap ("Loop", "<region> pitch_keycenter=60 loop_start=0 loop_end=" + juce::String (c.loopFrames - 1) + " sample=Loop.wav\n");
        ASSERT_TRUE (rig.load ("Loop"));

        const auto out = rig.render ((int) (rate * 1.2), notesAt ({{0, on (61)}}));
        const auto expected = frequency * std::exp2 (1.0 / 12.0);
        EXPECT_NEAR (cents (TestAudio::measureFrequency (out.getReadPointer (0, 4800), 48000, rate), expected), 0.0, 0.1);

        float peak = 0.0f, largestStep = 0.0f;

        for (int i = 4801; i < 52800; ++i)
        {
            peak = std::max (peak, std::abs (out.getSample (0, i)));
            largestStep = std::max (largestStep, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        }

        EXPECT_LE (largestStep, peak * 2.0 * juce::MathConstants<double>::pi * expected / rate * 1.02);
    }
}

TEST (SamplerRender, GlideMovesLinearlyOverItsTime)
{
    SamplerRig rig (rate);
    writeLoopedLevel (rig, "Level", 0.5f);
    ASSERT_TRUE (rig.load ("Level"));
    rig.setParameter ("osc1VoiceMode", 2.0f);
    rig.setParameter ("glideSecPerOctave", 1.0f);

    rig.render (256, notesAt ({{0, on (60)}}));
    rig.render (8, notesAt ({{0, on (72)}})); // the glide begins at the next tick
    const auto& voice = rig.engine().getVoice (0);

    // One octave at 1 s per octave: 6000 ticks of 8 samples.
    rig.render (3000 * 8);
    EXPECT_NEAR (voice.glideCurrentNote, 66.0f, 0.01f);
    rig.render (3100 * 8);
    EXPECT_EQ (voice.glideCurrentNote, 72.0f);
}

TEST (SamplerRender, MidiNoteOffsetsAndControllers)
{
    SamplerRig rig (rate, 64);
    writeLoopedLevel (rig, "Level", 0.5f);
    ASSERT_TRUE (rig.load ("Level"));
    const auto& voice = rig.engine().getVoice (0);

    // A note transposed out of range is dropped, and so is its note-off.
    rig.setParameter ("osc1Pitch", 12.0f);
    rig.renderBlockWith (on (120));
    EXPECT_EQ (voice.noteNumber, -1);

    // The note-off of a key stops the note its note-on started, whatever
    // the transposition is now; the channel does not matter.
    rig.renderBlockWith (juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100));
    EXPECT_EQ (voice.noteNumber, 72);
    rig.setParameter ("osc1Pitch", -3.0f);
    rig.renderBlockWith (juce::MidiMessage::noteOff (9, 60));
    EXPECT_TRUE (voice.isReleasing());

    // Controller 127 retunes through the parameter (on the message thread).
    const std::pair<int, float> coarse[] = {{100, 36.0f}, {127, 36.0f}, {28, -36.0f}, {0, -36.0f}, {64, 0.0f}};

    for (auto [value, semitones] : coarse)
    {
        rig.renderBlockWith (juce::MidiMessage::controllerEvent (1, 127, value));
        rig.sampler().handlePendingMessageThreadWork();
        EXPECT_EQ (rig.getParameter ("osc1Coarse"), semitones) << value;
    }

    // All-notes-off and the other mode messages stop every voice at once.
    for (int controller : {120, 121, 122, 123, 124, 125, 126})
    {
        rig.renderBlockWith (on (60));
        ASSERT_GE (voice.noteNumber, 0);
        rig.renderBlockWith (juce::MidiMessage::controllerEvent (1, controller, 0));
        EXPECT_EQ (voice.noteNumber, -1) << controller;
    }
}

TEST (SamplerRender, PlaybackEdgesLoopsReverseAndSampleStart)
{
    SamplerRig rig (rate);

    // A two-frame loop at half speed reads between its end and its start:
    // a triangle 0, 0.5, 1, 0.5, 0, ...
    writeWav (rig.getBankFolder().getChildFile ("two.wav"), {{0.0f, 1.0f}}, {rate / 2.0});
    rig.writeMap ("Two", "<region> pitch_keycenter=60 loop_start=0 loop_end=1 sample=two.wav\n");
    ASSERT_TRUE (rig.load ("Two"));
    auto out = rig.render (256, notesAt ({{0, on (60)}}));

    for (int i = 16; i < 200; ++i)
    {
        const auto phase = (i - 8) % 4;
        const float expected[] = {0.0f, 0.5f, 1.0f, 0.5f};
        ASSERT_NEAR (out.getSample (0, i) / fullVoiceGain, expected[phase], 1.0e-6f) << i;
    }

    rig.renderBlockWith (juce::MidiMessage::allSoundOff (1));

    // Backwards, a one-shot sample plays from its end to its start, then
    // the voice is free.
    writeWav (rig.getBankFolder().getChildFile ("ramp.wav"), {ramp (1000, 0.001f)});
    rig.writeMap ("Ramp", "<region> pitch_keycenter=60 sample=ramp.wav\n");
    ASSERT_TRUE (rig.load ("Ramp"));
    rig.setParameter ("osc1PlayDirection", 1.0f);
    out = rig.render (2048, notesAt ({{0, on (60)}}));
    EXPECT_NEAR (out.getSample (0, 16) / fullVoiceGain, (999 - 8) * 0.001f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (0, 16 + 900) / fullVoiceGain, (999 - 908) * 0.001f, 1.0e-6f);
    EXPECT_EQ (rig.engine().getVoice (0).noteNumber, -1);

    // Forwards from a relative start position.
    rig.setParameter ("osc1PlayDirection", 0.0f);
    rig.setParameter ("sampleStart", 0.5f);
    out = rig.render (256, notesAt ({{0, on (60)}}));
    EXPECT_NEAR (out.getSample (0, 16) / fullVoiceGain, (0.5f * (999 - 2) + 8) * 0.001f, 1.0e-5f);
}
