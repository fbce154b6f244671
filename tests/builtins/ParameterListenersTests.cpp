// The listeners that mirror a value-tree state's parameters into the fields
// the DSP reads: the conversions of the family, values that are not numbers,
// a real state changed on another thread than the message thread, and the
// fields a parameter table's rows name.
#include "builtins/framework/ParameterListeners.h"
#include "builtins/framework/ParameterTable.h"

#include "common/TestPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

// Listeners of one kind share a field and run in sequence, so a row may start from what the row
// before it left. Keep that in mind when adding or moving rows. The parameter id is left empty
// throughout, as the value alone decides the result.
TEST (ParameterListeners, ConversionsOfTheFamily)
{
    std::atomic<bool> flag{false};
    BoolListener boolean (&flag);
    boolean.parameterChanged ({}, 0.5f);
    EXPECT_TRUE (flag.load());
    boolean.parameterChanged ({}, 0.49f);
    EXPECT_FALSE (flag.load());

    std::atomic<int> number{0};
    IntegerListener integer (&number, 1, 2);
    // The last row depends on its place: NaN must leave the field alone, so the 1 it expects is
    // the one written by 0.0 just before, 0 * 2 + 1.
    const std::pair<float, int> integers[] = {{3.9f, 7}, {-1.5f, -1}, {0.0f, 1}, {std::nanf (""), 1}};

    for (auto [value, expected] : integers)
    {
        integer.parameterChanged ({}, value);
        EXPECT_EQ (number.load(), expected) << value;
    }

    std::atomic<float> level{0.0f};
    FloatListener percent (&level, 0.01f);
    percent.parameterChanged ({}, 50.0f);
    EXPECT_FLOAT_EQ (level.load(), 0.5f);

    // Decibels become a linear gain: -6 dB is 10 to the power of -6 / 20, about 0.501. The second
    // argument is the floor, where the gain is exactly 0 and not the 0.00001 that the formula
    // gives for -100 dB, hence the exact comparison.
    FloatDecibelListener decibels (&level, -100.0f);
    decibels.parameterChanged ({}, -6.0f);
    EXPECT_NEAR (level.load(), 0.501f, 0.001f);
    decibels.parameterChanged ({}, -100.0f);
    EXPECT_EQ (level.load(), 0.0f) << "at the floor";

    enum Shape
    {
        a,
        b,
        c
    };

    std::atomic<Shape> shape{a};
    // An enum value is rounded to the nearest, unlike the integer listener, which cuts: 1.49 gives
    // 1 (b) and 1.5 gives 2 (c).
    EnumListener<Shape> shapes (&shape);
    shapes.parameterChanged ({}, 1.49f);
    EXPECT_EQ (shape.load(), b);
    shapes.parameterChanged ({}, 1.5f);
    EXPECT_EQ (shape.load(), c);

    // A fraction as one of range + 1 whole numbers, offset.
    FractionToIntegerListener fraction (&number, 4, -1);
    // The fraction is multiplied by the range of 4, rounded, and then offset by -1, which gives
    // the five numbers from -1 to 3. So 0.1 becomes 0.4, rounds to 0 and ends at -1, while 0.15
    // becomes 0.6, rounds to 1 and ends at 0.
    const std::pair<float, int> fractions[] = {{0.0f, -1}, {0.1f, -1}, {0.15f, 0}, {0.25f, 0}, {0.5f, 1}, {1.0f, 3}};

    for (auto [value, expected] : fractions)
    {
        fraction.parameterChanged ({}, value);
        EXPECT_EQ (number.load(), expected) << value;
    }

    // The range can change after construction, and the next conversion uses the new one. With a
    // range of 1 only -1 and 0 remain, split at one half. Exactly 0.5 goes up, which rounding
    // halves to the even number would not do.
    fraction.range.store (1);
    fraction.parameterChanged ({}, 0.49f);
    EXPECT_EQ (number.load(), -1);
    fraction.parameterChanged ({}, 0.5f);
    EXPECT_EQ (number.load(), 0);
}

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST (ParameterListeners, ValuesThatAreNotNumbersLeaveTheFieldAlone)
{
    std::atomic<bool> flag{true};
    std::atomic<int> whole{3};
    std::atomic<float> real{0.25f};
    BoolListener b (&flag);
    IntegerListener i (&whole, 0, 1);
    FloatListener f (&real);

    // None of the three may reach a field, whatever its type. The fields are not set again between
    // the passes, so a single wrong write stays visible in the checks after the loop.
    for (auto bad : {notANumber, inf, -inf})
    {
        b.parameterChanged ("p", bad);
        i.parameterChanged ("p", bad);
        f.parameterChanged ("p", bad);
    }

    EXPECT_TRUE (flag.load());
    EXPECT_EQ (whole.load(), 3);
    EXPECT_EQ (real.load(), 0.25f);

    // A finite value beyond the int range is held near its edge.
    i.parameterChanged ("p", 1.0e12f);
    EXPECT_EQ (whole.load(), 2000000000);
    i.parameterChanged ("p", -1.0e12f);
    EXPECT_EQ (whole.load(), -2000000000);
}

