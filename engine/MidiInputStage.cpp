// The processor's MIDI input stage, shared by every layer of the patch.
//
// What is here is the part the layers rely on: the global transposition of
// every note. The GUI queue, the on-screen keyboard, the volume, expression,
// bank and program functions, the controller remaps and the note and
// controller events are not built yet.
#include "PlexaProcessor.h"

// Audio thread: no allocation (the scratch buffer is swapped, not copied),
// no locks.
void PlexaProcessor::processMidiInput (juce::MidiBuffer& midi, int) noexcept
{
    const auto transpose = globalTranspose.load (std::memory_order_relaxed);

    if (transpose == 0 || midi.isEmpty())
        return;

    midiInputScratch.clear();

    for (const auto event : midi)
    {
        const auto type = event.numBytes == 3 ? (event.data[0] & 0xf0) : 0;

        if (type == 0x80 || type == 0x90)
        {
            const juce::uint8 bytes[] = { event.data[0], (juce::uint8) juce::jlimit (0, 127, event.data[1] + transpose), event.data[2] };
            midiInputScratch.addEvent (bytes, 3, event.samplePosition);
        }
        else
        {
            midiInputScratch.addEvent (event.data, event.numBytes, event.samplePosition);
        }
    }

    midi.swapWith (midiInputScratch);
}

void PlexaProcessor::requestAllNotesOff() noexcept
{
    for (auto* layer : midiLayers)
        layer->requestNotesReset();

    for (auto* layer : instrumentLayers)
        layer->requestNotesReset();
}
