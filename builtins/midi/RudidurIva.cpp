/*
 * Each block, renderMidi settles what a loaded state or a new gating controller leaves over,
 * refreshes the tempo and hands the input to handleEvent one event at a time. Events leave either
 * at once, through the output buffer, or later, through pendingEvents, which is drained at the end
 * of the block. Times there are absolute samples counted by sampleCounter, so a note can start or
 * end many blocks after its cause. The editor's settings are atomics read afresh at each event.
 * The state methods turn the same settings into XML and back, and raise a flag that the next block
 * picks up.
 */
#include "builtins/midi/RudidurIva.h"

#include "builtins/midi/HostTempo.h"
#include "builtins/midi/MidiEffectParameters.h"
#include "core/MidiBytes.h"
#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int outputBufferBytes = 32 * 1024;

// Note values in 384ths of a whole note, shortest first.
constexpr int noteValueTicks[] = {4, 6, 8, 9, 12, 16, 18, 24, 32, 36, 48, 64, 72, 96, 128, 144, 192, 256, 288, 384};
} // namespace

//==============================================================================
const EffectParameterTable& RudidurIvaParameters::parameterTable()
{
    using namespace MidiEffectParameters;
    // The probability is shown as 0 to 100 but mirrored as 0 to 1, the scale draw compares
    // against. The time parameters stay at 0 to 1 whatever their unit text says; timeMs turns them
    // into milliseconds. Three of them share a display name, so only the ID tells them apart.
    static const EffectParameterTable table{
        decimal ("triggerPercent", "Probability", {0.0f, 100.0f, 1.0f}, 100.0f, "%").into<&RudidurIvaParameters::triggerPercent> (0.01f),
        decimal ("startDelay", "Start Delay", {0.0f, 1.0f}, 0.0f, "msec").into<&RudidurIvaParameters::startDelay>(),
        decimal ("gateTime", "Gate Time", {0.0f, 1.0f}, 0.1f, "msec").into<&RudidurIvaParameters::gateTime>(),
        decimal ("enterGateTime", "Gate Time", {0.0f, 1.0f}, 0.1f, "msec").into<&RudidurIvaParameters::enterGateTime>(),
        decimal ("exitGateTime", "Gate Time", {0.0f, 1.0f}, 0.1f, "msec").into<&RudidurIvaParameters::exitGateTime>(),
        decimal ("enterVel", "Enter Vel", {1.0f, 127.0f, 1.0f}, 100.0f).into<&RudidurIvaParameters::enterVel>(),
        decimal ("exitVel", "Exit Vel", {1.0f, 127.0f, 1.0f}, 100.0f).into<&RudidurIvaParameters::exitVel>(),
    };
    return table;
}

RudidurIvaParameters::RudidurIvaParameters (juce::AudioProcessorValueTreeState& tree)
    : EffectParameterRecord (tree, nullptr)
{
    useTable (parameterTable());
}

//==============================================================================
juce::PluginDescription RudidurIva::getDescription()
{
    return info.describe();
}

RudidurIva::RudidurIva (const juce::PluginDescription& description)
    : MidiNoteEffect (description, outputBufferBytes)
    , valueTreeState (*this, nullptr, "Params", makeEffectParameterLayout (RudidurIvaParameters::parameterTable()))
    , parameters (valueTreeState)
    , randomEngine (std::random_device{}())
{
    velCurve.setDefaultShape();
    velCurve.fillTable (velCurveTable, 1.0f, 0.0f);
    // The audio thread reads velocities from the table, not from the curve, so each change to the
    // curve has to refill it.
    velCurve.changeCallback = [this]
    { velCurve.fillTable (velCurveTable, 1.0f, 0.0f); };
}

RudidurIva::~RudidurIva()
{
    // The callback holds this and writes velCurveTable, which is destroyed before velCurve because
    // it is declared after it.
    velCurve.changeCallback = nullptr;
}

void RudidurIva::prepareEffect (double sampleRate, int)
{
    // A zero, negative or non-finite rate keeps the last usable factor, at first 44.1 samples per
    // millisecond.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        samplesPerMs = sampleRate * 0.001;
}

void RudidurIva::setNoteLearning (bool learning) noexcept
{
    if (learning)
    {
        // Cleared before learning starts: a leftover ending flag would let the first note-off stop
        // the new learning.
        learnEnding.store (false);
        learnPassThrough.store (true);
    }
    else
    {
        // This only asks for the end. handleEvent lowers both flags at the next note-off, so the
        // release of the key just learned still gets through.
        learnEnding.store (true);
    }
}

