#pragma once

#include "builtins/instruments/sampler/SamplerVoice.h"

#include <array>
#include <cstdint>

// The note logic of the sampler: keys and the sustain pedal, voice
// allocation and stealing in three voice modes (polyphonic, mono with
// retrigger, mono with legato), and the render loop over the voices.
//
// Audio thread only: every operation is a bounded scan of the voices and the
// 128 keys, with no allocation and no locks. The sample set the voices play
// changes only between blocks, on the audio thread itself (SamplerEngine), so
// the manager needs no fence against a loader.
class SamplerVoiceManager
{
public:
    static constexpr int maxVoices = 64;

    // Chooses the sample for a note and velocity (when newNote) and returns
    // the note's velocity gain.
    using SampleLookup = float (*) (void* userData, SamplerCore::VoiceBase& voice, int note, int velocity, bool newNote, bool fadeFirst);
    using ControlTick = void (*) (void* userData);

    // Takes the voices (not owned), all free; keys, pedal and the event
    // counter cleared; polyphony as many as there are voices.
    void init (SamplerCore::VoiceBase* const* newVoices, int numVoices, SampleLookup lookup, ControlTick tick, void* newUserData) noexcept;

    // True when n was taken as it is; otherwise the polyphony is n limited
    // to 1..voiceCount.
    bool setPolyphony (int n) noexcept;

    void noteOn (int note, int velocity) noexcept;
    void noteOff (int note) noexcept;
    void sustainPedal (bool down) noexcept;

    // The release of one key, shared by note-off and pedal-up.
    void releaseKey (int note, bool anotherKeyDown) noexcept;

    // Stops every voice at once; keys, pedal and held notes stay.
    void stopAllNow() noexcept;

    // All Notes Off or All Sound Off: every voice stops, and the keys held
    // until now are forgotten (the pedal stays as it is), so nothing sounds
    // again until a new key: no key coming up brings back a held one.
    void silence() noexcept;

    // One chunk of n <= 8 samples added into left and right: the control
    // tick, then every sounding voice in index order (two at a time, each
    // with the same result as alone).
    void renderVoices (int n, float* left, float* right) noexcept;

    bool anyKeyDown() const noexcept;
    bool anyKeyDownExcept (int note) const noexcept;
    bool isKeyDown (int note) const noexcept { return keyDown[(size_t) note]; }

    bool monophonic = false;
    bool legato = false;
    int lastVelocity = 0;
    int voiceCount = 0;
    int polyphony = 0;
    std::uint32_t eventCounter = 0;
    bool sustainDown = false;

    // Mono modes: notes in the order of their note-ons (a re-struck note is
    // appended again). Fixed room, so it never allocates; when full, the
    // oldest note gives way.
    static constexpr int maxHeldNotes = 256;
    std::array<int, maxHeldNotes> heldNotes{};
    int numHeldNotes = 0;

private:
    std::array<SamplerCore::VoiceBase*, maxVoices> voices{};
    std::array<bool, 128> keyDown{};
    SampleLookup sampleLookup = nullptr;
    ControlTick controlTick = nullptr;
    void* userData = nullptr;

    void startVoice (SamplerCore::VoiceBase& voice, int note, int velocity, bool newNote, bool fadeFirst) noexcept;
    std::uint32_t ageOf (const SamplerCore::VoiceBase& voice) const noexcept { return eventCounter - voice.eventCounter; }
    void pushHeldNote (int note) noexcept;
    void removeHeldNote (int note) noexcept;
};
