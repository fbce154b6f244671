// Settings within a block: the parts a block is cut into, the settings that
// land at their starts, and the render of a block part by part.
#include "engine/layers/LayerProcessor.h"

#include "core/MidiRoom.h"

#include <limits>

void LayerProcessor::setBlockCuts (const int* cutSamples, int numCuts) noexcept
{
    numBlockCuts = juce::jlimit (0, maxBlockCuts, numCuts);

    for (int i = 0; i < numBlockCuts; ++i)
        blockCuts[(size_t) i] = cutSamples[i];

    numRenderSettings = 0;
    numMixSettings = 0;
}

bool LayerProcessor::isOwnMixParameter (const MyParameter* parameter) const noexcept
{
    if (parameter == nullptr)
        return false;

    if (parameter == &mixLevel || parameter == &panPos)
        return true;

    for (auto* send : sendParameters)
        if (parameter == send)
            return true;

    return false;
}

bool LayerProcessor::addPartSetting (int part, const ParameterTarget& target, float value) noexcept
{
    if (part < 0 || part > numBlockCuts)
        return false;

    const auto mix = isOwnMixParameter (target.myParameter);
    auto& settings = mix ? mixSettings : renderSettings;
    auto& count = mix ? numMixSettings : numRenderSettings;

    if (count >= (int) settings.size())
        return false;

    settings[(size_t) count++] = {target, value, part};
    return true;
}

void LayerProcessor::makeUnrenderedPartSettings() noexcept
{
    for (int i = 0; i < numRenderSettings; ++i)
        renderSettings[(size_t) i].target.setValue (renderSettings[(size_t) i].value);

    numRenderSettings = 0;
    numBlockCuts = 0;
}

void LayerProcessor::renderInParts() noexcept
{
    // The last part takes whatever MIDI lies past the block's end too, as the
    // processor's last piece does.
    constexpr auto toTheEnd = std::numeric_limits<int>::max();
    const auto numSamples = buffer.getNumSamples();
    auto start = 0;
    auto next = 0;
    partMidiOut.clear();

    for (int part = 0; part <= numBlockCuts && start < numSamples; ++part)
    {
        const auto end = part < numBlockCuts ? juce::jmin (numSamples, blockCuts[(size_t) part]) : numSamples;

        for (; next < numRenderSettings && renderSettings[(size_t) next].part <= part; ++next)
            renderSettings[(size_t) next].target.setValue (renderSettings[(size_t) next].value);

        if (end <= start)
            continue;

        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, end - start);
        partMidi.clear();
        MidiRoom::addAll (partMidi, midiBuffer, start, end < numSamples ? end - start : toTheEnd - start, -start);
        graph->processBlock (piece, partMidi);
        MidiRoom::addAll (partMidiOut, partMidi, 0, toTheEnd, start);
        start = end;
    }

    // Settings of parts past the block's end still land, at its end.
    for (; next < numRenderSettings; ++next)
        renderSettings[(size_t) next].target.setValue (renderSettings[(size_t) next].value);

    midiBuffer.swapWith (partMidiOut);
    numRenderSettings = 0;
    numBlockCuts = 0;
}
