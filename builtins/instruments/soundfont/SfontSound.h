#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The records of the sound-font engine: regions read from an SFZ or SF2
// file, the samples they play and the sound that holds both together with
// what went wrong while reading.
namespace sfont
{
class Sample;

// Times in seconds, start and sustain in percent (SF2 zones hold timecents
// and centibels until they are converted).
struct EnvelopeSettings
{
    float delay = 0.0f, start = 0.0f, attack = 0.0f, hold = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;
};

struct Region
{
    enum Trigger
    {
        attack = 0,
        release,
        first,
        legato
    };

    enum LoopMode
    {
        use_sample_loop = 0,
        no_loop,
        one_shot,
        loop_continuous,
        loop_sustain
    };

    Region() { clear(); }

    void clear();

    // For SF2 preset zones, whose values add to the instrument's.
    void clearForRelativeSF2();
    // For SF2 instrument zones, in timecents and centibels.
    void clearForSF2();

    bool matches (int key, int velocity, Trigger askedTrigger) const noexcept;

    Sample* sample;
    int lokey, hikey;
    int lovel, hivel;
    Trigger trigger;
    int group;
    juce::int64 off_by;
    juce::int64 offset;
    juce::int64 end;
    bool end_negative;
    LoopMode loop_mode;
    juce::int64 loop_start, loop_end;
    int transpose;
    int tune;
    int pitch_keycenter, pitch_keytrack;
    int bend_up, bend_down;
    float volume, pan;
    float amp_veltrack;
    EnvelopeSettings ampeg, ampeg_vel2;

    // SF2 zones only (an SFZ region keeps them as cleared). The voice's
    // low-pass filter: its cutoff in absolute cents, which the modulation
    // envelope (modeg, sustain in percent of its peak) moves by up to
    // modEnvToCutoff cents, and its resonance in centibels; filtered when any
    // of them leaves the open default. decayFallDb is how far the amplitude
    // envelope falls over its decay and release times.
    bool filtered;
    float cutoff, resonance, modEnvToCutoff;
    // Cents the modulation envelope moves the pitch by at its peak.
    float modEnvToPitch;
    EnvelopeSettings modeg;
    float decayFallDb;
    // Timecents per key under 60 that the amplitude envelope's hold and
    // decay grow by.
    float keyToHold, keyToDecay;
    // The two triangle LFOs of an SF2 zone: the modulation LFO moves the
    // pitch and the cutoff (cents) and the level (centibels), the vibrato LFO
    // the pitch. Delays in seconds, frequencies in hertz once converted.
    float modLfoToPitch, modLfoToCutoff, modLfoToVolume, vibLfoToPitch;
    float modLfoDelay, modLfoFrequency, vibLfoDelay, vibLfoFrequency;
    // The highest level the velocity and the volume reach together (dB):
    // an SF2 zone's attenuation and its velocity's attenuate from full level
    // and never amplify. None for SFZ regions.
    float volumeCeiling;
    // Pan by the quarter sine (SF2 zones, as the reference synthesiser pans
    // them) rather than by the square root: the same power, apart more.
    bool sinePan;
    // SF2 zones: the sample's own pitch correction (cents), kept apart from
    // the zone's tune since it moves the key centre itself, so the key
    // tracking scales it with the key's distance.
    int pitchCorrection;
    // SF2 zones, timed as the reference synthesiser times them, in blocks of
    // the voice's modulation: the pitch is played in whole cents, the
    // modulation envelope's stages last whole blocks, and the sample starts
    // only when the amplitude envelope's delay (whole blocks) is over.
    // Layers of one sample a few cents apart keep the phase they have there.
    bool timedInBlocks;
};

class Sample
{
public:
    explicit Sample (const juce::File& fileToPlay)
        : file (fileToPlay)
    {
    }
    explicit Sample (double rate)
        : sampleRate (rate)
    {
    }
    virtual ~Sample();

    // Loading thread: reads the whole file, its first loop included; false
    // when it cannot be decoded or would take more than byteBudget bytes
    // (reason says why), or when thread is asked to exit meanwhile.
    bool load (juce::AudioFormatManager& formats, long long byteBudget, juce::String& reason, juce::Thread* thread = nullptr);

    // Takes ownership (an SF2 sound's samples share one buffer and give it up
    // with detachBuffer before they go).
    void setBuffer (juce::AudioBuffer<float>* newBuffer);
    juce::AudioBuffer<float>* detachBuffer();
    juce::AudioBuffer<float>* getBuffer() const noexcept { return buffer; }

    juce::String getShortName() const { return file.getFileName(); }

    juce::File file;
    juce::AudioBuffer<float>* buffer = nullptr;
    double sampleRate = 0.0;
    juce::uint64 sampleLength = 0;
    juce::uint64 loopStart = 0, loopEnd = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (Sample)
};

// One sound-font file, read once on the loading thread and then only read by
// the synthesiser that plays it.
class Sound : public juce::SynthesiserSound
{
public:
    explicit Sound (const juce::File& soundFile);
    ~Sound() override;

    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }

    virtual void loadRegions();

    // progress (0..1) and thread may be null; a thread asked to exit stops
    // the load, leaving the remaining samples without data.
    virtual void loadSamples (juce::AudioFormatManager& formats, double* progress = nullptr, juce::Thread* thread = nullptr);

    virtual int numSubsounds() { return 1; }
    virtual juce::String subsoundName (int) { return {}; }
    virtual void useSubsound (int) {}
    virtual int selectedSubsound() { return 0; }

    // The first region in list order that matches; null when none does.
    // Audio thread: no allocation.
    Region* findRegion (int key, int velocity, Region::Trigger trigger = Region::attack) const noexcept;

    int getNumRegions() const noexcept { return regions.size(); }
    Region* getRegion (int index) const noexcept { return regions[index]; }

    // Takes ownership.
    void addRegion (Region* region);
    Sample* addSample (juce::String path, juce::String defaultPath = {});

    void addError (const juce::String& message) { errors.add (message); }
    void addUnsupportedOpcode (const juce::String& opcode);
    const juce::StringArray& getErrors() const noexcept { return errors; }
    const juce::StringArray& getWarnings() const noexcept { return warnings; }

    const juce::File& getFile() const noexcept { return file; }

    // The decoded samples of one sound together may not exceed this many
    // bytes; a sample that would is reported and stays silent.
    static long long getSampleByteBudget();

protected:
    juce::File file;
    juce::Array<Region*> regions;
    juce::HashMap<juce::String, Sample*> samples;
    juce::StringArray errors, warnings;
    juce::HashMap<juce::String, juce::String> unsupportedOpcodes;

private:
    JUCE_DECLARE_NON_COPYABLE (Sound)
};
} // namespace sfont
