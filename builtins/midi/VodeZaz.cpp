#include "builtins/midi/VodeZaz.h"

#include "core/MidiBytes.h"
#include "core/OutsideNumbers.h"
#include "core/PatchXml.h"

namespace
{
// Room for a busy block: every event copied to 16 channels, and the flush of
// every record besides All Notes Off, without growing on the audio thread.
constexpr int outputBufferBytes = 64 * 1024;

constexpr int sustainController = 64;
constexpr int channelSelectController = 126;
constexpr int allNotesOffController = 123;

bool isMpeMode (int mode) noexcept
{
    return mode == VodeZaz::mpeSynth || mode == VodeZaz::mpeKeyboard;
}
} // namespace

const EffectParameterTable& VodeZazParameters::parameterTable()
{
    static const EffectParameterTable table{
        frameworkDecimalParameter (channelId, "Channel", {0.0f, 1.0f, 0.01f, 1.0f}, 0.0f).into<&VodeZazParameters::channelKnob>()};
    return table;
}

VodeZazParameters::VodeZazParameters (juce::AudioProcessorValueTreeState& tree)
    : EffectParameterRecord (tree, nullptr)
{
    useTable (parameterTable());
}

juce::PluginDescription VodeZaz::getDescription()
{
    return info.describe();
}

VodeZaz::VodeZaz (const juce::PluginDescription& description)
    : MidiNoteEffect (description, outputBufferBytes)
    , valueTreeState (*this, nullptr, "params", makeEffectParameterLayout (VodeZazParameters::parameterTable()))
{
    randomEngine.seed (std::random_device{}());

    // The pool takes the pedals of every input channel.
    sentNotes.setMergesChannels (true);
}

VodeZaz::~VodeZaz() = default;

void VodeZaz::prepareEffect (double, int)
{
    eventCounter = 0;
}

void VodeZaz::resetEffect() noexcept
{
    // The graph renders without the callback lock: the next block empties
    // the lists (ending what they hold) and starts with All Notes Off.
    requestReset();
}

void VodeZaz::setMode (int m)
{
    mode.store (m);

    if (isMpeMode (m) && firstMidiChannel.load() == 1)
        firstMidiChannel.store (2);

    if (poolSize.load() + firstMidiChannel.load() - 1 > 16)
        poolSize.store (17 - firstMidiChannel.load());

    requestReset();
    sendChangeMessage();
}

void VodeZaz::setFirstMidiChannel (int c)
{
    firstMidiChannel.store (c == 1 && isMpeMode (mode.load()) ? 2 : c);
    poolSize.store (juce::jmin (poolSize.load(), 17 - firstMidiChannel.load()));
    requestReset();
    sendChangeMessage();
}

void VodeZaz::setVoicesPerChannel (int v)
{
    voicesPerChannel.store (v);
    requestReset();
    sendChangeMessage();
}

void VodeZaz::setPoolSize (int n)
{
    const auto mpe = isMpeMode (mode.load());

    if (mpe && n >= 16)
        n = 15;

    poolSize.store (n);

    if (firstMidiChannel.load() + n - 1 > 16)
        firstMidiChannel.store (mpe ? 2 : 1);

    sendChangeMessage();
}

void VodeZaz::setSustainPedalDown (bool down) noexcept
{
    // A release already on its way (the sustain pedal's, in this block)
    // still ends what the pedal held: the button set up once more does not
    // call it off.
    if (pedalDown.exchange (down) && ! down)
        pendingPedalRelease.store (true);
}

//==============================================================================
// The audio thread. Nothing below allocates, locks, touches files or posts
// to the message queue.

void VodeZaz::VoiceList::removeAt (int index) noexcept
{
    for (int i = index + 1; i < size; ++i)
        records[(size_t) (i - 1)] = records[(size_t) i];

    --size;
}

int VodeZaz::channelOf (int listIndex) const noexcept
{
    return juce::jlimit (1, 16, blockFirst + listIndex);
}

int VodeZaz::listOf (int channel) const noexcept
{
    return juce::jlimit (0, 15, channel - blockFirst);
}

int VodeZaz::selectedChannel (float fraction) const noexcept
{
    return blockFirst + (int) ((float) (blockPoolSize - 1) * juce::jlimit (0.0f, 1.0f, fraction) + 0.5f);
}

