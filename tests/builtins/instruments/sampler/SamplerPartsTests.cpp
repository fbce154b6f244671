// The voice's building blocks: the six-segment envelope, the multi-stage
// filter and a sample's reads.
#include "builtins/instruments/sampler/MultiStageFilter.h"
#include "builtins/instruments/sampler/SampleSet.h"
#include "builtins/instruments/sampler/SamplerEnvelope.h"
#include "builtins/instruments/sampler/SamplerVoiceManager.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// count values between -1 and 1.
std::vector<float> whiteNoise (int count, juce::Random& random)
{
    std::vector<float> values ((size_t) count);

    for (auto& value : values)
        value = random.nextFloat() * 2.0f - 1.0f;

    return values;
}

struct Envelope
{
    SamplerEnvelopeParameters parameters;
    SamplerEnvelope envelope;

    Envelope (float attackTicks, float decayTicks, float sustain, float releaseTicks)
    {
        parameters.tickRate = 1000.0f;
        parameters.attackTicks = attackTicks;
        parameters.decayTicks = decayTicks;
        parameters.sustainLevel = sustain;
        parameters.releaseTicks = releaseTicks;
        envelope.setParameters (&parameters);
        envelope.init();
        envelope.refresh (0);
    }

    std::vector<float> run (int ticks)
    {
        std::vector<float> values;

        for (int i = 0; i < ticks; ++i)
            values.push_back (envelope.next());

        return values;
    }
};
} // namespace

TEST (SamplerEnvelope, SegmentsReachTheirTargetsOnTheirTick)
{
    // An attack of 0 ticks reaches 1 on the first tick.
    Envelope instant (0, 10, 0.5f, 0);
    instant.envelope.startAttack();
    EXPECT_EQ (instant.run (1)[0], 1.0f);
    EXPECT_EQ (instant.envelope.currentSegment(), SamplerEnvelope::decay);

    // An exponential attack of 100 ticks crosses 1 on tick 100 exactly, the
    // decay reaches the sustain level on its last tick, and the sustain holds.
    Envelope adsr (100, 50, 0.25f, 30);
    adsr.envelope.startAttack();
    const auto values = adsr.run (200);
    EXPECT_LT (values[98], 1.0f);
    EXPECT_EQ (values[99], 1.0f);
    EXPECT_GT (values[100 + 48], 0.25f);
    EXPECT_EQ (values[100 + 49], 0.25f);
    EXPECT_EQ (adsr.envelope.currentSegment(), SamplerEnvelope::sustain);
    EXPECT_EQ (values[199], 0.25f);

    adsr.envelope.startRelease();
    const auto release = adsr.run (31);
    EXPECT_GT (release[28], 0.0f);
    EXPECT_EQ (release[29], 0.0f);
    EXPECT_EQ (adsr.envelope.currentSegment(), SamplerEnvelope::idle);

    // A release of 0 ticks drops to 0 on the first tick.
    instant.run (20);
    instant.envelope.startRelease();
    EXPECT_EQ (instant.run (1)[0], 0.0f);
}

