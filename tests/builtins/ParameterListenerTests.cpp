// The listeners that mirror a value-tree state's parameters into the plain
// fields the DSP reads: their conversion table, their use through a real
// state, and changes made on another thread than the message thread.
#include "builtins/framework/ParameterListeners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

// Each row holds one edge of a conversion: where a bool flips, which way a fraction is cut, and
// whether scale or offset comes first. The listeners are called directly, without a state, so a
// failure here lies in the arithmetic and not in the wiring.
TEST (ParameterListeners, ConversionTable)
{
    struct BoolCase
    {
        float value;
        bool expected;
    };

    std::atomic<bool> flag{false};
    BoolListener boolListener (&flag);

    // The threshold is 0.5 and belongs to the true side: 0.5 gives true, 0.49 gives false.
    // Negative values are simply below it.
    for (auto c : std::initializer_list<BoolCase>{{0.5f, true}, {0.49f, false}, {1.0f, true}, {0.0f, false}, {-3.0f, false}})
    {
        // The flag starts at the opposite of the expected value, so a listener that wrote nothing
        // would fail every row.
        flag = ! c.expected;
        boolListener.parameterChanged ("p", c.value);
        EXPECT_EQ (flag.load(), c.expected) << c.value;
    }

    struct IntCase
    {
        int offset, scale;
        float value;
        int expected;
    };

    // The value is cut to a whole number before it is scaled, then the offset is added. The order
    // shows in the results: 3.9 gives 3 * 2 + 1 = 7, while scaling first would give 8, and 2.99
    // octaves give 24 semitones, not 35. Cutting towards zero also turns -0.9 into 0, where
    // rounding down would give -1.
    for (auto c : std::initializer_list<IntCase>{
             {1, 2, 3.9f, 7},   // cut to 3, then 3 * 2 + 1
             {1, 2, -1.5f, -1}, // cut towards zero: -1 * 2 + 1
             {0, 1, -0.9f, 0},
             {-1, 1, 16.0f, 15},  // 1-based choice to 0-based index
             {0, 12, 2.99f, 24}}) // octaves to semitones
    {
        // No row expects 12345, so a field that was never written can't pass by chance.
        std::atomic<int> field{12345};
        IntegerListener listener (&field, c.offset, c.scale);
        listener.parameterChanged ("p", c.value);
        EXPECT_EQ (field.load(), c.expected) << c.value << " * " << c.scale << " + " << c.offset;
    }

    struct FloatCase
    {
        float scale, value, expected;
    };

    // A float is only multiplied by its scale, with no cut and no offset: 50 percent at 0.01
    // becomes 0.5.
    for (auto c : std::initializer_list<FloatCase>{{0.01f, 50.0f, 0.5f}, {1.0f, -6.5f, -6.5f}, {1000.0f, 0.25f, 250.0f}})
    {
        std::atomic<float> field{-1.0f};
        FloatListener listener (&field, c.scale);
        listener.parameterChanged ("p", c.value);
        EXPECT_FLOAT_EQ (field.load(), c.expected) << c.value << " * " << c.scale;
    }
}

TEST (ParameterListeners, ValuesThatAreNotNumbersLeaveTheFieldAlone)
{
    // The flag starts true because NaN and minus infinity both fail a comparison with 0.5, so a
    // listener that converted them would clear it. Plus infinity would give true either way and
    // proves nothing for this field.
    std::atomic<bool> flag{true};
    std::atomic<int> whole{3};
    std::atomic<float> real{0.25f};
    BoolListener b (&flag);
    IntegerListener i (&whole, 0, 1);
    FloatListener f (&real);

    for (auto bad : {notANumber, inf, -inf})
    {
        b.parameterChanged ("p", bad);
        i.parameterChanged ("p", bad);
        f.parameterChanged ("p", bad);
    }

    EXPECT_TRUE (flag.load());
    EXPECT_EQ (whole.load(), 3);
    EXPECT_EQ (real.load(), 0.25f);

    // A finite value beyond the int range is held at its edge.
    i.parameterChanged ("p", 1.0e12f);
    EXPECT_GT (whole.load(), 2147483000);
    i.parameterChanged ("p", -1.0e12f);
    EXPECT_LT (whole.load(), -2147483000);
}

namespace
{
// A built-in's parameter record and its state, wired as the built-ins do.
struct MirroredProcessor : juce::AudioProcessor
{
    // The listeners are registered first and then called by hand, since registering alone reports
    // later changes only. The raw value is in the parameter's own units, so the default of 4 steps
    // arrives as 4 and is stored as index 3.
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

    ~MirroredProcessor() override
    {
        // The state keeps plain pointers to the listeners, so they are taken off while both sides
        // still exist.
        state.removeParameterListener ("on", &onListener);
        state.removeParameterListener ("steps", &stepsListener);
        state.removeParameterListener ("mix", &mixListener);
    }

    // Static because it runs in the constructor's initialiser list, before the state it describes
    // exists. The checks inside are EXPECT and not ASSERT, as ASSERT returns without a value and
    // would not compile here.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        ParameterLayoutList list;
        auto on = std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"on", 1}, "On", false);
        addParameterToList (list, on);
        EXPECT_EQ (on, nullptr); // taken over
        addParameterToList (list, std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"steps", 1}, "Steps", 1, 16, 4));
        addParameterToList (list, std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{"mix", 1}, "Mix", 0.0f, 100.0f, 50.0f));
        EXPECT_EQ (list.size(), 3u);
        return {list.begin(), list.end()};
    }

    const juce::String getName() const override { return "Mirrored"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // The record the DSP reads.
    std::atomic<bool> on{true};
    // -1 lies outside the indices 0 to 15 that the steps can give, so it shows whether the
    // constructor filled the field. The other two fields likewise start away from their defaults.
    std::atomic<int> stepIndex{-1};
    std::atomic<float> mix{-1.0f};

    // Each listener holds the address of a field, so the fields are declared above the listeners.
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
                           // setValueNotifyingHost takes a value from 0 to 1, so 12 steps are
                           // converted first: (12 - 1) / 15. The listener gets 12 back and stores
                           // 11. The 0.25 for the mix is already normalised: it means 25 percent,
                           // which the scale of 0.01 turns into 0.25 again.
                           steps->setValueNotifyingHost (steps->convertTo0to1 (12.0f));
                           mix->setValueNotifyingHost (0.25f);
                           on->setValueNotifyingHost (1.0f); });
    // Joining makes the thread's writes visible to the checks below. No message loop runs in
    // between, so a field that waited for the message thread would still hold its old value.
    audio.join();

    EXPECT_EQ (processor.stepIndex.load(), 11);
    EXPECT_FLOAT_EQ (processor.mix.load(), 0.25f);
    EXPECT_TRUE (processor.on.load());
}