double RudidurIva::noteValueToMs (float x) const noexcept
{
    // Adding 0.5 before the cast rounds to the nearest entry. For x = 0.5, 9.5 + 0.5 gives index
    // 10, which is 48 ticks, an eighth note: 2000 * 48 / 384 = 250 ms at 120 BPM.
    const auto i = juce::jlimit (0, 19, (int) (juce::jlimit (0.0f, 1.0f, x) * 19.0f + 0.5f));
    return wholeNoteMs * noteValueTicks[i] / 384.0;
}

//==============================================================================
// The audio thread. Nothing below allocates, locks, touches files or posts
// to the message queue.

double RudidurIva::timeMs (float x, bool inBpm) const noexcept
{
    // Without tempo mode the range is 0 to 1000 ms, so 0.1 means 100 ms.
    return inBpm ? noteValueToMs (x) : (double) juce::jlimit (0.0f, 1.0f, x) * 1000.0;
}

bool RudidurIva::draw() noexcept
{
    // The engine's 32-bit number is scaled to 0..1. The cast to float can round the highest draws
    // up to 1.0, which the >= below still accepts when the probability is 1.0.
    const auto r = (float) ((double) randomEngine() * (1.0 / 4294967296.0));
    return parameters.triggerPercent.load (std::memory_order_relaxed) >= r;
}

int RudidurIva::velocityByte (float input) const noexcept
{
    // Takes and yields a velocity on a 0 to 1 scale before it becomes a byte: a curve value of 0.5
    // gives 63.5, rounded to 64. A non-finite value becomes 0, as converting it to int would be
    // undefined.
    const auto y = velCurveTable.interpolateBounded (input);
    return std::isfinite (y) ? juce::jlimit (0, 127, (int) std::nearbyint (y * 127.0f)) : 0;
}

void RudidurIva::add (juce::uint8 status, int data1, int data2, int position) noexcept
{
    const juce::uint8 bytes[] = {status, (juce::uint8) (data1 & 0x7f), (juce::uint8) (data2 & 0x7f)};
    output.addEvent (bytes, juce::MidiMessage::getMessageLengthFromFirstByte (status), position);
}

void RudidurIva::endGateNote (int& note, int position) noexcept
{
    // Gate notes go out on channel 1, so their note-offs do too. Setting the caller's variable to
    // -1 makes a second call send nothing.
    if (note >= 0)
        add (0x80, note, 0, position);

    note = -1;
}

int RudidurIva::edgeAction (int mode, int note, int velocity, float gate, bool gateInBpm, int position) noexcept
{
    velocity = juce::jlimit (0, 127, velocity);

    switch (mode)
    {
        case 1:
            add (0x90, note, velocity, position);
            // The note keeps sounding and the caller remembers it. It is masked as add masks it,
            // so the later note-off names the key that was really sent.
            return note & 0x7f;
        case 2:
            add (0x80, note, 0, position);
            break;
        case 3:
        {
            add (0x90, note, velocity, position);
            // The note-off is placed on the absolute sample clock: a gate of 0.1 at 44.1 samples
            // per millisecond ends 4410 samples after the edge. As pendingEvents now owns the
            // ending, -1 is returned and the other edge has nothing to end.
            const auto off = (double) (sampleCounter + (juce::uint64) position) + timeMs (gate, gateInBpm) * samplesPerMs;
            pendingEvents.schedule ((juce::uint64) off, 0x80, (juce::uint8) (note & 0x7f), 0);
            break;
        }
        default:
            break;
    }

    return -1;
}

