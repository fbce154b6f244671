/*
 * Delays incoming notes by random times and can swap their pitch for a random one, while other
 * messages pass straight through. The delay comes either from a uniform range in samples or from a
 * table of note lengths that fit the host tempo. Note-ons and note-offs wait in one queue against
 * a running sample counter, and a record of started notes lets a release find the pitch its key
 * was given. Parameter, tempo and state changes only raise a flag; renderMidi then rebuilds the
 * ranges, takes the block's events and drains the queue, in that order.
 */
#include "builtins/midi/VuravuDed.h"

#include "builtins/midi/HostTempo.h"
#include "builtins/midi/MidiEffectParameters.h"
#include "core/MidiBytes.h"
#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"

#include <cmath>

namespace
{
// Room for a busy block's pass-through and due notes without growing the
// buffer on the audio thread.
constexpr int outputBufferBytes = 32 * 1024;

// Indexed by the rangeIndex parameter: 1 is a 1/64 note, 3 a 1/16, 7 a whole note. Entry 0 stands
// for the millisecond mode and must not be divided by.
constexpr int divisorOfRange[] = {0, 64, 32, 16, 8, 4, 2, 1};

// Rounds to the nearest sample and keeps the result from 0 to two thousand million, so the cast to
// int cannot overflow. 10 ms at 44.1 samples per ms gives 441; a negative time gives 0.
int samplesFor (double ms, double samplesPerMs) noexcept
{
    return (int) juce::jlimit (0.0, 2.0e9, ms * samplesPerMs + 0.5);
}

// MIDI lets a note-on with velocity 0 stand for a note-off, so both forms count here.
bool isNoteOff (juce::uint8 status, juce::uint8 velocity) noexcept
{
    return (status & 0xf0) == 0x80 || ((status & 0xf0) == 0x90 && velocity == 0);
}

std::uint32_t deviceSeed()
{
    return std::random_device{}();
}
} // namespace

//==============================================================================
RandomIntGenerator::RandomIntGenerator()
    : engine (deviceSeed())
{
}

// Collects the note lengths from lowestMs to highestMs, both ends included. The limits are tested
// in milliseconds, and draw turns the chosen length into samples with the rate kept here.
void RandomDelayTable::buildNoteValueTable (double samplesPerMs, float wholeMs, float lowestMs, float highestMs, int maxDivisor, bool plain, bool triplet, bool dotted) noexcept
{
    samplesPerMsAtBuild = samplesPerMs;
    numDelays = 0;

    auto append = [&] (float v)
    {
        if (lowestMs <= v && v <= highestMs && numDelays < maxDelays)
            delays[(size_t) numDelays++] = v;
    };

    // Halves the length from the whole note down to 1/maxDivisor. With wholeMs at 2000, h = 4
    // offers 500 plain, 333.3 triplet and 750 dotted.
    for (int h = 1; h <= maxDivisor && h <= 64; h *= 2)
    {
        if (plain)
            append (wholeMs / (float) h);

        if (triplet)
            append (wholeMs / ((float) h * 1.5f));

        if (dotted)
            append (wholeMs * 1.5f / (float) h);
    }

    // With no length inside the limits the index range stays as it was; draw checks numDelays
    // first and returns no delay.
    if (numDelays > 0)
        indexGenerator.setRange (0, numDelays);
}

juce::int64 RandomDelayTable::draw() noexcept
{
    if (numDelays == 0)
        return 0;

    // The clamp allows numDelays itself, one past the last entry, and the next line turns that
    // index into a delay of 0 instead of reading beyond the filled part.
    const auto i = juce::jlimit (0, numDelays, indexGenerator.draw());
    return i < numDelays ? (juce::int64) samplesFor (delays[(size_t) i], samplesPerMsAtBuild) : 0;
}

RandomNoteRangeGenerator::RandomNoteRangeGenerator()
    : coinEngine (deviceSeed())
{
    outputNoteOf.fill (-1);
    noteGenerator.setRange (minOutputNote, maxOutputNote);
}

// The two engines get different seeds so the coin toss and the note choice do not follow the same
// sequence.
void RandomNoteRangeGenerator::seed (std::uint32_t value) noexcept
{
    noteGenerator.seed (value);
    coinEngine.seed (value + 1);
}

