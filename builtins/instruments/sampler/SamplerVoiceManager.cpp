/*
 * Turns key and pedal events into starts and releases of voices, and renders the voices chunk by
 * chunk. Every note-on, valid note-off and pedal event advances eventCounter when there are
 * voices; voices store its value, and the difference is the age that decides which one is stolen.
 * Polyphonic notes take a free voice or steal one, while the mono modes use voice 0 and a list of
 * held notes to return to. A voice counts as free when its noteNumber is negative, which stop
 * brings about once rendering reports it finished.
 */
#include "builtins/instruments/sampler/SamplerVoiceManager.h"

#include <juce_core/juce_core.h>

void SamplerVoiceManager::init (SamplerCore::VoiceBase* const* newVoices, int numVoices, SampleLookup lookup, ControlTick tick, void* newUserData) noexcept
{
    voiceCount = juce::jlimit (0, maxVoices, numVoices);

    for (int i = 0; i < voiceCount; ++i)
    {
        voices[(size_t) i] = newVoices[i];
        voices[(size_t) i]->eventCounter = 0;
        voices[(size_t) i]->noteNumber = -1;
    }

    // Zero first, so that setPolyphony cannot return early on an old value that equals maxVoices
    // but exceeds the new voice count.
    polyphony = 0;
    setPolyphony (maxVoices);
    keyDown.fill (false);
    sustainDown = false;
    numHeldNotes = 0;
    sampleLookup = lookup;
    controlTick = tick;
    userData = newUserData;
    eventCounter = 0;
}

bool SamplerVoiceManager::setPolyphony (int n) noexcept
{
    if (n == polyphony)
        return true;

    // With no voices the lower limit becomes 0 as well, which keeps the range valid. Voices above
    // a lowered limit are not stopped; they play on and still get their releases.
    polyphony = juce::jlimit (juce::jmin (1, voiceCount), voiceCount, n);
    return polyphony == n;
}

bool SamplerVoiceManager::anyKeyDown() const noexcept
{
    for (auto down : keyDown)
        if (down)
            return true;

    return false;
}

bool SamplerVoiceManager::anyKeyDownExcept (int note) const noexcept
{
    for (int k = 0; k < 128; ++k)
        if (k != note && keyDown[(size_t) k])
            return true;

    return false;
}

void SamplerVoiceManager::startVoice (SamplerCore::VoiceBase& voice, int note, int velocity, bool newNote, bool fadeFirst) noexcept
{
    // The lookup runs first because it chooses the sample that start reads.
    auto gain = sampleLookup != nullptr ? sampleLookup (userData, voice, note, velocity, newNote, fadeFirst) : 1.0f;
    voice.start (eventCounter, note, gain, newNote, fadeFirst);
}

void SamplerVoiceManager::noteOn (int note, int velocity) noexcept
{
    if (note < 0 || note > 127 || voiceCount == 0)
        return;

    ++eventCounter;
    // Taken before the new key is marked, or the key would count itself and the first legato note
    // would look like a second one.
    const auto anotherKeyDown = anyKeyDown();
    keyDown[(size_t) note] = true;

    if (! monophonic)
    {
        for (int i = 0; i < polyphony; ++i)
        {
            if (voices[(size_t) i]->noteNumber < 0)
            {
                startVoice (*voices[(size_t) i], note, velocity, true, false);
                return;
            }
        }

        // All busy: the longest-released voice, else the oldest one.
        int stolen = -1;

        // Ages are unsigned differences, so they survive the counter wrapping: a voice stamped
        // 4294967290 has age 11 when the counter is at 5. A release restamps the voice, so a
        // releasing voice's age runs from its release.
        for (int i = 0; i < polyphony; ++i)
            if (voices[(size_t) i]->isReleasing() && (stolen < 0 || ageOf (*voices[(size_t) i]) > ageOf (*voices[(size_t) stolen])))
                stolen = i;

        if (stolen < 0)
            for (int i = 0; i < polyphony; ++i)
                if (stolen < 0 || ageOf (*voices[(size_t) i]) > ageOf (*voices[(size_t) stolen]))
                    stolen = i;

        if (stolen >= 0)
            startVoice (*voices[(size_t) stolen], note, velocity, true, true);

        return;
    }

    auto& voice = *voices[0];

    // A glide needs a sounding voice: after all sound was stopped with keys
    // still held, the next note starts afresh instead of gliding silently.
    if (legato && anotherKeyDown && voice.noteNumber >= 0)
        startVoice (voice, note, velocity, false, false);
    else
        startVoice (voice, note, velocity, true, voice.noteNumber != -1);

    lastVelocity = velocity;
    pushHeldNote (note);
}