TEST (SamplerEnvelope, EdgeCases)
{
    // Sustain 1: the decay is flat and waits its ticks.
    Envelope flat (0, 5, 1.0f, 10);
    flat.envelope.startAttack();
    flat.run (1);
    flat.run (4);
    EXPECT_EQ (flat.envelope.currentSegment(), SamplerEnvelope::decay);
    flat.run (1);
    EXPECT_EQ (flat.envelope.currentSegment(), SamplerEnvelope::sustain);

    // A release during the attack falls from the level reached.
    Envelope early (100, 0, 1.0f, 50);
    early.envelope.startAttack();
    const auto reached = early.run (20).back();
    early.envelope.startRelease();
    const auto first = early.run (1)[0];
    EXPECT_LT (first, reached);
    EXPECT_GT (first, reached * 0.8f);

    // Sustain 0 holds 0 until the release has run.
    Envelope zero (0, 2, 0.0f, 3);
    zero.envelope.startAttack();
    zero.run (50);
    EXPECT_EQ (zero.envelope.currentSegment(), SamplerEnvelope::sustain);
    zero.envelope.startRelease();
    zero.run (3);
    EXPECT_EQ (zero.envelope.currentSegment(), SamplerEnvelope::idle);

    // A fade runs 10 ms from the current level straight to 0, then attacks.
    Envelope fade (0, 0, 1.0f, 0);
    fade.envelope.startAttack();
    fade.run (3);
    fade.envelope.startFade();
    const auto fading = fade.run (10);
    EXPECT_FLOAT_EQ (fading[4], 0.5f);
    EXPECT_EQ (fading[9], 0.0f);
    EXPECT_EQ (fade.envelope.currentSegment(), SamplerEnvelope::attack);

    // Reset drops to idle at once.
    fade.envelope.reset();
    EXPECT_EQ (fade.envelope.currentSegment(), SamplerEnvelope::idle);
    EXPECT_EQ (fade.run (1)[0], 0.0f);
}

TEST (MultiStageFilter, TypeOffPassesAndCutoffsAreLimited)
{
    MultiStageFilter filter;
    filter.init (48000.0);
    filter.outputGain = 2.0f;

    // Off passes the signal unchanged, whatever the stages and the gain.
    filter.setType (MultiStageFilter::off);
    filter.setStages (4);
    EXPECT_EQ (filter.process (0.3f), 0.3f);

    // After init and before stages are set, a filter only scales.
    MultiStageFilter unset;
    unset.init (48000.0);
    unset.setType (MultiStageFilter::lowPass);
    unset.outputGain = 0.5f;
    unset.setCutoff (1000.0f, 0.7f);
    EXPECT_EQ (unset.process (0.8f), 0.4f);

    // Cutoffs beyond 0.495 of the rate, and at or below 0, are limited.
    auto impulseResponse = [] (float cutoff)
    {
        MultiStageFilter f;
        f.init (48000.0);
        f.setType (MultiStageFilter::lowPass);
        f.setStages (1);
        f.setCutoff (cutoff, 0.707f);
        std::vector<float> response;

        for (int i = 0; i < 16; ++i)
            response.push_back (f.process (i == 0 ? 1.0f : 0.0f));

        return response;
    };

    EXPECT_EQ (impulseResponse (30000.0f), impulseResponse (0.495f * 48000.0f));
    EXPECT_EQ (impulseResponse (0.0f), impulseResponse (0.00025f * 48000.0f));
    EXPECT_EQ (impulseResponse (-5.0f), impulseResponse (0.00025f * 48000.0f));
    EXPECT_EQ (impulseResponse (std::nanf ("")), impulseResponse (0.00025f * 48000.0f));
}

TEST (MultiStageFilter, StatesThatRunAwayAreCleared)
{
    MultiStageFilter filter;
    filter.init (48000.0);
    filter.setType (MultiStageFilter::lowPass);
    filter.setStages (2);
    filter.setCutoff (1000.0f, 0.7f);

    for (int i = 0; i < 100; ++i)
        filter.process (1.0e30f);

    filter.clearStatesIfUnstable();
    EXPECT_EQ (filter.process (0.0f), 0.0f);
}

