#include "engine/render/MidiInputStage.h"

#include "core/MidiBytes.h"
#include "core/MidiRoom.h"
#include "core/OpenNotes.h"

#include <cmath>

namespace
{
constexpr int allNotesOffController = 123;
constexpr int sustainController = 64;
constexpr juce::uint32 panicDelayMs = 100;
constexpr juce::int64 programChangeGuardMs = 500;
} // namespace

MidiInputStage::MidiInputStage (Host& stageHost, AudioThreadEvents& events)
    : host (stageHost)
    , keyEchoNotice (events, [this]
                     { applyKeyEchoes(); })
{
    // The buffers take their working size here, not on the audio thread:
    // the stage's output has room for a full block from the standalone
    // program's device queue, every waiting key played on screen and a full
    // GUI queue at once, and a burst as large as the layers take whole.
    MidiRoom::reserve (stageOutput);
    echoesToApply.ensureSize (4096);
    state.keyboardState.addListener (this);
}

MidiInputStage::~MidiInputStage()
{
    state.keyboardState.removeListener (this);
}

//==============================================================================
// Audio thread: no allocation once the scratch buffers have their working
// size (the stage's output is swapped with the block's buffer, never
// copied), no file access, no lock: the on-screen keyboard is reached
// through lock-free queues, what the message thread hears goes through the
// host's lock-free announcements and the audio-thread events.

void MidiInputStage::process (juce::MidiBuffer& midi, int numSamples) noexcept
{
    stageOutput.clear();
    resetLayerNotesIfRequested();
    raisePanicIfDue();

    const auto releasesOnly = allNotesOffPending.exchange (false, std::memory_order_acq_rel);

    if (releasesOnly)
        endAllNotes();
    else
        takeGuiQueue();

    const auto settings = host.getFunctionSettings();
    const auto transpose = globalTranspose.load (std::memory_order_relaxed);

    for (const auto event : midi)
    {
        // Bytes from the host or a device that are no MIDI message never
        // reach the trackers, tables or layers.
        if (MidiBytes::isWellFormed (event.data, event.numBytes) && (! releasesOnly || isRelease (event.data, event.numBytes)))
            passEvent (event.data, event.numBytes, event.samplePosition, settings, transpose);
    }

    if (! releasesOnly)
        addKeysPlayedOnScreen (numSamples);

    midi.swapWith (stageOutput);
}

void MidiInputStage::raisePanicIfDue() noexcept
{
    const auto due = panicDueTime.load (std::memory_order_relaxed);

    if (due != 0 && (juce::int32) (juce::Time::getMillisecondCounter() - due) >= 0)
    {
        panicDueTime.store (0, std::memory_order_relaxed);
        allNotesOffPending.store (true, std::memory_order_relaxed);
    }
}

void MidiInputStage::endAllNotes() noexcept
{
    // This block's input is dropped, all but its releases: a pedal let go of
    // now would otherwise stay down under every note played after it, and a
    // key let go of would stay lit. The GUI queue keeps its messages for the
    // next block. Each graph is reset by the thread that renders it, before
    // its next block, so a reset never meets a render or an edit.
    host.resetLayerGraphs (false);

    for (int channel = 1; channel <= 16; ++channel)
    {
        const juce::uint8 allNotesOff[] = {(juce::uint8) (0xb0 | (channel - 1)), (juce::uint8) allNotesOffController, 0};
        MidiRoom::add (stageOutput, allNotesOff, 3, 0);
    }
}

void MidiInputStage::takeGuiQueue() noexcept
{
    state.guiMidi.drain ([this] (const juce::MidiMessage& message)
                         {
                             if (MidiBytes::isWellFormed (message))
                                 MidiRoom::add (stageOutput, message.getRawData(), message.getRawDataSize(), 0); });
}

bool MidiInputStage::isRelease (const juce::uint8* data, int numBytes) noexcept
{
    return OpenNotes::isNoteOff (data, numBytes) || (OpenNotes::isPedal (data, numBytes) && ! OpenNotes::isPedalDown (data));
}

void MidiInputStage::passEvent (const juce::uint8* data, int numBytes, int position, const Host::FunctionSettings& settings, int transpose) noexcept
{
    const auto type = data[0] & 0xf0;

    if (type == 0xb0 && data[1] == allNotesOffController)
        allNotesOffPending.store (true, std::memory_order_relaxed);
    else if (type == 0x80 || type == 0x90)
        passNote (data, numBytes, position, transpose);
    else if (type == 0xe0)
        passPitchBend (data, numBytes, position);
    else if (type == 0xb0)
        passController (data, numBytes, position, settings);
    else if (type == 0xd0)
        passChannelPressure (data, numBytes, position);
    else if (type == 0xc0 && settings.applyFunctions && settings.programChanges && isProgramChangeAllowed())
        takeProgramChange (data[1]);
    else
        MidiRoom::add (stageOutput, data, numBytes, position);
}

