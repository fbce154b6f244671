// The per-layer MIDI filter: which notes a layer plays, with which velocity,
// on which note and channel, and latching.
#include "engine/layers/LayerProcessor.h"

#include "engine/PlexaProcessor.h"

namespace
{
inline void addShortEvent (juce::MidiBuffer& midi, juce::uint8 b0, juce::uint8 b1, juce::uint8 b2, int position) noexcept
{
    const juce::uint8 bytes[] = { b0, b1, b2 };
    midi.addEvent (bytes, 3, position);
}
} // namespace

//==============================================================================
// Audio thread, before the layer's job starts: no allocation once the
// buffers are prepared for the block size, no locks. Settings changed by the
// message thread are read once per block from their atomics.
void LayerProcessor::prepareInputForBlock (int numSamples, const juce::MidiBuffer& source) noexcept
{
    const auto numChannels = kind == midiKind ? 0 : 2;

    if (buffer.getNumChannels() != numChannels || buffer.getNumSamples() != numSamples)
        buffer.setSize (numChannels, numSamples, false, false, true);

    // An audio-effect layer's buffer already holds what the processor summed
    // into it for this block.
    if (kind != audioEffectKind)
        buffer.clear();

    midiBuffer.clear();

    if (notesResetPending.exchange (false, std::memory_order_acq_rel))
        releaseAllNotes();

    const auto channelFilter = midiChannel.load (std::memory_order_relaxed);
    const auto convChannel = midiConvChannel.load (std::memory_order_relaxed);
    const auto transpose = owner.getMidiInput().getGlobalTranspose();
    const auto offset = keyOffset.load (std::memory_order_relaxed);
    const auto sourceIndex = midiSourceIndex.load (std::memory_order_relaxed);
    const auto disabled = midiDisabled.load (std::memory_order_relaxed);
    const auto keyLow = lokey.load (std::memory_order_relaxed);
    const auto keyHigh = hikey.load (std::memory_order_relaxed);
    const auto velocityLow = lovel.load (std::memory_order_relaxed);
    const auto velocityHigh = hivel.load (std::memory_order_relaxed);
    const auto mode = latchMode.load (std::memory_order_relaxed);
    const auto latchActs = latchEnabled.load (std::memory_order_relaxed) && mode != 0;

    for (const auto event : source)
    {
        const auto* data = event.data;
        const auto size = event.numBytes;
        const auto position = event.samplePosition;

        if (size <= 0)
            continue;

        const auto status = data[0];
        const auto inputChannel = status >= 0xf0 ? 0 : (status & 0x0f) + 1;

        if (channelFilter > 0 && inputChannel != channelFilter)
            continue;

        // Audio-effect layers, and system messages in every layer, pass as
        // they are (the channel filter above is all they get).
        if (kind == audioEffectKind || inputChannel == 0)
        {
            midiBuffer.addEvent (data, size, position);
            continue;
        }

        if (size > 3)
            continue; // a channel message is never longer: malformed

        juce::uint8 bytes[3] = { status, size > 1 ? data[1] : (juce::uint8) 0, size > 2 ? data[2] : (juce::uint8) 0 };
        const auto type = status & 0xf0;
        const auto outputChannel = convChannel > 0 ? convChannel : inputChannel;
        bytes[0] = (juce::uint8) (type | (outputChannel - 1));

        if (type == 0xb0 && bytes[1] == 64)
        {
            // Latched notes must not be held on by the pedal as well.
            if (! latchActs)
                midiBuffer.addEvent (bytes, size, position);

            continue;
        }

        if (type != 0x80 && type != 0x90)
        {
            midiActivity.store (true, std::memory_order_relaxed);
            midiBuffer.addEvent (bytes, size, position);
            continue;
        }

        if (size < 3)
            continue;

        const auto received = (int) bytes[1];
        const auto velocity = (int) bytes[2];
        const auto key = juce::jlimit (0, 127, received - transpose);
        const auto outNote = juce::jlimit (0, 127, received + offset);
        auto endNote = [this, position] (const KeyNotes::Note& started)
        { addShortEvent (midiBuffer, (juce::uint8) (0x80 | (started.channel - 1)), (juce::uint8) started.note, 0, position); };

        if (type == 0x90 && velocity > 0)
        {
            if (disabled || received < keyLow || received > keyHigh || velocity < velocityLow || velocity > velocityHigh)
                continue;

            auto x = sourceIndex < 0 ? owner.getVelocityCurves().getTable (inputChannel - 1).get (velocity) : (float) velocity / 127.0f;
            auto y = velocityCurve.table.interpolateBounded (x) * keyFadeCurve.table.get (received);
            auto newVelocity = juce::jlimit (0, 127, juce::roundToInt (juce::jmax (y, 1.0f / 127.0f) * 127.0f));
            bytes[1] = (juce::uint8) outNote;
            bytes[2] = (juce::uint8) newVelocity;

            if (latchActs && mode == 2)
                keyNotes.endChannelExcept (inputChannel, key, endNote);

            if (latchActs && keyNotes.count (inputChannel, key) > 0)
            {
                keyNotes.endKey (inputChannel, key, endNote);
                continue;
            }

            // A key struck more often than its record holds ends its oldest
            // note first.
            KeyNotes::Note displaced;

            if (keyNotes.push (inputChannel, key, { (juce::int8) outNote, (juce::int8) outputChannel }, displaced))
                endNote (displaced);

            midiActivity.store (true, std::memory_order_relaxed);
            midiBuffer.addEvent (bytes, 3, position);
            continue;
        }

        // A note-off (or a note-on with velocity 0) goes to the note and
        // channel its note-on was sent as, whatever the settings are now;
        // a key struck twice is released twice.
        KeyNotes::Note started;

        if (latchActs || ! keyNotes.pop (inputChannel, key, started))
            continue;

        bytes[0] = (juce::uint8) (type | (started.channel - 1));
        bytes[1] = (juce::uint8) started.note;
        midiActivity.store (true, std::memory_order_relaxed);
        midiBuffer.addEvent (bytes, 3, position);
    }
}

void LayerProcessor::releaseAllNotes() noexcept
{
    for (int channel = 0; channel < 16; ++channel)
        addShortEvent (midiBuffer, (juce::uint8) (0xb0 | channel), 64, 0, 0);

    keyNotes.endAll ([this] (const KeyNotes::Note& started)
                     { addShortEvent (midiBuffer, (juce::uint8) (0x80 | (started.channel - 1)), (juce::uint8) started.note, 0, 0); });
}

//==============================================================================
// Settings (message thread).

void LayerProcessor::setLatchEnabled (bool on) noexcept
{
    if (latchEnabled.exchange (on) && ! on)
        requestNotesReset();
}

void LayerProcessor::setLatchMode (bool on, bool polyphonic) noexcept
{
    if (on)
    {
        latchMode.store (polyphonic ? 1 : 2);
        return;
    }

    if (latchMode.exchange (0) != 0)
    {
        latchEnabled.store (false);
        requestNotesReset();
    }
}

void LayerProcessor::setKeyRange (int lo, int hi)
{
    lokey.store (lo);
    loFadeKey.store (lo);
    hikey.store (hi);
    hiFadeKey.store (hi);
    updateKeyFadeTable();
}

void LayerProcessor::updateKeyFadeTable()
{
    keyFadeCurve.setKeyRangeFades (lokey.load(), loFadeKey.load(), loFadeCurvature, hiFadeKey.load(), hikey.load(), hiFadeCurvature);
}
