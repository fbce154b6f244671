#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <utility>
#include <vector>

// What a host hears of a processor's parameters, in order: "begin n" and
// "end n" for change gestures and "value n" for each change of parameter n.
// Read it once the threads that move parameters are done.
struct HostGestureRecorder final : juce::AudioProcessorListener
{
    explicit HostGestureRecorder (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }

    ~HostGestureRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { add ("value ", index); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin ", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end ", index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int count (const juce::String& event) const
    {
        const juce::ScopedLock sl (lock);
        return (int) std::count (events.begin(), events.end(), event);
    }

    std::vector<juce::String> take()
    {
        const juce::ScopedLock sl (lock);
        return std::exchange (events, {});
    }

    juce::AudioProcessor& processor;

private:
    void add (const char* kind, int index)
    {
        const juce::ScopedLock sl (lock);
        events.push_back (kind + juce::String (index));
    }

    juce::CriticalSection lock;
    std::vector<juce::String> events;
};