void MidiInputStage::passNote (const juce::uint8* data, int numBytes, int position, int transpose) noexcept
{
    // A note dropped for want of room lights no key.
    if (! MidiRoom::add (stageOutput, data, numBytes, position))
        return;

    midiActivity.store (true, std::memory_order_relaxed);
    const auto note = (int) data[1];

    if ((data[0] & 0xf0) == 0x90 && data[2] > 0)
    {
        heldNotes.noteOn (note);
        echoKey (note, data[2]);
        keysLitByInput.set ((size_t) note);
        host.announceNote (juce::jlimit (0, 127, note + transpose));
    }
    else if (heldNotes.noteOff (note))
    {
        echoKey (note, 0);
        keysLitByInput.reset ((size_t) note);
    }
}

void MidiInputStage::passPitchBend (const juce::uint8* data, int numBytes, int position) noexcept
{
    midiActivity.store (true, std::memory_order_relaxed);
    MidiRoom::add (stageOutput, data, numBytes, position);
    state.pitchBend.store ((float) ((((int) data[2] << 7) | data[1]) - 8192) * 0.00012207031f, std::memory_order_relaxed);
}

void MidiInputStage::passController (const juce::uint8* data, int numBytes, int position, const Host::FunctionSettings& settings) noexcept
{
    midiActivity.store (true, std::memory_order_relaxed);

    if (data[1] == sustainController)
        passSustain (data, numBytes, position);
    else
        applyControllerFunctions (data, position, settings);

    host.announceController (((int) data[1] << 8) | data[2]);
}

void MidiInputStage::passSustain (const juce::uint8* data, int numBytes, int position) noexcept
{
    MidiRoom::add (stageOutput, data, numBytes, position);
    const auto down = data[2] > 63;
    state.sustainDown.store (down, std::memory_order_relaxed);
    heldNotes.setPedalDown (down);

    if (down)
        return;

    // Keys whose notes the pedal held go dark now.
    for (int key = 0; key < 128; ++key)
    {
        if (keysLitByInput.test ((size_t) key) && ! heldNotes.isKeyDown (key))
        {
            echoKey (key, 0);
            keysLitByInput.reset ((size_t) key);
        }
    }

    heldNotes.releaseSustainedNotes();
}

void MidiInputStage::passChannelPressure (const juce::uint8* data, int numBytes, int position) noexcept
{
    MidiRoom::add (stageOutput, data, numBytes, position);
    host.announceController (data[1] | 0x8000);
}

void MidiInputStage::takeProgramChange (int program) noexcept
{
    programNumber.store (program, std::memory_order_relaxed);
    host.announceProgramChange();
}

void MidiInputStage::applyControllerFunctions (const juce::uint8* data, int position, const Host::FunctionSettings& settings) noexcept
{
    if (! settings.applyFunctions)
    {
        remapController (data, position);
        return;
    }

    const auto controller = (int) data[1];
    const auto value = (int) data[2];

    if (settings.volumeCc >= 0 && controller == settings.volumeCc)
    {
        // The master layer's level over its whole range, -40 .. +10 dB.
        host.setMasterLevel ((float) value / 127.0f);
    }
    else if (settings.expressionCc >= 0 && controller == settings.expressionCc)
    {
        const auto dB = ((float) value / 127.0f - 1.0f) * 40.0f;
        expressionGainTarget.store (dB <= -40.0f ? 0.0f : std::pow (10.0f, dB / 20.0f), std::memory_order_relaxed);
    }
    else if (controller == 0 && settings.programChanges)
    {
        bankMsb.store (value, std::memory_order_relaxed);
        bankLsb.store (0, std::memory_order_relaxed);
    }
    else if (controller == 32 && settings.programChanges)
    {
        bankLsb.store (value, std::memory_order_relaxed);
    }
    else
    {
        remapController (data, position);
    }
}

void MidiInputStage::remapController (const juce::uint8* data, int position) noexcept
{
    const auto controller = (int) data[1];
    auto matched = false;

    for (size_t k = 0; k < (size_t) MidiInputState::numDisplayControllers; ++k)
    {
        if (controller != state.controllerNumbers[k].load (std::memory_order_relaxed))
            continue;

        matched = true;

        for (size_t j = 0; j < (size_t) MidiInputState::numDisplayControllers; ++j)
            if (state.controllerNumbers[j].load (std::memory_order_relaxed) == controller)
                state.controllerValues[j].store ((float) data[2] / 127.0f, std::memory_order_relaxed);

        const juce::uint8 remapped[] = {data[0], (juce::uint8) (state.controllerTargets[k].load (std::memory_order_relaxed) & 0x7f), (juce::uint8) (data[2] & 0x7f)};
        MidiRoom::add (stageOutput, remapped, 3, position);
    }

    if (! matched)
        MidiRoom::add (stageOutput, data, 3, position);
}

//==============================================================================
// The on-screen keyboard. Its state, with the framework's lock, belongs to the
// message thread: the audio thread hands it the keys the input plays through
// keyEchoes, and takes the keys played on screen from screenKeys.

void MidiInputStage::echoKey (int note, juce::uint8 velocity) noexcept
{
    if (! keyEchoes.push ({(juce::uint8) note, velocity}))
        droppedKeyEchoes.fetch_add (1, std::memory_order_relaxed);

    keyEchoNotice.raise();
}

