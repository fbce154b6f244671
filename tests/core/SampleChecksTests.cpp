// The checks the effects and the engine make on every block: which samples
// count as unsound (NaN, infinite or beyond any music's level) and so are
// silenced, at the edges of the bit test that finds them.
#include "core/SampleChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST (SampleChecks, NaNInfinitiesAndLevelsBeyond64AreUnsoundEverythingElseIsNot)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        float value;
        bool unsound;
    };

    const Case cases[] = {
        {0.0f, false},
        {-0.0f, false},
        {std::numeric_limits<float>::denorm_min(), false},
        {1.0f, false},
        {-1.0f, false},
        {64.0f, false},
        {-64.0f, false},
        {std::nextafter (64.0f, 100.0f), true},
        {std::nextafter (-64.0f, -100.0f), true},
        {1.0e6f, true},
        {-1.0e30f, true},
        {std::numeric_limits<float>::max(), true},
        {inf, true},
        {-inf, true},
        {nan, true},
        {-nan, true},
        {std::numeric_limits<float>::signaling_NaN(), true},
    };

    for (const auto& c : cases)
    {
        // Alone, and at every place of a block of sound samples, so the
        // check over the block sees it wherever it lies.
        EXPECT_EQ (SampleChecks::containsUnsound (&c.value, 1), c.unsound) << c.value;

        for (size_t at = 0; at < 9; ++at)
        {
            std::vector<float> block (9, 0.5f);
            block[at] = c.value;
            EXPECT_EQ (SampleChecks::containsUnsound (block.data(), (int) block.size()), c.unsound) << c.value << " at " << at;

            EXPECT_EQ (SampleChecks::silenceUnsound (block.data(), (int) block.size()), c.unsound) << c.value;

            for (size_t i = 0; i < block.size(); ++i)
                EXPECT_EQ (block[i], i != at ? 0.5f : (c.unsound ? 0.0f : c.value)) << c.value << " at " << at;
        }
    }
}
