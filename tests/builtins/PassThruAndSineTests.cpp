/*
 * Checks two built-in processors by rendering short buffers through them. One has to hand audio
 * and MIDI back byte for byte; the other is a polyphonic sine generator whose pitch, level,
 * release, bend, voice stealing and reset are measured. Most synth tests go through renderSine,
 * which prepares a new synth, plays a MIDI script in blocks and returns synth and audio together,
 * so that a test can measure the sound and then count the voices left active. The last test plays
 * no audio: it asks two stealing rules about the same voices after random events.
 */
#include "BuiltinTestSupport.h"
#include "common/TestAudio.h"

#include "builtins/framework/PassthruProcessor.h"
#include "builtins/framework/SineWaveSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Keeps the buffer's order. Positions are appended without clearing the vector, so pass an empty
// one when two buffers are to be compared.
std::vector<juce::MidiMessage> messagesOf (const juce::MidiBuffer& midi, std::vector<int>* positions = nullptr)
{
    std::vector<juce::MidiMessage> result;
    for (const auto metadata : midi)
    {
        result.push_back (metadata.getMessage());
        if (positions != nullptr)
            positions->push_back (metadata.samplePosition);
    }
    return result;
}

// Keeps the synth alive beside its audio, so its voices can be inspected after the render. It is
// held by pointer because a juce::AudioProcessor cannot be copied or moved.
struct SineRender
{
    std::unique_ptr<SineWaveSynth> synth;
    juce::AudioBuffer<float> output;
};

// Renders numSamples with midi from a new, prepared Sine Wave Synth.
SineRender renderSine (double sampleRate, int numSamples, const juce::MidiBuffer& midi, int blockSize = 512)
{
    SineRender r{std::make_unique<SineWaveSynth> (SineWaveSynth::getDescription()), juce::AudioBuffer<float> (2, numSamples)};
    // The synth is prepared for 512 samples whatever blockSize says, so keep blockSize at 512 or
    // less.
    BuiltinTestSupport::prepare (*r.synth, sampleRate, 512);
    // A new juce::AudioBuffer holds undefined samples, so it is cleared before it serves as input.
    r.output.clear();
    BuiltinTestSupport::renderInBlocks (*r.synth, r.output, midi, blockSize);
    return r;
}

// A voice in its release still counts as active until it gives up its note.
int activeVoices (const SineWaveSynth& synth)
{
    int n = 0;
    for (int i = 0; i < synth.getSynthesiser().getNumVoices(); ++i)
        if (synth.getSynthesiser().getVoice (i)->isVoiceActive())
            ++n;
    return n;
}

// The velocity is a float from 0 to 1, which JUCE maps to 0 to 127.
juce::MidiBuffer noteAt (int note, float velocity, int position = 0)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), position);
    return midi;
}
} // namespace

TEST (PassThru, LeavesAudioAndMidiExactlyAsTheyCame)
{
    auto plugin = BuiltinTestSupport::create ("PassThru");
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
    EXPECT_FALSE (plugin->isMidiEffect());

    BuiltinTestSupport::prepare (*plugin, 48000.0, 256);

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    // processBlock works in place, so the reference copies of audio and MIDI have to be taken
    // before it.
    juce::AudioBuffer<float> original (buffer);

    // The events sit on the block's first and last samples as well as between, on several
    // channels, and include a SysEx whose length differs from the three-byte channel messages.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 99), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (16, 7, 100), 17);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12345), 100);
    const juce::uint8 sysex[] = {0x7e, 0x7f, 0x06, 0x01};
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 200);
    midi.addEvent (juce::MidiMessage::noteOff (3, 60), 255);
    juce::MidiBuffer originalMidi (midi);

    plugin->processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    std::vector<int> positions, originalPositions;
    auto out = messagesOf (midi, &positions);
    auto in = messagesOf (originalMidi, &originalPositions);
    // Stops here on a difference, since the loop below uses one index for both lists.
    ASSERT_EQ (out.size(), in.size());
    EXPECT_EQ (positions, originalPositions);

    // juce::MidiMessage has no equality operator, so the raw bytes are compared, length included.
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ (juce::MemoryBlock (out[i].getRawData(), (size_t) out[i].getRawDataSize()),
                   juce::MemoryBlock (in[i].getRawData(), (size_t) in[i].getRawDataSize()));
}

TEST (PassThru, DescribesItselfAsTheEffectItIsListedAs)
{
    PassthruProcessor passThru (PassthruProcessor::getDescription());

    juce::PluginDescription d;
    passThru.fillInPluginDescription (d);

    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
    EXPECT_EQ (d.category, "Effect");
    EXPECT_EQ (d.fileOrIdentifier, "PassThru:");
    EXPECT_FALSE (d.isInstrument);
}

