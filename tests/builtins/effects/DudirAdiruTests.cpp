// Dudir Adiru measured: echo offsets by impulse in free and synced modes,
// the sync switch's conversions, the dry/wet law, the feedback filter, the
// input shaper, a runaway loop that stays finite and "Kill FB".
#include "EffectTestSupport.h"

#include "builtins/effects/common/ShapingTables.h"
#include "builtins/effects/dudiradiru/DudirAdiruProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EffectTestSupport;
using P = DudirAdiruParameters;

namespace
{
constexpr int block = 256;

std::unique_ptr<DudirAdiruProcessor> preparedDelay (double sampleRate, TestPlayHead* head = nullptr)
{
    auto effect = create<DudirAdiruProcessor> ("Dudir Adiru");
    effect->setPlayHead (head);
    effect->setRateAndBufferSizeDetails (sampleRate, block);
    effect->prepareToPlay (sampleRate, block);
    return effect;
}

// The repeats pass the feedback path unchanged: a peak of 0 dB is no
// filter at all, the feedback is off and the mix at its centre (both 1).
void makeTransparent (DudirAdiruProcessor& effect)
{
    setParameter (effect, P::filterTypeId, (float) P::peak);
    setParameter (effect, P::filterGainId, 0.0f);
    setParameter (effect, P::fbLeftId, 0.0f);
    setParameter (effect, P::fbRightId, 0.0f);
}

// The sample index of the first output at or above half the impulse in
// each channel, after the dry impulse at 0; -1 when none.
std::pair<int, int> echoOffsets (DudirAdiruProcessor& effect, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    render (effect, buffer, block);

    auto first = [&buffer, numSamples] (int ch)
    {
        for (int i = 1; i < numSamples; ++i)
            if (std::abs (buffer.getSample (ch, i)) >= 0.5f)
                return i;
        return -1;
    };

    return {first (0), first (1)};
}

TestPlayHead::PositionInfo atTempo (double bpm)
{
    TestPlayHead::PositionInfo position;
    position.setBpm (bpm);
    return position;
}
} // namespace

TEST (DudirAdiru, FreeDelayTimesEchoAtTheirExactOffsets)
{
    struct Case
    {
        double rate;
        float left, right;
        int expectedLeft, expectedRight;
    };

    // Two seconds a side; a time of 0 means 2 ms (89 samples at 44.1 kHz),
    // a fractional product rounds up, 1 is the whole line.
    for (auto c : {Case{44100.0, 0.25f, 0.5f, 22050, 44100},
                   Case{44100.0, 0.0f, 1.0f, 89, 88200},
                   Case{48000.0, 0.125f, 0.1875f, 12000, 18000},
                   Case{48000.0, 0.0001f, 0.375f, 10, 36000},
                   Case{96000.0, 0.01f, 0.75f, 1920, 144000}})
    {
        auto effect = preparedDelay (c.rate);
        makeTransparent (*effect);
        setParameter (*effect, P::syncModeId, 0.0f);
        setParameter (*effect, P::delayTimeLId, c.left);
        setParameter (*effect, P::delayTimeRId, c.right);

        EXPECT_EQ (effect->getBufferLength(), (int) (c.rate * 2.0));
        const auto offsets = echoOffsets (*effect, c.expectedRight + 1000);
        EXPECT_EQ (offsets.first, c.expectedLeft) << c.rate << " Hz, left " << c.left;
        EXPECT_EQ (offsets.second, c.expectedRight) << c.rate << " Hz, right " << c.right;
    }
}

