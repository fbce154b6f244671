#include "builtins/midi/MidiNoteEffect.h"

#include "core/MidiRoom.h"

MidiNoteEffect::MidiNoteEffect (const juce::PluginDescription& description, int outputBufferBytes)
    : MidiEffectBase (description)
{
    // Room for the largest burst a layer passes whole, or more where the
    // effect makes more notes than it takes.
    MidiRoom::reserve (output);
    MidiRoom::reserve (work);
    output.ensureSize ((size_t) outputBufferBytes);
    work.ensureSize ((size_t) outputBufferBytes);
}

void MidiNoteEffect::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // Notes sounding now were started at another rate or by another device:
    // the first block after it ends them, and no note held back before
    // comes out.
    restart();
    prepareEffect (sampleRate, maximumBlockSize);
}

void MidiNoteEffect::reset()
{
    restart();
    resetEffect();
}

//==============================================================================
// The audio thread: no allocation, no lock, no message.

void MidiNoteEffect::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    output.clear();

    const auto afterBypass = bypassed;
    bypassed = false;

    if (restartRequested.exchange (false))
    {
        forgetNotes();
        sentNotes.requestEndAll();
        // What the player still holds down is down again after the ends.
        sentNotes.pressHeldPedalsAgain (midi, work);
    }
    else if (afterBypass)
    {
        // The bypass ended what the effect sent; keys released meanwhile
        // went unheard, so none of its records holds.
        forgetNotes();
    }

    sentNotes.takeInput (midi, work);
    renderMidi (buffer.getNumSamples(), midi);
    sentNotes.pass (output, midi);

    if (! holdsNotes() && sentNotes.endWhatNothingHolds (midi))
        forgetNotes();
}

void MidiNoteEffect::processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    // A restart asked for before this block ends what sounded then, not the
    // keys that go down now and pass untouched.
    if (restartRequested.exchange (false))
    {
        forgetNotes();
        sentNotes.requestEndAll();
    }

    sentNotes.passBypassed (midi, work);
    bypassMidi (midi);
    bypassed = true;
}
