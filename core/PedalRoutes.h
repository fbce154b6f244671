#pragma once

#include "core/OpenNotes.h"

#include <array>

// Where each input channel's pedals (sustain, sostenuto, soft) went down:
// the channels a pedal-down of that input channel was sent on, so that its
// release reaches each of them whatever the channel settings have become
// since (the pedals' counterpart of KeyNotes). Audio thread only; nothing
// here allocates.
class PedalRoutes
{
public:
    // Records that the pedal of an input channel (1..16) went down on an
    // output channel (1..16).
    void down (int inputChannel, int pedalIndex, int outputChannel) noexcept;

    // Takes the output channels (bit 0 for channel 1) the pedal of an input
    // channel is down on; 0 when it is down on none.
    int takeRoutes (int inputChannel, int pedalIndex) noexcept;

    // Takes the pedal's routes as takeRoutes does, and returns the output
    // channels where it comes up now: those where the same pedal of no
    // other input channel still holds it down (several input channels may
    // feed one output channel; the last release lifts it there). -1 when
    // the pedal of that input channel was down nowhere.
    int takeReleases (int inputChannel, int pedalIndex) noexcept;

    int routesOf (int inputChannel, int pedalIndex) const noexcept { return routes[indexOf (inputChannel, pedalIndex)]; }

    // Takes every route off the record, calling up (outputChannel,
    // controller) for each.
    template <typename Up>
    void endAll (Up&& up) noexcept
    {
        for (int input = 1; input <= 16; ++input)
            for (int pedal = 0; pedal < OpenNotes::numPedals; ++pedal)
                if (const auto taken = takeRoutes (input, pedal); taken != 0)
                    for (int output = 1; output <= 16; ++output)
                        if ((taken & (1 << (output - 1))) != 0)
                            up (output, OpenNotes::pedalController (pedal));
    }

    void clear() noexcept { routes.fill (0); }

private:
    static size_t indexOf (int inputChannel, int pedalIndex) noexcept { return (size_t) (((inputChannel - 1) & 15) * OpenNotes::numPedals + juce::jlimit (0, OpenNotes::numPedals - 1, pedalIndex)); }

    std::array<juce::uint16, 16 * OpenNotes::numPedals> routes{};
};
