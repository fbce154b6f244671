/*
 * Turns passing MIDI into log text in two steps. processBlock() filters the raw bytes with
 * isWatched() and pushes the watched messages with their times into messageQueue. On each timer
 * tick writeQueuedMessages() empties that queue through formatLine(), appends the lines to the log
 * and notifies listeners. Clearing runs the other way: clearLog() empties the text itself but only
 * raises restartTimeBase, which the next processBlock() acts on, since the sample count belongs to
 * the audio thread.
 */
#include "builtins/midi/MidiMonitor.h"

#include "core/EngineEdition.h"
#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"

namespace
{
constexpr int pollIntervalMs = 10;
} // namespace

juce::PluginDescription MidiMonitor::getDescription()
{
    return info.describe();
}

MidiMonitor::MidiMonitor (const juce::PluginDescription& description)
    : InternalPlugin (description)
{
    // It sits in a chain and forwards everything.
    producesMidiFlag = true;
    startTimer (pollIntervalMs);
}

MidiMonitor::~MidiMonitor()
{
    // Stopped while log and messageQueue still exist: the Timer base is destroyed after these
    // members, and timerCallback() uses both.
    stopTimer();
}

void MidiMonitor::prepareToPlay (double sampleRate, int)
{
    // At 48000 Hz a sample lasts 0.0208 ms, so 480 samples make 10 ms.
    msPerSample = 1000.0 / sampleRate;
}

//==============================================================================
// The audio thread. Nothing below allocates, locks or posts.

bool MidiMonitor::isWatched (const juce::uint8* data) const noexcept
{
    // Needs at least one byte, which processBlock() checks before calling.
    const auto status = data[0];

    if (status >= 0xf0)
    {
        // A channel choice leaves out every system message.
        return allowSystemCommonRealTime.load (std::memory_order_relaxed) && midiChannel.load (std::memory_order_relaxed) == 0;
    }

    // The high half of a channel status is the kind, the low half the channel from 0: 0x93 is kind
    // 0x90 on channel 4.
    const auto kind = status & 0xf0;

    // Both kinds share one switch, also because a note-on with velocity 0 is a note-off.
    if ((kind == 0x80 || kind == 0x90) && ! allowNoteOnOff.load (std::memory_order_relaxed))
        return false;

    if (kind == 0xb0 && ! allowController.load (std::memory_order_relaxed))
        return false;

    if (kind == 0xe0 && ! allowPitchBend.load (std::memory_order_relaxed))
        return false;

    if ((kind == 0xd0 || kind == 0xa0) && ! allowAfterTouch.load (std::memory_order_relaxed))
        return false;

    // Kinds without a switch, such as program changes (0xc0), arrive here too, so only the channel
    // choice can hold them back.
    const auto channel = midiChannel.load (std::memory_order_relaxed);
    return channel == 0 || (status & 0x0f) + 1 == channel;
}

void MidiMonitor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Reads and lowers the flag in one step, so a clear arriving during this block is kept for the
    // next one.
    if (restartTimeBase.exchange (false))
    {
        sampleCounter = 0;
        timeBaseSet = false;
    }

    // Read once, so all stamps of a block use the same rate.
    const auto msEach = msPerSample.load (std::memory_order_relaxed);

    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 1)
            continue;

        // The first message seen, watched or not, is at 0 ms.
        if (! timeBaseSet)
        {
            // Starting below zero makes the first stamp 0. A first message at position 100 sets
            // -100; after a block of 512 the count is 412, and a message at position 36 of the
            // next block is stamped at 448 samples, 9.33 ms at 48000 Hz.
            sampleCounter = -(juce::int64) metadata.samplePosition;
            timeBaseSet = true;
        }

        if (isWatched (metadata.data))
            messageQueue.push ((double) (sampleCounter + metadata.samplePosition) * msEach, metadata.data, metadata.numBytes);
    }

    // Time before the first message isn't counted.
    if (timeBaseSet)
        sampleCounter += buffer.getNumSamples();
}

//==============================================================================
// The log (message thread).

