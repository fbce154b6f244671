/*
 * Turns parameter changes into short MIDI messages and adds them to the block's events.
 * parameterValueChanged rounds a change to 7 bits, drops it if the stored value is the same, and
 * queues the message that processBlock later takes out. The values in lastSentValues serve twice:
 * they filter repeats, and they supply the latest value for a parameter whose message found the
 * queue full. A parameter's index selects its message, so the order of the table's rows matters.
 */
#include "builtins/midi/CCSender.h"

#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"

#include <cmath>
#include <string>

juce::PluginDescription CCSender::getDescription()
{
    return info.describe();
}

const EffectParameterTable& CCSender::parameterTable()
{
    // The rows point at these IDs, which live as long as the table.
    static const auto ids = []
    {
        std::array<std::string, numParameters> names;

        for (int index = 0; index < numControllers; ++index)
            names[(size_t) index] = "CC#" + std::to_string (index);

        names[aftertouchIndex] = "Aftertouch";
        names[programChangeIndex] = "Program Change";
        return names;
    }();

    // Built after ids, whose strings are in their final place by then, so the c_str() pointers
    // stay valid. Rows follow the order of ids, which makes row 7 both parameter 7 and controller
    // 7.
    static const auto table = []
    {
        EffectParameterTable rows;

        for (auto& id : ids)
            rows.push_back (frameworkWholeParameter (id.c_str(), nullptr, 0, 127, 0));

        return rows;
    }();

    return table;
}

CCSender::CCSender (const juce::PluginDescription& description)
    : MidiEffectBase (description)
{
    // No 7-bit value equals -1, so the first change is sent even when it is to 0.
    for (auto& value : lastSentValues)
        value.store (-1);

    for (auto& flag : resendPending)
        flag.store (false);

    for (auto& row : parameterTable())
    {
        auto parameter = makeEffectParameter (row);
        // The listener is added while the pointer is still held here; the next line gives the
        // parameter away.
        parameter->addListener (this);
        addHostedParameter (std::move (parameter));
    }
}

CCSender::~CCSender()
{
    // The base class owns the parameters, which outlive this class's queue and flags, so they must
    // stop calling here first.
    for (auto* parameter : getParameters())
        parameter->removeListener (this);
}

CCSender::Message CCSender::makeMessage (int index, int value) const noexcept
{
    // The editor and a state may store any integer, so the channel is limited here. Channel 10
    // becomes 9, and controller 7 at value 100 then makes the bytes b9 07 64.
    const auto channel = (juce::uint8) (juce::jlimit (1, 16, midiChannel.load (std::memory_order_relaxed)) - 1);
    const auto data = (juce::uint8) (value & 0x7f);

    if (index == aftertouchIndex)
        return {{(juce::uint8) (0xd0 | channel), data, 0}, 2};

    if (index == programChangeIndex)
        return {{(juce::uint8) (0xc0 | channel), data, 0}, 2};

    return {{(juce::uint8) (0xb0 | channel), (juce::uint8) (index & 0x7f), data}, 3};
}

void CCSender::parameterValueChanged (int index, float newValue)
{
    // Any thread; lock-free.
    if (! juce::isPositiveAndBelow (index, numParameters) || ! std::isfinite (newValue))
        return;

    // Rounds to the nearest step: 0.25 gives 31.75 + 0.5, so 32.
    const auto value = (int) (juce::jlimit (0.0f, 1.0f, newValue) * 127.0f + 0.5f);

    // One atomic step stores the new value and fetches the old, so two threads setting the same
    // value queue one message. Moves within a step, such as 0.500 to 0.502 (both 64), send
    // nothing.
    if (lastSentValues[(size_t) index].exchange (value) == value)
        return;

    if (! pendingMessages.push (makeMessage (index, value)))
    {
        // The parameter's own flag goes up before the shared one, so a block that sees the shared
        // flag also finds the parameter.
        resendPending[(size_t) index].store (true);
        anyResendPending.store (true);
    }
}

void CCSender::setParameterFromAudioThread (int index, float normalised) noexcept
{
    MidiEffectBase::setParameterFromAudioThread (index, normalised);

    // The value is read back from the parameter, so the message follows what it holds now. An
    // index out of range gives a null pointer here.
    if (auto* parameter = getParameters()[index])
        parameterValueChanged (index, parameter->getValue());
}

//==============================================================================
// The audio thread. Nothing below allocates, locks or posts.

void CCSender::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    // After the block's own events (at the last one's position).
    const auto position = midi.getNumEvents() > 0 ? midi.getLastEventTime() : 0;
    int sent = 0;
    Message message;

    // The limit is tested before pop, so a message is not taken out and then lost.
    while (sent < maxMessagesPerBlock && pendingMessages.pop (message))
    {
        midi.addEvent (message.bytes, message.size, position);
        ++sent;
    }

    // Room left here means the queue was found empty, so resent values follow the older queued
    // ones. The flag is cleared before the scan, so one raised during it survives for the next
    // block.
    if (sent < maxMessagesPerBlock && anyResendPending.exchange (false))
    {
        for (int index = 0; index < numParameters; ++index)
        {
            if (! resendPending[(size_t) index].load())
                continue;

            if (sent == maxMessagesPerBlock)
            {
                // The parameters not reached keep their own flags; raising the shared one again
                // brings the next block back to them.
                anyResendPending.store (true);
                break;
            }

            // Cleared before the value is read: a push that fails in between sets it again,
            // whereas clearing afterwards could wipe out that newer request.
            resendPending[(size_t) index].store (false);
            const auto m = makeMessage (index, lastSentValues[(size_t) index].load());
            midi.addEvent (m.bytes, m.size, position);
            ++sent;
        }
    }
}

//==============================================================================
// State (message thread).

void CCSender::getStateInformation (juce::MemoryBlock& destination)
{
    juce::XmlElement xml ("CCSender");
    xml.setAttribute ("midiChannel", midiChannel.load());
    writeBinaryXml (xml, destination);
}

void CCSender::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    // Data that cannot be read leaves the channel as it is and sends no change message.
    if (xml == nullptr)
        return;

    midiChannel = OutsideNumbers::intAttribute (*xml, "midiChannel", defaultMidiChannel);
    sendChangeMessage();
}