TEST (DudirAdiru, SyncedNotesEchoAtTheTempoWithDriftAndClamp)
{
    struct Case
    {
        double bpm;
        int leftNote, rightNote; // indices into the note table
        float driftPercent;
        int expectedLeft, expectedRight;
    };

    // At 44.1 kHz: an eighth and a dotted eighth at 120 BPM are 0.25 s and
    // 0.375 s (16537.5 samples, rounded up); +25 % drift shortens the left
    // by a quarter and lengthens the right; a whole note at 60 BPM (4 s)
    // stops at the line's 2 s; -50 % drift turns it the other way.
    for (auto c : {Case{120.0, 10, 12, 0.0f, 11025, 16538},
                   Case{120.0, 10, 12, 25.0f, 8269, 20672},
                   Case{60.0, 13, 19, 0.0f, 44100, 88200},
                   Case{90.0, 7, 9, -50.0f, 11025, 5513}})
    {
        TestPlayHead head;
        head.position = atTempo (c.bpm);
        auto effect = preparedDelay (44100.0, &head);
        makeTransparent (*effect);
        setParameter (*effect, P::delayTimeLId, (float) c.leftNote / 19.0f);
        setParameter (*effect, P::delayTimeRId, (float) c.rightNote / 19.0f);
        setParameter (*effect, P::driftAmountId, c.driftPercent);

        const auto offsets = echoOffsets (*effect, juce::jmax (c.expectedLeft, c.expectedRight) + 1000);
        EXPECT_EQ (offsets.first, c.expectedLeft) << c.bpm << " BPM, drift " << c.driftPercent;
        EXPECT_EQ (offsets.second, c.expectedRight) << c.bpm << " BPM, drift " << c.driftPercent;
    }
}

TEST (DudirAdiru, ATempoChangeMovesTheReadPositionsAtTheNextBlock)
{
    TestPlayHead head;
    head.position = atTempo (120.0);
    auto effect = preparedDelay (48000.0, &head);

    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    render (*effect, buffer, block);
    EXPECT_EQ (effect->getDelaySamples (0), 12000);
    EXPECT_EQ (effect->getDelaySamples (1), 18000);

    head.position = atTempo (150.0);
    render (*effect, buffer, block);
    EXPECT_EQ (effect->getDelaySamples (0), 9600);
    EXPECT_EQ (effect->getDelaySamples (1), 14400);
    EXPECT_EQ (effect->getLastTempo(), 150.0);

    // A play head without a tempo counts as 120.
    head.position = {};
    render (*effect, buffer, block);
    EXPECT_EQ (effect->getDelaySamples (0), 12000);
}

TEST (DudirAdiru, TheSyncSwitchConvertsTheTimesAndTheParametersWithThem)
{
    auto effect = preparedDelay (44100.0);
    makeTransparent (*effect);
    auto& fields = effect->getEffectParameters();

    // A new instance: the default knob positions are the eighth and the
    // dotted eighth; read as free times at 120 BPM they are 250 and 375 ms.
    EXPECT_DOUBLE_EQ (effect->getSyncedValue (0), 10.0 / 19.0);
    EXPECT_DOUBLE_EQ (effect->getSyncedValue (1), 12.0 / 19.0);
    EXPECT_EQ (effect->getNoteLength (0), 48);
    EXPECT_EQ (effect->getNoteLength (1), 72);

    setParameter (*effect, P::syncModeId, 0.0f);
    EXPECT_FLOAT_EQ (fields.delayTimeL.load(), 0.125f);
    EXPECT_FLOAT_EQ (fields.delayTimeR.load(), 0.1875f);
    EXPECT_FLOAT_EQ (getParameter (*effect, P::delayTimeLId), 0.125f);
    EXPECT_FLOAT_EQ (getParameter (*effect, P::delayTimeRId), 0.1875f);

    const auto offsets = echoOffsets (*effect, 20000);
    EXPECT_EQ (offsets.first, 11025);
    EXPECT_EQ (offsets.second, 16538);

    // Back to sync: 0.27 s is nearest the eighth, 1.9 s picks the whole
    // note; the knob positions of those notes are the parameters' values
    // (single precision) and the synced values.
    setParameter (*effect, P::delayTimeLId, 0.135f);
    setParameter (*effect, P::delayTimeRId, 0.95f);
    setParameter (*effect, P::syncModeId, 1.0f);
    EXPECT_FLOAT_EQ ((float) effect->getSyncedValue (0), 10.0f / 19.0f);
    EXPECT_DOUBLE_EQ (effect->getSyncedValue (1), 1.0);
    EXPECT_EQ (effect->getNoteLength (0), 48);
    EXPECT_EQ (effect->getNoteLength (1), 384);
    EXPECT_FLOAT_EQ (getParameter (*effect, P::delayTimeLId), 10.0f / 19.0f);
    EXPECT_FLOAT_EQ (getParameter (*effect, P::delayTimeRId), 1.0f);

    // A host that sends the mode in force again converts nothing.
    setParameter (*effect, P::syncModeId, 1.0f);
    EXPECT_FLOAT_EQ ((float) effect->getSyncedValue (0), 10.0f / 19.0f);
    EXPECT_DOUBLE_EQ (effect->getSyncedValue (1), 1.0);
    EXPECT_FLOAT_EQ (getParameter (*effect, P::delayTimeLId), 10.0f / 19.0f);
}