TEST (MultiStageFilter, AVoicesChannelsTogetherGiveWhatEachGivesAlone)
{
    // Every type and stage count (0: after init, before any is set), the
    // cutoff moving per chunk, chunks of 8 and shorter ones: the pair runs
    // bit for bit as each channel's filter would sample by sample, with its
    // output gain or with the gain left to the caller (a voice multiplies as
    // it adds the chunk in).
    for (const auto gainByCaller : {false, true})
        for (int type = MultiStageFilter::off; type <= MultiStageFilter::notch; ++type)
        {
            for (int stages = 0; stages <= MultiStageFilter::maxStages; ++stages)
            {
                MultiStageFilter pairLeft, pairRight, aloneLeft, aloneRight;

                for (auto* f : {&pairLeft, &pairRight, &aloneLeft, &aloneRight})
                {
                    f->init (48000.0);
                    f->setType (type);

                    if (stages > 0)
                        f->setStages (stages);

                    f->outputGain = 0.75f;
                }

                juce::Random random (type * 10 + stages);
                auto mismatches = 0;

                for (int chunk = 0; chunk < 40; ++chunk)
                {
                    const auto cutoff = 200.0f + 300.0f * (float) chunk;
                    pairLeft.setCutoff (cutoff, 1.3f);
                    pairRight.copyCoefficientsFrom (pairLeft);
                    aloneLeft.setCutoff (cutoff, 1.3f);
                    aloneRight.setCutoff (cutoff, 1.3f);

                    const auto n = chunk % 3 == 2 ? 5 : 8;
                    float l[8], r[8];

                    for (int i = 0; i < n; ++i)
                    {
                        l[i] = random.nextFloat() * 2.0f - 1.0f;
                        r[i] = random.nextFloat() * 2.0f - 1.0f;
                    }

                    float expectedLeft[8], expectedRight[8];

                    for (int i = 0; i < n; ++i)
                    {
                        expectedLeft[i] = aloneLeft.process (l[i]);
                        expectedRight[i] = aloneRight.process (r[i]);
                    }

                    if (gainByCaller)
                    {
                        MultiStageFilter::processPairBeforeGain (pairLeft, pairRight, l, r, n);

                        // As a voice does it: off passes with no gain.
                        if (type != MultiStageFilter::off)
                        {
                            for (int i = 0; i < n; ++i)
                            {
                                l[i] *= pairLeft.outputGain;
                                r[i] *= pairRight.outputGain;
                            }
                        }
                    }
                    else
                    {
                        MultiStageFilter::processPair (pairLeft, pairRight, l, r, n);
                    }

                    for (int i = 0; i < n; ++i)
                        if (l[i] != expectedLeft[i] || r[i] != expectedRight[i])
                            ++mismatches;
                }

                EXPECT_EQ (mismatches, 0) << "type " << type << ", " << stages << " stages" << (gainByCaller ? ", gain by the caller" : "");
            }
        }
}

TEST (MultiStageFilter, TwoVoicesTogetherGiveWhatEachGivesAlone)
{
    // Every pair of types and stage counts (0: after init), each voice with
    // its own cutoff moving per chunk, chunks of 8 and shorter: the two
    // voices side by side run bit for bit as each voice's pair alone, also
    // where the pair cannot run together (a filter off, stage counts apart).
    auto mismatches = 0, together = 0;

    for (int type1 = MultiStageFilter::off; type1 <= MultiStageFilter::notch; ++type1)
        for (int type2 = MultiStageFilter::off; type2 <= MultiStageFilter::notch; ++type2)
            for (int stages1 = 0; stages1 <= MultiStageFilter::maxStages; ++stages1)
                for (int stages2 = 0; stages2 <= MultiStageFilter::maxStages; ++stages2)
                {
                    MultiStageFilter both[4], alone[4];

                    for (int f = 0; f < 4; ++f)
                    {
                        for (auto* filter : {&both[f], &alone[f]})
                        {
                            filter->init (44100.0);
                            filter->setType (f < 2 ? type1 : type2);

                            if ((f < 2 ? stages1 : stages2) > 0)
                                filter->setStages (f < 2 ? stages1 : stages2);
                        }
                    }

                    together += MultiStageFilter::canRunTogether (both[0], both[2]) ? 1 : 0;
                    juce::Random random (type1 * 1000 + type2 * 100 + stages1 * 10 + stages2);

                    for (int chunk = 0; chunk < 12; ++chunk)
                    {
                        for (int v = 0; v < 2; ++v)
                        {
                            const auto cutoff = 150.0f + 900.0f * (float) chunk + 2500.0f * (float) v;

                            for (auto* filters : {both, alone})
                            {
                                filters[2 * v].setCutoff (cutoff, 0.6f + (float) v);
                                filters[2 * v + 1].copyCoefficientsFrom (filters[2 * v]);
                            }
                        }

                        const auto n = chunk % 4 == 3 ? 1 + chunk % 7 : 8;
                        float samples[4][8], expected[4][8];

                        for (auto& channel : samples)
                            for (int i = 0; i < n; ++i)
                                channel[i] = random.nextFloat() * 2.0f - 1.0f;

                        std::memcpy (expected, samples, sizeof (samples));
                        MultiStageFilter::processPairBeforeGain (alone[0], alone[1], expected[0], expected[1], n);
                        MultiStageFilter::processPairBeforeGain (alone[2], alone[3], expected[2], expected[3], n);
                        MultiStageFilter::processTwoPairsBeforeGain (both[0], both[1], samples[0], samples[1], both[2], both[3], samples[2], samples[3], n);

                        for (int c = 0; c < 4; ++c)
                            for (int i = 0; i < n; ++i)
                                if (std::memcmp (&samples[c][i], &expected[c][i], sizeof (float)) != 0)
                                    ++mismatches;
                    }
                }

    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (together, 5 * 5 * 4); // both on, one stage count of four
}

