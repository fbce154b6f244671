#pragma once

#include "builtins/midi/CCSender.h"
#include "gui/toolkit/EditorResources.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

// CC Sender's editor: the channel, and one slider per parameter in a
// scrolling list. A slider sets its parameter (which queues the message);
// parameters moved elsewhere (host automation, macro links) move the
// sliders. Those moves may come on the audio thread, so the listener only
// marks the row and a timer on the message thread moves its slider.
class CCSenderEditor : public juce::AudioProcessorEditor,
                       private juce::AudioProcessorParameter::Listener,
                       private juce::ChangeListener,
                       private juce::Timer
{
public:
    static constexpr int defaultWidth = 400, defaultHeight = 400;
    static constexpr int rowHeight = 50;

    explicit CCSenderEditor (CCSender& processor);
    ~CCSenderEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One parameter's row: a header with its name over a slider.
    class CcBox : public juce::Component
    {
    public:
        CcBox (CCSender& processor, int index, juce::Colour headerColour, juce::Colour textColour, juce::Colour backgroundColour);

        void paint (juce::Graphics& g) override;
        void resized() override;

        // "CC #1 (Modulation Wheel (coarse))", "Channel Pressure (Mono
        // Aftertouch)", "Program Change".
        static juce::String getTitle (int index);
        juce::Rectangle<int> getHeaderArea() const;

        juce::Slider slider;

    private:
        CCSender& processor;
        const int index;
        const juce::Colour headerColour, textColour, backgroundColour;
    };

private:
    ThemeRef theme{*this};
    CCSender& processor;

public:
    juce::ComboBox channelBox;
    juce::Label channelLabel{{}, "Send on MIDI Channel"};
    juce::Viewport viewport;
    juce::Component* content; // owned by the viewport
    std::vector<std::unique_ptr<CcBox>> rows;

    // Moves the sliders of parameters changed since the last call.
    void updateMovedSliders();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override { updateMovedSliders(); }

    std::array<std::atomic<bool>, CCSender::numParameters> moved;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CCSenderEditor)
};