TEST (DudirAdiru, AStateRestoresTheDelayTimesItHoldsWhateverTheInstanceDidBefore)
{
    // A state holds the delay times as they play: free fractions of two
    // seconds, or knob positions picking notes at the tempo. Restored into a
    // new instance (whose default knob positions once converted to 250 and
    // 375 ms), or into one whose sync switch went back and forth, it plays
    // those times at 48 kHz and 120 BPM: ceil (t x 96000) samples free,
    // ceil (note / 96 x 0.5 s x 48000) synced.
    struct Case
    {
        bool synced;
        float left, right;
        int expectedLeft, expectedRight;
    };

    const Case cases[] = {
        {false, P::defaultDelayTimeL, P::defaultDelayTimeR, 50608, 59824},
        {false, 0.125f, 0.1875f, 12000, 18000},
        {false, 0.3f, 0.45f, 28801, 43200},
        {true, 0.3f, 0.45f, 4500, 9000},
        {true, P::defaultDelayTimeL, P::defaultDelayTimeR, 12000, 18000},
    };

    for (const auto& c : cases)
    {
        juce::XmlElement state ("DudirAdiru");

        for (const auto& [id, value] : {std::pair<const char*, float>{P::syncModeId, c.synced ? 1.0f : 0.0f}, {P::delayTimeLId, c.left}, {P::delayTimeRId, c.right}})
        {
            auto* child = state.createNewChildElement ("PARAM");
            child->setAttribute ("id", id);
            child->setAttribute ("value", value);
        }

        const auto block = toBinary (state);

        for (int history = 0; history < 2; ++history)
        {
            TestPlayHead head;
            head.position = atTempo (120.0);
            auto effect = preparedDelay (48000.0, &head);

            if (history == 1)
            {
                setParameter (*effect, P::syncModeId, 0.0f);
                setParameter (*effect, P::delayTimeLId, 0.7f);
                setParameter (*effect, P::syncModeId, 1.0f);
                setParameter (*effect, P::syncModeId, 0.0f);
            }

            effect->setStateInformation (block.getData(), (int) block.getSize());
            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            render (*effect, buffer, 64);

            const auto what = std::string (c.synced ? "synced " : "free ") + std::to_string (c.left) + "/" + std::to_string (c.right) + (history == 1 ? ", after the switch went back and forth" : ", new");
            EXPECT_EQ (effect->getDelaySamples (0), c.expectedLeft) << what;
            EXPECT_EQ (effect->getDelaySamples (1), c.expectedRight) << what;
        }
    }
}