void VodeZaz::emit (juce::uint8 status, int data1, int data2, int position) noexcept
{
    const juce::uint8 bytes[] = {status, (juce::uint8) (data1 & 0x7f), (juce::uint8) (data2 & 0x7f)};
    output.addEvent (bytes, juce::MidiMessage::getMessageLengthFromFirstByte (status), juce::jlimit (0, juce::jmax (0, blockSize - 1), position));
}

void VodeZaz::emitNoteOff (int channel, int note, int position) noexcept
{
    emit ((juce::uint8) (0x80 | (juce::jlimit (1, 16, channel) - 1)), note, 0, position);
}

void VodeZaz::endEverySentNote() noexcept
{
    // Whatever it sent ends at the start of the block, not only what the
    // lists still hold (a note stolen or moved included); the lists are
    // emptied without a word.
    sentNotes.requestEndOfSentNotes();

    for (auto& list : voiceLists)
        list.size = 0;
}

bool VodeZaz::takeSettings() noexcept
{
    // Values from a state or a setter in mid-change are brought within the
    // limits here, so that every list index and channel stays in range.
    blockMode = juce::jlimit ((int) monoEP, (int) mpeKeyboard, mode.load());
    blockFirst = juce::jlimit (1, 16, firstMidiChannel.load());
    blockPoolSize = juce::jlimit (1, 17 - blockFirst, poolSize.load());
    blockVoices = juce::jlimit (1, maxVoicesPerList, voicesPerChannel.load());
    blockMaster = mpeMasterChannel.load();
    blockRandom = randomMode.load();

    const auto wasReset = resetRequested.exchange (false);

    if (wasReset)
    {
        // A note-off for every note it sent (for hosts and instruments that
        // ignore All Notes Off; they come first, at the block's start), then
        // All Notes Off on every channel.
        for (int channel = 1; channel <= 16; ++channel)
            emit ((juce::uint8) (0xb0 | (channel - 1)), allNotesOffController, 0, 0);

        endEverySentNote();
        heldNotes.reset();
        heldNotes.setPedalDown (false);
        pedalDown.store (false);
        sustainHolders = 0;
        lastUsedStamp.fill (0);
        pendingPedalRelease.store (false);
        eventCounter = 0;
        currentChannel = blockFirst;
        chordActive = false;
    }
    else if (blockFirst != appliedFirst || blockPoolSize != appliedPoolSize)
    {
        // The pool moved or changed size without a reset (from the editor):
        // the lists would name other channels or lose some, so their notes
        // end first.
        endEverySentNote();
    }

    appliedFirst = blockFirst;
    appliedPoolSize = blockPoolSize;
    currentChannel = juce::jlimit (blockFirst, 16, currentChannel);
    heldNotes.setPedalDown (pedalDown.load());
    return wasReset;
}

int VodeZaz::chooseAmong (const std::array<int, 16>& candidates, int numCandidates) noexcept
{
    if (blockRandom && numCandidates >= 2)
        return candidates[(size_t) std::uniform_int_distribution<int> (0, numCandidates - 1) (randomEngine)];

    auto best = candidates[0];

    for (int i = 1; i < numCandidates; ++i)
        if (lastUsedStamp[(size_t) candidates[(size_t) i]] < lastUsedStamp[(size_t) best])
            best = candidates[(size_t) i];

    return best;
}

void VodeZaz::placeNote (int listIndex, int note, int velocity, int position) noexcept
{
    auto& list = voiceLists[(size_t) listIndex];
    const auto channel = channelOf (listIndex);

    // A full list makes room by ending its oldest note.
    if (list.size == maxVoicesPerList)
    {
        emitNoteOff (channel, list.records[0].note, position);
        list.removeAt (0);
    }

    emit ((juce::uint8) (0x90 | (channel - 1)), note, velocity, position);
    list.records[(size_t) list.size++] = {(juce::uint8) note, (juce::uint8) ((float) velocity / 127.0f * 127.0f), eventCounter};
    lastUsedStamp[(size_t) listIndex] = eventCounter;
}

