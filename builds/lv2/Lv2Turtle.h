#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The Turtle files of Plexa.lv2's bundle (manifest.ttl, dsp.ttl, ui.ttl),
// written from the processor the module makes, so that what the bundle
// declares (its MIDI ports, parameters, programs, editor) is what the
// processor does. Hosts read them before they load the library, and check
// them against the LV2 schemas (lv2_validate).
//
// The ports (Ports), in the order the framework's LV2 client numbered them,
// so hosts' saved connections still fit: the audio inputs, the audio
// outputs, the event input and output, the latency output, the
// free-wheeling and the enabled input.
namespace Lv2Turtle
{
// Who the plug-in is.
struct Identity
{
    juce::String uri, name, description, version, maker, website, email;
    bool isInstrument = false;
};

// Where each port is.
struct Ports
{
    int numInputs = 0, numOutputs = 0;

    int audioInput (int channel) const noexcept { return channel; }
    int audioOutput (int channel) const noexcept { return numInputs + channel; }
    int eventsIn() const noexcept { return numInputs + numOutputs; }
    int eventsOut() const noexcept { return eventsIn() + 1; }
    int latency() const noexcept { return eventsIn() + 2; }
    int freeWheeling() const noexcept { return eventsIn() + 3; }
    int enabled() const noexcept { return eventsIn() + 4; }
    int count() const noexcept { return eventsIn() + 5; }

    static Ports of (const juce::AudioProcessor& processor) noexcept
    {
        return {processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()};
    }
};

// The name of a parameter's property under the plug-in's URI and ":", as the
// framework's LV2 client named it (hosts keep the names in their projects).
juce::String parameterIri (const juce::AudioProcessorParameter& parameter);

// The files' texts. binaryName: the library's file name in the bundle.
juce::String manifest (juce::AudioProcessor& processor, const Identity& identity, const juce::String& binaryName);
juce::String dsp (juce::AudioProcessor& processor, const Identity& identity);
// Empty for a processor without an editor.
juce::String ui (juce::AudioProcessor& processor, const Identity& identity);

// Writes the three files beside the library. False (with the reason on the
// error output) when one cannot be written.
bool writeBeside (juce::AudioProcessor& processor, const Identity& identity, const juce::File& library);
} // namespace Lv2Turtle
