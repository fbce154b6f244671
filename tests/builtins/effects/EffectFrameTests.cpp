// What every built-in effect shares: its parameter table as hosts see it,
// the texts of values, the mirrored fields, the state format and the binding
// of editor controls.
#include "EffectTestSupport.h"

#include "builtins/effects/modchorus/ModDelayProcessor.h"
#include "builtins/effects/stereogain/StereoGainProcessor.h"
#include "builtins/effects/vazaredor/VazarEdorProcessor.h"
#include "builtins/effects/vodurever/VoduReverProcessor.h"
#include "builtins/effects/zevove/ZeVoveProcessor.h"
#include "core/ParameterAddressing.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

using namespace EffectTestSupport;

namespace
{
// One row is one parameter as a host reads it. The numbers are in plain units such as dB, Hz or
// percent, not in the 0 to 1 form that hosts pass around. A step of 0 means the range does not
// snap at all.
struct ParameterRow
{
    const char* effect;
    // Position in getParameters(). Two effects can share an id such as modFreq, so a row is found
    // by effect and index together.
    int index;
    const char* id;
    const char* name;
    float minimum, maximum, step, defaultValue;
    const char* unit;
};

// clang-format off
const ParameterRow parameterRows[] = {
    { "Stereo Gain",  0, "leftGain",  "Left",      -48.0f, 12.0f, 0.25f, 0.0f,   "dB" },
    { "Stereo Gain",  1, "rightGain", "Right",     -48.0f, 12.0f, 0.25f, 0.0f,   "dB" },
    { "Stereo Gain",  2, "linkLR",    "Link L/R",  0.0f,   1.0f,  1.0f,  1.0f,   "" },
    { "Stereo Gain",  3, "monoOut",   "Mono Out",  0.0f,   1.0f,  1.0f,  0.0f,   "" },
    { "Vidir Avuvuv", 0, "modFreq",   "modFreq",   0.1f,   10.0f, 0.0f,  1.0f,   "Hz" },
    { "Vidir Avuvuv", 1, "modDepth",  "modDepth",  0.0f,   100.0f, 0.5f, 20.0f,  "%" },
    { "Vidir Avuvuv", 2, "feedback",  "feedback",  0.0f,   99.5f, 0.5f,  0.0f,   "%" },
    { "Vidir Avuvuv", 3, "dryWetMix", "dryWetMix", 0.0f,   100.0f, 0.5f, 50.0f,  "%" },
    { "ZeradaZid",    0, "modFreq",   "modFreq",   0.1f,   10.0f, 0.0f,  1.0f,   "Hz" },
    { "ZeradaZid",    1, "modDepth",  "modDepth",  0.0f,   100.0f, 0.5f, 25.0f,  "%" },
    { "ZeradaZid",    2, "feedback",  "feedback",  0.0f,   99.5f, 0.5f,  40.0f,  "%" },
    { "ZeradaZid",    3, "dryWetMix", "dryWetMix", 0.0f,   100.0f, 0.5f, 50.0f,  "%" },
    { "Vodu Rever",   0, "beatDiv",   "Beat Div",  0.0f,   7.0f,  1.0f,  5.0f,   "" },
    { "Vodu Rever",   1, "depth",     "Depth",     0.0f,   100.0f, 0.5f, 100.0f, "%" },
    { "Vodu Rever",   2, "smoothing", "Smooth",    0.0f,   1.0f,  0.0f,  1.0f,   "" },
};
// clang-format on

const char* const effectNames[] = {"Stereo Gain", "Vidir Avuvuv", "ZeradaZid", "Vodu Rever"};
} // namespace

