/*
 * Converts between positions in a fixed list, the framework's channel layouts and packed
 * stem-format values, and tests those values against a host's list. The switch in channelSet is
 * the table behind it all: format takes its channel count from there and positionOf searches it.
 * Moving a case therefore changes the values compared with the host's.
 */
#include "AaxStemFormats.h"

juce::AudioChannelSet AaxStemFormats::channelSet (int position)
{
    using Set = juce::AudioChannelSet;

    switch (position)
    {
        case 1:
            return Set::mono();
        case 2:
            return Set::stereo();
        case 3:
            return Set::createLCR();
        case 4:
            return Set::createLCRS();
        case 5:
            return Set::quadraphonic();
        case 6:
            return Set::create5point0();
        case 7:
            return Set::create5point1();
        case 8:
            return Set::create6point0();
        case 9:
            return Set::create6point1();
        case 10:
            return Set::create7point0SDDS();
        case 11:
            return Set::create7point1SDDS();
        case 12:
            return Set::create7point0();
        case 13:
            return Set::create7point1();
        case 14:
            return Set::create7point0point2();
        case 15:
            return Set::create7point1point2();
        case 16:
            return Set::ambisonic (1);
        case 17:
            return Set::ambisonic (2);
        default:
            return Set::disabled();
    }
}

Aax::StemFormat AaxStemFormats::format (int position)
{
    // A position outside 0 to 17 becomes no stem. Stereo, position 2 with 2 channels, gives
    // 0x20002.
    if (! juce::isPositiveAndBelow (position, count))
        position = 0;

    return Aax::makeStemFormat ((std::uint32_t) position, (std::uint32_t) channelSet (position).size());
}

int AaxStemFormats::positionOf (const juce::AudioChannelSet& layout)
{
    // Starts at 1 because 0 is already the answer for no match.
    for (int position = 1; position < count; ++position)
        if (channelSet (position) == layout)
            return position;

    return 0;
}

bool AaxStemFormats::hostSupports (Aax::StemFormat stemFormat, const Aax::StemFormatList* hostList)
{
    if (stemFormat == format (0))
        return true;

    if (hostList == nullptr)
        return stemFormat == format (1) || stemFormat == format (2);

    // The whole value must match: LCRS (0x40004) and quadraphonic (0x50004) both have four
    // channels but differ in position.
    for (std::int32_t i = 0; i < hostList->size(); ++i)
        if (hostList->get (i) == stemFormat)
            return true;

    return false;
}
