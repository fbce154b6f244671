// The SoundFont Player against FluidSynth: both render the same General MIDI
// file with the same SF2 (Debian's TimGM6mb) offline at 48 kHz, in one run.
// Each reports its real-time factor (seconds of audio rendered per second of
// wall time) as "realtime"; the ratio of the two is read by hand.
//
// Both do the same work: each channel plays its own program (the drum kit,
// bank 128, on channel 10) with every zone's filter, envelopes and LFOs.
// FluidSynth is one synthesiser with sixteen channels; the player side is
// sixteen SoundFont Players, one a channel (as sixteen layers would hold
// them), mixed into one output. Reverb and chorus are off in FluidSynth,
// which the player does not have; FluidSynth runs once with its default
// fourth-order interpolation (argument 0) and once with linear (argument 1),
// the player's.
#include "builtins/instruments/soundfont/SoundFontPlayer.h"

#include "common/TestFolders.h"

#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr double songSeconds = 60.0;

const juce::File soundFontFile ("/usr/share/sounds/sf2/TimGM6mb.sf2");

// A minute of General MIDI at 120 BPM: fifteen melodic channels, each with
// its own program, playing eighth and quarter notes and two-note chords over
// their own ranges, and a drum part on channel 10; velocities 50 to 120.
juce::MidiMessageSequence makeSong()
{
    juce::MidiMessageSequence song;
    juce::Random random (2026);
    const auto ticksPerSecond = 960.0 * 2.0; // 960 ticks per beat at 120 BPM

    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto drums = channel == 10;

        if (! drums)
            song.addEvent (juce::MidiMessage::programChange (channel, (channel * 8 + 3) % 128), 0.0);

        song.addEvent (juce::MidiMessage::controllerEvent (channel, 7, 100), 0.0);
        auto note = 40 + channel * 2;
        double time = 0.0;

        while (time < songSeconds)
        {
            const auto length = random.nextBool() ? 0.25 : 0.5;
            const auto velocity = (juce::uint8) (50 + random.nextInt (71));
            const auto pitch = drums ? 35 + random.nextInt (47) : (note = juce::jlimit (30, 96, note + random.nextInt (7) - 3));

            song.addEvent (juce::MidiMessage::noteOn (channel, pitch, velocity), time * ticksPerSecond);
            song.addEvent (juce::MidiMessage::noteOff (channel, pitch), (time + length * 0.9) * ticksPerSecond);

            if (! drums && random.nextInt (4) == 0)
            {
                song.addEvent (juce::MidiMessage::noteOn (channel, pitch + 4, velocity), time * ticksPerSecond);
                song.addEvent (juce::MidiMessage::noteOff (channel, pitch + 4), (time + length * 0.9) * ticksPerSecond);
            }

            time += length;
        }
    }

    song.updateMatchedPairs();
    song.sort();
    return song;
}

// The song as a standard MIDI file, read back as both synthesisers' hosts
// would, with event times in seconds.
juce::MidiMessageSequence songFromFile (const TemporaryFolder& folder)
{
    const auto file = folder / "song.mid";

    {
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        auto track = makeSong();
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        track.sort();
        midi.addTrack (track);
        juce::FileOutputStream out (file);
        midi.writeTo (out);
    }

    juce::MidiFile midi;
    juce::FileInputStream in (file);
    midi.readFrom (in);
    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence merged;

    for (int t = 0; t < midi.getNumTracks(); ++t)
        merged.addSequence (*midi.getTrack (t), 0.0);

    merged.sort();
    return merged;
}

bool haveSoundFont (benchmark::State& state)
{
    if (soundFontFile.existsAsFile())
        return true;

    state.SkipWithError ("TimGM6mb.sf2 is not installed (Debian package timgm6mb-soundfont)");
    return false;
}

void reportRealtime (benchmark::State& state, double renderedSeconds)
{
    state.counters["realtime"] = benchmark::Counter (renderedSeconds, benchmark::Counter::kIsRate);
}

// The player's list index of a General MIDI program: "bank/number: name"
// or "number: name" for bank 0; -1 when the SoundFont has none.
int presetIndex (sfont::Sound& sound, int bank, int program)
{
    const auto wanted = (bank != 0 ? juce::String (bank) + "/" : juce::String()) + juce::String (program) + ":";

    for (int i = 0; i < sound.numSubsounds(); ++i)
        if (sound.subsoundName (i).startsWith (wanted))
            return i;

    return -1;
}

