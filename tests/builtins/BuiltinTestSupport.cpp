/*
 * Makes built-in instances for the test suites and drives them the way a host would. An instance
 * comes from create, is given its rate and block size by prepare, and then runs through
 * renderInBlocks, which cuts a long buffer and its MIDI into blocks. Two names are answered before
 * the catalogue is asked, because those instances must keep an engine root alive. The random
 * changers cast to the concrete class and draw their choices from the caller's Random, so a fixed
 * seed repeats the same changes.
 */
#include "BuiltinTestSupport.h"

#include "builtins/framework/ComboBoxProcessor.h"
#include "builtins/midi/DoraruroPlayer.h"
#include "builtins/midi/VodeZaz.h"
#include "builtins/registry/BuiltinRegistry.h"
#include "common/TestFolders.h"
#include "engine/EngineRoot.h"
#include "engine/processor/PlexaProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// Held before the ComboBox is made and let go after it is gone.
struct RootHolder
{
    // The order comes from the base list of RootedComboBox: bases are built left to right and
    // destroyed in reverse. Putting RootHolder behind ComboBoxProcessor would turn that around.
    std::shared_ptr<EngineRoot> root = EngineRoot::shareDefault();
};

// A ComboBox with an engine's root alive as long as it lives: its graph
// makes the built-ins it reads from a state or file through the plug-in
// manager, which has them while a root hands them over.
class RootedComboBox final : private RootHolder, public ComboBoxProcessor
{
public:
    RootedComboBox()
        : ComboBoxProcessor (ComboBoxProcessor::info.describe())
    {
        // This instance is built directly and not by a catalogue, so it has to be handed its row's
        // editor here.
        root->getCatalogue().giveEditor (*this);
    }
};
} // namespace

namespace BuiltinTestSupport
{
std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& name)
{
    if (name == ComboBoxProcessor::info.name)
        return std::make_unique<RootedComboBox>();

    // The engine's row needs an engine's root; the engine made here keeps
    // the shared default one alive as long as it lives.
    if (name == PlexaProcessor::info.name)
        return std::make_unique<PlexaProcessor> (PlexaProcessor::Mode::embedded);

    // Built on the first call that gets this far and shared by later ones.
    static const auto catalogue = makeBuiltinCatalogue();
    juce::String error;
    auto instance = catalogue.create (name, error);

    // ADD_FAILURE records the failure and carries on, so the caller still receives null and has to
    // check before using it.
    if (instance == nullptr)
        ADD_FAILURE() << "cannot create " << name << ": " << error;

    return instance;
}

void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int maximumBlockSize)
{
    plugin.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    plugin.prepareToPlay (sampleRate, maximumBlockSize);
}

const juce::File& toneFile()
{
    static TemporaryFolder folder ("builtin-tone");
    static const auto file = [&]
    {
        // One period is 100 samples (44100 / 441), so the loop 0 to 44099 holds 441 whole periods
        // and wraps without a jump. The 48000 samples reach past the loop end.
        juce::AudioBuffer<float> tone (1, 48000);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0));

        auto wav = folder / "tone.wav";
        // The writer takes over the released stream. It is destroyed when the lambda returns,
        // which completes the WAV before a caller can see its path.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (wav.createOutputStream().release(), 44100.0, 1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        const juce::String region ("<region> sample=tone.wav pitch_keycenter=69 loop_mode=loop_continuous loop_start=0 loop_end=44099 ampeg_release=");
        folder.write ("tone.sfz", region + "0.05\n");
        folder.write ("tone-slow-release.sfz", region + "0.5\n");
        return wav;
    }();
    return file;
}

void setParameter (juce::AudioPluginInstance& plugin, const juce::String& id, float value)
{
    // An ID that no parameter has changes nothing and reports nothing, so a mistyped ID does not
    // fail the test here.
    for (auto* parameter : plugin.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
}

int blockChannels (const juce::AudioPluginInstance& plugin)
{
    return juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
}

juce::MidiBuffer renderInBlocks (juce::AudioPluginInstance& plugin,
                                 juce::AudioBuffer<float>& buffer,
                                 const juce::MidiBuffer& midi,
                                 int blockSize)
{
    juce::MidiBuffer midiOut;
    auto total = buffer.getNumSamples();

    for (int start = 0; start < total; start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 256 give 256, 256, 256 and 232.
        auto length = juce::jmin (blockSize, total - start);
        // This buffer refers to the caller's samples without copying them, so the instance's
        // output lands in place.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

        juce::MidiBuffer blockMidi;
        // The offset makes positions relative to the block: an event at 300 in the block starting
        // at 256 arrives at 44.
        blockMidi.addEvents (midi, start, length, -start);

        plugin.processBlock (block, blockMidi);

        for (const auto metadata : blockMidi)
        {
            EXPECT_GE (metadata.samplePosition, 0) << plugin.getName();
            EXPECT_LT (metadata.samplePosition, length) << plugin.getName();
            midiOut.addEvent (metadata.getMessage(), start + metadata.samplePosition);
        }
    }

    return midiOut;
}

void changeSpreaderAtRandom (juce::AudioPluginInstance& vodeZaz, juce::Random& random)
{
    // Casting to a reference throws std::bad_cast when the instance is of another class.
    auto& spreader = dynamic_cast<VodeZaz&> (vodeZaz);

    switch (random.nextInt (5))
    {
        case 0:
            spreader.setMode (random.nextInt (9));
            break;
        case 1:
            spreader.setPoolSize (1 + random.nextInt (8));
            break;
        case 2:
            spreader.setVoicesPerChannel (1 + random.nextInt (4));
            break;
        case 3:
            spreader.setFirstMidiChannel (1 + random.nextInt (8));
            break;
        default:
            spreader.setSustainPedalDown (random.nextBool());
            break;
    }
}

void changeChordMapOrStrum (juce::AudioPluginInstance& doraruroPlayer, juce::Random& random)
{
    auto& player = dynamic_cast<DoraruroPlayer&> (doraruroPlayer);

    if (random.nextBool())
    {
        player.setStrumOffsetMs (random.nextInt (150));
        return;
    }

    juce::XmlElement root ("doraruro");
    auto* mapping = root.createNewChildElement ("KeyboardMapping");
    const auto shift = random.nextInt (5);

    for (int key = random.nextInt (2); key < 128; key += 2)
    {
        auto* entry = mapping->createNewChildElement ("mapping");
        entry->setAttribute ("note", key);
        auto* chord = entry->createNewChildElement ("chord");
        // A shift of 3 makes the first two notes equal, and high keys give numbers beyond 127: key
        // 126 has 135 as its third note.
        chord->setAttribute ("notes", juce::String (key + shift) + ";" + juce::String (key + 3) + ";" + juce::String (key + 9));
    }

    player.readPresetXml (root);
}

std::string alphanumeric (const char* text)
{
    std::string name;

    // The cast keeps bytes above 127 from reaching isalnum as negative numbers, which is
    // undefined. "Sine Wave Synth" becomes "SineWaveSynth", since test names may not hold spaces.
    for (auto c : std::string (text))
        if (std::isalnum ((unsigned char) c))
            name += c;

    return name;
}
} // namespace BuiltinTestSupport
