#pragma once

#include "core/Curves.h"

#include <array>

class UserSettings;

// The velocity curve of each MIDI input channel and the table the layers read
// it through. The curves are the user's, kept in the settings: each edit of a
// curve refills its table and stores the curve again.
//
// The tables are read on the audio thread (the layers' MIDI filter); the
// curves and their storing belong to the message thread. The settings page's
// curve editor refills a table in place, entry by entry.
class VelocityCurves
{
public:
    static constexpr int numChannels = 16;

    explicit VelocityCurves (UserSettings& settingsToUse) : settings (settingsToUse) {}

    // Message thread: takes the stored curves (the default shape where none
    // is stored), fills the tables and follows the curves' edits from then
    // on.
    void restore();

    const FunctionTable& getTable (int channelIndex) const noexcept { return tables[(size_t) channelIndex]; }
    const std::array<FunctionTable, numChannels>& getTables() const noexcept { return tables; }
    FunctionTable& getTable (int channelIndex) noexcept { return tables[(size_t) channelIndex]; }
    PiecewiseCurve& getCurve (int channelIndex) noexcept { return curves[(size_t) channelIndex]; }

private:
    void curveChanged (int channelIndex);

    UserSettings& settings;
    std::array<PiecewiseCurve, numChannels> curves;
    std::array<FunctionTable, numChannels> tables;
};
