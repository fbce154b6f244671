/*
 * Supplies the signal and MIDI processing behind a set of small test plug-ins whose output can be
 * worked out by hand. The audio ones change the buffer in place or clear it and write single
 * samples, so an expected level or position can be checked exactly. The MIDI ones build each
 * block's result in a scratch buffer and swap it with the caller's at the end, so the events being
 * iterated are never altered. Others expose parameters under a chosen identity, or log the calls
 * and events they receive. Settings a test may change between or during blocks are atomics read
 * inside processBlock.
 */
#include "LayerTestPlugins.h"

#include "core/MidiRoom.h"
#include "core/OpenNotes.h"

namespace LayerTestPlugins
{
ArithmeticEffect::ArithmeticEffect (const juce::String& name, float g, float o, int latency, bool takesMidi)
    : InternalPlugin (InternalPlugin::makeDescription (name, false, 2, 2))
    , gain (g)
    , offset (o)
{
    acceptsMidiFlag = takesMidi;
    setLatencySamples (latency);
}

void ArithmeticEffect::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The count starts at -1, so 0 here means a block ran with no events, not that none has run.
    lastMidiEvents.store (midi.getNumEvents());

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        // Gain comes before offset, so the order of two such effects shows: 0.5 through x2 +0.25
        // gives 1.25, while adding 0.25 first and then doubling gives 1.5.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = samples[i] * gain + offset;
    }
}

//==============================================================================
PoisonEffect::PoisonEffect (const juce::String& name)
    : InternalPlugin (InternalPlugin::makeDescription (name, false, 2, 2))
{
}

void PoisonEffect::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto value = poison.load();

    // NaN compares unequal to 0, so it passes this test too. Mono and empty buffers are left
    // alone, as they have no right channel or no sample to write. In a block of 512 the sample hit
    // is 256.
    if (value != 0.0f && buffer.getNumChannels() > 1 && buffer.getNumSamples() > 0)
        buffer.setSample (1, buffer.getNumSamples() / 2, value);
}

//==============================================================================
ImpulseInstrument::ImpulseInstrument (float impulseLevel, int latency)
    : InternalPlugin (InternalPlugin::makeDescription ("Impulse", true, 0, 2))
    , level (impulseLevel)
{
    setLatencySamples (latency);
}

void ImpulseInstrument::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();

    // The sample is set, not added, so a chord at one position still yields a single impulse of
    // the given level. A note-on with velocity 0 counts as a note-off and writes nothing.
    for (const auto metadata : midi)
        if (metadata.getMessage().isNoteOn())
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, metadata.samplePosition, level);
}

//==============================================================================
NoteShifter::NoteShifter (const juce::String& name, int shift, bool dropAll, int latency)
    : InternalPlugin (InternalPlugin::makeDescription (name, false, 0, 0))
    , semitones (shift)
    , drop (dropAll)
{
    // Room is reserved ahead so that adding events during a block need not allocate. The swap in
    // processBlock trades storage with the caller, so this reserve moves to the caller's buffer
    // after the first block.
    scratch.ensureSize (4096);
    setLatencySamples (latency);
}

void NoteShifter::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    // Since the last swap this holds the previous block's input, which must go before new events
    // are added.
    scratch.clear();

    if (! drop)
    {
        for (const auto metadata : midi)
        {
            auto message = metadata.getMessage();

            // Notes are clamped to the MIDI range: 125 moved by 5 becomes 127, so keys near the
            // ends can land on the same note. Other messages keep their content and position.
            if (message.isNoteOnOrOff())
                message.setNoteNumber (juce::jlimit (0, 127, message.getNoteNumber() + semitones));

            scratch.addEvent (message, metadata.samplePosition);
        }
    }

    // When dropping, scratch is still empty here, so the swap is what removes the caller's events.
    midi.swapWith (scratch);
}

//==============================================================================
HostedShifter::HostedShifter (int shift)
    : semitones (shift)
{
    scratch.ensureSize (4096);
}

void HostedShifter::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = description.descriptiveName = getName();
    description.pluginFormatName = "VST3";
    description.manufacturerName = "Elsewhere";
    description.isInstrument = false;
}

void HostedShifter::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    scratch.clear();

    for (const auto metadata : midi)
    {
        auto message = metadata.getMessage();

        // The shift is read again for each note, so a change can take effect in the middle of a
        // block. A key 60 struck at 5 sounds 65; released after a change to 7, its note-off goes
        // to 67.
        if (message.isNoteOnOrOff())
            message.setNoteNumber (juce::jlimit (0, 127, message.getNoteNumber() + semitones.load()));

        scratch.addEvent (message, metadata.samplePosition);
    }

    midi.swapWith (scratch);
}

