/*
 * Renders a sine instrument from MIDI. The synth turns the notes given to processBlock into calls
 * on its voices, which add their samples to one shared buffer. A voice's angleDelta doubles as its
 * on switch: startNote sets it, and at zero renderNextBlock returns at once. prepareToPlay has to
 * come first, since the voices divide by the sample rate.
 */
#include "builtins/framework/SineWaveSynth.h"

#include <cmath>

namespace
{
// Eight voices at full velocity peak at 8 * 0.15 = 1.2, which outputGain brings down to 0.96, just
// below full scale.
constexpr double levelPerVelocity = 0.15;
constexpr double releaseFactor = 0.99;
constexpr double releaseEnd = 0.005;
constexpr float outputGain = 0.8f;
} // namespace

//==============================================================================
bool SineWaveVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<SineWaveSound*> (sound) != nullptr;
}

void SineWaveVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int)
{
    currentAngle = 0.0;
    tailOff = 0.0;
    level = velocity * levelPerVelocity;
    // Equal temperament around key 69 at 440 Hz: key 81 gives 440 * 2^(12/12) = 880 Hz.
    noteFrequency = 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);
    angleDelta = noteFrequency / getSampleRate() * 2.0 * juce::MathConstants<double>::pi;
}

void SineWaveVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        // A second stop during the release must not restart it.
        if (tailOff == 0.0)
            tailOff = 1.0;
    }
    else
    {
        clearCurrentNote();
        angleDelta = 0.0;
    }
}

void SineWaveVoice::pitchWheelMoved (int newValue)
{
    // The centre, 8192, gives 0 semitones and 0 gives -2. The step is worked out from
    // noteFrequency each time, so successive bends do not add up.
    auto semitones = (newValue - 8192) * 2.0 / 8192.0;
    angleDelta = noteFrequency * std::pow (2.0, semitones / 12.0) / getSampleRate() * 2.0 * juce::MathConstants<double>::pi;
}

void SineWaveVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (angleDelta == 0.0)
        return;

    auto numChannels = outputBuffer.getNumChannels();
    auto end = startSample + numSamples;

    for (int i = startSample; i < end; ++i)
    {
        auto gain = tailOff > 0.0 ? level * tailOff : level;
        auto sample = (float) (std::sin (currentAngle) * gain);

        for (int ch = 0; ch < numChannels; ++ch)
            outputBuffer.addSample (ch, i, sample);

        currentAngle += angleDelta;

        if (tailOff > 0.0)
        {
            tailOff *= releaseFactor;

            // Starting at 1, the factor 0.99 gets here after 528 samples, about 12 ms at 44.1 kHz.
            if (tailOff <= releaseEnd)
            {
                clearCurrentNote();
                angleDelta = 0.0;
                tailOff = 0.0;
                break;
            }
        }
    }
}

//==============================================================================
juce::PluginDescription SineWaveSynth::getDescription()
{
    return info.describe();
}

SineWaveSynth::SineWaveSynth (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
    for (int i = 0; i < numVoices; ++i)
        synth.addVoice (new SineWaveVoice());

    synth.addSound (new SineWaveSound());
}

void SineWaveSynth::prepareToPlay (double sampleRate, int)
{
    synth.setCurrentPlaybackSampleRate (sampleRate);
}

void SineWaveSynth::reset()
{
    synth.allNotesOff (0, false);
}

void SineWaveSynth::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The voices add to what the buffer holds, so it must start empty.
    buffer.clear();
    synth.render (buffer, midi, 0, buffer.getNumSamples());
    buffer.applyGain (outputGain);
}