void RudidurIva::trigger (int channel, int key, juce::uint8 velocity, int position) noexcept
{
    // Checked before anything is scheduled, so a refused trigger leaves neither half of its note
    // behind.
    if (! pendingEvents.hasRoomForNoteOn())
        return;

    const auto start = (double) (sampleCounter + (juce::uint64) position) + timeMs (parameters.startDelay.load(), startDelayBpmMode.load()) * samplesPerMs;
    // The stored value is how hard the key was last struck, which matters when a note-off
    // triggers: otherwise its release velocity is used. For a note-on both are the same, as
    // handleEvent has just stored it.
    const auto u = velocityFromNoteOn.load() ? noteOnVelocities[(size_t) channel - 1][(size_t) key] : (float) velocity / 127.0f;
    const auto status = (juce::uint8) (channel - 1);
    pendingEvents.schedule ((juce::uint64) start, (juce::uint8) (0x90 | status), (juce::uint8) key, (juce::uint8) velocityByte (u));

    // Counted from the delayed start, so the delay moves the note without shortening it. At 44.1
    // samples per millisecond, an event at sample 1000 with a delay of 50 ms and a gate of 100 ms
    // starts at 3205 and ends at 7615.
    const auto end = start + timeMs (parameters.gateTime.load(), gateTimeBpmMode.load()) * samplesPerMs;
    pendingEvents.schedule ((juce::uint64) end, (juce::uint8) (0x80 | status), (juce::uint8) key, 0);
}

void RudidurIva::handleEvent (const juce::uint8* data, int size, int position) noexcept
{
    if (size < 1 || ! MidiBytes::isWellFormed (data, size))
        return;

    const auto status = data[0];
    const auto kind = status & 0xf0;
    const auto gatingController = ccNum.load();
    const auto panic = SentNotes::isPanic (data, size);

    // A panic always passes on (ending what was sent on its channel) and
    // takes with it what waits there.
    if (panic)
    {
        pendingEvents.dropNotesOfChannel ((status & 0x0f) + 1);
        std::fill_n (passedNotes.begin() + (status & 0x0f) * 128, 128, (juce::uint8) 0);
        output.addEvent (data, size, position);
    }

    if (gatingController >= 0 && kind == 0xb0 && data[1] == gatingController)
    {
        // Only a change of this flag counts as an edge. With a window of 64 to 127, both ends
        // included, the values 10, 70, 90, 20 enter at 70, do nothing at 90 and leave at 20. The
        // controller is heard on every channel.
        const auto was = ccInRange.load();
        const auto now = ccMin.load() <= data[2] && data[2] <= ccMax.load();
        ccInRange.store (now);

        // A panic has gone out above already and would be doubled here if its controller is also
        // the gating one.
        if (ccPassThru.load() && ! panic)
            output.addEvent (data, size, position);

        // Each edge first ends the note the other edge left sounding, the
        // one it sent whatever the note numbers and modes are by now.
        if (now && ! was)
        {
            endGateNote (exitGateNote, position);
            enterGateNote = edgeAction (enterMode.load(), enterNoteNum.load(), parameters.enterVel.load(), parameters.enterGateTime.load(), enterGateTimeBpmMode.load(), position);
        }
        else if (was && ! now)
        {
            endGateNote (enterGateNote, position);
            exitGateNote = edgeAction (exitMode.load(), exitNoteNum.load(), parameters.exitVel.load(), parameters.exitGateTime.load(), exitGateTimeBpmMode.load(), position);
        }

        return;
    }

    const auto isNote = kind == 0x80 || kind == 0x90;
    const auto noteOff = isNote && PendingMidiEvents::isNoteOff (status, data[2]);
    auto& passedOfKey = passedNotes[(size_t) ((status & 0x0f) * 128 + (data[1] & 0x7f))];

    // A key whose note-on passed gets its note-off passed, whatever the
    // trigger mode, the gate and the learning say by now.
    if (noteOff && passedOfKey > 0)
    {
        // A count rather than a flag, because a key can be passed twice before it is released: two
        // note-ons let two note-offs through.
        --passedOfKey;
        output.addEvent (data, size, position);

        // This path returns before the learning block below, so it has to finish a requested end
        // of learning itself.
        if (learnPassThrough.load() && learnEnding.load())
        {
            learnPassThrough.store (false);
            learnEnding.store (false);
        }

        return;
    }

    if (learnPassThrough.load())
    {
        // While learning, notes pass unchanged and trigger nothing. Once the end is requested new
        // note-ons are held back, but a note-off still passes and completes it.
        if (noteOff || (isNote && ! learnEnding.load()))
            output.addEvent (data, size, position);

        // The count is a byte: going past 255 would wrap it to 0, and the note-offs would no
        // longer be recognised as belonging to passed notes.
        if (isNote && ! noteOff && ! learnEnding.load() && passedOfKey < 255)
            ++passedOfKey;

        if (noteOff && learnEnding.load())
        {
            learnPassThrough.store (false);
            learnEnding.store (false);
        }

        return;
    }

    if (! isNote)
    {
        if (! panic)
            output.addEvent (data, size, position);

        return;
    }

    const auto mode = triggerMode.load();

    if (mode == 0)
        return;

    // With no gating controller the window counts as entered, so gating mode 1 lets notes through.
    if (gatingController < 0)
        ccInRange.store (true);

    const auto channel = (status & 0x0f) + 1;
    const auto key = (int) data[1];
    const auto gating = ccGatingMode.load();
    // Mode 0 ignores the window, 1 opens inside it and any other value opens outside it.
    const auto gateOpen = gating == 0 || (gating == 1 ? ccInRange.load() : ! ccInRange.load());

    if (! noteOff)
    {
        // Stored before the gate and the draw are asked, so a later note-off trigger finds the
        // velocity even if this note-on did nothing. The factor is 1/127.
        noteOnVelocities[(size_t) channel - 1][(size_t) key] = (float) data[2] * 0.007874016f;

        if (mode == 2)
        {
            // The gate is asked first, so a closed one uses up no random number.
            if (gateOpen && draw())
                trigger (channel, key, data[2], position);
        }
        else if (mode == 1 && gateOpen && draw())
        {
            add (status, key, velocityByte ((float) data[2] / 127.0f), position);

            if (passedOfKey < 255)
                ++passedOfKey;
        }

        return;
    }

    if (mode == 3)
    {
        if (gateOpen && draw())
            trigger (channel, key, data[2], position);
    }
    else if (mode == 1)
    {
        // Only note-offs without a counted note-on get this far, such as that of a key struck
        // while the gate was closed. Neither the gate nor chance holds them back.
        output.addEvent (data, size, position);
    }
}