// For outputs 60 to 63 with main note 60 and randomFraction 0.6, the coin is set to 4/3 * 0.6 =
// 0.8. A quarter of those draws hit 60 again, which leaves 0.6 with another note. The test for max
// above min also prevents a division by zero.
void RandomNoteRangeGenerator::updateRange() noexcept
{
    noteGenerator.setRange (minOutputNote, maxOutputNote);
    effectiveFraction = randomFraction;

    // A random draw hits the main note once in n times; the scaling keeps
    // the share of notes that leave with another note at randomFraction.
    if (mainOutputNote >= minOutputNote && mainOutputNote <= maxOutputNote && maxOutputNote > minOutputNote)
        effectiveFraction = (float) (maxOutputNote - minOutputNote + 1) / (float) (maxOutputNote - minOutputNote) * randomFraction;
}

int RandomNoteRangeGenerator::noteFor (int key) noexcept
{
    // Scales a 32-bit draw by 1/2^32 to a fraction from 0 to 1. The strict comparison below means
    // a fraction of 0 cannot pick a random note.
    const auto u = (float) ((double) coinEngine() * (1.0 / 4294967296.0));

    if (effectiveFraction > u)
        return noteGenerator.draw();

    // A negative main note means none is set, so the key keeps its own pitch.
    return mainOutputNote >= 0 ? mainOutputNote : key;
}

//==============================================================================
const EffectParameterTable& VuravuDedParameters::parameterTable()
{
    using namespace MidiEffectParameters;
    // The skew of 0.4 gives short times more of the knob's travel; the interval of 0 leaves the
    // value unstepped.
    const juce::NormalisableRange<float> msRange (0.0f, 150.0f, 0.0f, 0.4f);
    const juce::NormalisableRange<float> percentRange (-100.0f, 100.0f);

    // The two percent parameters are mirrored as fractions through the 0.01 factor: 50 % arrives
    // as 0.5, which rebuildDelayTable adds to 1 and the range texts multiply by 100 again.
    static const EffectParameterTable table{
        whole ("rangeIndex", "Range", 0, 7, 0).into<&VuravuDedParameters::rangeIndex>(),
        decimal ("msMin", "msec Min", msRange, 0.0f, "msec").into<&VuravuDedParameters::msMin>(),
        decimal ("msMax", "msec Max", msRange, 150.0f, "msec").into<&VuravuDedParameters::msMax>(),
        decimal ("bpmMin", "bpm Min", percentRange, 0.0f, "%").into<&VuravuDedParameters::bpmMin> (0.01f),
        decimal ("bpmMax", "bpm Max", percentRange, 0.0f, "%").into<&VuravuDedParameters::bpmMax> (0.01f),
        whole ("bpmBits", "bpm Note types", 0, 7, 0).into<&VuravuDedParameters::bpmBits>(),
        whole ("maxBeatDiv", "max beat div", 0, 6, 4).into<&VuravuDedParameters::maxBeatDiv>(),
        whole ("pitchJitterEnable", "Pitch jitter enable", 0, 1, 0).into<&VuravuDedParameters::pitchJitterEnable>(),
        whole ("minTriggerNote", "Min trigger note", 0, 127, 0).into<&VuravuDedParameters::minTriggerNote>(),
        whole ("maxTriggerNote", "Max trigger note", 0, 127, 127).into<&VuravuDedParameters::maxTriggerNote>(),
        whole ("mainNoteEnable", "Main note enable", 0, 1, 0).into<&VuravuDedParameters::mainNoteEnable>(),
        whole ("mainNote", "Main note", 0, 127, 60).into<&VuravuDedParameters::mainNote>(),
        whole ("pitchJitterPercent", "Pitch jitter Percentage", 0, 100, 100, "%").into<&VuravuDedParameters::pitchJitterPercent>(),
        whole ("minOutputNote", "Min output note", 0, 127, 36).into<&VuravuDedParameters::minOutputNote>(),
        whole ("maxOutputNote", "Max output note", 0, 127, 96).into<&VuravuDedParameters::maxOutputNote>(),
    };
    return table;
}

VuravuDedParameters::VuravuDedParameters (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessorValueTreeState::Listener& processorListener)
    : EffectParameterRecord (tree, &processorListener)
{
    useTable (parameterTable());
}

//==============================================================================
juce::PluginDescription VuravuDed::getDescription()
{
    return info.describe();
}

VuravuDed::VuravuDed (const juce::PluginDescription& description)
    : MidiNoteEffect (description, outputBufferBytes)
    , valueTreeState (*this, nullptr, "VuravuDed", makeEffectParameterLayout (VuravuDedParameters::parameterTable()))
    , parameters (valueTreeState, *this)
{
    // A starting range of 150 ms at 44.1 samples per ms; the rebuild that follows sets it from the
    // parameters, which must already be bound.
    uniformDelay.setRange (0, 6615);
    rebuildDelayTable();
}

VuravuDed::~VuravuDed() = default;