//==============================================================================
HostedBurster::HostedBurster()
{
    // A host's buffer is the plug-in's to write into; this one writes into
    // its own and swaps, so its own has the room the host's had.
    MidiRoom::reserve (scratch);
}

void HostedBurster::fillInPluginDescription (juce::PluginDescription& description) const
{
    description.name = description.descriptiveName = getName();
    description.pluginFormatName = "VST3";
    description.manufacturerName = "Elsewhere";
    description.isInstrument = false;
}

void HostedBurster::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    // Read once, so every key in this block gets a burst of the same size even if the setting
    // changes meanwhile.
    const auto size = burstSize.load();
    scratch.clear();

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const auto on = OpenNotes::isNoteOn (data, metadata.numBytes);

        if (size <= 0 || ! (on || OpenNotes::isNoteOff (data, metadata.numBytes)))
        {
            scratch.addEvent (data, metadata.numBytes, metadata.samplePosition);
            continue;
        }

        for (int i = 0; i < size; ++i)
        {
            // The incoming key, channel and velocity are not used, only whether it was on or off.
            // For i = 130 a note-on becomes 0x91, 2, 100: channel 2, key 2. At i = 2048 the
            // channel wraps and channel 1, key 0 comes round again.
            const juce::uint8 bytes[] = {(juce::uint8) ((on ? 0x90 : 0x80) | (i / 128 % 16)), (juce::uint8) (i % 128), (juce::uint8) (on ? 100 : 0)};
            scratch.addEvent (bytes, 3, metadata.samplePosition);
        }
    }

    midi.swapWith (scratch);
}

//==============================================================================
ParameterPlugin::ParameterPlugin (const juce::String& name, const juce::StringArray& parameterNames, int kind, const juce::String& format, const juce::String& maker)
    : InternalPlugin (InternalPlugin::makeDescription (name, kind == 0, kind == 1 ? 2 : 0, kind == 2 ? 0 : 2))
    , formatName (format)
    , manufacturer (maker)
{
    for (int i = 0; i < parameterNames.size(); ++i)
    {
        auto attributes = juce::AudioParameterFloatAttributes()
                              .withLabel ("u")
                              .withStringFromValueFunction ([] (float value, int)
                                                            { return juce::String (value, 2); });
        // The ID comes from the position (p0, p1 and so on), so parameters that share a name still
        // have distinct IDs.
        addHostedParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("p" + juce::String (i), 1), parameterNames[i], juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f, attributes));
    }
}

void ParameterPlugin::fillInPluginDescription (juce::PluginDescription& description) const
{
    // The base fills the description first; the overrides must follow, or it could replace them.
    InternalPlugin::fillInPluginDescription (description);

    if (formatName.isNotEmpty())
        description.pluginFormatName = formatName;

    if (manufacturer.isNotEmpty())
        description.manufacturerName = manufacturer;
}

//==============================================================================
StateRecorder::StateRecorder()
    : InternalPlugin (InternalPlugin::makeDescription ("State Recorder", true, 0, 2))
{
}

void StateRecorder::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();

    // Events pile up across blocks until the test clears them. Each message's timestamp is its
    // sample position within its own block.
    for (const auto metadata : midi)
        receivedMidi.push_back (metadata.getMessage());
}

void StateRecorder::prepareToPlay (double sampleRate, int blockSize)
{
    calls.add ("prepare " + juce::String (sampleRate) + " " + juce::String (blockSize));
}

void StateRecorder::releaseResources()
{
    calls.add ("release");
}

void StateRecorder::setCurrentProgram (int index)
{
    program = index;
    calls.add ("program " + juce::String (index));
}

void StateRecorder::setStateInformation (const void*, int size)
{
    // Only the size is logged; the data is never read, so any bytes will do.
    calls.add ("state " + juce::String (size) + " bytes");
}

void StateRecorder::setCurrentProgramStateInformation (const void*, int size)
{
    calls.add ("programState " + juce::String (size) + " bytes");
}

void StateRecorder::getStateInformation (juce::MemoryBlock& block)
{
    // Five bytes, without the terminating zero, so handing this state back to setStateInformation
    // logs "state 5 bytes".
    block.append ("saved", 5);
}
} // namespace LayerTestPlugins
