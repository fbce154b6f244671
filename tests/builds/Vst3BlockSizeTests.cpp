// Plexa.vst3 prepared for 512-sample blocks and then given longer ones, as
// some hosts do although VST 3 forbids it: it renders them as it renders
// 512-sample blocks (the same samples, the note where it was played), in
// pieces of the prepared size, and leaves the host's memory alone.
#include "Vst3TestSupport.h"

#include "common/TestAudio.h"

#include <gtest/gtest.h>

using namespace PlexaVst3;

namespace
{
constexpr int noteAt = 1000;
constexpr int releaseAt = 9000;
constexpr int totalSamples = 12288;

// A fresh instance prepared for 512-sample blocks, played blocks of the
// given sizes in turn (repeated until totalSamples): A4 from noteAt, released
// at releaseAt.
juce::AudioBuffer<float> render (const std::vector<int>& blockSizes)
{
    auto instance = create();

    if (instance == nullptr)
    {
        ADD_FAILURE() << "no instance";
        return {};
    }

    prepare (*instance);
    juce::AudioBuffer<float> out (2, totalSamples);
    juce::MidiBuffer midi;
    size_t next = 0;

    for (int start = 0; start < totalSamples;)
    {
        const auto size = std::min (blockSizes[next++ % blockSizes.size()], totalSamples - start);
        juce::AudioBuffer<float> block (2, size);
        block.clear();
        midi.clear();

        if (juce::isPositiveAndBelow (noteAt - start, size))
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), noteAt - start);

        if (juce::isPositiveAndBelow (releaseAt - start, size))
            midi.addEvent (juce::MidiMessage::noteOff (1, 69), releaseAt - start);

        instance->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, size);

        start += size;
    }

    instance->releaseResources();
    return out;
}
} // namespace

TEST (Vst3BlockSize, BlocksLongerThanPreparedRenderAsPreparedSizeBlocksDo)
{
    const auto reference = render ({ blockSize });
    ASSERT_EQ (reference.getNumSamples(), totalSamples);

    for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ (onsetOf (reference, ch), noteAt) << "channel " << ch;

    EXPECT_NEAR (TestAudio::measureFrequency (reference.getReadPointer (0, noteAt + 512), 4096, sampleRate), 440.0, 1.0);

    const std::vector<std::vector<int>> cases { { 1024 }, { 2048 }, { 4096 }, { 1024, 512, 2048, 4096, 512, 1024 }, { 4096, 2048, 1024, 512 } };

    for (const auto& sizes : cases)
    {
        std::string name;

        for (auto size : sizes)
            name += std::to_string (size) + " ";

        SCOPED_TRACE ("blocks of " + name);
        const auto out = render (sizes);
        ASSERT_EQ (out.getNumSamples(), totalSamples);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (onsetOf (out, ch), noteAt) << "channel " << ch;

            auto worst = 0.0f;
            auto where = 0;

            for (int i = 0; i < totalSamples; ++i)
            {
                const auto difference = std::abs (out.getSample (ch, i) - reference.getSample (ch, i));

                if (difference > worst)
                {
                    worst = difference;
                    where = i;
                }
            }

            EXPECT_LT (worst, 1.0e-5f) << "channel " << ch << " differs most at sample " << where;
        }
    }
}