// Gives the four engines neighbouring seeds, so a test can repeat a run without two of them
// drawing in step.
void VuravuDed::seedRandom (std::uint32_t seed) noexcept
{
    uniformDelay.seed (seed);
    noteValueDelays.indexGenerator.seed (seed + 1);
    pitchJitter.noteGenerator.seed (seed + 2);
    pitchJitter.coinEngine.seed (seed + 3);
}

void VuravuDed::prepareEffect (double sampleRate, int)
{
    // A zero, negative or non-finite rate leaves the previous samplesPerMs in place. The rebuild
    // is needed either way the rate moved, as the delay ranges are held in samples.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        samplesPerMs = sampleRate * 0.001;

    rebuildDelayTable();
}

void VuravuDed::parameterChanged (const juce::String& parameterId, float newValue)
{
    // Any thread (hosts automate on the audio thread): only a request that
    // the next block carries out.
    if (parameterId == "maxBeatDiv")
    {
        const auto n = IntegerListener::toInt (newValue);
        // The parameter is an exponent: 0 gives 1, 4 gives 16 and 6 gives 64, the shortest note
        // the table goes to. It is stored before the request is raised, so the block that takes
        // the request sees the new divisor.
        maxBeatDivisor.store (n <= 0 ? 1 : (1 << juce::jmin (n, 6)));
    }

    rebuildRequested.store (true);
}

juce::String VuravuDed::minRangeText() const
{
    const auto index = parameters.rangeIndex.load();

    if (index < 1)
        return "min " + juce::String::formatted (" %.1f ms", (double) parameters.msMin.load());

    // The offset is shown only when it rounds to something other than 0: range 3 with bpmMin at
    // 0.5 reads "min 1/16 +50%".
    const auto p = juce::roundToInt (parameters.bpmMin.load() * 100.0f);
    return "min 1/" + juce::String (divisorOfRange[juce::jlimit (1, 7, index)]) + (p != 0 ? juce::String::formatted (" %+d%%", p) : juce::String());
}

juce::String VuravuDed::maxRangeText() const
{
    const auto index = parameters.rangeIndex.load();

    if (index < 1)
        return "max " + juce::String::formatted (" %.1f ms", (double) parameters.msMax.load());

    const auto p = juce::roundToInt (parameters.bpmMax.load() * 100.0f);
    return "max 1/" + juce::String (divisorOfRange[juce::jlimit (1, 7, index)]) + (p != 0 ? juce::String::formatted (" %+d%%", p) : juce::String());
}

//==============================================================================
// The audio thread (and prepareToPlay, which never runs beside it). Nothing
// below allocates, locks, touches files or posts to the message queue.

