// The sampler's voice loop: 64 voices of one looped stereo sample, each at its
// own pitch (so every read interpolates), through a 24 dB low-pass whose
// cutoff a slow filter envelope moves at every control tick, with the
// amplitude envelope in its sustain, at 48 kHz in 256-frame blocks.
//
// "rtfPerVoice" is the real-time factor of one voice: seconds of audio a
// voice renders per second of CPU, which is also the number of voices one
// core can keep up with. The goal is at least 1500 (a voice under 0.067% of a
// core).
#include "builtins/instruments/sampler/VeskSamplerProcessor.h"
#include "common/TestFolders.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int numVoices = 64;

// A second of a stereo tone with a few partials at 44.1 kHz, looped after its
// first tenth.
void writeLoopedSet (const juce::File& bank)
{
    constexpr int frames = 44100;
    juce::AudioBuffer<float> tone (2, frames);

    for (int i = 0; i < frames; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * 220.0 * i / 44100.0;

        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, (float) (0.4 * std::sin (phase) + 0.2 * std::sin (2.0 * phase + ch) + 0.1 * std::sin (5.0 * phase)));
    }

    bank.createDirectory();
    auto stream = bank.getChildFile ("Tone.wav").createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));

    if (writer == nullptr)
        return;

    stream.release();
    writer->writeFromAudioSampleBuffer (tone, 0, frames);
    writer.reset();

    bank.getChildFile ("Tone.sfz").replaceWithText ("<region> lokey=0 hikey=127 pitch_keycenter=57 loop_mode=loop_continuous loop_start=4410 loop_end=44099 sample=Tone.wav\n");
}

void setParameter (VeskSamplerProcessor& sampler, const char* id, float value)
{
    if (auto* parameter = sampler.getParameterTree().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

int countSoundingVoices (const SamplerEngine& engine)
{
    int sounding = 0;

    for (int i = 0; i < SamplerEngine::numVoices; ++i)
        if (engine.getVoice (i).noteNumber >= 0)
            ++sounding;

    return sounding;
}

void renderSixtyFourVoices (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder root{"plexa-bench-sampler"};
    setTestFolderEnvironment (root.getFile());

    const auto bank = root / "Bank";
    writeLoopedSet (bank);

    VeskSamplerProcessor sampler (VeskSamplerProcessor::getDescription());
    sampler.setRateAndBufferSizeDetails (rate, blockSize);
    sampler.prepareToPlay (rate, blockSize);

    if (! sampler.loadSampleSet (bank.getFullPathName(), {}, "Tone") || ! sampler.waitForSampleSetLoad (20000))
    {
        state.SkipWithError ("the sample set did not load");
        return;
    }

    setParameter (sampler, "polyphony", (float) numVoices);
    setParameter (sampler, "filterType", 1.0f);   // low-pass
    setParameter (sampler, "filterStages", 1.0f); // 24 dB
    setParameter (sampler, "filterCutoff", 1500.0f);
    setParameter (sampler, "filterRes", 6.0f);
    setParameter (sampler, "filterEnvAmt", 4000.0f);
    setParameter (sampler, "fltAttack", 0.0f);
    setParameter (sampler, "fltDecay", 30.0f); // the cutoff moves at every tick
    setParameter (sampler, "fltSustain", 20.0f);
    setParameter (sampler, "ampAttack", 0.005f);
    setParameter (sampler, "ampDecay", 0.02f);
    setParameter (sampler, "ampSustain", 70.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer notes, none;

    for (int i = 0; i < numVoices; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 30 + i, (juce::uint8) 100), 0);

    sampler.processBlock (buffer, none); // takes the set and the parameters
    sampler.processBlock (buffer, notes);

    if (countSoundingVoices (sampler.getEngine()) != numVoices)
    {
        state.SkipWithError ("not every voice sounds");
        return;
    }

    for (auto _ : state)
    {
        sampler.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["voices"] = (double) countSoundingVoices (sampler.getEngine());
    state.counters["rtfPerVoice"] = benchmark::Counter ((double) numVoices * blockSize / rate * (double) state.iterations(),
                                                        benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (renderSixtyFourVoices)->Unit (benchmark::kMicrosecond);