void bmSoundFontPlayerGeneralMidi (benchmark::State& state)
{
    if (! haveSoundFont (state))
        return;

    ScopedTestFolders folders;
    const auto song = songFromFile (TemporaryFolder ("bench-song"));

    // One player a channel, each on the program the song gives its channel
    // (the drum kit on channel 10, as FluidSynth plays it).
    std::vector<std::unique_ptr<SoundFontPlayer>> players;
    std::array<int, 16> programs{};

    for (int i = 0; i < song.getNumEvents(); ++i)
        if (const auto& m = song.getEventPointer (i)->message; m.isProgramChange())
            programs[(size_t) m.getChannel() - 1] = m.getProgramChangeNumber();

    for (int channel = 1; channel <= 16; ++channel)
    {
        auto player = std::make_unique<SoundFontPlayer> (SoundFontPlayer::getDescription());
        player->setRateAndBufferSizeDetails (rate, blockSize);
        player->prepareToPlay (rate, blockSize);
        player->openFile (soundFontFile.getFullPathName());
        player->waitForLoad();
        auto sound = player->getSound();
        const auto index = sound != nullptr ? presetIndex (*sound, channel == 10 ? 128 : 0, channel == 10 ? 0 : programs[(size_t) channel - 1]) : -1;

        if (index < 0)
        {
            state.SkipWithError ("the SoundFont lacks a program of the song");
            return;
        }

        // Before the first block: the audio thread takes the sound then.
        sound->useSubsound (index);
        players.push_back (std::move (player));
    }

    juce::AudioBuffer<float> buffer (2, blockSize), mix (2, blockSize);
    float peak = 0.0f;
    std::array<juce::MidiBuffer, 16> midi;

    for (auto& m : midi)
        m.ensureSize (8192);

    const auto totalSamples = (juce::int64) (songSeconds * rate);
    double rendered = 0.0;

    for (auto _ : state)
    {
        int next = 0;

        for (juce::int64 start = 0; start < totalSamples; start += blockSize)
        {
            for (auto& m : midi)
                m.clear();

            for (; next < song.getNumEvents(); ++next)
            {
                const auto& message = song.getEventPointer (next)->message;
                const auto position = (juce::int64) (message.getTimeStamp() * rate) - start;

                if (position >= blockSize)
                    break;

                if (! message.isMetaEvent() && message.getChannel() > 0)
                    midi[(size_t) message.getChannel() - 1].addEvent (message, (int) juce::jmax ((juce::int64) 0, position));
            }

            mix.clear();

            for (size_t p = 0; p < players.size(); ++p)
            {
                players[p]->processBlock (buffer, midi[p]);

                for (int ch = 0; ch < 2; ++ch)
                    mix.addFrom (ch, 0, buffer, ch, 0, blockSize);
            }

            peak = juce::jmax (peak, std::abs (mix.getSample (0, 0)));
        }

        // Every voice ends before the next round.
        for (auto& player : players)
        {
            juce::MidiBuffer allOff;
            for (int channel = 1; channel <= 16; ++channel)
                allOff.addEvent (juce::MidiMessage::allSoundOff (channel), 0);
            player->processBlock (buffer, allOff);
        }

        rendered += songSeconds;
    }

    reportRealtime (state, rendered);

    if (peak == 0.0f)
        state.SkipWithError ("the SoundFont Player rendered silence");
}

void bmFluidSynthGeneralMidi (benchmark::State& state)
{
    if (! haveSoundFont (state))
        return;

    const auto song = songFromFile (TemporaryFolder ("bench-song"));

    auto* settings = new_fluid_settings();
    fluid_settings_setnum (settings, "synth.sample-rate", rate);
    fluid_settings_setint (settings, "synth.reverb.active", 0);
    fluid_settings_setint (settings, "synth.chorus.active", 0);
    fluid_settings_setint (settings, "synth.threadsafe-api", 0);
    auto* synth = new_fluid_synth (settings);

    // Argument 1: linear interpolation, as the SoundFont Player's.
    if (state.range (0) == 1)
        fluid_synth_set_interp_method (synth, -1, FLUID_INTERP_LINEAR);

    if (fluid_synth_sfload (synth, soundFontFile.getFullPathName().toRawUTF8(), 1) == FLUID_FAILED)
    {
        state.SkipWithError ("FluidSynth could not load the SoundFont");
        delete_fluid_synth (synth);
        delete_fluid_settings (settings);
        return;
    }

    // FluidSynth renders in pieces of 64 frames; events are applied at the
    // start of the piece they fall into.
    constexpr int piece = 64;
    std::vector<float> left (piece), right (piece);
    float peak = 0.0f;
    const auto totalSamples = (juce::int64) (songSeconds * rate);
    double rendered = 0.0;

    for (auto _ : state)
    {
        int next = 0;

        for (juce::int64 start = 0; start < totalSamples; start += piece)
        {
            for (; next < song.getNumEvents(); ++next)
            {
                const auto& m = song.getEventPointer (next)->message;

                if ((juce::int64) (m.getTimeStamp() * rate) >= start + piece)
                    break;

                const auto channel = m.getChannel() - 1;

                if (m.isNoteOn())
                    fluid_synth_noteon (synth, channel, m.getNoteNumber(), m.getVelocity());
                else if (m.isNoteOff())
                    fluid_synth_noteoff (synth, channel, m.getNoteNumber());
                else if (m.isProgramChange())
                    fluid_synth_program_change (synth, channel, m.getProgramChangeNumber());
                else if (m.isController())
                    fluid_synth_cc (synth, channel, m.getControllerNumber(), m.getControllerValue());
            }

            fluid_synth_write_float (synth, piece, left.data(), 0, 1, right.data(), 0, 1);
            peak = juce::jmax (peak, std::abs (left[0]));
        }

        for (int channel = 0; channel < 16; ++channel)
            fluid_synth_all_sounds_off (synth, channel);

        rendered += songSeconds;
    }

    reportRealtime (state, rendered);

    if (peak == 0.0f)
        state.SkipWithError ("FluidSynth rendered silence");

    delete_fluid_synth (synth);
    delete_fluid_settings (settings);
}
} // namespace

BENCHMARK (bmSoundFontPlayerGeneralMidi)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (bmFluidSynthGeneralMidi)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