TEST (SineWaveSynth, NoteSixtyNineIs440HzAtEveryRate)
{
    for (auto rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE (rate);
        auto numSamples = (int) rate;
        auto r = renderSine (rate, numSamples, noteAt (69, 1.0f));

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* data = r.output.getReadPointer (ch);
            EXPECT_NEAR (TestAudio::measureFrequency (data, numSamples, rate), 440.0, 1.0);
            // A full-velocity voice peaks at 0.15 * 0.8 = 0.12, the figure the level test below
            // scales by velocity: 64 / 127 * 0.12 is about 0.060.
            EXPECT_NEAR (TestAudio::peak (data, numSamples), 0.15f * 0.8f, 1.0e-4f);
        }
    }
}

TEST (SineWaveSynth, LevelFollowsVelocityAndVoicesAdd)
{
    // MIDI velocity 64 of 127.
    auto soft = renderSine (48000.0, 4800, noteAt (69, 64.0f / 127.0f));
    EXPECT_NEAR (TestAudio::peak (soft.output.getReadPointer (0), 4800), 64.0f / 127.0f * 0.12f, 1.0e-4f);

    // Two voices of the same note, started together, add up.
    juce::MidiBuffer two;
    // The notes use two channels because JUCE's synthesiser first stops a voice that already plays
    // the same note on the same channel. Being in phase, the two peaks add to 0.12 + 0.12 = 0.24.
    two.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
    two.addEvent (juce::MidiMessage::noteOn (2, 69, 1.0f), 0);
    auto both = renderSine (48000.0, 4800, two);
    EXPECT_NEAR (TestAudio::peak (both.output.getReadPointer (0), 4800), 0.24f, 1.0e-3f);
    EXPECT_EQ (activeVoices (*both.synth), 2);
}

TEST (SineWaveSynth, WithoutNotesTheOutputIsSilentWhateverCameIn)
{
    SineWaveSynth synth (SineWaveSynth::getDescription());
    BuiltinTestSupport::prepare (synth, 48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    // The input is not silent, so a synth that merely added its voices to the buffer would fail
    // here.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.7f, 256);

    juce::MidiBuffer midi;
    synth.processBlock (buffer, midi);

    EXPECT_EQ (TestAudio::peak (buffer.getReadPointer (0), 256), 0.0f);
    EXPECT_EQ (TestAudio::peak (buffer.getReadPointer (1), 256), 0.0f);
}

TEST (SineWaveSynth, ReleaseDecaysAndFreesTheVoiceAfter528Samples)
{
    constexpr int noteOff = 1000;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), noteOff);

    // Blocks of one sample, so the note-off falls exactly where it is put.
    auto r = renderSine (48000.0, 3000, midi, 1);
    auto* left = r.output.getReadPointer (0);

    // Looks for the last non-zero sample, not the first zero, because a sine can pass through zero
    // while it still sounds.
    int lastSounding = -1;
    for (int i = 0; i < 3000; ++i)
        if (left[i] != 0.0f)
            lastSounding = i;

    // 0.99^528 <= 0.005 < 0.99^527: samples noteOff .. noteOff + 527 sound.
    EXPECT_EQ (lastSounding, noteOff + 527);
    EXPECT_EQ (activeVoices (*r.synth), 0);

    // The envelope: 0.99 per sample (compare peaks one cycle apart).
    auto period = (int) std::round (48000.0 / 261.6256);
    // The period rounds to 183 samples, so the expected ratio is 0.99^183, about 0.16. The two
    // windows end 366 samples after the note-off, before the voice is cut at 528.
    auto early = TestAudio::peak (left + noteOff, period);
    auto later = TestAudio::peak (left + noteOff + period, period);
    EXPECT_NEAR (later / early, std::pow (0.99, period), 0.02);
}

TEST (SineWaveSynth, PitchWheelBendsTwoSemitones)
{
    struct Case
    {
        int wheel;
        double frequency;
    };

    // The wheel has 14 bits with its centre at 8192. Going down it reaches the full two semitones,
    // about 392.0 Hz; going up it stops at 8191 / 8192 of them, about 493.88 Hz.
    const Case cases[] = {
        {8192, 440.0},
        {16383, 440.0 * std::pow (2.0, 8191.0 * 2.0 / 8192.0 / 12.0)}, // just under 2 semitones
        {0, 440.0 * std::pow (2.0, -2.0 / 12.0)},
    };

    for (auto& c : cases)
    {
        juce::MidiBuffer midi = noteAt (69, 1.0f);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, c.wheel), 100);

        auto r = renderSine (48000.0, 48000, midi);
        // Skips the unbent start and leaves 900 samples after the wheel event; 1000 + 47000 ends
        // exactly at the end of the buffer.
        auto* bent = r.output.getReadPointer (0) + 1000;
        EXPECT_NEAR (TestAudio::measureFrequency (bent, 47000, 48000.0), c.frequency, 0.5) << c.wheel;
    }
}

