/*
 * Keeps a musical clock whose source values are a sample count, a tempo, a time signature and a
 * sample rate. Seconds, quarter notes and bars are derived from them in recalculate(), so a method
 * that changes one of these inputs calls it afterwards. Bad tempos, metres and rates are ignored
 * and the previous value stays. syncFromHost() can instead replace the whole position with the
 * host's, and advanceClock() then counts on from that sample position.
 */
#include "Transport.h"

#include <cmath>

Transport::PlayHead::PlayHead()
{
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setIsPlaying (false);
    position.setTimeInSamples (0);
    recalculate();
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Transport::PlayHead::getPosition() const
{
    return position;
}

void Transport::PlayHead::transportPlay (bool shouldStartPlaying)
{
    position.setIsPlaying (shouldStartPlaying);
}

void Transport::PlayHead::transportRewind()
{
    position.setTimeInSamples (0);
    recalculate();
}

void Transport::PlayHead::setSampleRate (double sampleRate)
{
    // A zero, negative or non-finite rate keeps the previous secondsPerSample, so the derived
    // times stay finite.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        secondsPerSample = 1.0 / sampleRate;

    recalculate();
}

void Transport::PlayHead::recalculate() noexcept
{
    auto samples = position.getTimeInSamples().orFallback (0);
    auto seconds = (double) samples * secondsPerSample;
    auto bpm = position.getBpm().orFallback (120.0);
    // At 44100 Hz and 120 bpm, 88200 samples are 2 s and 4 quarter notes; in 4/4 that gives bar
    // count 1, starting at quarter note 4.
    auto quarterNotes = seconds * bpm / 60.0;
    auto signature = position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});
    // A bar's length in quarter notes, whatever the beat unit: 6/8 gives 6 * 4 / 8 = 3.
    auto quarterNotesPerBar = signature.numerator * 4.0 / signature.denominator;

    position.setTimeInSeconds (seconds);
    position.setPpqPosition (quarterNotes);

    if (quarterNotesPerBar > 0.0)
    {
        auto bars = std::floor (quarterNotes / quarterNotesPerBar);
        position.setBarCount ((juce::int64) bars);
        position.setPpqPositionOfLastBarStart (bars * quarterNotesPerBar);
    }
}

Transport::Transport() = default;

double Transport::getTempo() const noexcept
{
    return playHead.position.getBpm().orFallback (120.0);
}

void Transport::setTempo (double bpm) noexcept
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return;

    playHead.position.setBpm (bpm);
    // The whole elapsed time is revalued at the new tempo: 2 s are 4 quarter notes at 120 bpm but
    // 2 at 60, so the musical position jumps while the sample position stays.
    playHead.recalculate();
}

void Transport::setTimeSignature (int numerator, int denominator) noexcept
{
    if (numerator <= 0 || denominator <= 0)
        return;

    playHead.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    playHead.recalculate();
}

void Transport::setPlaying (bool shouldPlay) noexcept
{
    playHead.transportPlay (shouldPlay);
}

void Transport::syncFromHost (const juce::AudioPlayHead::PositionInfo& host, bool copyPosition) noexcept
{
    // A host that gives no tempo counts as 120 bpm here, so it also resets a clock running at
    // another tempo.
    auto hostBpm = host.getBpm().orFallback (120.0);
    auto hostSignature = host.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {});

    if (hostBpm != getTempo() || hostSignature != playHead.position.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature {}))
    {
        setTempo (hostBpm);
        setTimeSignature (hostSignature.numerator, hostSignature.denominator);
    }

    if (copyPosition)
    {
        // Read before the assignment below overwrites them, and after the step above has taken
        // over valid host values.
        auto keepBpm = getTempo();
        auto keepSignature = playHead.position.getTimeSignature();
        playHead.position = host;

        // A host that leaves them out must not leave the plug-ins without a
        // tempo or a metre.
        if (! playHead.position.getBpm().hasValue())
            playHead.position.setBpm (keepBpm);
        if (! playHead.position.getTimeSignature().hasValue())
            playHead.position.setTimeSignature (keepSignature);
    }
}

void Transport::advanceClock (int numSamples) noexcept
{
    if (! isPlaying() || numSamples <= 0)
        return;

    // A position without a sample count, as a host may hand over, starts counting from 0.
    playHead.position.setTimeInSamples (playHead.position.getTimeInSamples().orFallback (0) + numSamples);
    playHead.recalculate();
}