void VodeZaz::assignNoteOn (int note, int velocity, int position) noexcept
{
    if (blockMode == chord)
    {
        placeNote (listOf (currentChannel), note, velocity, position);
        return;
    }

    std::array<int, 16> candidates{};
    int numCandidates = 0;

    for (int k = 0; k < blockPoolSize; ++k)
        if (voiceLists[(size_t) k].size == 0)
            candidates[(size_t) numCandidates++] = k;

    if (numCandidates == 0)
    {
        auto fewest = blockVoices;

        for (int k = 0; k < blockPoolSize; ++k)
            fewest = juce::jmin (fewest, voiceLists[(size_t) k].size);

        if (fewest < blockVoices)
            for (int k = 0; k < blockPoolSize; ++k)
                if (voiceLists[(size_t) k].size == fewest)
                    candidates[(size_t) numCandidates++] = k;
    }

    if (numCandidates > 0)
    {
        placeNote (chooseAmong (candidates, numCandidates), note, velocity, position);
        return;
    }

    // Every channel is full: the oldest note over the pool gives way.
    int stolenList = -1, stolenIndex = -1;

    for (int k = 0; k < blockPoolSize; ++k)
    {
        auto& list = voiceLists[(size_t) k];

        for (int i = 0; i < list.size; ++i)
            if (stolenList < 0 || list.records[(size_t) i].stamp < voiceLists[(size_t) stolenList].records[(size_t) stolenIndex].stamp)
                stolenList = k, stolenIndex = i;
    }

    if (stolenList < 0)
        return;

    auto& record = voiceLists[(size_t) stolenList].records[(size_t) stolenIndex];
    const auto channel = channelOf (stolenList);
    emitNoteOff (channel, record.note, position);
    emit ((juce::uint8) (0x90 | (channel - 1)), note, velocity, position);
    record = {(juce::uint8) note, (juce::uint8) ((float) velocity / 127.0f * 127.0f), eventCounter};
    lastUsedStamp[(size_t) stolenList] = eventCounter;
}

void VodeZaz::playOnCurrentChannel (int note, int velocity, int position) noexcept
{
    const auto listIndex = listOf (currentChannel);
    auto& list = voiceLists[(size_t) listIndex];

    for (int i = 0; i < list.size; ++i)
    {
        if (list.records[(size_t) i].note == note)
        {
            emitNoteOff (currentChannel, note, position);
            list.removeAt (i);
            break;
        }
    }

    placeNote (listIndex, note, velocity, position);
}

void VodeZaz::releaseNote (int note, int position) noexcept
{
    if (blockMode == chord || blockMode == chordAutoReturn)
    {
        // The current channel first. A note the pedal held while the chord
        // moved on sits on another channel: it is found there, so that no
        // note is left sounding.
        for (int step = 0; step < 16; ++step)
        {
            const auto listIndex = (listOf (currentChannel) + step) % 16;
            auto& list = voiceLists[(size_t) listIndex];

            for (int i = 0; i < list.size; ++i)
            {
                if (list.records[(size_t) i].note == note)
                {
                    emitNoteOff (channelOf (listIndex), note, position);
                    list.removeAt (i);
                    lastUsedStamp[(size_t) listIndex] = eventCounter;
                    return;
                }
            }
        }

        return;
    }

    for (int k = 0; k < 16; ++k)
    {
        auto& list = voiceLists[(size_t) k];

        for (int i = 0; i < list.size;)
        {
            if (list.records[(size_t) i].note == note)
            {
                emitNoteOff (channelOf (k), note, position);
                lastUsedStamp[(size_t) k] = eventCounter;
                list.removeAt (i);
            }
            else
            {
                ++i;
            }
        }
    }
}

void VodeZaz::moveNotes (int fromChannel, int toChannel, int position) noexcept
{
    const auto fromList = listOf (fromChannel), toList = listOf (toChannel);

    if (fromList == toList)
        return;

    auto& from = voiceLists[(size_t) fromList];
    auto& to = voiceLists[(size_t) toList];

    for (int i = 0; i < from.size; ++i)
    {
        const auto record = from.records[(size_t) i];
        emitNoteOff (fromChannel, record.note, position);
        lastUsedStamp[(size_t) fromList] = eventCounter;

        if (to.size == maxVoicesPerList)
        {
            emitNoteOff (toChannel, to.records[0].note, position);
            to.removeAt (0);
        }

        emit ((juce::uint8) (0x90 | (juce::jlimit (1, 16, toChannel) - 1)), record.note, juce::jmin (127, (int) record.velocity), position);
        to.records[(size_t) to.size++] = {record.note, record.velocity, eventCounter};
        lastUsedStamp[(size_t) toList] = eventCounter;
    }

    from.size = 0;
}