TEST (DudirAdiru, NearestNotesAndSyncedFractions)
{
    // At 80 BPM a 96th of a beat is 2^-7 s, so every note length is exact.
    const auto beat = 0.75;

    struct Case
    {
        double seconds;
        int expectedIndex;
    };

    // 0.4375 s lies halfway between the eighth (0.375 s) and the quarter
    // triplet (0.5 s): the shorter note wins the tie.
    for (auto c : {Case{0.0, 0}, Case{0.03, 0}, Case{0.4375, 10}, Case{0.45, 11}, Case{1.5, 16}, Case{100.0, 19}})
        EXPECT_DOUBLE_EQ (DudirAdiruProcessor::nearestNoteValue (c.seconds, beat), c.expectedIndex / 19.0) << c.seconds;

    // The dotted eighth at 120 BPM; the whole note at 60 BPM (4 s) held at
    // the line's two seconds.
    EXPECT_DOUBLE_EQ (DudirAdiruProcessor::syncedFraction (12.0 / 19.0, 0.5, 2.0), 0.1875);
    EXPECT_DOUBLE_EQ (DudirAdiruProcessor::syncedFraction (1.0, 1.0, 2.0), 1.0);
}

TEST (DudirAdiru, TheDryWetLawLiftsTheSideThatDominates)
{
    struct Case
    {
        float mixPercent;
        float dry, wet;
    };

    for (auto c : {Case{0.0f, 1.4f, 0.0f}, Case{25.0f, 1.2f, 0.5f}, Case{50.0f, 1.0f, 1.0f}, Case{75.0f, 0.5f, 1.2f}, Case{100.0f, 0.0f, 1.4f}})
    {
        auto effect = preparedDelay (44100.0);
        makeTransparent (*effect);
        setParameter (*effect, P::syncModeId, 0.0f);
        setParameter (*effect, P::delayTimeLId, 0.01f);
        setParameter (*effect, P::delayTimeRId, 0.01f);
        setParameter (*effect, P::dryWetMixId, c.mixPercent);

        // Restored, the gains stand at their targets at once.
        juce::MemoryBlock state;
        effect->getStateInformation (state);
        auto fresh = preparedDelay (44100.0);
        fresh->setStateInformation (state.getData(), (int) state.getSize());
        fresh->prepareToPlay (44100.0, block);

        juce::AudioBuffer<float> buffer (2, 2000);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        render (*fresh, buffer, block);

        EXPECT_NEAR (buffer.getSample (0, 0), c.dry, 1.0e-5f) << c.mixPercent;
        EXPECT_NEAR (buffer.getSample (0, 882), c.wet, 1.0e-5f) << c.mixPercent;
    }
}

TEST (DudirAdiru, AMixChangeGlidesBothGainsOverAFifthOfASecond)
{
    auto effect = preparedDelay (44100.0);
    EXPECT_EQ (effect->getMixRampSteps(), 8820);
    EXPECT_EQ (effect->getFilterRampSteps(), 275);

    setParameter (*effect, P::fbLeftId, 0.0f);
    setParameter (*effect, P::fbRightId, 0.0f);
    setParameter (*effect, P::dryWetMixId, 0.0f);

    // A constant input with nothing in the lines yet: the output is the dry
    // gain, the same on both channels in every frame.
    juce::AudioBuffer<float> buffer (2, 10000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());

    setParameter (*effect, P::syncModeId, 0.0f);
    setParameter (*effect, P::delayTimeLId, 1.0f);
    setParameter (*effect, P::delayTimeRId, 1.0f);
    render (*effect, buffer, block);

    EXPECT_NEAR (buffer.getSample (0, 0), 1.0f, 1.0e-4f);
    EXPECT_NEAR (buffer.getSample (0, 4410), 1.2f, 1.0e-3f);
    EXPECT_NEAR (buffer.getSample (0, 8820), 1.4f, 1.0e-4f);
    EXPECT_NEAR (buffer.getSample (0, 9999), 1.4f, 1.0e-6f);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << i;
}

