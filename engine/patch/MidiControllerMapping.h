#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// One MIDI controller file of the data folder's "MIDI Controller Files": which
// MIDI source it applies to, the channel it moves that source's messages to,
// and what each of the source's controllers and note-ons does instead of
// reaching the engine.
//
// The file, one statement a line (words case-sensitive, separated by blanks,
// tabs and line ends; text in double quotes is one word and keeps its
// quotes):
//   # ...                         a comment when "#" is the line's first character
//   convChannel c                 channel messages go to channel c (1..16)
//   cc n target [scale]           controller n sets target to value / 127 * scale
//   no n [target [value]]         note-on n sets target to value (default 1)
//   anything else                 the first such line names the device
// A target that begins with "midi/" is an action ("midi/cc/" n,
// "midi/channelPressure", "midi/panic"); any other is a parameter path.
// "suppress", which names nothing, is the usual target for dropping a message.
// Scales and note values are kept within +-2^24.
struct MidiControllerMapping
{
    // The device name that makes a mapping apply to every source.
    static constexpr const char* allControllers = "ALL CONTROLLERS";

    // A name prefix of the sources the mapping applies to; empty applies to
    // every source too.
    juce::String deviceName;
    // 0 keeps channels; 1..16 moves every channel message to that channel.
    int convChannel = 0;

    std::array<std::optional<juce::String>, 128> ccTargets;
    std::array<float, 128> ccScale{};
    std::array<std::optional<juce::String>, 128> noteTargets;
    std::array<float, 128> noteValues{};

    // Reads a file's text. Lines it cannot use are ignored; controller and
    // note numbers outside 0..127 map nothing.
    static MidiControllerMapping parse (const juce::String& text);

    // Reads a file; a file that cannot be read, or one larger than
    // PatchLimits::maxTextFileBytes (logged), gives an empty mapping (which
    // applies to every source and maps nothing).
    static MidiControllerMapping readFile (const juce::File& file);

    bool appliesTo (const juce::String& sourceName) const;

    static bool isAction (const juce::String& target) { return target.startsWith ("midi/"); }

private:
    void parseLine (const juce::String& line);
};