juce::String MidiMonitor::describeMessage (const juce::MidiMessage& message, int octaveForMiddleC)
{
    auto noteName = [&]
    { return juce::MidiMessage::getMidiNoteName (message.getNoteNumber(), true, true, octaveForMiddleC); };
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();

    // isNoteOn() is false for velocity 0, so such a message falls through to the next test, where
    // isNoteOff (true) accepts it: 90 3c 00 logs as a note off with vel 0.
    if (message.isNoteOn())
        return "Note on " + noteName() + " nn " + juce::String (message.getNoteNumber()) + " vel " + juce::String (message.getVelocity());

    if (message.isNoteOff (true))
        return "Note off " + noteName() + " nn " + juce::String (message.getNoteNumber()) + " vel " + juce::String (message.getVelocity());

    if (message.isProgramChange())
        return "Program change " + juce::String (message.getProgramChangeNumber());

    if (message.isPitchWheel())
        return "Pitch wheel " + juce::String (message.getPitchWheelValue());

    if (message.isAftertouch())
        return "After touch " + noteName() + ": " + juce::String (message.getAfterTouchValue());

    if (message.isChannelPressure())
        return "Channel pressure " + juce::String (message.getChannelPressureValue());

    if (message.isController())
    {
        const auto number = message.getControllerNumber();

        // These two numbers are picked out before the general controller line, and their value is
        // not shown.
        if (number == 123)
            return "All notes off";

        if (number == 120)
            return "All sound off";

        // The name is null for numbers that have none; the number in brackets stands in, as in
        // "CC3 ([3]): 64".
        const auto* name = juce::MidiMessage::getControllerName (number);
        return "CC" + juce::String (number) + " (" + (name != nullptr ? juce::String (name) : "[" + juce::String (number) + "]") + "): " + juce::String (message.getControllerValue());
    }

    if (size > 0 && data[0] == 0xff)
        return "Meta event";

    // What is left, such as clock or system exclusive, is shown as hex bytes: a clock message
    // reads "f8".
    return juce::String::toHexString (data, size, 1);
}

juce::String MidiMonitor::formatLine (double timeMs, const juce::MidiMessage& message, int octaveForMiddleC)
{
    const auto status = message.getRawDataSize() > 0 ? message.getRawData()[0] : 0;
    // System messages carry no channel in their low bits, so they show as Ch00: 0x93 gives Ch04,
    // 0xf8 gives Ch00.
    const auto channel = status >= 0x80 && status < 0xf0 ? (status & 0x0f) + 1 : 0;

    char prefix[64];
    // The width of 12 is a minimum that lines the times up; a longer number widens the prefix, and
    // snprintf cuts it at the buffer's end rather than writing past it.
    std::snprintf (prefix, sizeof (prefix), "%12.2f ms: Ch%02d  ", timeMs, channel);
    return juce::String (prefix) + describeMessage (message, octaveForMiddleC) + "\r\n";
}

void MidiMonitor::writeQueuedMessages()
{
    // Read once per batch. Lines already in the log keep the octave they were written with.
    const auto octave = getUserSettings().getMiddleCOctave();
    juce::StringArray lines;

    messageQueue.popAll ([&] (double time, const juce::uint8* data, int numBytes)
                         { lines.add (formatLine (time, juce::MidiMessage (data, numBytes), octave)); });

    // Most likely nothing came since the last tick; listeners are then left alone.
    if (lines.isEmpty())
        return;

    // Joined once: appending line by line would copy the text for every line.
    const auto text = lines.joinIntoString ({});

    log << text;
    sendChangeMessage();
}

void MidiMonitor::clearLog()
{
    log.reset();
    // The size alone can't reveal a clear: a view holding 500 bytes would take a log cleared and
    // refilled to 600 for one that grew by 100.
    ++numClears;
    restartTimeBase = true;
}

juce::String MidiMonitor::getLogTextFrom (size_t byteOffset) const
{
    // Also the normal case of a view that is up to date, and it keeps the unsigned subtraction
    // below from wrapping.
    if (byteOffset >= log.getDataSize())
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (log.getData()) + byteOffset, (int) (log.getDataSize() - byteOffset));
}

//==============================================================================
// State (message thread).

void MidiMonitor::getStateInformation (juce::MemoryBlock& destination)
{
    if (EngineEdition::isAaxEngine)
    {
        destination.reset();
        return;
    }

    juce::XmlElement xml ("MIDIMonitor");
    xml.setAttribute ("allowSystemCommonRealTime", allowSystemCommonRealTime.load() ? 1 : 0);
    xml.setAttribute ("allowNoteOnOff", allowNoteOnOff.load() ? 1 : 0);
    xml.setAttribute ("allowController", allowController.load() ? 1 : 0);
    xml.setAttribute ("allowPitchBend", allowPitchBend.load() ? 1 : 0);
    xml.setAttribute ("allowAfterTouch", allowAfterTouch.load() ? 1 : 0);
    xml.setAttribute ("midiChannel", midiChannel.load());
    writeBinaryXml (xml, destination);
}

void MidiMonitor::setStateInformation (const void* data, int sizeInBytes)
{
    if (EngineEdition::isAaxEngine)
        return;

    const auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    // Unreadable data leaves the current switches as they are.
    if (xml == nullptr)
        return;

    // A missing attribute falls back to the value a new monitor starts with.
    allowSystemCommonRealTime = xml->getBoolAttribute ("allowSystemCommonRealTime", false);
    allowNoteOnOff = xml->getBoolAttribute ("allowNoteOnOff", true);
    allowController = xml->getBoolAttribute ("allowController", false);
    allowPitchBend = xml->getBoolAttribute ("allowPitchBend", false);
    allowAfterTouch = xml->getBoolAttribute ("allowAfterTouch", false);
    // The chooser offers all channels or one of 16.
    midiChannel = juce::jlimit (0, 16, OutsideNumbers::intAttribute (*xml, "midiChannel", 0));
    sendChangeMessage();
}