namespace
{
// A built-in's parameter record and its state, wired as the built-ins do.
struct MirroredProcessor : StubProcessor
{
    // The default mix of 50 passes through its listener here and is stored as 0.5, so the fields
    // hold converted values before any parameter has moved.
    MirroredProcessor()
        : state (*this, nullptr, "Mirrored", createLayout())
    {
        state.addParameterListener ("on", &onListener);
        state.addParameterListener ("steps", &stepsListener);
        state.addParameterListener ("mix", &mixListener);
        // The fields start from the parameters' defaults.
        onListener.parameterChanged ("on", state.getRawParameterValue ("on")->load());
        stepsListener.parameterChanged ("steps", state.getRawParameterValue ("steps")->load());
        mixListener.parameterChanged ("mix", state.getRawParameterValue ("mix")->load());
    }

    // The members are destroyed after this body, so the state never outlives the registrations of
    // listeners that are gone.
    ~MirroredProcessor() override
    {
        state.removeParameterListener ("on", &onListener);
        state.removeParameterListener ("steps", &stepsListener);
        state.removeParameterListener ("mix", &mixListener);
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        ParameterLayoutList list;
        auto on = std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"on", 1}, "On", false);
        // The pointer is passed as a named variable here and as a temporary below, so both ways of
        // handing over a parameter are covered. The named one must be empty afterwards.
        addParameterToList (list, on);
        EXPECT_EQ (on, nullptr); // taken over
        addParameterToList (list, std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"steps", 1}, "Steps", 1, 16, 4));
        addParameterToList (list, std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"mix", 1}, "Mix", 0.0f, 100.0f, 50.0f));
        EXPECT_EQ (list.size(), 3u);
        return {list.begin(), list.end()};
    }

    // The record the DSP reads.
    std::atomic<bool> on{true};
    std::atomic<int> stepIndex{-1};
    std::atomic<float> mix{-1.0f};

    // These offsets and scales tie the parameter's units to the record's: steps 1 to 16 become
    // indices 0 to 15, and 0 to 100 percent becomes 0 to 1.
    BoolListener onListener{&on};
    IntegerListener stepsListener{&stepIndex, -1, 1};
    FloatListener mixListener{&mix, 0.01f};

    juce::AudioProcessorValueTreeState state;
};
} // namespace

TEST (ParameterListeners, MirrorAStateFromAnyThread)
{
    MirroredProcessor processor;
    EXPECT_FALSE (processor.on.load());
    EXPECT_EQ (processor.stepIndex.load(), 3);
    EXPECT_FLOAT_EQ (processor.mix.load(), 0.5f);

    auto* steps = processor.state.getParameter ("steps");
    auto* mix = processor.state.getParameter ("mix");
    auto* on = processor.state.getParameter ("on");

    // Host automation arrives on the audio thread: the fields change there,
    // before any message is delivered.
    std::thread audio ([&]
                       {
                           // The three values differ from the defaults of 4, 50 and off, so each
                           // field has to move for the checks to pass.
                           steps->setValueNotifyingHost (steps->convertTo0to1 (12.0f));
                           mix->setValueNotifyingHost (0.25f);
                           on->setValueNotifyingHost (1.0f); });
    audio.join();

    EXPECT_EQ (processor.stepIndex.load(), 11);
    EXPECT_FLOAT_EQ (processor.mix.load(), 0.25f);
    EXPECT_TRUE (processor.on.load());
}

namespace
{
// A record whose table names a field of each kind; the processor hears every
// row (useTable) or only "mix" (useFields).
struct RowFields : EffectParameterRecord
{
    // The numbers 0 to 2 are the range of the "shape" row, so a new shape needs a wider range
    // there too.
    enum Shape
    {
        round,
        square,
        saw
    };