namespace
{
// Voices under a voice manager, with their settings, modulation and samples,
// as the engine keeps them; the control tick sweeps the cutoff, its quality
// and the amplitude modulation.
struct VoiceBank
{
    static constexpr double rate = 48000.0;

    SamplerVoiceConfig config;
    SamplerModulation modulation;
    juce::Random random{11};
    std::unique_ptr<SamplerCore::SamplerVoice[]> voices;
    int voiceCount = 0;
    SamplerVoiceManager manager;
    const std::vector<SampleBuffer>* samples = nullptr;
    int ticks = 0;

    VoiceBank (int count, const std::vector<SampleBuffer>& sampleList, juce::uint32 seed)
        : voices (new SamplerCore::SamplerVoice[(size_t) count])
        , voiceCount (count)
        , samples (&sampleList)
    {
        for (auto* envelope : {&config.ampEnvelope, &config.filterEnvelope})
        {
            envelope->setTickRate ((float) rate / 8.0f);
            envelope->set (0.002f, 0.02f, 0.5f, 0.015f);
        }

        config.filterKeyTrack = 0.5f;
        modulation.filterCutoff = 800.0f;
        modulation.filterEnvAmount = 3000.0f;
        modulation.ampModulation = 0.9f;
        std::vector<SamplerCore::VoiceBase*> pointers;
        juce::Random settings (seed);

        for (int i = 0; i < count; ++i)
        {
            auto& voice = voices[(size_t) i];
            voice.init (rate, &config, &modulation, &random);
            // Mixed filters: off now and then, every type, one to four stages.
            setFilter (voice, settings.nextInt (6), 1 + settings.nextInt (4));
            voice.filterLeft.outputGain = voice.filterRight.outputGain = 0.5f + 0.1f * (float) (i % 4);
            pointers.push_back (&voice);
        }

        manager.init (pointers.data(), count, &lookUp, &tick, this);
    }

    static void setFilter (SamplerCore::SamplerVoice& voice, int type, int stages)
    {
        for (auto* filter : {&voice.filterLeft, &voice.filterRight})
        {
            filter->setType (type);
            filter->setStages (stages);
        }
    }

    static float lookUp (void* bank, SamplerCore::VoiceBase& base, int note, int velocity, bool newNote, bool fadeFirst)
    {
        auto& self = *static_cast<VoiceBank*> (bank);
        auto& voice = static_cast<SamplerCore::SamplerVoice&> (base);

        if (newNote)
        {
            voice.pendingSample = &(*self.samples)[(size_t) note % self.samples->size()];

            if (! fadeFirst)
                voice.sample = voice.pendingSample;
        }

        voice.velocity = (float) velocity / 127.0f;
        voice.filterEnvelopeScale = 0.5f + 0.5f * voice.velocity;
        return 0.3f + 0.7f * voice.velocity;
    }

