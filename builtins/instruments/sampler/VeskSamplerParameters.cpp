/*
 * Turns one table of rows into the sampler's host parameters and keeps a converted atomic copy of
 * their values for the engine. createParameterLayout reads the table before any object exists; the
 * constructor then ties row i to listener i, and a change in the tree flows through that listener
 * into its field. The table index is the link between the two lists, so they must stay in the same
 * order. convertLegacyState is separate from this path: it has its own table and turns old root
 * attributes into the elements that makeParamElement builds.
 */
#include "builtins/instruments/sampler/VeskSamplerParameters.h"

#include "builtins/framework/InternalPlugin.h"
#include "builtins/framework/ParameterTable.h"
#include "core/CLocaleNumbers.h"
#include "core/OutsideNumbers.h"

namespace
{
using Kind = VeskSamplerParameters::ControlKind;

// clang-format off
const std::array<VeskSamplerParameters::Info, VeskSamplerParameters::numParameters> infos { {
    //  id                    int    min     max      step  skew  sym    default  unit    caption        control
    { "polyphony",            true,  1,      64,      1,    1,    false, 64,      "",     "Voices",      Kind::slider },
    { "masterLevel",          false, 0,      100,     0.1f, 1,    false, 100,     "%",    "Level",       Kind::slider },
    { "pbUpSemi",             true,  -48,    48,      1,    1,    false, 2,       "st",   "Up",          Kind::slider },
    { "pbDnSemi",             true,  -48,    48,      1,    1,    false, -2,      "st",   "Down",        Kind::slider },
    { "pbLagSec",             false, 0.01f,  1,       0,    1,    false, 0.01f,   "sec",  "Lag",         Kind::slider },
    { "glideSecPerOctave",    false, 0,      10,      0,    0.33f, false, 0,      "sec",  "Glide",       Kind::slider },
    { "ampVelSens",           false, 0,      100,     0,    1,    false, 50,      "%",    "Vel",         Kind::slider },
    { "filterVelSens",        false, 0,      100,     0,    1,    false, 90,      "%",    "Vel",         Kind::slider },
    { "osc1SampleSelect",     false, 0,      1,       0,    1,    false, 0,       "",     "S.Sel",       Kind::comboBox },
    { "osc1VoiceMode",        true,  0,      2,       1,    1,    false, 0,       "",     "Mode",        Kind::comboBox },
    { "osc1PitchAlgo",        true,  0,      1,       1,    1,    false, 0,       "",     "Algo",        Kind::comboBox },
    { "osc1PlayDirection",    true,  0,      1,       1,    1,    false, 0,       "",     "Direction",   Kind::comboBox },
    { "osc1Shift",            true,  -24,    24,      1,    1,    false, 0,       "st",   "Shift",       Kind::slider },
    { "osc1Pitch",            true,  -36,    36,      1,    1,    false, 0,       "st",   "Transpose",   Kind::slider },
    { "osc1Coarse",           true,  -36,    36,      1,    1,    false, 0,       "st",   "Coarse",      Kind::slider },
    { "osc1Detune",           false, -100,   100,     0,    0.25f, true,  0,      "cent", "Fine",        Kind::slider },
    { "fltAttack",            false, 0,      32,      0,    0.23f, false, 0,      "sec",  "Attack",      Kind::slider },
    { "fltDecay",             false, 0,      32,      0,    0.23f, false, 0.25f,  "sec",  "Decay",       Kind::slider },
    { "fltSustain",           false, 0,      100,     0,    0.4f, false, 0,       "%",    "Sustain",     Kind::slider },
    { "fltRelease",           false, 0,      32,      0,    0.23f, false, 9,      "sec",  "Release",     Kind::slider },
    { "ampAttack",            false, 0,      32,      0,    0.23f, false, 0,      "sec",  "Attack",      Kind::slider },
    { "ampDecay",             false, 0,      32,      0,    0.23f, false, 0,      "sec",  "Decay",       Kind::slider },
    { "ampSustain",           false, 0,      100,     0,    1,    false, 100,     "%",    "Sustain",     Kind::slider },
    { "ampRelease",           false, 0,      32,      0,    0.23f, false, 0.04f,  "sec",  "Release",     Kind::slider },
    { "filterType",           true,  0,      5,       1,    1,    false, 0,       "",     "Type",        Kind::comboBox },
    { "filterStages",         true,  0,      3,       1,    1,    false, 0,       "",     "Stages",      Kind::comboBox },
    { "filterGain",           false, -12,    12,      0,    1,    false, 0,       "dB",   "Gain",        Kind::slider },
    { "filterCutoff",         false, 0,      20000,   0,    0.33f, false, 20000,  "Hz",   "Cutoff",      Kind::slider },
    { "filterVelCutoff",      false, -100,   100,     0,    1,    false, 0,       "%",    "Vel",         Kind::slider },
    { "filterRes",            false, 0,      30,      0,    1,    false, 0,       "dB",   "Res",         Kind::slider },
    { "filterEnvAmt",         false, 0,      20000,   0,    0.35f, false, 20000,  "Hz",   "Env Amt",     Kind::slider },
    { "filterKeyTrk",         false, -200,   200,     0,    1,    false, 60,      "%",    "Key Trk",     Kind::slider },
    { "lfoWaveform",          true,  0,      7,       1,    1,    false, 0,       "",     "Waveform",    Kind::comboBox },
    { "lfoVariation",         true,  0,      1,       1,    1,    false, 0,       "",     "Variation",   Kind::comboBox },
    { "lfoRate",              false, 0.01f,  100,     0,    0.23f, false, 5,      "Hz",   "Rate",        Kind::slider },
    { "lfoSyncRate",          false, 0,      1,       0,    1,    false, 0.6f,    "",     "Rate",        Kind::slider },
    { "lfoPhase",             false, 0,      1,       0,    1,    false, 0,       "",     "Phase",       Kind::slider },
    { "lfoSyncMode",          true,  0,      4,       1,    1,    false, 0,       "",     "Sync",        Kind::comboBox },
    { "lfoOneShot",           true,  0,      1,       1,    1,    false, 0,       "",     "1Shot",       Kind::button },
    { "lfoPitchDepth",        false, -48,    48,      0,    0.23f, true,  0,      "st",   "Pitch",       Kind::slider },
    { "lfoCutoffDepth",       false, -100,   100,     0,    1,    false, 0,       "%",    "Cutoff",      Kind::slider },
    { "lfoAmpDepth",          false, 0,      100,     1,    1,    false, 0,       "%",    "Amp",         Kind::slider },
    { "mwPitchDepth",         false, -48,    48,      0,    0.23f, true,  0,      "st",   "Pitch",       Kind::slider },
    { "mwCutoffDepth",        false, -150,   150,     0,    1,    false, 0,       "%",    "Cutoff",      Kind::slider },
    { "mwLfoPitchDepth",      false, -48,    48,      0,    0.23f, true,  0,      "st",   "LFO/Pitch",   Kind::slider },
    { "mwLfoCutoffDepth",     false, -150,   150,     0,    1,    false, 0,       "%",    "LFO/Cutoff",  Kind::slider },
    { "mwLagSec",             false, 0.01f,  2.5f,    0,    1,    false, 0.01f,   "sec",  "Lag",         Kind::slider },
    { "sampleStart",          false, 0,      1,       0,    0.5f, false, 0,       "",     "Sample Start", Kind::slider },
    { "sampleStartVar",       false, 0,      1,       0,    0.5f, false, 0,       "",     "Randomize",   Kind::slider },
} };
// clang-format on

juce::String cut (const juce::String& text, int maximumLength)
{
    // A maximumLength of zero or less means no limit, so it must not reach substring, which would
    // return an empty string. A limit longer than the text returns the whole text.
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

// Six significant digits in general notation, with a decimal point whatever
// locale the host set.
juce::String floatToText (float value, int maximumLength)
{
    // The cut comes after formatting, so it drops digits without rounding: 0.123456 with a limit
    // of 4 becomes "0.12".
    return cut (CLocaleNumbers::writeGeneral ((double) value), maximumLength);
}
} // namespace

// The reference is to a constant table that lives as long as the program, so callers may keep it,
// along with the char pointers in its rows. A position in it is also the position in the
// constructor's listener list.
const std::array<VeskSamplerParameters::Info, VeskSamplerParameters::numParameters>& VeskSamplerParameters::getInfos()
{
    return infos;
}

// A linear search for an exact, case-sensitive match. Callers must test for -1 before using the
// result as an array index, since cast to size_t it becomes a huge number.
int VeskSamplerParameters::indexOf (const juce::String& id)
{
    // The comparison is between a juce::String and a char pointer, so it compares the text and not
    // the addresses.
    for (size_t i = 0; i < infos.size(); ++i)
        if (id == infos[i].id)
            return (int) i;

    return -1;
}

// Position n in a list is the text for value n, so each list needs as many entries as its row in
// infos has values: filterStages runs from 0 to 3 and has four texts. Nothing checks this, so a
// changed range needs its list changed too. The host does not get these texts, because
// createParameterLayout formats int parameters as plain numbers.
juce::StringArray VeskSamplerParameters::getChoiceTexts (const juce::String& id)
{
    if (id == "osc1VoiceMode")
        return {"Polyphonic", "Mono/Retrig", "Mono/Legato"};
    if (id == "osc1PitchAlgo")
        return {"Pitched", "Unpitched"};
    // Value 1, "Rev", is the one that sets osc1PlayReverse, through the BoolListener in the
    // constructor. Swapping the texts would turn the meaning round without changing the sound.
    if (id == "osc1PlayDirection")
        return {"Fwd", "Rev"};
    // "OFF" takes value 0, so the real filter shapes start at 1. It is also the table's default.
    if (id == "filterType")
        return {"OFF", "LowPass", "HighPass", "BandPass-1", "BandPass-2", "Notch"};
    // The slope is 12 dB times the value plus one: value 0 is 12 dB and value 3 is 48 dB.
    if (id == "filterStages")
        return {"12 dB", "24 dB", "36 dB", "48 dB"};
    // The listener stores this value as a FunctionTableLFO::Waveform, so the texts have to follow
    // the order of that enum.
    if (id == "lfoWaveform")
        return {"Sine", "Triangle", "Square", "Saw Up", "Saw Dn", "S/Hold", "Random", "Custom"};
    if (id == "lfoVariation")
        return {"Bi", "Uni"};
    // Value 0 is the free rate in Hertz. processBlock locks the LFO to the song position only for
    // values above 0, so "Hertz" has to stay first.
    if (id == "lfoSyncMode")
        return {"Hertz", "Notes", "Dotted", "Triplet", "All"};

    // osc1SampleSelect is the one comboBox row that ends up here. Its value is a fraction from 0
    // to 1 and its choices depend on the set that is loaded, so no fixed list can name them.
    return {};
}

// Static, and needs nothing but infos, because the processor calls it to build the tree before its
// VeskSamplerParameters member exists. Parameters are added in table order, so moving a row also
// moves the parameter in the order the host is given.
juce::AudioProcessorValueTreeState::ParameterLayout VeskSamplerParameters::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (auto& info : infos)
    {
        // The 1 is JUCE's version hint, which belongs to the parameter's identity along with the
        // text ID. Audio Unit hosts use it when ordering parameters, so a hint must not change
        // once a parameter is in use.
        const juce::ParameterID id{info.id, 1};

        if (info.isInt)
        {
            // Only the range and default of the row are used here; step, skew and symmetricSkew
            // have no effect on an int parameter. Both lambdas capture nothing, so the parameter
            // holds no reference to this scope.
            layout.add (std::make_unique<juce::AudioParameterInt> (
                id,
                info.id,
                (int) info.minimum,
                (int) info.maximum,
                (int) info.defaultValue,
                juce::AudioParameterIntAttributes()
                    .withLabel (info.unit)
                    .withStringFromValueFunction ([] (int value, int maximumLength)
                                                  { return cut (juce::String (value), maximumLength); })
                    .withValueFromStringFunction ([] (const juce::String& text)
                                                  { return EffectParameterText::toInt (text); })));
        }
        else
        {
            // A step of 0 makes the range continuous. A skew below 1 gives more travel to low
            // values: filterCutoff at half travel is 20000 * 0.5^(1/0.33), about 2450 Hz. With
            // symmetricSkew the curve starts at the middle instead: osc1Detune at 0.75 is half way
            // up the upper side, and 0.5^(1/0.25) = 0.0625 gives 6.25 cents.
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id,
                info.id,
                juce::NormalisableRange<float> (info.minimum, info.maximum, info.step, info.skew, info.symmetricSkew),
                info.defaultValue,
                juce::AudioParameterFloatAttributes()
                    .withLabel (info.unit)
                    .withStringFromValueFunction (floatToText)
                    .withValueFromStringFunction ([] (const juce::String& text)
                                                  { return EffectParameterText::toFloat (text); })));
        }
    }

    return layout;
}

