/*
 * Provides region defaults and note matching, sample buffers, and a sound that gathers both for a
 * sound file. Regions and samples are registered first, through addRegion and addSample, and
 * loadSamples then decodes the registered samples one by one against a shared byte budget. The
 * sound deletes its regions and samples when it is destroyed, so a subclass that keeps them
 * elsewhere must empty the region list beforehand.
 */
#include "builtins/instruments/soundfont/SfontSound.h"

#include "builtins/instruments/SampleFileDecoder.h"
#include "builtins/instruments/soundfont/SfzReader.h"
#include "core/PatchLimits.h"

namespace sfont
{
// Both SF2 variants below call this first and then override some fields, so a default changed here
// reaches them too unless they set it themselves.
void Region::clear()
{
    sample = nullptr;
    lokey = 0;
    hikey = 127;
    lovel = 0;
    hivel = 127;
    trigger = attack;
    group = 0;
    off_by = 0;
    offset = 0;
    end = 0;
    end_negative = false;
    loop_mode = use_sample_loop;
    loop_start = loop_end = 0;
    transpose = 0;
    tune = 0;
    pitch_keycenter = 60;
    pitch_keytrack = 100;
    bend_up = 200;
    bend_down = -200;
    volume = pan = 0.0f;
    amp_veltrack = 100.0f;
    ampeg = {};
    ampeg.sustain = 100.0f;
    ampeg_vel2 = {};
    filtered = false;
    cutoff = 13500.0f;
    resonance = modEnvToCutoff = modEnvToPitch = 0.0f;
    modeg = {};
    decayFallDb = 80.0f;
    keyToHold = keyToDecay = 0.0f;
    modLfoToPitch = modLfoToCutoff = modLfoToVolume = vibLfoToPitch = 0.0f;
    modLfoDelay = vibLfoDelay = 0.0f;
    // This is in hertz, and equals 0 absolute cents in SF2 terms, the unconverted value that
    // clearForSF2 sets.
    modLfoFrequency = vibLfoFrequency = 8.175799f;
    volumeCeiling = 1000.0f;
    sinePan = false;
    pitchCorrection = 0;
    timedInBlocks = false;
}

// Preset values in SF2 are offsets added to the instrument's values. The fields set here have
// plain defaults other than zero, which would shift such a sum even when the preset gave no value.
void Region::clearForRelativeSF2()
{
    clear();
    pitch_keytrack = 0;
    amp_veltrack = 0.0f;
    ampeg.sustain = 0.0f;
    cutoff = 0.0f;
    modLfoFrequency = vibLfoFrequency = 0.0f;
}

void Region::clearForSF2()
{
    clear();
    // No key has the number -1, so it can mark that no root key was given. SF2 then uses the pitch
    // in the sample header.
    pitch_keycenter = -1;
    loop_mode = no_loop;
    // These are timecents: -12000 stands for 2^(-12000/1200) seconds, or about 1 ms.
    ampeg.delay = ampeg.attack = ampeg.hold = ampeg.decay = ampeg.release = -12000.0f;
    // SF2 states sustain as a drop from full level, so 0 is the loudest here, whereas the 100 in
    // clear is a percentage.
    ampeg.sustain = 0.0f;
    modeg.delay = modeg.attack = modeg.hold = modeg.decay = modeg.release = -12000.0f;
    modeg.sustain = 0.0f;
    decayFallDb = 96.0f;
    // Timecents and absolute cents until converted.
    modLfoDelay = vibLfoDelay = -12000.0f;
    modLfoFrequency = vibLfoFrequency = 0.0f;
    sinePan = true;
    timedInBlocks = true;
}

bool Region::matches (int key, int velocity, Trigger askedTrigger) const noexcept
{
    // Range ends are inclusive. A region with the attack trigger also answers first and legato,
    // but not the reverse: asking for attack never finds a legato region.
    return key >= lokey && key <= hikey && velocity >= lovel && velocity <= hivel
           && (trigger == askedTrigger || (trigger == attack && (askedTrigger == first || askedTrigger == legato)));
}

//==============================================================================
Sample::~Sample()
{
    // A buffer shared with other samples must be taken away with detachBuffer before this runs.
    delete buffer;
}

bool Sample::load (juce::AudioFormatManager& formats, long long byteBudget, juce::String& reason, juce::Thread* thread)
{
    // The sampler's decoder refuses damaged and oversized files before the
    // framework's readers would allocate what their headers claim.
    SampleFileDecoder::Sample decoded;

    if (! SampleFileDecoder::decodeAudioFile (
            file, formats, byteBudget, [thread]
            { return thread != nullptr && thread->threadShouldExit(); },
            decoded,
            reason))
        return false;

    // Four silent frames past the end, so that interpolation at the last
    // frame never needs a test.
    auto* newBuffer = new juce::AudioBuffer<float> (decoded.channelCount, decoded.frameCount + 4);
    // A new AudioBuffer has undefined contents, so this is what makes the extra frames silent.
    newBuffer->clear();

    for (int ch = 0; ch < decoded.channelCount; ++ch)
        newBuffer->copyFrom (ch, 0, decoded.data->data() + (size_t) ch * (size_t) decoded.frameCount, decoded.frameCount);

    // The old buffer goes only after decoding has succeeded, so a failed load leaves the sample as
    // it was.
    delete buffer;
    buffer = newBuffer;
    sampleRate = decoded.sampleRate;
    // The padding is not counted: 1000 decoded frames give a length of 1000 in a buffer of 1004.
    sampleLength = (juce::uint64) decoded.frameCount;
    loopStart = loopEnd = 0;

    if (decoded.hasLoopStart && decoded.hasLoopEnd)
    {
        // A negative position is raised to 0 first, since the unsigned cast would turn it into a
        // huge one. Without both ends, the loop stays at 0 and 0.
        loopStart = (juce::uint64) juce::jmax (0, decoded.loopStart);
        loopEnd = (juce::uint64) juce::jmax (0, decoded.loopEnd);
    }

    return true;
}

void Sample::setBuffer (juce::AudioBuffer<float>* newBuffer)
{
    // The former buffer is not deleted, as other samples may share it. The destructor will delete
    // the new one unless it is detached.
    buffer = newBuffer;
    sampleLength = newBuffer != nullptr ? (juce::uint64) newBuffer->getNumSamples() : 0;
}

juce::AudioBuffer<float>* Sample::detachBuffer()
{
    auto* detached = buffer;
    buffer = nullptr;
    return detached;
}

//==============================================================================
Sound::Sound (const juce::File& soundFile)
    : file (soundFile)
{
}

Sound::~Sound()
{
    for (auto* region : regions)
        delete region;

    for (juce::HashMap<juce::String, Sample*>::Iterator i (samples); i.next();)
        delete i.getValue();
}

void Sound::loadRegions()
{
    SfzReader reader (*this);
    reader.readFile (file);
}

long long Sound::getSampleByteBudget()
{
    return PatchLimits::maxSampleSetBytes;
}

void Sound::loadSamples (juce::AudioFormatManager& formats, double* progress, juce::Thread* thread)
{
    if (progress != nullptr)
        *progress = 0.0;

    const auto count = juce::jmax (1, samples.size());
    auto budget = getSampleByteBudget();
    int done = 0;

    for (juce::HashMap<juce::String, Sample*>::Iterator i (samples); i.next();)
    {
        auto* sample = i.getValue();
        juce::String reason;

        if (sample->load (formats, budget, reason, thread))
            budget -= (long long) sample->buffer->getNumChannels() * sample->buffer->getNumSamples() * (long long) sizeof (float);
        else if (thread == nullptr || ! thread->threadShouldExit())
            addError ("Couldn't load sample \"" + sample->getShortName() + "\"");

        if (progress != nullptr)
            *progress = (double) ++done / count;

        if (thread != nullptr && thread->threadShouldExit())
            return;
    }

    if (progress != nullptr)
        *progress = 1.0;
}

Region* Sound::findRegion (int key, int velocity, Region::Trigger trigger) const noexcept
{
    // Where regions overlap, the one added first wins.
    for (auto* region : regions)
        if (region->matches (key, velocity, trigger))
            return region;

    return nullptr;
}

// The sound takes ownership and deletes the region in its destructor.
void Sound::addRegion (Region* region)
{
    regions.add (region);
}

Sample* Sound::addSample (juce::String path, juce::String defaultPath)
{
    path = path.replaceCharacter ('\\', '/');
    defaultPath = defaultPath.replaceCharacter ('\\', '/');

    const auto folder = file.getParentDirectory();
    const auto sampleFile = defaultPath.isNotEmpty() ? folder.getChildFile (defaultPath).getChildFile (path)
                                                     : folder.getChildFile (path);
    // The full path is the key, so "kick.wav" with default path "drums" and "drums/kick.wav"
    // without one give the same sample, decoded and charged once.
    const auto key = sampleFile.getFullPathName();

    if (samples.contains (key))
        return samples[key];

    auto* sample = new Sample (sampleFile);
    samples.set (key, sample);
    return sample;
}

void Sound::addUnsupportedOpcode (const juce::String& opcode)
{
    // The map serves as a set, so an opcode used in many regions gives one warning.
    if (unsupportedOpcodes.contains (opcode))
        return;

    unsupportedOpcodes.set (opcode, opcode);
    warnings.add ("unsupported opcode: " + opcode);
}
} // namespace sfont