    static void tick (void* bank)
    {
        auto& self = *static_cast<VoiceBank*> (bank);
        const auto t = (float) self.ticks++;
        self.modulation.filterCutoff = 600.0f + 500.0f * std::sin (t * 0.05f);
        self.modulation.filterQ = 0.8f + 0.5f * std::sin (t * 0.031f);
        self.modulation.ampModulation = 0.8f + 0.2f * std::cos (t * 0.07f);
    }

    // What the manager's render did before voices went in pairs: each
    // sounding voice after its own tick, alone.
    void renderEachAlone (int n, float* left, float* right)
    {
        tick (this);

        for (int i = 0; i < voiceCount; ++i)
        {
            auto& voice = voices[(size_t) i];

            if (voice.noteNumber >= 0 && (voice.prepToGetSamples() || voice.getSamples (n, left, right)))
                voice.stop (manager.eventCounter);
        }
    }
};
} // namespace

TEST (SamplerVoiceManager, VoicesRenderedTogetherGiveWhatEachGivesAlone)
{
    // Samples: looping and not, mono and stereo, and short ones that end
    // within a chunk at most pitches.
    constexpr int frames = 3000;
    juce::Random noise (5);
    const auto data = whiteNoise (2 * frames, noise);

    std::vector<SampleBuffer> samples;

    for (int k = 0; k < 6; ++k)
    {
        SampleBuffer sample;
        sample.samples = data.data();
        sample.sampleRate = 48000.0f;
        sample.channelCount = 1 + k % 2;
        sample.frameCount = frames;
        sample.endPoint = k >= 2 ? 301.0f + 97.0f * (float) k : (float) (frames - 1);
        sample.isLooping = k < 2;
        sample.loopStartPoint = 500.0f;
        sample.loopEndPoint = 1700.0f + (float) k;
        sample.noteFrequency = 261.62555f;
        sample.noteNumber = 60;
        samples.push_back (sample);
    }

    struct Case
    {
        const char* name;
        int voices, polyphony;
        bool sameFilters; // one filter for all, as the engine sets them
    };

    const Case cases[] = {
        {"one voice", 1, 1, true},
        {"a pair", 2, 2, true},
        {"three, same filters", 3, 3, true},
        {"seven, mixed filters", 7, 7, false},
        {"sixteen, same filters", 16, 16, true},
        {"sixteen, mixed filters", 16, 16, false},
        {"eight, stealing with fades", 8, 5, true},
        {"nine, stealing, mixed", 9, 9, false},
    };

    auto totalEnded = 0;

    for (const auto& c : cases)
    {
        for (juce::uint32 seed = 1; seed <= 3; ++seed)
        {
            SCOPED_TRACE (juce::String (c.name) + ", seed " + juce::String ((int) seed));
            VoiceBank together (c.voices, samples, seed), alone (c.voices, samples, seed);
            juce::Random script (seed * 77);
            auto mismatches = 0, sounding = 0, ended = 0;
            std::array<int, 4> struck{40, 40, 40, 40};

            for (auto* bank : {&together, &alone})
            {
                bank->manager.setPolyphony (c.polyphony);

                if (c.sameFilters)
                    for (int i = 0; i < c.voices; ++i)
                        VoiceBank::setFilter (bank->voices[(size_t) i], MultiStageFilter::lowPass, 2);
            }

            for (int block = 0; block < 800; ++block)
            {
                // The same events for both: note-ons (more than the
                // polyphony steals), note-offs, now and then a filter change
                // while notes sound.
                const auto event = script.nextInt (10);
                const auto note = 40 + script.nextInt (40);
                const auto released = struck[(size_t) script.nextInt (4)];
                struck[(size_t) (block % 4)] = note;
                const auto velocity = 1 + script.nextInt (127);
                const auto changed = script.nextInt (c.voices);
                const auto type = script.nextInt (6), stages = 1 + script.nextInt (4);

                for (auto* bank : {&together, &alone})
                {
                    if (event < 4)
                        bank->manager.noteOn (note, velocity);
                    else if (event < 7)
                        bank->manager.noteOff (released);
                    else if (event == 7 && ! c.sameFilters)
                        VoiceBank::setFilter (bank->voices[(size_t) changed], type, stages);
                }

                // Chunks of 8 and, now and then, shorter (a block's end).
                const auto n = script.nextInt (4) == 0 ? 1 + script.nextInt (7) : 8;
                float left[2][8] = {}, right[2][8] = {};
                bool wasSounding[32];

                for (int v = 0; v < c.voices; ++v)
                    wasSounding[v] = together.voices[(size_t) v].noteNumber >= 0;

                together.manager.renderVoices (n, left[0], right[0]);
                alone.renderEachAlone (n, left[1], right[1]);

                for (int i = 0; i < n; ++i)
                    if (std::memcmp (&left[0][i], &left[1][i], sizeof (float)) != 0 || std::memcmp (&right[0][i], &right[1][i], sizeof (float)) != 0)
                        ++mismatches;

                for (int v = 0; v < c.voices; ++v)
                {
                    sounding += together.voices[(size_t) v].noteNumber >= 0 ? 1 : 0;
                    ended += wasSounding[v] && together.voices[(size_t) v].noteNumber < 0 ? 1 : 0;
                }
            }

            EXPECT_EQ (mismatches, 0);
            EXPECT_GT (sounding, 200 * c.voices) << "the voices hardly sounded";
            EXPECT_GT (ended, 0) << "no voice ended";
            totalEnded += ended;
        }
    }

    // Voices ended in their releases and where their samples ended, in
    // chunks and mid-chunk.
    EXPECT_GT (totalEnded, 200);
}

