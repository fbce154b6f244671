#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

// The tempo the MIDI effects time note values by: the play head's, or 120
// when there is no play head, it gives none, or gives one no clock could run
// at (outside 1..999 beats a minute). Audio thread; no allocation.
inline double hostTempoOr120 (juce::AudioPlayHead* head) noexcept
{
    if (head != nullptr)
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm >= 1.0 && *bpm <= 999.0)
                return *bpm;

    return 120.0;
}