bool RudidurIva::holdsNotes() const noexcept
{
    // Notes waiting for their time, and the gate's note while the
    // controller keeps it sounding.
    if (pendingEvents.getNumPending() > 0)
        return true;

    return enterGateNote >= 0 || exitGateNote >= 0;
}

void RudidurIva::forgetNotes() noexcept
{
    // This only clears the records and sends nothing; renderMidi therefore also requests the end
    // of the notes already sent.
    pendingEvents.clear();
    passedNotes.fill (0);
    enterGateNote = exitGateNote = -1;
}

void RudidurIva::renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept
{
    // Passed notes end with their keys and triggered ones with their
    // waiting note-offs, whatever the settings become. The gate's note ends
    // at the edge of its controller; once another controller gates (or
    // none), nothing will move it any more, so it ends here. A loaded state
    // ends everything and drops what waits: it sets the gate's flag too.
    if (stateApplied.exchange (false))
    {
        forgetNotes();
        sentNotes.requestEndOfSentNotes();
    }
    else if (ccNum.load() != gateController)
    {
        endGateNote (enterGateNote, 0);
        endGateNote (exitGateNote, 0);
    }

    // Updated only after the comparison above. It starts at -2, so the first block normally sees a
    // change, which is harmless as no gate note sounds yet.
    gateController = ccNum.load();

    const auto bpm = hostTempoOr120 (getPlayHead());

    if (bpm != currentBpm)
    {
        currentBpm = bpm;
        // At 120 BPM this is 500 * 4 = 2000 ms. Notes already waiting keep their sample times;
        // only those scheduled from now on follow the new tempo.
        wholeNoteMs = 60000.0 / bpm * 4.0;
    }

    // Positions are held inside the block, and the inner limit keeps the range valid when the
    // block has no samples.
    for (const auto metadata : input)
        handleEvent (metadata.data, metadata.numBytes, juce::jlimit (0, juce::jmax (0, numSamples - 1), metadata.samplePosition));

    // Draining follows the input, so a note triggered without delay still goes out in this block.
    // The counter moves on last, because handleEvent and the drain both take it as the block's
    // start.
    const auto end = sampleCounter + (juce::uint64) numSamples;
    pendingEvents.drain (sampleCounter, end, output, true);
    sampleCounter = end;
    announceChange();
}

//==============================================================================
// State (message thread).