// Both the tree and the processor listener are kept without ownership and must outlive this
// object, since the destructor uses them again. The processor passes itself while it is still
// being constructed; the defaults at the end go straight to the field listeners and not through
// it.
VeskSamplerParameters::VeskSamplerParameters (juce::AudioProcessorValueTreeState& t, juce::AudioProcessorValueTreeState::Listener* p)
    : tree (t)
    , processorListener (p)
{
    InternalPlugin::addRealtimeTree (tree);

    auto sampleSelect = std::make_unique<FractionToIntegerListener> (&osc1SampleMapIndex, 1, -1);
    // The plain pointer has to be taken before the unique_ptr is moved into the array below. The
    // array then owns the listener, and the pointer stays valid as long as the array does.
    sampleSelectListener = sampleSelect.get();

    // Entry i serves row i of infos. The entries share one base type, so a swapped pair still
    // compiles and writes values to the wrong fields, and a missing entry leaves a null pointer at
    // the end that the last loop would call through. The rows given 0.01f are percentages, and
    // those that convertLegacyState reads from an attribute have the opposite factor, 100, there.
    listeners = {{
        std::make_unique<IntegerListener> (&polyphony),
        std::make_unique<FloatListener> (&masterLevel, 0.01f),
        std::make_unique<IntegerListener> (&pitchBendUpSemitones),
        std::make_unique<IntegerListener> (&pitchBendDownSemitones),
        std::make_unique<FloatListener> (&pbLagSec),
        std::make_unique<FloatListener> (&glideSecPerOctave),
        std::make_unique<FloatListener> (&ampVelocitySensitivity, 0.01f),
        std::make_unique<FloatListener> (&filterVelocitySensitivity, 0.01f),
        std::move (sampleSelect),
        std::make_unique<IntegerListener> (&osc1VoiceModeIndex),
        std::make_unique<IntegerListener> (&osc1PitchAlgoIndex),
        std::make_unique<BoolListener> (&osc1PlayReverse),
        std::make_unique<IntegerListener> (&osc1TimbreShiftSemitones),
        std::make_unique<IntegerListener> (&osc1PitchOffsetSemitones),
        std::make_unique<IntegerListener> (&osc1DetuneOffsetSemitones),
        std::make_unique<FloatListener> (&osc1DetuneOffsetCents),
        std::make_unique<FloatListener> (&filterEgAttackTimeSeconds),
        std::make_unique<FloatListener> (&filterEgDecayTimeSeconds),
        std::make_unique<FloatListener> (&filterEgSustainLevel, 0.01f),
        std::make_unique<FloatListener> (&filterEgReleaseTimeSeconds),
        std::make_unique<FloatListener> (&ampEgAttackTimeSeconds),
        std::make_unique<FloatListener> (&ampEgDecayTimeSeconds),
        std::make_unique<FloatListener> (&ampEgSustainLevel, 0.01f),
        std::make_unique<FloatListener> (&ampEgReleaseTimeSeconds),
        std::make_unique<IntegerListener> (&filterType),
        std::make_unique<IntegerListener> (&filterStages),
        std::make_unique<FloatDecibelListener> (&filterGain, -100.0f),
        std::make_unique<FloatListener> (&filterCutoff),
        std::make_unique<FloatListener> (&filterVelCutoff, 0.01f),
        std::make_unique<FloatListener> (&filterResonance),
        std::make_unique<FloatListener> (&filterEnvAmount),
        std::make_unique<FloatListener> (&filterKeyTracking, 0.01f),
        std::make_unique<EnumListener<FunctionTableLFO::Waveform>> (&lfo1WaveformIndex),
        std::make_unique<EnumListener<FunctionTableLFO::Variation>> (&lfo1VariationIndex),
        std::make_unique<FloatListener> (&lfo1Rate),
        std::make_unique<FloatListener> (&lfo1SyncRate),
        std::make_unique<FloatListener> (&lfo1Phase),
        std::make_unique<IntegerListener> (&lfo1SyncMode),
        std::make_unique<BoolListener> (&lfo1OneShot),
        std::make_unique<FloatListener> (&lfo1PitchDepth),
        std::make_unique<FloatListener> (&lfo1CutoffDepth, 0.01f),
        std::make_unique<FloatListener> (&lfo1AmpDepth, 0.01f),
        std::make_unique<FloatListener> (&mwPitchDepth),
        std::make_unique<FloatListener> (&mwCutoffDepth, 0.01f),
        std::make_unique<FloatListener> (&mwLfoPitchDepth),
        std::make_unique<FloatListener> (&mwLfoCutoffDepth, 0.01f),
        std::make_unique<FloatListener> (&mwLagSec),
        std::make_unique<FloatListener> (&sampleStartFraction),
        std::make_unique<FloatListener> (&sampleStartRange),
    }};

    for (auto& info : infos)
        listenToParameter (tree, info.id, processorListener);

    // Each field starts at its row's default, so the table alone states it.
    for (size_t i = 0; i < infos.size(); ++i)
    {
        // The tree gets a plain pointer and the array keeps ownership, which is why the destructor
        // has to take each listener off again.
        listenToParameter (tree, infos[i].id, listeners[i].get());
        // The listener is called directly, so the default passes through the same conversion as a
        // later change, and the processor is not told. Without this call a field would stay at
        // zero until its parameter first changed.
        listeners[i]->parameterChanged (infos[i].id, infos[i].defaultValue);
    }
}