// The first loop compares the number of parameters with the number of table rows, the second
// checks each row against a newly created effect. Adding, removing or reordering a parameter
// therefore has to go hand in hand with the table.
TEST (EffectFrame, ParametersInIndexOrderAsHostsSeeThem)
{
    for (auto* name : effectNames)
    {
        auto effect = createEffect (name);
        ASSERT_NE (effect, nullptr);
        // The row loop below looks only at indexes that the table names, so an extra parameter at
        // the end would slip past it. This count catches it: Stereo Gain must have exactly 4, Vodu
        // Rever exactly 3.
        const auto expected = std::count_if (std::begin (parameterRows), std::end (parameterRows), [name] (auto& r)
                                             { return juce::String (r.effect) == name; });
        EXPECT_EQ (effect->getParameters().size(), (int) expected) << name;
    }

    for (auto& row : parameterRows)
    {
        SCOPED_TRACE (juce::String (row.effect) + " " + row.id);
        auto effect = createEffect (row.effect);
        ASSERT_NE (effect, nullptr);

        // An index past the end gives a null pointer from JUCE's array, and the cast passes null
        // on, so a parameter that is absent stops the test at the assertion instead of crashing
        // it.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (effect->getParameters()[row.index]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, row.id);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), row.unit);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        // A skew of 1 keeps the mapping linear, so the middle of modFreq's 0.1 to 10 Hz is 5.05
        // Hz. Another skew would move every automation point a host has stored in normalised form.
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        // The default is kept normalised. For leftGain it is 48 / 60 = 0.8, which converts back to
        // -48 + 0.8 * 60 = 0 dB.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);
        // The line before checks the declared default; this one checks the value that a new
        // instance really holds.
        EXPECT_FLOAT_EQ (getParameter (*effect, row.id), row.defaultValue);
    }
}

