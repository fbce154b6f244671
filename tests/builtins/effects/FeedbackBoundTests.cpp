// The bound every feedback loop of the effects passes its signal through
// (the delay's lines, the phasers' allpass loops), as a loop uses it: a delay
// line that feeds its output back through the bound. Whatever comes round,
// a NaN, an infinity or a runaway gain, the loop stays finite and a decaying
// loop forgets it. The effects themselves silence non-finite input, so only
// their own loops can meet one; this is where it is caught.
#include "builtins/effects/common/FeedbackBound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// line[n] = input[n] + limit (gain * line[n - length]): the loop's output.
std::vector<float> runLoop (const std::vector<float>& input, float gain, int length)
{
    std::vector<float> line (input.size());

    for (size_t n = 0; n < input.size(); ++n)
    {
        const auto fedBack = n >= (size_t) length ? FeedbackBound::limit (gain * line[n - (size_t) length]) : 0.0f;
        line[n] = input[n] + fedBack;
    }

    return line;
}
} // namespace

TEST (FeedbackBound, ALoopThatMeetsANanOrAnInfinityStaysFiniteAndForgetsIt)
{
    constexpr int length = 10, total = 4000, badAt = 505;
    constexpr auto inf = std::numeric_limits<float>::infinity();

    // A steady tone through the loop, so a lost signal shows as well as a
    // poisoned one.
    std::vector<float> clean (total);

    for (int n = 0; n < total; ++n)
        clean[(size_t) n] = 0.5f * (float) std::sin (0.05 * n);

    for (const auto gain : {0.5f, -0.9f, 1.5f, -4.0f})
    {
        const auto reference = runLoop (clean, gain, length);

        for (const auto bad : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.0e30f})
        {
            SCOPED_TRACE ("loop gain " + std::to_string (gain) + ", " + std::to_string (bad) + " in the line");
            auto input = clean;
            input[badAt] = bad;
            const auto out = runLoop (input, gain, length);

            // From the next pass on, every sample is finite and no larger
            // than the input and the bound's ceiling.
            for (int n = badAt + length; n < total; ++n)
            {
                ASSERT_TRUE (std::isfinite (out[(size_t) n])) << "sample " << n;
                ASSERT_LE (std::abs (out[(size_t) n]), 0.5f + FeedbackBound::defaultCeiling) << "sample " << n;
            }

            // A loop whose gain is below 1 comes back to what it plays
            // without the bad sample.
            if (std::abs (gain) < 1.0f)
                EXPECT_NEAR (out[total - 1], reference[total - 1], 1.0e-4f);
        }
    }
}
