#pragma once

#include <cmath>
#include <utility>

// A second-order state-variable filter in the trapezoidal (TPT) form. At
// steady settings it is the bilinear transform of the analogue prototype
// prewarped at the cutoff, as the cookbook biquads are; unlike a direct-form
// biquad its states are the two integrators' charges, so a cutoff or Q that
// moves every block (or jumps) neither pumps energy into it nor leaves it
// ringing out of range. The coefficients glide linearly across each run.
//
// Real-time: no allocation, no lock.
struct TptFilter
{
    enum Response
    {
        lowPass,
        highPass,
        bandPass, // 0 dB at the cutoff
        notch
    };

    struct Coefficients
    {
        float g = 0.0f;        // tan (pi f / rate)
        float k = 1.41421356f; // 1 / Q
    };

    // frequency is kept below half the rate, q above 0.
    static Coefficients make (double sampleRate, double frequency, double q) noexcept
    {
        const auto f = std::fmin (std::fmax (frequency, 1.0), sampleRate * 0.49);
        return {(float) std::tan (3.141592653589793 * f / sampleRate), (float) (1.0 / std::fmax (q, 1.0e-3))};
    }

    // The feedback coefficients (a1, a2) of the direct form these
    // coefficients amount to: the filter is the bilinear transform of the
    // analogue prototype, whose denominator is 1 + g (g + k) + 2 (g^2 - 1)
    // z^-1 + (1 - g k + g^2) z^-2.
    static std::pair<double, double> denominator (Coefficients c) noexcept
    {
        const auto g = (double) c.g, k = (double) c.k;
        const auto a0 = 1.0 + g * (g + k);
        return {2.0 * (g * g - 1.0) / a0, (1.0 - g * k + g * g) / a0};
    }

    void reset() noexcept { ic1 = ic2 = 0.0f; }

    // Filters numSamples in place, its coefficients moving from from to to.
    void process (float* samples, int numSamples, int response, Coefficients from, Coefficients to) noexcept
    {
        const auto step = numSamples > 0 ? 1.0f / (float) numSamples : 0.0f;
        const auto dg = (to.g - from.g) * step, dk = (to.k - from.k) * step;
        auto g = from.g, k = from.k;

        for (int i = 0; i < numSamples; ++i)
        {
            g += dg;
            k += dk;

            const auto a1 = 1.0f / (1.0f + g * (g + k));
            const auto a2 = g * a1;
            const auto a3 = g * a2;
            const auto x = samples[i];
            const auto v3 = x - ic2;
            const auto v1 = a1 * ic1 + a2 * v3;
            const auto v2 = ic2 + a2 * ic1 + a3 * v3;
            ic1 = 2.0f * v1 - ic1;
            ic2 = 2.0f * v2 - ic2;

            switch (response)
            {
                case highPass:
                    samples[i] = x - k * v1 - v2;
                    break;
                case bandPass:
                    samples[i] = k * v1;
                    break;
                case notch:
                    samples[i] = x - k * v1;
                    break;
                default:
                    samples[i] = v2;
                    break;
            }
        }
    }

    float ic1 = 0.0f, ic2 = 0.0f;
};
