#pragma once

#include "builtins/effects/common/BuiltinEffect.h"

#include <functional>
#include <memory>
#include <vector>

// Shared by the effect suites: effects made through the catalogue, their
// parameters set in their own units, and delays measured from the output.
namespace EffectTestSupport
{
std::unique_ptr<BuiltinEffectProcessor> createEffect (const juce::String& name);

// The effect with this catalogue name, as its processor class.
template <typename Processor>
std::unique_ptr<Processor> create (const juce::String& name)
{
    auto instance = createEffect (name);
    auto* typed = dynamic_cast<Processor*> (instance.get());

    if (typed != nullptr)
        instance.release();

    return std::unique_ptr<Processor> (typed);
}

// Sets a parameter to a value in its own units, as a host would.
void setParameter (BuiltinEffectProcessor& effect, const juce::String& id, float value);

using Settings = std::initializer_list<std::pair<const char*, float>>;

// The effect with its parameters set (in their own units) and then prepared,
// so the settings stand without a glide.
template <typename Processor>
std::unique_ptr<Processor> createPrepared (const juce::String& name, Settings settings, double sampleRate, int blockSize)
{
    auto effect = create<Processor> (name);

    for (auto& [id, value] : settings)
        setParameter (*effect, id, value);

    effect->setRateAndBufferSizeDetails (sampleRate, blockSize);
    effect->prepareToPlay (sampleRate, blockSize);
    return effect;
}

// The parameter's value in its own units.
float getParameter (BuiltinEffectProcessor& effect, const juce::String& id);

// Renders buffer through the effect in blocks of blockSize.
void render (juce::AudioProcessor& effect, juce::AudioBuffer<float>& buffer, int blockSize = 256);

// A play head with a position the test sets.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

// Where an impulse fed at each of impulseTimes comes out of channel, as the
// centroid of the output in [t, t + window): the delay in samples each
// impulse met.
std::vector<double> measureDelays (const float* output, const std::vector<int>& impulseTimes, int window);

// The effect's gain in dB at frequency on both channels (their mean): a
// sine of amplitude 0.25 through the effect, its filter states cleared
// first, compared with the input over the second half of a 0.5 s run.
double sineGainDb (juce::AudioProcessor& effect, double frequency, double sampleRate, int blockSize = 256);

// Renders seconds of full-scale stereo noise (from seed) through a prepared
// effect, a second of 48000 frames at a time in blocks of 512: the largest
// output magnitude, or infinity as soon as an output is not finite.
float noisePeak (juce::AudioProcessor& effect, int seconds, juce::int64 seed);

// The state as the effect saves it, parsed.
std::unique_ptr<juce::XmlElement> savedState (juce::AudioProcessor& effect);

// xml in the framework's binary XML form.
juce::MemoryBlock toBinary (const juce::XmlElement& xml);

// The reverberation time in seconds of an impulse response (the energy of
// all its channels): the slope of its backward-integrated energy between
// -5 and -35 dB, extended to 60 dB. 0 when the response never falls by
// 35 dB.
double measureRt60 (const juce::AudioBuffer<float>& response, double sampleRate);

// Every channel filled with uniform noise of this peak level, from seed.
void fillNoise (juce::AudioBuffer<float>& buffer, juce::int64 seed, float level = 0.5f);

// Renders stereo noise through a prepared effect, in blocks of 256 on a
// thread of its own, while change (step) runs steps times on this thread,
// 200 us apart, as an editor, a transport or a host would. Returns the
// largest output magnitude, or infinity when an output was not finite.
float renderWhileChanging (juce::AudioProcessor& effect, int steps, const std::function<void (int step)>& change);

// True when no sample of values is a subnormal number.
bool noSubnormals (const float* values, size_t count);
} // namespace EffectTestSupport