// Goes both ways: from a value to the text a host shows, then from a typed text to a value. The
// texts carry no unit, since hosts get that separately from getLabel().
TEST (EffectFrame, ValueTextsAreBareNumbersCutToTheHostsLength)
{
    auto gain = createEffect ("Stereo Gain");
    ASSERT_NE (gain, nullptr);
    auto* left = gain->getParameters()[0];
    auto* link = gain->getParameters()[2];

    // A multiple of the 0.25 dB step, so the range leaves it as it is and the text can be compared
    // exactly.
    setParameter (*gain, "leftGain", -12.25f);

    struct Case
    {
        juce::AudioProcessorParameter* parameter;
        int maximumLength;
        const char* text;
    };

    // The cut drops characters and does not round: four characters of "-12.25" leave "-12." with
    // its point hanging. Lengths of 0 and below both give an empty text. The switch reads as "1",
    // not as a word.
    for (auto c : {Case{left, 100, "-12.25"},
                   Case{left, 4, "-12."},
                   Case{left, 0, ""},
                   Case{left, -1, ""},
                   Case{link, 100, "1"}})
        EXPECT_EQ (c.parameter->getText (c.parameter->getValue(), c.maximumLength), c.text) << c.maximumLength;

    // Six significant digits, in general notation.
    EXPECT_EQ (EffectParameterText::fromFloat (1.0f / 3.0f, 100), "0.333333");
    // A million needs seven digits, one more than the six that are kept, so general notation turns
    // to an exponent.
    EXPECT_EQ (EffectParameterText::fromFloat (1.0e6f, 100), "1e+06");
    EXPECT_EQ (EffectParameterText::fromFloat (0.5f, 100), "0.5");

    // plainValue is what the parameter ends up with after the range has had its say, not the
    // number in the text: "-100" is read as -100 but lands on -48. For the left gain, "loud" gives
    // 0 dB, which is not the bottom of the range, and "on" leaves the switch off.
    struct TextCase
    {
        juce::AudioProcessorParameter* parameter;
        const char* text;
        float plainValue;
    };

    // The leading number; a text without one reads as 0, clamped by the
    // range.
    for (auto c : {TextCase{left, "-6.5 dB", -6.5f},
                   TextCase{left, "  3", 3.0f},
                   TextCase{left, "loud", 0.0f},
                   TextCase{left, "-100", -48.0f},
                   TextCase{link, "0", 0.0f},
                   TextCase{link, " +1xyz", 1.0f},
                   TextCase{link, "on", 0.0f}})
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (c.parameter);
        // getValueForText answers normalised, so the result is converted back before comparing.
        // "-6.5 dB" becomes 41.5 / 60, about 0.692, and returns as -6.5.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (c.parameter->getValueForText (c.text)), c.plainValue) << c.text;
    }

    // A number too large for an int stops at the largest int rather than wrapping round to some
    // unrelated value.
    EXPECT_EQ (EffectParameterText::toInt ("99999999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ (EffectParameterText::toInt ("-7"), -7);
}

// The processors' fields hold values ready for use: dB become linear factors, percentages become
// fractions, switches become bools, while Hz and the beat division keep their numbers. This test
// pins down those conversions, and the fields a new Stereo Gain starts with.
TEST (EffectFrame, FieldsMirrorTheParametersInTheirOwnUnits)
{
    auto gain = create<StereoGainProcessor> ("Stereo Gain");
    auto chorus = create<VidirAvuvuvProcessor> ("Vidir Avuvuv");
    auto vodu = create<VoduReverProcessor> ("Vodu Rever");
    ASSERT_TRUE (gain != nullptr && chorus != nullptr && vodu != nullptr);

    auto& g = gain->getEffectParameters();
    // No parameter has been set yet, so this is the starting value: 0 dB is 10^(0 / 20), exactly
    // 1.
    EXPECT_EQ (g.leftGain.load(), 1.0f);
    EXPECT_TRUE (g.linkLR.load());
    EXPECT_FALSE (g.monoOut.load());

    // field is a function rather than a value because it has to be read after the parameter is
    // set. The lambdas capture by reference, so the three effects and g must outlive the table.
    struct Case
    {
        BuiltinEffectProcessor* effect;
        const char* id;
        float value;
        std::function<float()> field;
        float expected;
    };

    // The gains follow 10^(dB / 20): -6 dB gives about 0.501 and 12 dB about 3.98. The pair at -48
    // and -47.75 marks the edge of silence: one step above the bottom the factor is about 0.0041
    // again. Rows for the same effect share one instance and run in order.
    const Case cases[] = {
        {gain.get(), "leftGain", -6.0f, [&]
         { return g.leftGain.load(); },
         std::pow (10.0f, -0.3f)},
        {gain.get(), "rightGain", 12.0f, [&]
         { return g.rightGain.load(); },
         std::pow (10.0f, 0.6f)},
        // The lowest setting is silence, not 10^(-48/20).
        {gain.get(), "leftGain", -48.0f, [&]
         { return g.leftGain.load(); },
         0.0f},
        {gain.get(), "rightGain", -47.75f, [&]
         { return g.rightGain.load(); },
         std::pow (10.0f, -47.75f / 20.0f)},
        {gain.get(), "monoOut", 1.0f, [&]
         { return g.monoOut.load() ? 1.0f : 0.0f; },
         1.0f},
        {gain.get(), "linkLR", 0.0f, [&]
         { return g.linkLR.load() ? 1.0f : 0.0f; },
         0.0f},
        {chorus.get(), "modDepth", 50.0f, [&]
         { return chorus->getEffectParameters().modDepth.load(); },
         0.5f},
        {chorus.get(), "feedback", 99.5f, [&]
         { return chorus->getEffectParameters().feedback.load(); },
         0.995f},
        {chorus.get(), "dryWetMix", 100.0f, [&]
         { return chorus->getEffectParameters().dryWetMix.load(); },
         1.0f},
        {chorus.get(), "modFreq", 2.5f, [&]
         { return chorus->getEffectParameters().modFreq.load(); },
         2.5f},
        {vodu.get(), "beatDiv", 3.0f, [&]
         { return (float) vodu->getEffectParameters().beatDiv.load(); },
         3.0f},
        {vodu.get(), "depth", 50.0f, [&]
         { return vodu->getEffectParameters().depth.load(); },
         0.5f},
        {vodu.get(), "smoothing", 0.25f, [&]
         { return vodu->getEffectParameters().smoothing.load(); },
         0.25f},
    };

    for (auto& c : cases)
    {
        // The field is read straight after this call with no wait between, so it must already be
        // up to date when setParameter returns.
        setParameter (*c.effect, c.id, c.value);
        // The tolerance scales with the expected value, so a gain of 0.0041 is held as tightly, in
        // proportion, as one of 3.98. For an expected 0 it shrinks to nothing.
        EXPECT_NEAR (c.field(), c.expected, 1.0e-6f * std::abs (c.expected)) << c.effect->getName() << " " << c.id << " " << c.value;

        if (c.expected == 0.0f)
            EXPECT_EQ (c.field(), 0.0f);
    }
}

TEST (EffectFrame, AParameterBackAtItsDefaultGivesTheFieldANewInstanceStartsWith)
{
    // Some defaults do not come back through their parameter's range (0.8
    // in steps of 0.01 comes back as 0.79999995). A parameter that returns
    // to its default, set by the host, by a new instance's state or from the
    // audio thread, gives its field exactly what a new instance's field
    // holds: else the same state plays otherwise in an instance whose
    // setting once moved (ZeVove's lines are cut from the room size).
    struct Row
    {
        const char* effect;
        const char* id;
        std::function<float (BuiltinEffectProcessor&)> field;
    };

    // Each lambda casts to a reference, which throws if the effect is of another class, so a row
    // with the wrong name cannot quietly read something else.
    const Row rows[] = {
        {"ZeVove", "roomSize", [] (BuiltinEffectProcessor& e)
         { return dynamic_cast<ZeVoveProcessor&> (e).getEffectParameters().roomSize.load(); }},
        {"VazarEDOR", "lfoRate", [] (BuiltinEffectProcessor& e)
         { return dynamic_cast<VazarEdorProcessor&> (e).getEffectParameters().lfoRate.load(); }},
        {"VazarEDOR", "resonance", [] (BuiltinEffectProcessor& e)
         { return dynamic_cast<VazarEdorProcessor&> (e).getEffectParameters().resonance.load(); }},
    };

    for (const auto& row : rows)
    {
        auto fresh = createEffect (row.effect);
        ASSERT_NE (fresh, nullptr);
        auto* freshParameter = fresh->getParameterTree().getParameter (row.id);
        // A condition on the rows themselves. If a default survived the trip through its range,
        // the plain conversion and the starting value would be the same number, and the comparison
        // at the end would pass whichever of them the field got.
        ASSERT_NE (freshParameter->convertFrom0to1 (freshParameter->getDefaultValue()), row.field (*fresh)) << row.id << ": a default that comes back as it is shows nothing";

        juce::MemoryBlock freshState;
        fresh->getStateInformation (freshState);

        // The text both picks the branch below and completes the failure message. When rewording
        // one, keep the words the branches look for; a text that matches neither takes the audio
        // thread's route.
        for (const auto* route : {"by the host", "by a new instance's state", "from the audio thread"})
        {
            auto moved = createEffect (row.effect);
            auto* parameter = moved->getParameterTree().getParameter (row.id);
            // Goes to the end of the range farther from the default, at least half the range away.
            // A normalised default of 0.8 moves to 0, one of 0.3 moves to 1.
            const auto away = parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f;
            const auto index = parameter->getParameterIndex();
            auto* setter = dynamic_cast<RealtimeParameterSetter*> (moved.get());
            ASSERT_NE (setter, nullptr);

            if (juce::String (route).startsWith ("by the host"))
            {
                // The step away is needed: setting the default on an untouched parameter would
                // leave the field at its starting value and prove nothing.
                parameter->setValueNotifyingHost (away);
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
            }
            else if (juce::String (route).contains ("state"))
            {
                parameter->setValueNotifyingHost (away);
                // This state comes from an instance whose settings never moved, so loading it has
                // to undo the move above.
                moved->setStateInformation (freshState.getData(), (int) freshState.getSize());
            }
            else
            {
                setter->setParameterFromAudioThread (index, away);
                setter->setParameterFromAudioThread (index, parameter->getDefaultValue());
            }

            // The comparison is exact on purpose. EXPECT_FLOAT_EQ accepts neighbouring floats and
            // would take 0.79999995 for 0.8, the very difference this test is about.
            EXPECT_EQ (row.field (*moved), row.field (*fresh)) << row.effect << " " << row.id << ", set back " << route;
        }
    }
}

TEST (EffectFrame, StatesAreTheParameterTreeUnderTheEffectsOwnRoot)
{
    struct Case
    {
        const char* name;
        const char* root;
    };

    for (auto c : {Case{"Stereo Gain", "StereoGain"}, Case{"Vidir Avuvuv", "VidirAvuvuv"}, Case{"ZeradaZid", "ZeradaZid"}})
    {
        auto effect = createEffect (c.name);
        ASSERT_NE (effect, nullptr);
        auto xml = savedState (*effect);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), c.root);

        juce::StringArray ids;
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            ids.add (param->getStringAttribute ("id"));

        // Equal counts together with the lookup of every ID below mean that the state holds one
        // entry per parameter and nothing besides.
        EXPECT_EQ (ids.size(), effect->getParameters().size()) << c.name;

        for (auto* parameter : effect->getParameters())
            EXPECT_TRUE (ids.contains (dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID)) << c.name;
    }

    // Automation that the tree's timer has not taken in yet is saved too.
    auto gain = createEffect ("Stereo Gain");
    setParameter (*gain, "leftGain", -7.5f);
    auto xml = savedState (*gain);
    auto* left = xml->getChildByAttribute ("id", "leftGain");
    ASSERT_NE (left, nullptr);
    // The saved value is in plain dB, not normalised. -7.5 is exact in binary and lies on the 0.25
    // dB grid, so neither storing nor snapping changes it.
    EXPECT_DOUBLE_EQ (left->getDoubleAttribute ("value"), -7.5);
}