    // One table, built on the first call, serves both the processor's parameter layout and the
    // record's fields, so their ids can't drift apart. The last row, "free", names no field: only
    // the processor can hear of it.
    static const EffectParameterTable& table()
    {
        static const EffectParameterTable rows{
            onOffParameter ("on", nullptr, true).into<&RowFields::on>(),
            wholeParameter ("steps", nullptr, 1, 16, 4).into<&RowFields::steps>(),
            decimalParameter ("mix", nullptr, {0.0f, 100.0f, 0.01f, 1.0f}, 80.0f, "%").into<&RowFields::mix> (0.01f),
            wholeParameter ("shape", nullptr, 0, 2, 2).into<&RowFields::shape>(),
            decimalParameter ("gain", nullptr, {-60.0f, 12.0f}, -6.0f, "dB").intoGain<&RowFields::gain> (-60.0f),
            decimalParameter ("free", nullptr, {0.0f, 1.0f}, 0.5f)};
        return rows;
    }

    // With useTable the processor hears each row. Otherwise it is signed up for "mix" alone, while
    // useFields still feeds the fields of the other rows.
    RowFields (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener* processor, bool processorHearsAll)
        : EffectParameterRecord (tree, processor)
    {
        if (processorHearsAll)
        {
            useTable (table());
        }
        else
        {
            listenProcessor ({"mix"});
            useFields (table());
        }
    }

    // The start values all differ from the rows' defaults, so the first checks of the test prove
    // that construction filled the fields.
    std::atomic<bool> on{false};
    std::atomic<int> steps{0};
    std::atomic<float> mix{0.0f};
    std::atomic<Shape> shape{round};
    std::atomic<float> gain{-1.0f};
};

// Hears a parameter after the record's fields, and notes what "mix"'s field
// held by then.
struct HearingProcessor : StubProcessor, juce::AudioProcessorValueTreeState::Listener
{
    // The parameters must exist before a RowFields can be attached, so the state is built from the
    // table here and the record comes later.
    HearingProcessor()
        : state (*this, nullptr, "Rows", makeEffectParameterLayout (RowFields::table()))
    {
    }

    void parameterChanged (const juce::String& id, float) override
    {
        heard.add (id);
        // The record is built on this processor's state, so the pointer is null until the test
        // sets it. The check covers a call that comes before then.
        if (id == "mix" && record != nullptr)
            mixSeen = record->mix.load();
    }

    juce::AudioProcessorValueTreeState state;
    RowFields* record = nullptr;
    juce::StringArray heard;
    float mixSeen = -1.0f;
};

// Takes a value in the parameter's own units, such as 9 steps or -60 dB, and converts it to the 0
// to 1 that the host call needs. The id must be one of the table's, since getParameter returns
// null for an unknown one.
void setPlain (juce::AudioProcessorValueTreeState& state, const char* id, float value)
{
    auto* parameter = state.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (ParameterListeners, EachRowFeedsTheFieldItNamesAndTheProcessorHearsOfItAfter)
{
    for (const auto processorHearsAll : {true, false})
    {
        HearingProcessor processor;
        // Declared after the processor so that it is destroyed first, while the state it refers to
        // still exists.
        RowFields record (processor.state, &processor, processorHearsAll);
        processor.record = &record;

        // The fields start at their rows' defaults, each in its own terms.
        EXPECT_TRUE (record.on.load());
        EXPECT_EQ (record.steps.load(), 4);
        EXPECT_FLOAT_EQ (record.mix.load(), 0.8f);
        EXPECT_EQ (record.shape.load(), RowFields::saw);
        EXPECT_NEAR (record.gain.load(), 0.501f, 0.001f);

        // The order of these calls is the order expected in the heard list below. Each value
        // differs from its row's default.
        setPlain (processor.state, "on", 0.0f);
        setPlain (processor.state, "steps", 9.0f);
        setPlain (processor.state, "mix", 25.0f);
        setPlain (processor.state, "shape", 1.0f);
        setPlain (processor.state, "gain", -60.0f);
        setPlain (processor.state, "free", 0.25f);

        EXPECT_FALSE (record.on.load());
        EXPECT_EQ (record.steps.load(), 9);
        EXPECT_FLOAT_EQ (record.mix.load(), 0.25f);
        EXPECT_EQ (record.shape.load(), RowFields::square);
        EXPECT_EQ (record.gain.load(), 0.0f) << "at the floor";

        // The processor hears every row, or only what it asked for, and
        // finds the field already moved.
        const auto expected = processorHearsAll ? juce::StringArray{"on", "steps", "mix", "shape", "gain", "free"} : juce::StringArray{"mix"};
        // The whole list is compared, so a repeated call, a changed order or a call made while the
        // record was being built would fail too.
        EXPECT_EQ (processor.heard, expected) << processorHearsAll;
        // 0.25 is the new value in the field's own terms. Had the processor been told first, it
        // would have noted the default, 0.8.
        EXPECT_FLOAT_EQ (processor.mixSeen, 0.25f);
    }
}
