/*
 * Checks that a buffer holds exactly one complete MIDI message, starting with its own status byte,
 * so running status is refused.
 */
#include "core/MidiBytes.h"

namespace MidiBytes
{
bool isWellFormed (const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 1 || data[0] < 0x80)
        return false;

    auto isDataByte = [] (juce::uint8 byte)
    { return byte < 0x80; };

    if (data[0] == 0xf0)
    {
        // The shortest exclusive accepted is f0 f7, with no data between.
        if (numBytes < 2 || data[numBytes - 1] != 0xf7)
            return false;

        for (int i = 1; i < numBytes - 1; ++i)
            if (! isDataByte (data[i]))
                return false;

        return true;
    }

    // A lone end-of-exclusive byte belongs to no message.
    if (data[0] == 0xf7)
        return false;

    // A note-on, 0x90, needs exactly three bytes: missing or trailing ones fail.
    if (numBytes != juce::MidiMessage::getMessageLengthFromFirstByte (data[0]))
        return false;

    for (int i = 1; i < numBytes; ++i)
        if (! isDataByte (data[i]))
            return false;

    return true;
}
} // namespace MidiBytes