TEST (EffectFrame, StatesOfOtherEffectsAreIgnoredAndTheRootsCaseIsNot)
{
    auto chorus = createEffect ("Vidir Avuvuv");
    auto flanger = createEffect ("ZeradaZid");
    auto gain = createEffect ("Stereo Gain");
    ASSERT_TRUE (chorus != nullptr && flanger != nullptr && gain != nullptr);

    // Both values differ from ZeradaZid's defaults of 25 and 1, so a state wrongly taken in would
    // show.
    setParameter (*chorus, "modDepth", 80.0f);
    setParameter (*chorus, "modFreq", 7.0f);
    juce::MemoryBlock chorusState;
    chorus->getStateInformation (chorusState);

    // Same parameter IDs, another root: ZeradaZid keeps its own values.
    flanger->setStateInformation (chorusState.getData(), (int) chorusState.getSize());
    EXPECT_FLOAT_EQ (getParameter (*flanger, "modDepth"), 25.0f);
    EXPECT_FLOAT_EQ (getParameter (*flanger, "modFreq"), 1.0f);

    juce::MemoryBlock flangerState;
    flanger->getStateInformation (flangerState);
    // The same in the other direction: this state holds a modDepth of 25, so 80 remains only if it
    // is turned away.
    chorus->setStateInformation (flangerState.getData(), (int) flangerState.getSize());
    EXPECT_FLOAT_EQ (getParameter (*chorus, "modDepth"), 80.0f);

    // A root differing in letter case only is taken; a parameter the state
    // leaves out returns to its default; the next save has the proper root.
    setParameter (*gain, "rightGain", -20.0f);
    // Both are moved off their defaults first, so that the return of rightGain, which the state
    // below leaves out, can be told from never having changed.
    setParameter (*gain, "monoOut", 1.0f);
    auto lower = juce::parseXML (R"(<stereogain><PARAM id="leftGain" value="-3.0"/><PARAM id="monoOut" value="1"/></stereogain>)");
    auto block = toBinary (*lower);
    gain->setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (getParameter (*gain, "leftGain"), -3.0f);
    EXPECT_FLOAT_EQ (getParameter (*gain, "rightGain"), 0.0f) << "left out: the default";
    EXPECT_FLOAT_EQ (getParameter (*gain, "monoOut"), 1.0f);
    // The mirrored field has to follow the reset too: 0 dB is a factor of 1, where -20 dB had made
    // it 0.1.
    EXPECT_FLOAT_EQ (dynamic_cast<StereoGainProcessor&> (*gain).getEffectParameters().rightGain.load(), 1.0f);
    EXPECT_EQ (savedState (*gain)->getTagName(), "StereoGain");

    // Plain XML text, garbage and nothing change nothing.
    const juce::String text = R"(<StereoGain><PARAM id="leftGain" value="5"/></StereoGain>)";
    // The root and ID here are right and only the binary wrapping is absent. Were the text
    // accepted, leftGain would become 5 instead of staying at -3.
    gain->setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    gain->setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (getParameter (*gain, "leftGain"), -3.0f);
}