void SamplerVoiceManager::noteOff (int note) noexcept
{
    if (note < 0 || note > 127)
        return;

    ++eventCounter;
    keyDown[(size_t) note] = false;
    const auto anotherKeyDown = anyKeyDown();

    // The key is already marked as up, which is how the pedal's release later finds the notes to
    // end.
    if (sustainDown)
        return;

    releaseKey (note, anotherKeyDown);
}

void SamplerVoiceManager::releaseKey (int note, bool anotherKeyDown) noexcept
{
    // A voice fading out for a note it stole answers to that note: the note
    // begins after the fade and is released at once.
    if (! monophonic || ! anotherKeyDown)
        for (int i = 0; i < voiceCount; ++i)
        {
            auto& voice = *voices[(size_t) i];

            if (voice.getKey() != note)
                continue;

            if (voice.pendingNote >= 0)
                voice.releaseWhenBegun = true;
            else if (! voice.isReleasing())
                voice.release (eventCounter);
        }

    if (! monophonic || voiceCount == 0)
        return;

    if (! anotherKeyDown)
    {
        numHeldNotes = 0;
        return;
    }

    removeHeldNote (note);

    auto& voice = *voices[0];

    // The voice's key is the note waiting for its restart fade, once one
    // waits: released during that fade, the voice goes back to the held
    // key rather than beginning the released one after the fade.
    if (numHeldNotes > 0 && heldNotes[(size_t) numHeldNotes - 1] != voice.getKey())
    {
        const auto back = heldNotes[(size_t) numHeldNotes - 1];

        // A free voice has nothing to glide from, so the held note begins afresh. Otherwise legato
        // glides back and retrigger fades first.
        if (legato && voice.noteNumber < 0)
            startVoice (voice, back, lastVelocity, true, false);
        else
            startVoice (voice, back, lastVelocity, ! legato, ! legato);
    }
}

void SamplerVoiceManager::sustainPedal (bool down) noexcept
{
    ++eventCounter;

    if (down)
    {
        sustainDown = true;
        return;
    }

    if (! sustainDown)
        return;

    for (int i = 0; i < voiceCount; ++i)
    {
        // getKey gives the waiting note during a steal fade, so that note is the one checked
        // against the keys and released.
        const auto note = voices[(size_t) i]->getKey();

        if (note >= 0 && ! keyDown[(size_t) note])
            releaseKey (note, anyKeyDownExcept (note));
    }

    sustainDown = false;
}

void SamplerVoiceManager::stopAllNow() noexcept
{
    for (int i = 0; i < voiceCount; ++i)
        voices[(size_t) i]->stop (eventCounter);
}

void SamplerVoiceManager::silence() noexcept
{
    stopAllNow();
    keyDown.fill (false);
    numHeldNotes = 0;
}

void SamplerVoiceManager::renderVoices (int n, float* left, float* right) noexcept
{
    if (controlTick == nullptr)
        return;

    // Runs before the voices so that their ticks read this chunk's modulation.
    controlTick (userData);

    // Sounding voices go in pairs, each after its control tick, so that a
    // pair's work can run side by side; each adds in in index order.
    SamplerCore::VoiceBase* waiting = nullptr;

    for (int i = 0; i < voiceCount; ++i)
    {
        auto& voice = *voices[(size_t) i];

        if (voice.noteNumber < 0)
            continue;

        // A finished voice is stopped without touching waiting, so the next sounding voice can
        // still complete the pair.
        if (voice.prepToGetSamples())
        {
            voice.stop (eventCounter);
            continue;
        }

        if (waiting == nullptr)
        {
            waiting = &voice;
            continue;
        }

        bool ended[2];
        waiting->getSamplesWith (voice, n, left, right, ended);

        if (ended[0])
            waiting->stop (eventCounter);

        if (ended[1])
            voice.stop (eventCounter);

        waiting = nullptr;
    }

    // With an odd number of sounding voices the last one has had its control tick but no partner,
    // so it renders alone.
    if (waiting != nullptr && waiting->getSamples (n, left, right))
        waiting->stop (eventCounter);
}

void SamplerVoiceManager::pushHeldNote (int note) noexcept
{
    if (numHeldNotes == maxHeldNotes)
    {
        // Shifting down drops the oldest note and keeps the order; the target lies before the
        // source, so the overlapping copy is valid.
        std::copy (heldNotes.begin() + 1, heldNotes.end(), heldNotes.begin());
        --numHeldNotes;
    }

    heldNotes[(size_t) numHeldNotes++] = note;
}

void SamplerVoiceManager::removeHeldNote (int note) noexcept
{
    for (int i = 0; i < numHeldNotes; ++i)
    {
        if (heldNotes[(size_t) i] == note)
        {
            // Closing the gap keeps the newest note last, where releaseKey looks for the one to
            // return to. A note not in the list changes nothing.
            std::copy (heldNotes.begin() + i + 1, heldNotes.begin() + numHeldNotes, heldNotes.begin() + i);
            --numHeldNotes;
            return;
        }
    }
}