void VuravuDed::rebuildDelayTable() noexcept
{
    const auto& p = parameters;
    const auto rangeIndex = juce::jlimit (0, 7, p.rangeIndex.load());

    if (rangeIndex == 0)
    {
        const auto lo = samplesFor (p.msMin.load(), samplesPerMs), hi = samplesFor (p.msMax.load(), samplesPerMs);
        // A maximum at or below the minimum becomes one sample above it, so the range is not empty
        // or reversed. Both limits at 10 ms and 48 samples per ms give 480 and 481.
        uniformDelay.setRange (lo, hi > lo ? hi : lo + 1);
    }
    else
    {
        // At 120 bpm a whole note is 2000 ms, so range 5 gives a 500 ms quarter; offsets of -50 %
        // and +50 % make the limits 250 and 750 ms.
        const auto noteMs = (float) wholeNoteMs / (float) divisorOfRange[rangeIndex];
        const auto loMs = (p.bpmMin.load() + 1.0f) * noteMs, hiMs = (p.bpmMax.load() + 1.0f) * noteMs;
        const auto bits = p.bpmBits.load();

        // With the upper limit below the lower one, both generators keep what they were last
        // given.
        if (hiMs >= loMs)
        {
            if (bits == 0)
            {
                const auto lo = samplesFor (loMs, samplesPerMs), hi = samplesFor (hiMs, samplesPerMs);
                uniformDelay.setRange (lo, hi > lo ? hi : lo + 1);
            }
            else
            {
                // The bits choose plain (1), triplet (2) and dotted (4) lengths, so 5 means plain
                // and dotted. With limits of 250 and 750 ms, a 2000 ms whole note and a divisor of
                // 16, plain lengths alone leave 500 and 250 in the table.
                noteValueDelays.buildNoteValueTable (samplesPerMs, (float) wholeNoteMs, loMs, hiMs, maxBeatDivisor.load(), (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0);
            }
        }
    }

    // An output range set upside down is taken the right way round.
    auto& stage = pitchJitter;
    stage.minInputNote = p.minTriggerNote.load();
    stage.maxInputNote = p.maxTriggerNote.load();
    // The -1 tells noteFor that there is no main note.
    stage.mainOutputNote = p.mainNoteEnable.load() ? juce::jlimit (0, 127, p.mainNote.load()) : -1;
    stage.randomFraction = (float) p.pitchJitterPercent.load() * 0.01f;
    stage.minOutputNote = juce::jlimit (0, 127, juce::jmin (p.minOutputNote.load(), p.maxOutputNote.load()));
    stage.maxOutputNote = juce::jlimit (0, 127, juce::jmax (p.minOutputNote.load(), p.maxOutputNote.load()));
    stage.updateRange();
    stage.enabled = p.pitchJitterEnable.load();

    // Has to agree with the branches above, since handleEvent picks the generator by this flag.
    useNoteValueTable = rangeIndex >= 1 && p.bpmBits.load() >= 1;
    announceChange();
}

// The due times must go with the queue: a leftover one would hold back a later note-off for a
// note-on that no longer waits. noteDelay can stay, because a new note-on overwrites its entry
// before its release reads it.
void VuravuDed::forgetNotes() noexcept
{
    pendingEvents.clear();
    startedNotes.clear();
    noteOnDue.fill (0);
}

// Using the note-on's delay keeps the played length: on at 1000 with delay 480 and off at 1100
// become 1480 and 1580. If one note is due at 1900 and a second key gives it a delay of 10, a
// release at 1200 waits until 1900, not 1210.
void VuravuDed::scheduleNoteOff (juce::uint8 status, int note, juce::uint8 velocity, juce::uint64 now, int position) noexcept
{
    // The delay of the latest note-on of this note; never ahead of a note-on
    // of it that is still waiting (two keys given one note).
    const auto time = juce::jmax (now + (juce::uint64) noteDelay[(size_t) note], noteOnDue[(size_t) note]);

    // A note-off the queue does not take goes out at once, early but not lost, so the note cannot
    // hang.
    if (! pendingEvents.schedule (time, status, (juce::uint8) note, velocity))
    {
        const juce::uint8 bytes[] = {status, (juce::uint8) note, velocity};
        output.addEvent (bytes, 3, position);
    }
}

void VuravuDed::handleEvent (const juce::uint8* data, int size, int position) noexcept
{
    if (size < 1 || ! MidiBytes::isWellFormed (data, size))
        return;

    if (size >= 2)
        getAudioThreadEvents().post (*this, data[1]);

    const auto status = data[0];
    const auto kind = status & 0xf0;
    const auto channel = (status & 0x0f) + 1;

    // Controllers, pitch bend and the like are not delayed, so they can overtake notes that still
    // wait.
    if (kind != 0x80 && kind != 0x90)
    {
        // A panic passes on (ending what was sent on its channel) and takes
        // with it what waits there.
        if (SentNotes::isPanic (data, size))
        {
            // Waiting note-ons would otherwise sound after the panic. Forgetting the started notes
            // makes a later release of those keys do nothing.
            pendingEvents.dropNotesOfChannel (channel);
            startedNotes.forgetSentOn (channel);
        }

        output.addEvent (data, size, position);
        return;
    }

    const auto key = (int) data[1];
    const auto velocity = data[2];
    // An absolute sample time, so an event can wait across block borders.
    const auto now = sampleCounter + (juce::uint64) position;
    auto& stage = pitchJitter;

    if (isNoteOff (status, velocity))
    {
        // What the key started, whatever the pitch stage says now; a key that
        // started nothing ends nothing.
        KeyNotes::Note started;

        // The recorded pitch is needed because a random one cannot be worked out again from the
        // key, and the stage may have been switched since.
        if (startedNotes.pop (channel, key, started))
            scheduleNoteOff (status, started.note & 0x7f, velocity, now, position);

        return;
    }

    auto n = key;

    if (stage.enabled)
    {
        // While the pitch stage is on, keys outside the trigger range are dropped, not passed
        // through. Their release finds no record and is dropped too.
        if (key < stage.minInputNote || key > stage.maxInputNote)
            return;

        n = stage.noteFor (key) & 0x7f;
        stage.outputNoteOf[(size_t) key] = n;
    }

    // Near full, a note-on is not sent at all, so its note-off has room.
    if (! pendingEvents.hasRoomForNoteOn())
        return;

    // A key struck again before its release keeps both notes; one struck
    // more often than its record holds ends its oldest first.
    KeyNotes::Note displaced;

    // Runs before noteDelay is written below, so if the displaced note has the same pitch it ends
    // by the earlier delay. The status needs the channel counted from 0 again: channel 3 gives
    // 0x82.
    if (startedNotes.push (channel, key, {(juce::int8) n, (juce::int8) channel}, displaced))
        scheduleNoteOff ((juce::uint8) (0x80 | (channel - 1)), displaced.note & 0x7f, 0, now, position);

    // A negative draw must not reach the unsigned sum below, where it would wrap to a huge time.
    const auto d = useNoteValueTable ? noteValueDelays.draw() : (juce::int64) juce::jmax (0, uniformDelay.draw());
    noteDelay[(size_t) n] = d;
    const auto time = now + (juce::uint64) d;
    // Keeps the latest due time, as an earlier note-on of this pitch may be waiting longer than
    // the new one.
    noteOnDue[(size_t) n] = juce::jmax (noteOnDue[(size_t) n], time);

    if (! pendingEvents.schedule (time, status, (juce::uint8) n, velocity))
    {
        const juce::uint8 bytes[] = {status, (juce::uint8) n, velocity};
        output.addEvent (bytes, 3, position);
    }
}

// The order matters: the tempo can request a rebuild, the rebuild must precede the events that
// draw delays, and draining last lets a note with a short delay leave in the same block.
void VuravuDed::renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept
{
    const auto bpm = hostTempoOr120 (getPlayHead());

    if (bpm != currentBpm)
    {
        currentBpm = bpm;
        // Four beats in milliseconds: 120 bpm gives 2000.
        wholeNoteMs = 4.0 * 60000.0 / bpm;
        rebuildRequested.store (true);
    }

    // The flag is cleared before the rebuild reads the parameters, so a change that arrives during
    // it raises the flag again for the next block.
    if (rebuildRequested.exchange (false))
        rebuildDelayTable();

    // Positions are held inside the block so that an event's time lies before blockEnd; an empty
    // block uses position 0.
    for (const auto metadata : input)
        handleEvent (metadata.data, metadata.numBytes, juce::jlimit (0, juce::jmax (0, numSamples - 1), metadata.samplePosition));

    const auto blockEnd = sampleCounter + (juce::uint64) numSamples;
    pendingEvents.drain (sampleCounter, blockEnd, output, false);
    sampleCounter = blockEnd;
}

//==============================================================================
// State (message thread).

void VuravuDed::getStateInformation (juce::MemoryBlock& destination)
{
    if (auto xml = copyParameterState (valueTreeState).createXml())
        writeBinaryXml (*xml, destination);
}

void VuravuDed::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size is read as no data. Data that does not parse or has another root tag leaves
    // the current state untouched.
    auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    if (xml == nullptr || ! xml->hasTagName ("VuravuDed"))
        return;

    if (auto* inner = xml->getChildByName ("VuravuDed"))
    {
        // The older form kept the pitch stage beside the parameter tree.
        if (auto* stage = xml->getChildByName ("RandomNoteRangeGenerator"))
        {
            // Appends the entry in the id and value form of the parameter tree, so
            // readParameterState can take the old stage's settings with the rest.
            auto param = [inner] (const char* id, double value)
            {
                auto* element = inner->createNewChildElement ("PARAM");
                element->setAttribute ("id", id);
                element->setAttribute ("value", value);
            };

            const auto mainOutputNote = OutsideNumbers::intAttribute (*stage, "mainOutputNote", 0);
            param ("pitchJitterEnable", stage->getBoolAttribute ("enabled") ? 1 : 0);
            param ("minTriggerNote", OutsideNumbers::intAttribute (*stage, "minInputNote", 0));
            param ("maxTriggerNote", OutsideNumbers::intAttribute (*stage, "maxInputNote", 0));
            // The old form marked a missing main note with a negative number; the parameters use a
            // separate switch.
            param ("mainNoteEnable", mainOutputNote < 0 ? 0 : 1);
            param ("mainNote", mainOutputNote);
            // The fraction becomes a percentage: 0.25 turns into 25.
            param ("pitchJitterPercent", OutsideNumbers::doubleAttribute (*stage, "randomFraction", 0.0) * 100.0);
            param ("minOutputNote", OutsideNumbers::intAttribute (*stage, "minOutputNote", 0));
            param ("maxOutputNote", OutsideNumbers::intAttribute (*stage, "maxOutputNote", 0));
        }

        valueTreeState.replaceState (readParameterState (*inner, valueTreeState));
    }
    else
    {
        valueTreeState.replaceState (readParameterState (*xml, valueTreeState));
    }

    // The restored values reach the delay ranges at the next block, so the message thread does not
    // touch what the audio thread reads.
    rebuildRequested.store (true);
    sendChangeMessage();
}