namespace
{
// The levels and mixes of the effects: a change of one is heard at once,
// whatever glide follows it.
struct LevelRow
{
    const char* effect;
    const char* id;
    // In the parameter's plain units. It must differ from the default, or both runs of the test
    // would render the same sound.
    float value;
    // A setting made before the effect is prepared, without which the
    // level has nothing to act on (none when null).
    const char* setupId = nullptr;
    // Read only when setupId is given, and applied in both runs, so it makes no difference between
    // them by itself.
    float setupValue = 0.0f;
};

// clang-format off
const LevelRow levelRows[] = {
    { "Stereo Gain",  "leftGain",     -12.0f },
    { "Stereo Gain",  "rightGain",    6.0f },
    { "Stereo Gain",  "monoOut",      1.0f },
    { "Vidir Avuvuv", "dryWetMix",    100.0f },
    { "ZeradaZid",    "dryWetMix",    0.0f },
    { "Zozedarada",   "dryWetMix",    0.0f },
    { "DizoVaz",      "dryWetMix",    0.0f },
    { "Dudir Adiru",  "dryWetMix",    0.0f },
    { "RiriRedu",     "dryWetMix",    0.0f },
    { "RurUviv",      "dryWetMix",    0.0f },
    { "RuvozEdod",    "dryWetMix",    0.0f },
    { "ZeVove",       "dryWetMix",    0.0f },
    { "DudiRevo",     "dryLevel",     0.0f },
    { "VazarEDOR",    "mix",          0.0f },
    { "ViravIze",     "level",        -20.0f },
    { "Rezuvada",     "gain",         12.0f, "threshold", -20.0f },
};
// clang-format on
} // namespace