TEST (SineWaveSynth, ANinthNoteStealsOneOfTheEightVoices)
{
    juce::MidiBuffer midi;
    // Notes 60 to 68 start ten samples apart with no note-off, so the ninth, at sample 80, finds
    // the eight voices taken.
    for (int i = 0; i < 9; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i, 0.8f), i * 10);

    auto r = renderSine (48000.0, 2048, midi);
    EXPECT_EQ (activeVoices (*r.synth), 8);
    EXPECT_TRUE (TestAudio::allFinite (r.output));

    auto& synth = r.synth->getSynthesiser();
    bool ninthSounds = false;
    for (int i = 0; i < synth.getNumVoices(); ++i)
        ninthSounds = ninthSounds || synth.getVoice (i)->getCurrentlyPlayingNote() == 68;
    EXPECT_TRUE (ninthSounds);
}

TEST (SineWaveSynth, ResetSilencesAtOnce)
{
    auto r = renderSine (48000.0, 512, noteAt (60, 1.0f));
    // Without a sounding voice before the reset, the zero expected after it would prove nothing.
    ASSERT_GT (activeVoices (*r.synth), 0);

    r.synth->reset();
    EXPECT_EQ (activeVoices (*r.synth), 0);

    juce::AudioBuffer<float> after (2, 512);
    juce::MidiBuffer none;
    r.synth->processBlock (after, none);
    EXPECT_EQ (TestAudio::peak (after.getReadPointer (0), 512), 0.0f);
}

// The synthesiser's own voice stealing against JUCE's, on the same voices:
// random playing (notes on and off, the sustain pedal) with a seeded
// generator, and after every event the voice each rule would steal for a few
// notes, one of them sounding already.
TEST (SineWaveSynth, StealsTheVoiceJuceWouldStealWithoutItsAllocation)
{
    // Opens up the protected lookup of both classes. The qualified call in juces bypasses virtual
    // dispatch, so JUCE's rule is asked even where a subclass overrides it. Both functions are
    // const, so asking one does not disturb the other.
    struct Compared : RealtimeSynthesiser
    {
        juce::SynthesiserVoice* ours (int note) const { return findVoiceToSteal (getSound (0).get(), 1, note); }
        juce::SynthesiserVoice* juces (int note) const { return juce::Synthesiser::findVoiceToSteal (getSound (0).get(), 1, note); }
    };

    Compared synth;

    for (int i = 0; i < SineWaveSynth::numVoices; ++i)
        synth.addVoice (new SineWaveVoice());

    synth.addSound (new SineWaveSound());
    synth.setCurrentPlaybackSampleRate (48000.0);

    std::mt19937 random (20240611);
    std::uniform_int_distribution<int> noteDistribution (40, 60), actionDistribution (0, 9);
    int comparisons = 0;

    for (int step = 0; step < 3000; ++step)
    {
        const auto note = noteDistribution (random);
        const auto action = actionDistribution (random);

        // Six actions in ten start a note and three release one, so the voices fill up. The pedal
        // goes down when step / 7 is even: at step 20 (20 / 7 = 2) down, at step 25 (3) up.
        if (action < 6)
            synth.noteOn (1, note, 0.8f);
        else if (action < 9)
            synth.noteOff (1, note, 0.5f, true);
        else
            synth.handleSustainPedal (1, (step / 7) % 2 == 0);

        // JUCE looks for a voice to steal once no free one is left, so other states are not
        // compared.
        bool allSounding = true;

        for (int i = 0; i < synth.getNumVoices(); ++i)
            allSounding = allSounding && synth.getVoice (i)->isVoiceActive();

        if (! allSounding)
            continue;

        // The third candidate is the note of a voice picked in turn by step; as all voices sound
        // at this point, it is a real note and not -1.
        for (auto candidate : {noteDistribution (random), noteDistribution (random), synth.getVoice (step % SineWaveSynth::numVoices)->getCurrentlyPlayingNote()})
        {
            ASSERT_EQ (synth.ours (candidate), synth.juces (candidate)) << "step " << step << ", note " << candidate;
            ++comparisons;
        }
    }

    // Guards against a run that skips nearly every step. It is a lower bound because the standard
    // leaves the distribution's algorithm to the library, so the exact count may differ between
    // platforms.
    EXPECT_GT (comparisons, 1000);
}
