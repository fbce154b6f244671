/*
 * Renders a four-notch stereo phaser frame by frame. Every compute call derives its gains and
 * coefficients afresh from the control floats, advances the oscillator one step, and sends each
 * channel through its four sections in series, whose last output returns as feedback one sample
 * later. init must run before the first frame, and clearState restarts the sound without touching
 * the controls.
 */
#include "builtins/effects/viravize/ViravIzeEngine.h"

#include "builtins/effects/common/FeedbackBound.h"

#include <algorithm>
#include <cmath>

void ViravIzeEngine::init (int rate) noexcept
{
    sampleRate = rate;
    // The clamp keeps the division below finite: a rate of 0 counts as 1.
    fs = (float) (rate < 1 ? 1 : (rate > 192000 ? 192000 : rate));
    invFs = 1.0f / fs;
    // Radians per sample for one cycle a minute. At 30 cycles and 44100 Hz a step is about
    // 0.0000712, a full turn in 88200 samples, or 2 s.
    lfoStep = 0.10472f / fs;

    maxNotch1Freq = 800.0f;
    minNotch1Freq = 100.0f;
    notchWidth = 1000.0f;
    notchFreq = 1.5f;
    vibratoMode = 0.0f;
    depth = 1.0f;
    feedbackGain = 0.0f;
    invert = 0.0f;
    level = 0.0f;
    lfobpm = 30.0f;

    clearState();
}

void ViravIzeEngine::clearState() noexcept
{
    for (auto& channel : sections)
        for (auto& section : channel)
            for (auto& value : section)
                value = 0.0f;

    cascadeOut[0] = cascadeOut[1] = 0.0f;

    // With started at 0 the next compute seeds the oscillator; zeros alone would stay zero under
    // rotation.
    oscSin[0] = oscSin[1] = oscCos[0] = oscCos[1] = 0.0f;
    started[0] = started[1] = 0;
}

namespace
{
// The library functions in double precision on a float argument, rounded
// back to float.
float cosOf (float x) noexcept { return (float) std::cos ((double) x); }
float sinOf (float x) noexcept { return (float) std::sin ((double) x); }
} // namespace

float ViravIzeEngine::poleRadius() const noexcept
{
    // 1000 Hz at 44100 Hz gives a radius of about 0.931; a narrower width moves it towards 1.
    return (float) std::exp ((double) ((0.0f - notchWidth * 3.14159f) * invFs));
}

void ViravIzeEngine::compute (int, const float* const* inputs, float* const* outputs) noexcept
{
    // A level of -1000 dB, which the processor sends at its floor, rounds to a gain of exactly 0
    // in float.
    const auto G = (float) std::pow (10.0, (double) (level * 0.05f));
    // Full depth mixes dry and wet half and half; vibrato makes b 1, which leaves no dry signal.
    const auto b = 0.5f * ((int) vibratoMode != 0 ? 2.0f : depth);
    const auto dry = 1.0f - b;
    const auto wet = (int) invert != 0 ? -b : b;

    // A notch width of 10 Hz puts the poles just inside the unit circle;
    // the lattice needs them strictly inside.
    const auto R = std::min (poleRadius(), 0.99999f);
    const auto R2 = R * R;
    // k2 and c2 are sine and cosine of one angle (their squares sum to 1), which makes the step a
    // rotation.
    const auto k2 = R2, c2 = std::sqrt (1.0f - R2 * R2);
    const auto k1Scale = -2.0f * R / (1.0f + R2);

    const auto A = minNotch1Freq * 6.28319f;
    // Half the sweep's span, never negative: a maximum below the minimum leaves the sweep resting
    // at the minimum.
    const auto H = ((maxNotch1Freq > minNotch1Freq ? maxNotch1Freq : minNotch1Freq) * 6.28319f - A) * 0.5f;

    const auto k = notchFreq;
    const float c[4] = {invFs * k, (k * k) * invFs, invFs * (k * k * k), (k * k * k * k) * invFs};

    const auto theta = lfobpm * lfoStep;
    const auto sTheta = sinOf (theta), cTheta = cosOf (theta);

    // On the first frame started[1] is still 0, so the cosine becomes 1 and the sine 0; afterwards
    // the added terms cancel. With limits of 100 and 800 Hz the left channel starts at 450 Hz and
    // the right at 100.
    started[0] = 1;
    oscSin[0] = oscCos[1] * sTheta + oscSin[1] * cTheta;
    oscCos[0] = oscCos[1] * cTheta - oscSin[1] * sTheta + 1.0f - (float) started[1];

    const float sweeps[2] = {A + H * (1.0f - oscSin[0]), A + H * (1.0f - oscCos[0])};

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto x = inputs[channel][0];
        const auto w = sweeps[channel];
        // The level scales only what enters the loop, so lowering it does not quieten what already
        // circulates.
        auto v = x * G + FeedbackBound::limit (feedbackGain * cascadeOut[channel]);

        for (int i = 0; i < 4; ++i)
        {
            // The allpass (R^2 - 2R cos t / z + 1 / z^2) / (1 - 2R cos t / z
            // + R^2 / z^2) as two rotations by its reflection coefficients.
            auto& s = sections[channel][i];
            const auto k1 = k1Scale * cosOf (w * c[i]);
            const auto c1 = std::sqrt (1.0f - k1 * k1);

            // All four results use the old s values, so the state is stored only afterwards.
            const auto f1 = c2 * v - k2 * s[1];
            const auto g2 = k2 * v + c2 * s[1];
            const auto f0 = c1 * f1 - k1 * s[0];
            const auto g1 = k1 * f1 + c1 * s[0];

            s[0] = f0;
            s[1] = g1;
            v = g2;
        }

        cascadeOut[channel] = v;
        outputs[channel][0] = x * dry * G + wet * v;
    }

    oscSin[1] = oscSin[0];
    oscCos[1] = oscCos[0];
    started[1] = started[0];
}

void ViravIzeEngine::buildUserInterface (ControlRegistrar& registrar)
{
    registrar.addSlider ("MaxNotch1Freq", &maxNotch1Freq);
    registrar.addSlider ("MinNotch1Freq", &minNotch1Freq);
    registrar.addSlider ("Notch width", &notchWidth);
    registrar.addSlider ("NotchFreq", &notchFreq);
    registrar.addCheckBox ("VibratoMode", &vibratoMode);
    registrar.addSlider ("depth", &depth);
    registrar.addSlider ("feedback gain", &feedbackGain);
    registrar.addCheckBox ("invert", &invert);
    registrar.addSlider ("level", &level);
    registrar.addSlider ("lfobpm", &lfobpm);
}

std::unique_ptr<ViravIzeEngine> ViravIzeEngine::create (const DspHostInfo& host, ViravIzeControls& table)
{
    auto engine = std::make_unique<ViravIzeEngine>();

    // The pointers must follow the order in buildUserInterface. They lead into this engine, so the
    // table must not be written through once the caller has destroyed it.
    registerEngineControls (*engine, table, {&table.maxNotch1Freq, &table.minNotch1Freq, &table.notchWidth, &table.notchFreq, &table.vibratoMode, &table.depth, &table.feedbackGain, &table.invert, &table.level, &table.lfobpm});
    engine->init (host.sampleRate);
    table.engine = engine.get();
    return engine;
}