// A change set from the thread that renders, between two pieces of a block
// (as host automation and knob links set it), is heard from the piece's
// first sample: the output there already differs from the output without
// the change, and nothing before it does.
TEST (EffectFrame, ALevelChangedBetweenPiecesIsHeardFromThePiecesFirstSample)
{
    constexpr double rate = 48000.0;
    // changeAt must be a multiple of piece, or no piece would start there and the change would
    // never be made. Here 128 pieces, about 171 ms, run before it and 4 from it on.
    constexpr int piece = 64, changeAt = 8192, length = changeAt + 4 * piece;

    // The fixed seed gives the same noise on every run of the test, so a failure can be repeated.
    juce::Random random (7);
    juce::AudioBuffer<float> input (2, length);

    // The channels are drawn one after the other from the same sequence and so differ. The monoOut
    // row depends on that, since averaging two equal channels would give them back unchanged.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            input.setSample (ch, i, random.nextFloat() - 0.5f);

    for (const auto& row : levelRows)
    {
        SCOPED_TRACE (std::string (row.effect) + " " + row.id);
        std::array<juce::AudioBuffer<float>, 2> outputs;

        // Each run has its own new effect, so no delay line or glide carries over from one to the
        // other. The output without the change goes to slot 0, the one with it to slot 1.
        for (const auto changed : {false, true})
        {
            auto effect = createEffect (row.effect);
            ASSERT_NE (effect, nullptr);
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (effect->getParameterTree().getParameter (row.id));
            ASSERT_NE (parameter, nullptr);
            ASSERT_NE (parameter->convertTo0to1 (row.value), parameter->getValue()) << "the row changes nothing";

            if (row.setupId != nullptr)
                setParameter (*effect, row.setupId, row.setupValue);

            // prepareToPlay does not itself store the rate and block size in the JUCE base class;
            // this call does, so it comes first for any code that asks getSampleRate() or
            // getBlockSize().
            effect->setRateAndBufferSizeDetails (rate, piece);
            effect->prepareToPlay (rate, piece);

            auto& output = outputs[changed ? 1 : 0];
            output.makeCopyOf (input);
            juce::MidiBuffer midi;

            for (int start = 0; start < length; start += piece)
            {
                // Set just before the piece that starts at changeAt is rendered, on the same
                // thread. The setter takes a normalised value, hence the conversion.
                if (changed && start == changeAt)
                    effect->setParameterFromAudioThread (parameter->getParameterIndex(), parameter->convertTo0to1 (row.value));

                // The view points into output and copies nothing, so the effect replaces the input
                // with its result in place, piece by piece.
                juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, piece);
                effect->processBlock (view, midi);
            }
        }

        // Exact equality also requires that two new instances render the same input identically,
        // so any modulation or randomness in an effect has to start from the same state each time.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < changeAt; ++i)
                ASSERT_EQ (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i)) << "changed before its sample, channel " << ch << " sample " << i;

        // A difference in one channel is enough, as a setting may act on one side only. Its size
        // does not matter: a glide may have just begun, but its first step must already reach this
        // sample.
        EXPECT_TRUE (outputs[0].getSample (0, changeAt) != outputs[1].getSample (0, changeAt)
                     || outputs[0].getSample (1, changeAt) != outputs[1].getSample (1, changeAt))
            << "the piece's first sample sounds as without the change";
    }
}