void MidiInputStage::addKeysPlayedOnScreen (int numSamples) noexcept
{
    // As the framework's keyboard state places them: spread over the block by
    // the times they were played, after the block's own events. Every key
    // waiting is played, however long ago: a block that comes late must not
    // lose a key pressed before the ones after it (the framework's state
    // keeps only the last 500 ms).
    auto numKeys = 0;
    ScreenKey key{};

    while (numKeys < (int) screenKeysToAdd.size() && screenKeys.pop (key))
        screenKeysToAdd[(size_t) numKeys++] = key;

    if (numKeys == 0 || numSamples <= 0)
        return;

    // Differences of the wrapping millisecond counter, as signed numbers.
    const auto firstTime = screenKeysToAdd[0].time;
    const auto span = (juce::int32) (screenKeysToAdd[(size_t) numKeys - 1].time - firstTime);
    const auto scale = numSamples / ((double) juce::jmax (0, span) + 1.0);

    for (auto i = 0; i < numKeys; ++i)
    {
        const auto& played = screenKeysToAdd[(size_t) i];
        const auto position = juce::jlimit (0, numSamples - 1, juce::roundToInt (juce::jmax (0, (juce::int32) (played.time - firstTime)) * scale));

        if (MidiBytes::isWellFormed (played.bytes, 3))
            MidiRoom::add (stageOutput, played.bytes, 3, position);
    }
}

void MidiInputStage::applyKeyEchoes()
{
    KeyEcho echo{};
    echoesToApply.clear();

    while (keyEchoes.pop (echo))
    {
        const auto message = echo.velocity > 0 ? juce::MidiMessage::noteOn (1, echo.note, echo.velocity)
                                               : juce::MidiMessage::noteOff (1, echo.note, (juce::uint8) 0);
        echoesToApply.addEvent (message, 0);
    }

    if (echoesToApply.isEmpty())
        return;

    // The state calls this stage back for each key; those are echoes, not
    // keys played on screen.
    applyingEchoes.store (true, std::memory_order_release);
    state.keyboardState.processNextMidiBuffer (echoesToApply, 0, 1, false);
    applyingEchoes.store (false, std::memory_order_release);
}

void MidiInputStage::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (applyingEchoes.load (std::memory_order_acquire))
        return;

    const auto message = juce::MidiMessage::noteOn (juce::jlimit (1, 16, channel), note & 0x7f, velocity);
    queueScreenKey (message);
    host.queueKeyForTrigger (message);
}

void MidiInputStage::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    if (applyingEchoes.load (std::memory_order_acquire))
        return;

    const auto velocityByte = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    queueScreenKey (juce::MidiMessage::noteOff (juce::jlimit (1, 16, channel), note & 0x7f));
    host.queueKeyForTrigger (juce::MidiMessage::noteOff (juce::jlimit (1, 16, channel), note & 0x7f, velocityByte));
}

void MidiInputStage::queueScreenKey (const juce::MidiMessage& message) noexcept
{
    ScreenKey key{};
    std::copy (message.getRawData(), message.getRawData() + 3, key.bytes);
    key.time = juce::Time::getMillisecondCounter();

    if (! screenKeys.push (key))
        droppedScreenKeys.fetch_add (1, std::memory_order_relaxed);
}

//==============================================================================
void MidiInputStage::requestAllNotesOff() noexcept
{
    // MIDI device and OSC threads ask too, while the message thread may be
    // taking layers out of the lists and freeing them: only the audio thread
    // walks the lists, at its next block.
    notesResetRequested.store (true, std::memory_order_release);
}

void MidiInputStage::requestSilence() noexcept
{
    silenceRequested.store (true, std::memory_order_release);
    notesResetRequested.store (true, std::memory_order_release);
}

void MidiInputStage::resetLayerNotesIfRequested() noexcept
{
    if (silenceRequested.exchange (false, std::memory_order_acq_rel))
        host.resetLayerGraphs (true);

    if (notesResetRequested.exchange (false, std::memory_order_acq_rel))
        host.releaseLayerNotes();
}

void MidiInputStage::panic() noexcept
{
    requestAllNotesOff();

    // The audio thread raises the all-notes-off once the delay has passed,
    // so no timer outlives the processor. 0 means none is due. A panic while
    // one is due joins it: panics repeated faster than the delay (a stuck
    // controller) must not keep postponing it.
    auto none = (juce::uint32) 0;
    panicDueTime.compare_exchange_strong (none,
                                          juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter() + panicDelayMs),
                                          std::memory_order_relaxed);
}

bool MidiInputStage::isProgramChangeAllowed() noexcept
{
    const auto now = juce::Time::currentTimeMillis();
    const auto last = lastPatchLoadTime.exchange (now, std::memory_order_relaxed);
    return now - last > programChangeGuardMs;
}

juce::String MidiInputStage::getMidiNoteName (int note) const
{
    return juce::MidiMessage::getMidiNoteName (note, true, true, host.getMiddleCOctave());
}
