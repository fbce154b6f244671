// The filter effects' ramps and cross-fades on their own: a jump between two
// settings is heard as a fade from the old filter's output to the new one's,
// and the width a glide may span narrows with the sharper of the two Qs.
#include "builtins/effects/common/FilterRamps.h"

#include <gtest/gtest.h>

#include <vector>

// The incoming chain starts from silence and rises evenly to its full level
// over the fade's length, the outgoing one falling as it rises, whatever
// the blocks the fade is rendered in; once over, the incoming chain alone
// plays.
TEST (FilterRamps, ACrossFadeRisesFromTheOldChainToTheNewOneOverItsLength)
{
    constexpr double rate = 48000.0;
    const auto length = (int) (rate * FilterRamps::ChainCrossfade::seconds);

    for (const auto blockSize : {1, 7, 16, 256, 4096})
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        FilterRamps::ChainCrossfade fade;
        fade.prepare (rate);
        fade.start();

        // The new chain's output 1, the old one's 0: the blend is the new
        // chain's share.
        std::vector<float> shares;

        while (shares.size() < (size_t) length + 64)
        {
            std::vector<float> incoming ((size_t) blockSize, 1.0f), outgoing ((size_t) blockSize, 0.0f);

            if (fade.isFading())
            {
                fade.blend (incoming.data(), outgoing.data(), blockSize);
                fade.advance (blockSize);
            }

            shares.insert (shares.end(), incoming.begin(), incoming.end());
        }

        EXPECT_LE (shares.front(), 1.0f / (float) length + 1.0e-6f) << "the new chain starts from silence";
        EXPECT_NEAR (shares[(size_t) length / 2], 0.5f, 1.0f / (float) length + 1.0e-6f) << "half way, half of each";
        EXPECT_FLOAT_EQ (shares[(size_t) length - 1], 1.0f) << "over at its length";

        for (size_t i = 1; i < shares.size(); ++i)
        {
            ASSERT_GE (shares[i], shares[i - 1]) << "sample " << i;
            ASSERT_LE (shares[i] - shares[i - 1], 1.0f / (float) length + 1.0e-6f) << "sample " << i << ": a step, not a fade";
        }

        EXPECT_FALSE (fade.isFading());
    }

    // The same output from both chains passes untouched throughout.
    FilterRamps::ChainCrossfade fade;
    fade.prepare (rate);
    fade.start();
    std::vector<float> incoming (512, 0.3f), outgoing (512, 0.3f);
    fade.blend (incoming.data(), outgoing.data(), 512);

    for (auto sample : incoming)
        ASSERT_FLOAT_EQ (sample, 0.3f);
}

// A change of frequency glides while it spans at most a third of an octave,
// and at most half an octave divided by the higher of the two Qs (a narrow
// resonance swept across a tone is heard far louder than either end); a
// change of Q glides up to a third of an octave. Beyond, it is a jump.
TEST (FilterRamps, AJumpIsAChangeWiderThanTheSharperOfTheTwoFiltersGlides)
{
    struct Row
    {
        const char* what;
        double fromHz, toHz, fromQ, toQ;
        bool jump;
    };

    const Row rows[] = {
        {"a fifth of an octave at a low Q", 1000.0, 1149.0, 0.7, 0.7, false},
        {"more than a third of an octave at a low Q", 1000.0, 1300.0, 0.7, 0.7, true},
        {"more than a third of an octave downwards", 1300.0, 1000.0, 0.5, 0.5, true},
        // Q 10: half an octave / 10 = 0.05 octaves; at Q 8 it would be 0.0625.
        {"0.052 octaves while Q rises from 8 to 10", 1000.0, 1037.0, 8.0, 10.0, true},
        {"0.052 octaves while Q falls from 10 to 8", 1037.0, 1000.0, 10.0, 8.0, true},
        {"0.043 octaves while Q rises from 8 to 10", 1000.0, 1030.0, 8.0, 10.0, false},
        {"0.043 octaves while Q falls from 10 to 8", 1030.0, 1000.0, 10.0, 8.0, false},
        {"Q up by 0.32 octaves", 1000.0, 1000.0, 1.0, 1.25, false},
        {"Q up by 0.38 octaves", 1000.0, 1000.0, 1.0, 1.3, true},
        {"Q down by 0.38 octaves", 1000.0, 1000.0, 1.3, 1.0, true},
        {"nothing changes", 440.0, 440.0, 20.0, 20.0, false},
    };

    for (const auto& row : rows)
        EXPECT_EQ (FilterRamps::isJump (row.fromHz, row.toHz, row.fromQ, row.toQ), row.jump) << row.what;
}
