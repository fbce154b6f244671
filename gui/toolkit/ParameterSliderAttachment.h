#pragma once

#include "gui/toolkit/ViewTimer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// Binds a slider to a host parameter as the framework's slider attachment
// does (the parameter's range, texts and default on the slider; a drag is one
// change gesture, any other change of the slider a gesture of its own), but
// follows the parameter without posting messages.
//
// A host automates its parameters on its audio thread. The framework's
// attachment answers every such change with an asynchronous update, which
// posts a message (an allocation and a lock of the message queue) on that
// thread. Here a change on another thread only sets an atomic flag, and the
// slider takes the parameter's newest value on its next poll, every
// Timeouts::displayRefreshMs on the message thread; a change on the message
// thread reaches the slider at once. A value shown from the parameter is
// never written back. The poll stands still while the slider's window is
// minimised or hidden (ViewTimer).
class ParameterSliderAttachment final : private juce::AudioProcessorParameter::Listener,
                                        private juce::Slider::Listener,
                                        private ViewTimer
{
public:
    // Message thread. The parameter and the slider outlive the attachment.
    ParameterSliderAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~ParameterSliderAttachment() override;

    // Message thread: shows the parameter's value now, whatever moved it.
    void showParameterValue();

private:
    // Any thread, the audio thread included: off the message thread one
    // atomic store.
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void timerCallback() override;

    juce::RangedAudioParameter& parameter;
    juce::Slider& slider;
    std::atomic<bool> changedElsewhere{false};
    bool ignoreCallbacks = false;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterSliderAttachment)
};