// A chunk of reads gives what each read alone gives, bit for bit: for mono and
// stereo samples, looping or not, at positions inside the data, around the
// loop's end and start, the data's ends and outside them, chunks wholly
// inside and straddling an edge, and with a position that is no number or
// infinite (read safely, as alone).
TEST (SampleBuffer, AChunksReadsGiveWhatEachReadAloneGives)
{
    constexpr int frames = 100;
    juce::Random random (7);
    const auto data = whiteNoise (2 * frames, random);

    for (const auto channels : {1, 2})
    {
        for (const auto looping : {false, true})
        {
            SCOPED_TRACE (juce::String (channels) + (looping ? " channels, looping" : " channels, not looping"));
            SampleBuffer sample;
            sample.samples = data.data();
            sample.channelCount = channels;
            sample.frameCount = frames;
            sample.endPoint = frames - 1;
            sample.isLooping = looping;
            sample.loopStartPoint = 20.0f;
            sample.loopEndPoint = 60.0f;

            auto mismatches = 0;

            for (const auto centre : {0.0, 10.0, 20.0, 58.5, 59.5, 60.0, 61.0, 97.5, 98.5, 99.0, 101.0, -1.5})
            {
                for (int round = 0; round < 20; ++round)
                {
                    double positions[8];
                    float gains[8], left[8], right[8];
                    const auto n = 1 + round % 8;

                    for (int k = 0; k < n; ++k)
                    {
                        positions[k] = centre + (random.nextDouble() - 0.5) * (round < 10 ? 0.9 : 4.0);
                        gains[k] = 0.25f + random.nextFloat();
                    }

                    // A position that is no number, or infinite, among
                    // good ones (not the first).
                    if (round % 5 == 4 && n > 1)
                        positions[n - 1] = round % 10 == 4 ? std::nan ("") : HUGE_VAL;

                    sample.interpChunk (positions, gains, left, right, n);

                    for (int k = 0; k < n; ++k)
                    {
                        float aloneLeft, aloneRight;
                        sample.interp (positions[k], gains[k], aloneLeft, aloneRight);

                        if (std::memcmp (&left[k], &aloneLeft, sizeof (float)) != 0 || std::memcmp (&right[k], &aloneRight, sizeof (float)) != 0)
                            ++mismatches;
                    }
                }
            }

            EXPECT_EQ (mismatches, 0);
        }
    }
}
