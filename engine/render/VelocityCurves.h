#pragma once

#include "core/Curves.h"
#include "core/RealtimeHandOver.h"

#include <array>

class UserSettings;

// The velocity curve of each MIDI input channel and the table the layers read
// it through. The curves are the user's, kept in the settings: each edit of a
// curve refills its table and stores the curve again.
//
// The curves, their tables and their storing belong to the message thread:
// the settings page's curve editor draws a table and refills it in place,
// entry by entry. The audio thread (the layers' MIDI filter) reads a copy of
// all sixteen that each edit publishes whole, so a block maps its velocities
// through one state of the curves, never a table half rewritten.
class VelocityCurves
{
public:
    static constexpr int numChannels = 16;
    using Tables = std::array<FunctionTable, numChannels>;

    explicit VelocityCurves (UserSettings& settingsToUse);

    // Message thread: takes the stored curves (the default shape where none
    // is stored), fills the tables and follows the curves' edits from then
    // on.
    void restore();

    // Message thread: the tables the curves' editors draw and refill.
    const FunctionTable& getTable (int channelIndex) const noexcept { return tables[(size_t) channelIndex]; }
    FunctionTable& getTable (int channelIndex) noexcept { return tables[(size_t) channelIndex]; }
    PiecewiseCurve& getCurve (int channelIndex) noexcept { return curves[(size_t) channelIndex]; }

    // The audio thread, once a block: the tables as the newest edit left
    // them (no allocation, no lock).
    const Tables& adoptTables() noexcept { return *published.adopt(); }

private:
    void curveChanged (int channelIndex);
    void publishTables();

    UserSettings& settings;
    std::array<PiecewiseCurve, numChannels> curves;
    Tables tables;
    RealtimeHandOver<Tables> published;
};