TEST (DudirAdiru, FilterGainActsBeforeTheFilterOrInsideItsCoefficients)
{
    // -12 dB: a factor of 0.251. A low pass far above the test tone's
    // content scales the repeat by it; a low shelf carries it itself.
    for (auto type : {P::lowPass, P::lowShelf})
    {
        auto effect = preparedDelay (44100.0);
        setParameter (*effect, P::syncModeId, 0.0f);
        setParameter (*effect, P::delayTimeLId, 0.01f);
        setParameter (*effect, P::fbLeftId, 0.0f);
        setParameter (*effect, P::filterFreqId, 20000.0f);
        setParameter (*effect, P::filterQId, 0.707f);
        setParameter (*effect, P::filterTypeId, (float) type);
        setParameter (*effect, P::filterGainId, -12.0f);

        juce::MemoryBlock state;
        effect->getStateInformation (state);
        effect->setStateInformation (state.getData(), (int) state.getSize());

        EXPECT_NEAR (effect->getEffectParameters().filterGain.load(), 0.2512f, 1.0e-4f);

        // DC through the repeat: a low pass at 20 kHz passes it whole, a low
        // shelf at 20 kHz lowers everything below by the shelf's gain.
        juce::AudioBuffer<float> buffer (2, 6000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());
        render (*effect, buffer, block);

        // Output = dry 1 + wet 1 x repeat.
        EXPECT_NEAR (buffer.getSample (0, 5999) - 1.0f, 0.2512f, 2.0e-3f) << type;
    }
}

TEST (DudirAdiru, ChangingTheFilterTypeTakesEffectAtOnce)
{
    auto effect = preparedDelay (44100.0);
    const auto lowPass = effect->getFilterCoefficients();

    setParameter (*effect, P::filterTypeId, (float) P::highPass);
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    render (*effect, buffer, 16);

    const auto expected = juce::IIRCoefficients::makeHighPass (44100.0, 10000.0, (double) 0.707f);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (effect->getFilterCoefficients().coefficients[i], expected.coefficients[i]) << i;

    // The two share their poles; the zeros tell them apart.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE (effect->getFilterCoefficients().coefficients[i], lowPass.coefficients[i]) << i;
}

TEST (DudirAdiru, TheHardClipShaperFeedsTheLineItsCurve)
{
    // Strength 1: threshold 0.1; drive 0: factor 1; the line's content
    // comes out of the repeat unchanged.
    struct Case
    {
        float input, expected;
    };

    for (auto c : {Case{0.05f, 0.5f}, Case{0.5f, 1.0f}, Case{-0.5f, -1.0f}, Case{0.0f, 0.0f}})
    {
        auto effect = preparedDelay (44100.0);
        makeTransparent (*effect);
        setParameter (*effect, P::syncModeId, 0.0f);
        setParameter (*effect, P::delayTimeLId, 0.01f);
        setParameter (*effect, P::distTypeId, (float) P::hardClip);
        setParameter (*effect, P::distStrengthId, 1.0f);
        setParameter (*effect, P::distGainId, -6.0f);

        juce::AudioBuffer<float> buffer (2, 1000);
        buffer.clear();
        buffer.setSample (0, 0, c.input);
        render (*effect, buffer, block);

        const auto gain = std::pow (10.0f, -6.0f / 20.0f);
        EXPECT_NEAR (buffer.getSample (0, 882), c.expected * gain, 2.0e-3f) << c.input;
        EXPECT_NEAR (effect->getDistortion().parameter.load(), 0.1f, 1.0e-6f);
    }

    // Back to OFF keeps the record; a type again re-renders.
    auto effect = preparedDelay (44100.0);
    setParameter (*effect, P::distTypeId, (float) P::powerCurve);
    setParameter (*effect, P::distStrengthId, 0.4f);
    EXPECT_FLOAT_EQ (effect->getDistortion().parameter.load(), 2.0f);
    setParameter (*effect, P::distTypeId, (float) P::distortionOff);
    EXPECT_FLOAT_EQ (effect->getDistortion().parameter.load(), 2.0f);
    setParameter (*effect, P::distTypeId, (float) P::quantize);
    EXPECT_EQ (effect->getDistortion().curveCode.load(), 4);
}

