/*
 * Turns key=value arguments into changes of a caller's NetworkParams. applyArguments splits each
 * argument with splitAtEquals, keeps those that give exactly two tokens and looks the first one up
 * in a small table of keys; port text also passes readInteger and a range check before it is
 * stored. No state is kept between calls, and a setting that no argument names stays as the caller
 * filled it in, so stored settings have to be loaded first.
 */
#include "CommandLine.h"

#include <juce_events/juce_events.h>

#include <limits>

namespace CommandLine
{
juce::StringArray getProgramArguments()
{
    return juce::JUCEApplicationBase::getCommandLineParameterArray();
}

juce::StringArray splitAtEquals (const juce::String& argument)
{
    juce::StringArray tokens;
    juce::String current;
    auto insideQuotes = false;

    for (auto p = argument.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '"')
            insideQuotes = ! insideQuotes;

        if (c == '=' && ! insideQuotes)
        {
            tokens.add (current);
            current.clear();
        }
        else
        {
            current += c;
        }
    }

    // Added even when empty, so "oscIP=" still gives two tokens, while an argument without "="
    // gives one and is skipped by applyArguments.
    tokens.add (current);
    return tokens;
}

int readInteger (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;

    auto negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    // Accumulated in 64 bits and held just beyond the int range, so a long
    // run of digits cannot overflow.
    constexpr juce::int64 limit = (juce::int64) std::numeric_limits<int>::max() + 1;
    juce::int64 value = 0;

    while (*p >= '0' && *p <= '9')
    {
        // Stops at 2147483648, one more than the largest int, so that "-2147483648" still comes
        // out exactly; the same digits without a sign are brought down to 2147483647 by the final
        // clamp.
        value = juce::jmin (limit, value * 10 + (juce::int64) (*p - '0'));
        ++p;
    }

    if (negative)
        value = -value;

    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               value);
}

namespace
{
bool isAcceptedPort (int port) noexcept
{
    return port >= minPort && port <= maxPort;
}
} // namespace

void applyArguments (const juce::StringArray& arguments, NetworkParams& params)
{
    // The OSC and the DSP link take the same two keys each.
    struct Link
    {
        const char* addressKey;
        const char* portKey;
        juce::String& address;
        int& port;
        bool& enabled;
    };

    // The references write straight into params, which is why the entries can be const and still
    // be assigned through.
    const Link links[] = {
        {"oscIP", "oscPort", params.oscIP, params.oscPort, params.oscConnectAtStartup},
        {"dspIP", "dspPort", params.dspIP, params.dspPort, params.dspEnabled},
    };

    for (const auto& argument : arguments)
    {
        const auto tokens = splitAtEquals (argument);

        if (tokens.size() != 2)
            continue;

        const auto& key = tokens[0];
        const auto& value = tokens[1];

        for (const auto& link : links)
        {
            if (key == link.addressKey)
            {
                link.address = value;
                link.enabled = true;
            }
            else if (key == link.portKey)
            {
                // Text without a number reads as 0, which lies below minPort, so it is dropped
                // like a port out of range and leaves both the port and the enabled flag alone.
                if (const auto port = readInteger (value); isAcceptedPort (port))
                {
                    link.port = port;
                    link.enabled = true;
                }
            }
        }

        // "dspNoLag" is read as a number and has no effect: nothing in the
        // system uses it.
    }
}
} // namespace CommandLine