void VodeZaz::moveToNextChord() noexcept
{
    const auto currentIndex = currentChannel - blockFirst;

    if (blockRandom)
    {
        std::array<int, 16> others{};
        int numOthers = 0;

        for (int k = 0; k < blockPoolSize; ++k)
            if (k != currentIndex)
                others[(size_t) numOthers++] = k;

        const auto k = numOthers == 0 ? 0 : others[(size_t) std::uniform_int_distribution<int> (0, numOthers - 1) (randomEngine)];
        currentChannel = blockFirst + k;
        return;
    }

    currentChannel = currentChannel + 1 >= blockFirst + blockPoolSize ? blockFirst : currentChannel + 1;
}

void VodeZaz::copyToPool (const juce::uint8* data, int size, int position) noexcept
{
    for (int k = 0; k < blockPoolSize; ++k)
        emit ((juce::uint8) ((data[0] & 0xf0) | (channelOf (k) - 1)), size > 1 ? data[1] : 0, size > 2 ? data[2] : 0, position);
}

void VodeZaz::handleEvent (const juce::uint8* data, int size, int position) noexcept
{
    if (size < 1 || ! MidiBytes::isWellFormed (data, size))
        return;

    const auto status = data[0];
    const auto kind = status & 0xf0;
    const auto channel = (status & 0x0f) + 1;
    const auto passesNotes = blockMode == mpeKeyboard;

    if (status >= 0xf0 || kind == 0xc0)
    {
        output.addEvent (data, size, juce::jlimit (0, juce::jmax (0, blockSize - 1), position));
        return;
    }

    if (kind == 0xb0 && data[1] == sustainController)
    {
        const auto press = data[2] >= 64;
        const auto bit = (juce::uint16) (1 << (channel - 1));

        // The pool holds the notes of every channel, so the pedals of
        // several channels hold it down until the last of them lets go; a
        // release no press holds lets go of the button's.
        if (press)
        {
            sustainHolders = (juce::uint16) (sustainHolders | bit);
        }
        else
        {
            sustainHolders = (juce::uint16) (sustainHolders & ~bit);

            if (sustainHolders != 0)
                return;
        }

        if (press)
            pendingPedalRelease.store (false);
        else if (heldNotes.isPedalDown())
            pendingPedalRelease.store (true);

        heldNotes.setPedalDown (press);
        pedalDown.store (press);
        announceChange();
        return;
    }

    if ((kind == 0x90 || kind == 0x80) && ! passesNotes)
    {
        const auto note = (int) data[1];
        ++eventCounter;

        if (kind == 0x90 && data[2] > 0)
        {
            const auto struckAgain = heldNotes.noteOn (note);

            if (! struckAgain && (blockMode == monoEP || blockMode == chord || blockMode == mpeSynth))
                assignNoteOn (note, data[2], position);
            else
                playOnCurrentChannel (note, data[2], position);

            chordActive = true;
            return;
        }

        if (heldNotes.noteOff (note))
            releaseNote (note, position);

        if (blockMode == monoEP || blockMode == chord || blockMode == chordAutoReturn)
        {
            const auto anyKeyDown = heldNotes.anyKeyDownInRange (0, 127);

            if (chordActive && ! anyKeyDown)
                moveToNextChord();

            chordActive = anyKeyDown;
        }

        return;
    }

    // A panic reaches every channel of the pool (ending what was sent there)
    // and every key is up.
    if (SentNotes::isPanic (data, size) && ! passesNotes)
    {
        copyToPool (data, size, position);

        for (auto& list : voiceLists)
            list.size = 0;

        heldNotes.reset();
        heldNotes.setPedalDown (pedalDown.load());
        chordActive = false;
        return;
    }

    if (kind == 0xb0 && data[1] == channelSelectController && (blockMode == cc126 || blockMode == cc126Moving))
    {
        const auto c = selectedChannel ((float) data[2] / 127.0f);

        if (c != currentChannel)
        {
            if (blockMode == cc126Moving)
                moveNotes (currentChannel, c, position);

            currentChannel = c;
        }

        return;
    }

    if (kind == 0xb0 || kind == 0xe0 || kind == 0xa0 || kind == 0xd0)
    {
        if (! passesNotes || channel == blockMaster)
        {
            // A pedal the pool took from several channels comes up there
            // with the last of their releases, which the frame sends.
            if (! (OpenNotes::isPedal (data, size) && ! OpenNotes::isPedalDown (data)))
                copyToPool (data, size, position);

            return;
        }
    }

    output.addEvent (data, size, juce::jlimit (0, juce::jmax (0, blockSize - 1), position));
}