TEST (DudirAdiru, ARunawayLoopStaysBoundedForAMinuteOfNoise)
{
    struct Case
    {
        P::FilterType type;
        float gainDb, q;
        P::FeedbackMode mode;
        P::ChorusMode chorus;
    };

    // Loop gains far above 1: 99.5 % feedback with +12 dB before a low pass,
    // a resonant +12 dB peak, Digital mode with the pre-gain, Multi chorus.
    for (auto c : {Case{P::lowPass, 12.0f, 5.0f, P::analog, P::chorusOff},
                   Case{P::peak, 12.0f, 5.0f, P::analog, P::chorusOff},
                   Case{P::notch, 12.0f, 0.1f, P::digital, P::chorusOff},
                   Case{P::lowPass, 12.0f, 5.0f, P::analog, P::multi}})
    {
        auto effect = preparedDelay (48000.0);
        setParameter (*effect, P::syncModeId, 0.0f);
        setParameter (*effect, P::delayTimeLId, 0.0f);
        setParameter (*effect, P::delayTimeRId, 0.003f);
        setParameter (*effect, P::fbLeftId, 99.5f);
        setParameter (*effect, P::fbRightId, 99.5f);
        setParameter (*effect, P::filterTypeId, (float) c.type);
        setParameter (*effect, P::filterFreqId, 2000.0f);
        setParameter (*effect, P::filterQId, c.q);
        setParameter (*effect, P::filterGainId, c.gainDb);
        setParameter (*effect, P::fbModeId, (float) c.mode);
        setParameter (*effect, P::chorusModeId, (float) c.chorus);

        const auto peak = noisePeak (*effect, 60, 11);

        // What is fed back saturates near +12 dBFS; the line holds that plus
        // the input, and the filter's +12 dB and resonance (Q 5) lift it to
        // about a hundred at most.
        EXPECT_LT (peak, 200.0f) << "type " << c.type;
        EXPECT_GT (peak, 2.0f) << "type " << c.type << ": the loop should run away";
    }
}

TEST (DudirAdiru, KillFeedbackSilencesTheRepeatsAtOnceWithoutMovingAControl)
{
    auto effect = preparedDelay (48000.0);
    setParameter (*effect, P::fbLeftId, 99.5f);
    setParameter (*effect, P::fbRightId, 99.5f);
    setParameter (*effect, P::filterGainId, 12.0f);
    setParameter (*effect, P::dryWetMixId, 100.0f);

    juce::AudioBuffer<float> buffer (2, 48000);
    juce::Random random (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    render (*effect, buffer, block);
    ASSERT_GT (buffer.getMagnitude (0, buffer.getNumSamples()), 0.5f);

    juce::MemoryBlock before;
    effect->getStateInformation (before);
    effect->reset();

    buffer.clear();
    render (*effect, buffer, block);
    EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);

    juce::MemoryBlock after;
    effect->getStateInformation (after);
    EXPECT_EQ (before, after);
}

TEST (DudirAdiru, TwentyOneParametersWithTheirIdsAsNames)
{
    auto effect = create<DudirAdiruProcessor> ("Dudir Adiru");
    const juce::StringArray expected{"delayTimeL", "delayTimeR", "driftAmount", "bpmSync", "fbLeft", "fbRight", "dryWetMix", "filterFreq", "filterQ", "filterType", "filterGain", "fbMode", "distType", "distDrive", "distStrength", "distGain", "chorusMode", "chorusModFreq", "chorusModDepth", "chorusFeedback", "chorusWetMix"};

    ASSERT_EQ (effect->getParameters().size(), expected.size());

    for (int i = 0; i < expected.size(); ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (effect->getParameters()[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, expected[i]);
        EXPECT_EQ (parameter->getName (100), expected[i]);
    }

    EXPECT_EQ (savedState (*effect)->getTagName(), "DudirAdiru");
}