// Both sets of listeners have to leave the tree here, before the members are destroyed. Otherwise
// the tree would keep pointers to freed field listeners and to a processor that is going away.
VeskSamplerParameters::~VeskSamplerParameters()
{
    // The processor goes first, so a change that arrives between the two loops can still update a
    // field but no longer causes a reaction.
    for (auto& info : infos)
        stopListeningToParameter (tree, info.id, processorListener);

    for (size_t i = 0; i < infos.size(); ++i)
        stopListeningToParameter (tree, infos[i].id, listeners[i].get());
}

// Stores only the range. osc1SampleMapIndex is not worked out again here and keeps the index from
// the last parameter change, so a caller that needs the new index has to ask sampleSelectIndexFor
// or let the parameter change.
void VeskSamplerParameters::setSampleSelectRange (int numSamples) noexcept
{
    // Relaxed order is enough because the number stands alone: no other data is published with it.
    sampleSelectListener->range.store (numSamples, std::memory_order_relaxed);
}

// The answer depends on the range stored last, so the same value can stand for another sample once
// a set of a different size has been loaded. Ask after setSampleSelectRange, not before.
int VeskSamplerParameters::sampleSelectIndexFor (float value) const noexcept
{
    return sampleSelectListener->convert (value);
}

//==============================================================================
//==============================================================================
std::unique_ptr<juce::XmlElement> VeskSamplerParameters::makeParamElement (const juce::String& id, float value)
{
    auto element = std::make_unique<juce::XmlElement> ("PARAM");
    element->setAttribute ("id", id);
    // Widening a float to double is exact, so the number handed over is the float itself and not
    // the decimal it was typed as: 0.1f is passed as roughly 0.100000001.
    element->setAttribute ("value", (double) value);
    return element;
}