void VodeZaz::renderMidi (int numSamples, const juce::MidiBuffer& input) noexcept
{
    blockSize = numSamples;
    const auto wasReset = takeSettings();

    if (! wasReset && pendingPedalRelease.exchange (false))
    {
        for (int note = 0; note < 128; ++note)
            if (heldNotes.isSustainedOnly (note) && heldNotes.noteOff (note))
                releaseNote (note, 0);

        heldNotes.releaseSustainedNotes();
    }

    if (blockMode == knob || blockMode == knobMoving)
    {
        const auto v = parameters.channelKnob.load (std::memory_order_relaxed);

        if (v != lastKnobValue)
        {
            const auto c = selectedChannel (v);

            if (c != currentChannel)
            {
                if (blockMode == knobMoving)
                    moveNotes (currentChannel, c, 0);

                currentChannel = c;
            }
        }

        lastKnobValue = v;
    }

    for (const auto metadata : input)
        handleEvent (metadata.data, metadata.numBytes, metadata.samplePosition);

    if (blockMode == chordAutoReturn)
    {
        if (auto* head = getPlayHead())
        {
            if (auto position = head->getPosition())
            {
                const auto playing = position->getIsPlaying();

                if (wasPlaying && ! playing && currentChannel != blockFirst)
                    currentChannel = blockFirst;

                wasPlaying = playing;
            }
        }
    }
}

bool VodeZaz::holdsNotes() const noexcept
{
    // Its own pedal (the sustain pedal it takes in, or the editor's button)
    // holds what it sustains until its release has ended it.
    return pedalDown.load() || pendingPedalRelease.load() || heldNotes.isPedalDown();
}

void VodeZaz::forgetNotes() noexcept
{
    // The lists, the keys and the pedal's hold (a key released meanwhile
    // would otherwise be held for ever). The pedal stays down only for the
    // presses still held whose releases will reach it: one released while
    // it was bypassed, or pressed again then (its release passes untouched),
    // holds nothing any more.
    for (auto& list : voiceLists)
        list.size = 0;

    if (sustainHolders != 0)
    {
        sustainHolders = (juce::uint16) (sustainHolders & sentNotes.heldPedalChannels (0));

        if (sustainHolders == 0 && pedalDown.exchange (false))
            announceChange();
    }

    heldNotes.reset();
    heldNotes.setPedalDown (pedalDown.load());
    pendingPedalRelease.store (false);
    chordActive = false;
}

//==============================================================================
// State (message thread).

void VodeZaz::getStateInformation (juce::MemoryBlock& destination)
{
    juce::XmlElement xml ("VodeZaz");
    xml.setAttribute ("mode", mode.load());
    xml.setAttribute ("poolSize", poolSize.load());
    xml.setAttribute ("voicesPerChannel", voicesPerChannel.load());
    xml.setAttribute ("firstMidiChannel", firstMidiChannel.load());
    xml.setAttribute ("mpeMasterChannel", mpeMasterChannel.load());
    xml.setAttribute ("randomMode", randomMode.load() ? 1 : 0);
    writeBinaryXml (xml, destination);
}

void VodeZaz::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseBinaryPatchXml (data, (size_t) juce::jmax (0, sizeInBytes));

    if (xml == nullptr)
        return;

    // The older name of the mode.
    setMode (OutsideNumbers::intAttribute (*xml, "mode", OutsideNumbers::intAttribute (*xml, "chordMode", monoEP)));

    // Stored as read; the audio thread keeps each block within the limits.
    poolSize.store (OutsideNumbers::intAttribute (*xml, "poolSize", defaultPoolSize));
    voicesPerChannel.store (OutsideNumbers::intAttribute (*xml, "voicesPerChannel", defaultVoicesPerChannel));
    firstMidiChannel.store (OutsideNumbers::intAttribute (*xml, "firstMidiChannel", defaultFirstMidiChannel));
    mpeMasterChannel.store (OutsideNumbers::intAttribute (*xml, "mpeMasterChannel", defaultMpeMasterChannel));
    randomMode.store (xml->getBoolAttribute ("randomMode"));
    sendChangeMessage();
}