std::unique_ptr<juce::XmlElement> RudidurIva::createStateXml()
{
    // applyStateXml looks up this tag and these attribute names, so a rename must be made in both
    // places.
    auto xml = std::make_unique<juce::XmlElement> ("RudidurIva");
    xml->setAttribute ("presetName", presetName);
    xml->setAttribute ("triggerMode", triggerMode.load());
    xml->setAttribute ("ccGatingMode", ccGatingMode.load());
    xml->setAttribute ("ccNum", ccNum.load());
    xml->setAttribute ("ccMin", ccMin.load());
    xml->setAttribute ("ccMax", ccMax.load());
    xml->setAttribute ("ccInRange", ccInRange.load() ? 1 : 0);
    xml->setAttribute ("ccPassThru", ccPassThru.load() ? 1 : 0);
    xml->setAttribute ("velocityFromNoteOn", velocityFromNoteOn.load() ? 1 : 0);
    xml->setAttribute ("startDelayBpmMode", startDelayBpmMode.load() ? 1 : 0);
    xml->setAttribute ("gateTimeBpmMode", gateTimeBpmMode.load() ? 1 : 0);
    xml->setAttribute ("enterMode", enterMode.load());
    xml->setAttribute ("enterNoteNum", enterNoteNum.load());
    xml->setAttribute ("enterGateTimeBpmMode", enterGateTimeBpmMode.load() ? 1 : 0);
    xml->setAttribute ("exitMode", exitMode.load());
    xml->setAttribute ("exitNoteNum", exitNoteNum.load());
    xml->setAttribute ("exitGateTimeBpmMode", exitGateTimeBpmMode.load() ? 1 : 0);

    // The parent element takes ownership of its children, hence the release.
    if (auto params = copyParameterState (valueTreeState).createXml())
        xml->addChildElement (params.release());

    xml->addChildElement (velCurve.createXml ("velCurve").release());
    return xml;
}

void RudidurIva::applyStateXml (const juce::XmlElement* xml)
{
    if (xml == nullptr || ! xml->hasTagName ("RudidurIva"))
        return;

    presetName = xml->getStringAttribute ("presetName", "None");
    // A missing attribute falls back to the value given here, not to the member's initial one:
    // without triggerMode the mode becomes 0, while a new instance starts at 1.
    triggerMode.store (OutsideNumbers::intAttribute (*xml, "triggerMode", 0));
    ccGatingMode.store (OutsideNumbers::intAttribute (*xml, "ccGatingMode", 0));
    ccNum.store (OutsideNumbers::intAttribute (*xml, "ccNum", 0));
    ccMin.store (OutsideNumbers::intAttribute (*xml, "ccMin", 0));
    ccMax.store (OutsideNumbers::intAttribute (*xml, "ccMax", 0));
    ccInRange.store (xml->getBoolAttribute ("ccInRange"));
    ccPassThru.store (xml->getBoolAttribute ("ccPassThru"));
    velocityFromNoteOn.store (xml->getBoolAttribute ("velocityFromNoteOn"));
    startDelayBpmMode.store (xml->getBoolAttribute ("startDelayBpmMode"));
    gateTimeBpmMode.store (xml->getBoolAttribute ("gateTimeBpmMode"));
    enterMode.store (OutsideNumbers::intAttribute (*xml, "enterMode", 0));
    enterNoteNum.store (OutsideNumbers::intAttribute (*xml, "enterNoteNum", 0));
    enterGateTimeBpmMode.store (xml->getBoolAttribute ("enterGateTimeBpmMode"));
    exitMode.store (OutsideNumbers::intAttribute (*xml, "exitMode", 0));
    exitNoteNum.store (OutsideNumbers::intAttribute (*xml, "exitNoteNum", 0));
    exitGateTimeBpmMode.store (xml->getBoolAttribute ("exitGateTimeBpmMode"));

    // Without this child, or the curve's below, the present parameters or curve stay as they are.
    if (auto* params = xml->getChildByName ("Params"))
        valueTreeState.replaceState (readParameterState (*params, valueTreeState));

    if (auto* curve = xml->getChildByName ("velCurve"))
        velCurve.restoreFromXml (*curve);

    // Raised after the settings are stored, so the block that sees it already works with the new
    // ones.
    stateApplied.store (true);
    stateReloaded.store (true);
}

void RudidurIva::getStateInformation (juce::MemoryBlock& destination)
{
    writeBinaryXml (*createStateXml(), destination);
}

void RudidurIva::setStateInformation (const void* data, int sizeInBytes)
{
    // A negative size becomes 0 first, as the cast would turn it into a huge length. A null result
    // makes applyStateXml leave everything unchanged.
    const auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));
    applyStateXml (xml.get());
}