// Old states kept their values mostly as engine units, such as a level from 0 to 1, while the tree
// works in percent, so each row carries a factor. Elements are added behind what target already
// holds and nothing is replaced. They come in the order of this table, which differs from infos,
// so they have to be matched by id and not by position.
void VeskSamplerParameters::convertLegacyState (juce::XmlElement& target, const juce::XmlElement& legacy)
{
    // Chooses how the loop below gets a value: from an attribute as a whole number, from an
    // attribute as a double, or from the table alone.
    enum ReadAs
    {
        integer,
        number,
        constant
    };

    struct Row
    {
        const char* id;
        // Null in the constant rows, which are not looked up. A row that is read as integer or
        // number must have a name here.
        const char* attribute;
        ReadAs readAs;
        // Given in the unit of the old attribute, because the factor is applied afterwards:
        // ampSustain has 0.8, which becomes 80. These are not the defaults of infos: ampRelease is
        // 0.5 here and 0.04 there, so one table cannot replace the other.
        double defaultValue;
        double factor;
    };

    // clang-format off
    static const Row rows[] = {
        { "polyphony",         "polyphony",                  integer,  64,    1 },
        { "masterLevel",       "masterLevel",                number,   1,     100 },
        { "pbUpSemi",          "pitchBendUpSemitones",       integer,  2,     1 },
        { "pbDnSemi",          "pitchBendDownSemitones",     integer,  2,     1 },
        { "pbLagSec",          "pbLagSec",                   number,   0.01,  1 },
        { "glideSecPerOctave", "glideSecPerOctave",          number,   0,     1 },
        { "ampVelSens",        "ampVelocitySensitivity",     number,   1,     100 },
        { "filterVelSens",     "filterVelocitySensitivity",  number,   1,     100 },
        { "lfoWaveform",       "lfo1WaveformIndex",          integer,  0,     1 },
        { "lfoVariation",      "lfo1VariationIndex",         integer,  0,     1 },
        { "lfoSyncMode",       nullptr,                      constant, 0,     1 },
        { "lfoRate",           "lfo1Rate",                   number,   5,     1 },
        { "lfoSyncRate",       nullptr,                      constant, 0.6,   1 },
        { "lfoPhase",          nullptr,                      constant, 1,     1 },
        { "lfoPitchDepth",     "lfo1PitchDepth",             number,   0,     1 },
        { "lfoCutoffDepth",    "lfo1CutoffDepth",            number,   0,     100 },
        { "lfoAmpDepth",       nullptr,                      constant, 0,     1 },
        { "lfoOneShot",        nullptr,                      constant, 0,     1 },
        { "mwPitchDepth",      "mwPitchDepth",               number,   0,     1 },
        { "mwCutoffDepth",     "mwCutoffDepth",              number,   0,     100 },
        { "mwLfoPitchDepth",   "mwLfoPitchDepth",            number,   0,     1 },
        { "mwLfoCutoffDepth",  "mwLfoCutoffDepth",           number,   0,     100 },
        { "osc1VoiceMode",     "osc1VoiceModeIndex",         integer,  0,     1 },
        { "osc1PitchAlgo",     "osc1PitchAlgoIndex",         integer,  0,     1 },
        { "osc1PlayDirection", nullptr,                      constant, 0,     1 },
        { "osc1Shift",         "osc1TimbreShiftSemitones",   integer,  0,     1 },
        { "osc1Pitch",         "osc1PitchOffsetSemitones",   integer,  0,     1 },
        { "osc1Coarse",        "osc1DetuneOffsetSemitones",  integer,  0,     1 },
        { "osc1Detune",        "osc1DetuneOffsetCents",      number,   0,     1 },
        { "sampleStart",       "sampleStartFraction",        number,   0,     1 },
        { "sampleStartVar",    "sampleStartRange",           number,   0,     1 },
        { "filterType",        "filterType",                 integer,  0,     1 },
        { "filterStages",      "filterStages",               integer,  0,     1 },
        { "filterGain",        "filterGainDb",               number,   0,     1 },
        { "filterCutoff",      "filterCutoff",               number,   20000, 1 },
        { "filterVelCutoff",   "filterVelCutoff",            number,   0,     100 },
        { "filterRes",         "filterResonance",            number,   0,     1 },
        { "filterEnvAmt",      "filterEnvAmount",            number,   1,     1 },
        { "filterKeyTrk",      "filterKeyTracking",          number,   1,     100 },
        { "ampAttack",         "ampEgAttackTimeSeconds",     number,   0.1,   1 },
        { "ampDecay",          "ampEgDecayTimeSeconds",      number,   0.1,   1 },
        { "ampSustain",        "ampEgSustainLevel",          number,   0.8,   100 },
        { "ampRelease",        "ampEgReleaseTimeSeconds",    number,   0.5,   1 },
        { "fltAttack",         "filterEgAttackTimeSeconds",  number,   0,     1 },
        { "fltDecay",          "filterEgDecayTimeSeconds",   number,   0.1,   1 },
        { "fltSustain",        "filterEgSustainLevel",       number,   0,     100 },
        { "fltRelease",        "filterEgReleaseTimeSeconds", number,   0,     1 },
    };
    // clang-format on

    for (auto& row : rows)
    {
        // Constant rows keep this value. One of them is lfoPhase at 1, the setting at which
        // processBlock leaves the LFO's phase alone.
        double value = row.defaultValue;

        // The defaults of the integer rows are whole numbers, so the cast loses nothing. For the
        // number rows, limits of 1e30 either way leave room for the largest factor: 1e30 * 100 is
        // 1e32, well inside the float range of about 3.4e38.
        if (row.readAs == integer)
            value = OutsideNumbers::intAttribute (legacy, row.attribute, (int) row.defaultValue);
        else if (row.readAs == number)
            value = OutsideNumbers::doubleAttribute (legacy, row.attribute, row.defaultValue, -1.0e30, 1.0e30);

        // The product is formed in double and narrowed once at the end. release() hands the
        // element over, since addChildElement takes ownership of the raw pointer.
        target.addChildElement (makeParamElement (row.id, (float) (value * row.factor)).release());
    }
}
