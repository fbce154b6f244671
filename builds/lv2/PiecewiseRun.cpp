/*
 * Runs the processor for one host call at a time, cut into pieces so that macro knob messages take
 * effect near their own frames and no piece exceeds the maximum block length. run walks the host's
 * event sequence with two cursors: one runs ahead over the knob messages and sets the cuts, the
 * other follows in renderEvents and hands the remaining events to takeEvent before renderPiece
 * calls the processor. When takesRunWhole allows it, the knob messages are queued as points
 * instead and the run is rendered in one piece. Output goes through one forge, tellHost's events
 * at frame 0 first and the processor's MIDI after them, so the times never go backwards. The
 * listener callbacks only set atomic flags, which tellHost turns into messages in a later run. The
 * ports must be connected before run uses them.
 */
#include "PiecewiseRun.h"

#include "engine/macros/MacroKnobs.h"

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// Filled by position in both places that make one, so the order of the members must stay.
struct NumberTypes
{
    LV2_URID atomInt, atomLong, atomFloat, atomDouble, atomBool;
};

// A number in any of the atom types hosts write numbers in.
bool readNumber (const LV2_Atom* atom, const NumberTypes& types, double& value) noexcept
{
    // lv2_atom_object_get leaves the pointer of a missing property null, so callers can pass its
    // results straight in.
    if (atom == nullptr)
        return false;

    const auto* body = reinterpret_cast<const uint8_t*> (atom + 1);

    // An atom Bool has a 32-bit body like an Int, so both are read the same way. The size is
    // checked before the body is read.
    if ((atom->type == types.atomInt || atom->type == types.atomBool) && atom->size == sizeof (int32_t))
        value = *reinterpret_cast<const int32_t*> (body);
    else if (atom->type == types.atomLong && atom->size == sizeof (int64_t))
        value = (double) *reinterpret_cast<const int64_t*> (body);
    else if (atom->type == types.atomFloat && atom->size == sizeof (float))
        value = *reinterpret_cast<const float*> (body);
    else if (atom->type == types.atomDouble && atom->size == sizeof (double))
        value = *reinterpret_cast<const double*> (body);
    else
        return false;

    // NaN and infinity are refused, but value has been written by then: callers may use it only
    // when the result is true.
    return std::isfinite (value);
}

// Room in the forge's buffer for an event of size bytes of body, whole (a
// frame time without its body would break the sequence).
bool hasRoom (const LV2_Atom_Forge& forge, uint32_t size) noexcept
{
    // The event header takes 16 bytes and events are padded to 8: a MIDI message of 3 bytes needs
    // 16 + 3 = 19, so 24.
    return forge.buf != nullptr && forge.offset + lv2_atom_pad_size ((uint32_t) sizeof (LV2_Atom_Event) + size) <= forge.size;
}
} // namespace

//==============================================================================
// The host's play position as the processor asks for it: the last position
// the host gave, moved on by the samples since its frame while it plays.
class PiecewiseRun::HostPlayHead final : public juce::AudioPlayHead
{
public:
    HostPlayHead (const Urids& u, double rate)
        : urids (u)
        , sampleRate (rate)
    {
    }

    // What the last moveTo worked out; empty until the host has sent a position.
    juce::Optional<PositionInfo> getPosition() const override { return current; }

    // A position the host sent at frame of the run.
    void take (const LV2_Atom_Object& object, int64_t frame) noexcept
    {
        const LV2_Atom *frameAtom = nullptr, *speedAtom = nullptr, *barAtom = nullptr, *beatAtom = nullptr,
                       *beatUnitAtom = nullptr, *beatsPerBarAtom = nullptr, *tempoAtom = nullptr;
        // The closing 0 ends the list of key and pointer pairs.
        lv2_atom_object_get (&object, urids.frame, &frameAtom, urids.speed, &speedAtom, urids.bar, &barAtom, urids.beat, &beatAtom, urids.beatUnit, &beatUnitAtom, urids.beatsPerBar, &beatsPerBarAtom, urids.beatsPerMinute, &tempoAtom, 0);

        const NumberTypes types{urids.atomInt, urids.atomLong, urids.atomFloat, urids.atomDouble, urids.atomBool};
        const auto read = [&types] (const LV2_Atom* atom, std::optional<double>& into)
        {
            auto value = 0.0;
            // A property the message lacks, or one that is no number, clears what an earlier
            // message gave, so values of two positions never mix.
            into = readNumber (atom, types, value) ? std::optional<double> (value) : std::nullopt;
        };

        read (frameAtom, known.frame);
        read (speedAtom, known.speed);
        read (barAtom, known.bar);
        read (beatAtom, known.beat);
        read (beatUnitAtom, known.beatUnit);
        read (beatsPerBarAtom, known.beatsPerBar);
        read (tempoAtom, known.tempo);
        // Ties the values just read to this frame of the run; moveTo counts from it.
        anchor = frame;
        hasPosition = true;
    }

    // The position at the first sample of a piece that starts at start.
    void moveTo (int64_t start) noexcept
    {
        if (! hasPosition)
        {
            current = {};
            return;
        }

        const auto speed = known.speed.value_or (0.0);
        // Negative when the position came later than the piece's start. With speed 1, a position
        // of 1064 at frame 64 gives -64 for a piece starting at 0, and so frame 1000 there.
        const auto samples = (double) (start - anchor) * speed;
        // A missing, zero or negative beat unit counts as 4, which keeps the divisions below
        // valid.
        const auto beatUnit = known.beatUnit.value_or (4.0) > 0.0 ? known.beatUnit.value_or (4.0) : 4.0;
        PositionInfo info;
        info.setIsPlaying (speed != 0.0);

        if (known.tempo)
            info.setBpm (*known.tempo);

        if (known.beatsPerBar && known.beatUnit)
            info.setTimeSignature (TimeSignature{(int) *known.beatsPerBar, (int) *known.beatUnit});

        if (known.frame)
        {
            const auto frame = (int64_t) std::llround (*known.frame + samples);
            info.setTimeInSamples (frame);
            info.setTimeInSeconds ((double) frame / sampleRate);
        }

        // The host counts beats of the bar's beat unit; the processor, quarters.
        if (known.beat)
        {
            // Without a tempo the beat stays where the host put it. At 48000 Hz and 120 beats a
            // minute, 24000 samples add 24000 / 48000 * 120 / 60 = 1 beat.
            const auto beats = *known.beat + (known.tempo && sampleRate > 0.0 ? samples / sampleRate * *known.tempo / 60.0 : 0.0);
            info.setPpqPosition (beats * 4.0 / beatUnit);

            // Rounds down to a whole bar, counted from beat 0. In 6/8, beat 13 lies in the bar
            // that starts at beat 12, so the position is 6.5 quarters and the bar start 6.
            if (known.beatsPerBar && *known.beatsPerBar > 0.0)
                info.setPpqPositionOfLastBarStart (std::floor (beats / *known.beatsPerBar) * *known.beatsPerBar * 4.0 / beatUnit);
        }

        if (known.bar)
            info.setBarCount ((int64_t) *known.bar);

        current = info;
    }

    // The run of numSamples is over: frames of the next count from its end.
    void runEnded (int64_t numSamples) noexcept { anchor -= numSamples; }

private:
    struct Known
    {
        std::optional<double> frame, speed, bar, beat, beatUnit, beatsPerBar, tempo;
    };

    // A reference to the owner's table, which take reads with each position, so the table must
    // outlive the play head.
    const Urids& urids;
    const double sampleRate;
    Known known;
    // Goes below zero between runs: a position at frame 100 of a run of 256 leaves -156, so the
    // next run's first sample is 156 samples past it.
    int64_t anchor = 0;
    bool hasPosition = false;
    juce::Optional<PositionInfo> current;
};

//==============================================================================
PiecewiseRun::PiecewiseRun (juce::AudioProcessor& processorToRun, MacroKnobs* macroKnobs, const LV2_URID_Map& map, const juce::String& pluginUri, uint32_t maxBlock, double sampleRate)
    : processor (processorToRun)
    , knobs (macroKnobs)
    , ports (Lv2Turtle::Ports::of (processorToRun))
    , maxBlockLength (std::max (maxBlock, (uint32_t) 1))
    , pieceMinimum (std::min (minPieceLength, (int64_t) maxBlockLength))
{
    const auto urid = [&map] (const char* uri)
    { return map.map (map.handle, uri); };

    // Filled by position: the URIs must stay in the order of the struct's members.
    urids = {urid (LV2_ATOM__Sequence), urid (LV2_ATOM__Object), urid (LV2_ATOM__Blank), urid (LV2_ATOM__URID), urid (LV2_ATOM__Int), urid (LV2_ATOM__Long), urid (LV2_ATOM__Float), urid (LV2_ATOM__Double), urid (LV2_ATOM__Bool), urid (LV2_PATCH__Set), urid (LV2_PATCH__subject), urid (LV2_PATCH__property), urid (LV2_PATCH__value), urid (LV2_MIDI__MidiEvent), urid (LV2_STATE__StateChanged), urid (LV2_TIME__Position), urid (LV2_TIME__frame), urid (LV2_TIME__speed), urid (LV2_TIME__bar), urid (LV2_TIME__barBeat), urid (LV2_TIME__beat), urid (LV2_TIME__beatUnit), urid (LV2_TIME__beatsPerBar), urid (LV2_TIME__beatsPerMinute)};
    pluginUrid = urid (pluginUri.toRawUTF8());

    const auto& all = processor.getParameters();
    // Atomics cannot be moved, which rules out a growing vector. The loop below gives each its
    // first value, before the listener that sets them is added.
    movedByPlugin.reset (new std::atomic<bool>[(size_t) all.size()]);

    for (int i = 0; i < all.size(); ++i)
    {
        auto* parameter = all.getUnchecked (i);
        auto knob = -1;

        // Stays at -1 for a parameter no macro moves, and for all of them when there are no knobs.
        for (int k = 0; knobs != nullptr && k < knobs->getNumMacros() && knob < 0; ++k)
            if (knobs->getMacro (k)->hostParameter == parameter)
                knob = k;

        const auto property = urid ((pluginUri + ":" + Lv2Turtle::parameterIri (*parameter)).toRawUTF8());
        // The two lists differ in order on purpose: parameters is sorted by URID below for
        // findParameter's search, while properties keeps the processor's order, so that a
        // parameter's index finds its URID and its flag.
        parameters.push_back ({property, {parameter, knob}});
        properties.push_back (property);
        movedByPlugin[(size_t) i] = false;
    }

    std::sort (parameters.begin(), parameters.end(), [] (const auto& a, const auto& b)
               { return a.first < b.first; });

    hostAudio.resize ((size_t) (ports.numInputs + ports.numOutputs), nullptr);
    // The processor works in place, so the buffer needs the larger of both channel counts: no
    // inputs and two outputs make two channels.
    audio.setSize (std::max (ports.numInputs, ports.numOutputs), (int) maxBlockLength);
    audio.clear();
    // Reserved here, so that ordinary amounts of MIDI need no allocation during a run.
    midi.ensureSize (8192);
    playHead = std::make_unique<HostPlayHead> (urids, sampleRate);
    processor.setPlayHead (playHead.get());

    // The forge looks up its type URIDs here and keeps no pointer to the map, so a local copy will
    // do.
    auto mapForForge = map;
    lv2_atom_forge_init (&output, &mapForForge);
    // Added last, as the callbacks use properties and movedByPlugin.
    processor.addListener (this);
}

PiecewiseRun::~PiecewiseRun()
{
    // The processor must outlive this object, and must hold no pointer to it or its play head once
    // the members go.
    processor.removeListener (this);
    processor.setPlayHead (nullptr);
}

int64_t PiecewiseRun::Span::toPiece (int64_t frame) const noexcept
{
    // In a piece from 64 to 128, frame 40 becomes 0, frame 100 becomes 36 and frame 200 becomes
    // 63, the last sample. An empty piece gives 0.
    const auto lastSample = end > start ? end - start - 1 : 0;
    return frame <= start ? 0 : std::min (frame - start, lastSample);
}

void PiecewiseRun::connect (uint32_t port, void* data) noexcept
{
    const auto index = (int) port;

    // With two inputs and two outputs, ports 0 to 3 are audio, 4 and 5 the events in and out, 6
    // the latency, 7 free-wheeling and 8 enabled.
    if (index < ports.eventsIn())
        hostAudio[port] = static_cast<float*> (data);
    else if (index == ports.eventsIn())
        hostInput = static_cast<const LV2_Atom_Sequence*> (data);
    else if (index == ports.eventsOut())
        hostOutput = static_cast<LV2_Atom_Sequence*> (data);
    else if (index == ports.latency())
        latency = static_cast<float*> (data);
    else if (index == ports.freeWheeling())
        freeWheeling = static_cast<const float*> (data);
    else if (index == ports.enabled())
        enabled = static_cast<const float*> (data);
}

//==============================================================================
// The patch messages and events of the host's sequence.

const PiecewiseRun::Parameter* PiecewiseRun::findParameter (const LV2_Atom_Event& event, float& value) const noexcept
{
    // Blank is the older atom type for the same object layout, which some hosts still write.
    if (event.body.type != urids.object && event.body.type != urids.blank)
        return nullptr;

    const auto& object = reinterpret_cast<const LV2_Atom_Object&> (event.body);

    if (object.body.otype != urids.patchSet)
        return nullptr;

    const LV2_Atom* subject = nullptr;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* newValue = nullptr;
    lv2_atom_object_get (&object, urids.patchSubject, &subject, urids.patchProperty, &property, urids.patchValue, &newValue, 0);

    // A message without a subject is taken as meant for this plug-in; one that names another
    // subject is not.
    if (subject != nullptr && ! (subject->type == urids.urid && reinterpret_cast<const LV2_Atom_URID*> (subject)->body == pluginUrid))
        return nullptr;

    if (property == nullptr || property->type != urids.urid)
        return nullptr;

    const auto key = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
    // A binary search, which relies on the constructor's sorting by URID.
    const auto found = std::lower_bound (parameters.begin(), parameters.end(), key, [] (const auto& entry, LV2_URID k)
                                         { return entry.first < k; });

    if (found == parameters.end() || found->first != key)
        return nullptr;

    auto number = 0.0;

    if (! readNumber (newValue, {urids.atomInt, urids.atomLong, urids.atomFloat, urids.atomDouble, urids.atomBool}, number))
        return nullptr;

    // Still in the parameter's own range; findKnob and takeEvent bring it to 0 to 1.
    value = (float) number;
    return &found->second;
}

int PiecewiseRun::findKnob (const LV2_Atom_Event& event, float& normalised) const noexcept
{
    auto value = 0.0f;
    const auto* found = findParameter (event, value);

    // The result -1 also covers events that are no parameter messages at all, so callers use this
    // as the test that tells knob messages from other events.
    if (found == nullptr || found->knob < 0)
        return -1;

    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (found->parameter);
    normalised = ranged != nullptr ? ranged->convertTo0to1 (value) : value;
    return found->knob;
}

const LV2_Atom_Event* PiecewiseRun::nextEvent (const LV2_Atom_Event* event) const noexcept
{
    const auto* next = lv2_atom_sequence_next (event);
    // The step may lead past the last event, so the pointer is checked before anyone reads through
    // it. Needs a connected input.
    return lv2_atom_sequence_is_end (&hostInput->body, hostInput->atom.size, next) ? nullptr : next;
}

const LV2_Atom_Event* PiecewiseRun::nextKnobEvent (const LV2_Atom_Event* event) const noexcept
{
    // Looks at the given event first: to move on from a knob message, the caller passes the one
    // after it.
    for (auto unused = 0.0f; event != nullptr; event = nextEvent (event))
        if (findKnob (*event, unused) >= 0)
            return event;

    return nullptr;
}

void PiecewiseRun::takeEvent (const LV2_Atom_Event& event, Span span) noexcept
{
    const auto frame = span.toPiece (event.time.frames);

    if (event.body.type == urids.midiEvent)
    {
        // The bytes are copied into the buffer, at the event's place within the piece.
        midi.addEvent (&event + 1, (int) event.body.size, (int) frame);
        return;
    }

    if (event.body.type != urids.object && event.body.type != urids.blank)
        return;

    if (reinterpret_cast<const LV2_Atom_Object&> (event.body).body.otype == urids.position)
    {
        // The frame passed is the run's, not the piece's, because moveTo also counts in frames of
        // the run.
        playHead->take (reinterpret_cast<const LV2_Atom_Object&> (event.body), std::max (event.time.frames, (int64_t) 0));
        return;
    }

    // Another parameter takes its value for the piece; the host knows it.
    auto value = 0.0f;

    if (const auto* found = findParameter (event, value))
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (found->parameter);
        const auto normalised = ranged != nullptr ? ranged->convertTo0to1 (value) : value;

        if (normalised != found->parameter->getValue())
        {
            // The listener callback comes from within setValueNotifyingHost; the flag keeps the
            // host's own change from being sent back to it.
            settingFromHost.store (true);
            found->parameter->setValueNotifyingHost (normalised);
            settingFromHost.store (false);
        }
    }
}

//==============================================================================
void PiecewiseRun::run (uint32_t numSamples) noexcept
{
    if (hostOutput != nullptr)
    {
        // The host gives the room it has in the atom's size.
        lv2_atom_forge_set_buffer (&output, reinterpret_cast<uint8_t*> (hostOutput), hostOutput->atom.size);
        // The sequence's frame stays open until the end of the run, so the forge adds each event
        // written to the sequence's size.
        lv2_atom_forge_sequence_head (&output, &outputSequence, 0);
        tellHost();
    }

    const auto total = (int64_t) numSamples;
    const auto* first = hostInput != nullptr ? lv2_atom_sequence_begin (&hostInput->body) : nullptr;

    // The first position is returned even for an empty sequence, so it needs this check before it
    // is read.
    if (first != nullptr && lv2_atom_sequence_is_end (&hostInput->body, hostInput->atom.size, first))
        first = nullptr;

    const auto* knobEvent = nextKnobEvent (first);
    const auto* event = first;
    // A knob message is found only when there are knobs, so knobs is not null wherever one is
    // handled below. Without any, the ordinary loop does the job.
    const auto whole = knobEvent != nullptr && takesRunWhole (first, total);
    int64_t start = 0;
    // Whether the piece starts at a knob message's frame (not the run's
    // start or a cut at the maximum length).
    auto startsAtMessage = false;

    // The body runs at least once, so a run of no samples still takes its messages, with an empty
    // piece.
    do
    {
        // The piece ends at the maximum length, the run's end or the first
        // knob message that may start a piece of its own; the messages
        // before that are taken for its first sample (those past the run's
        // end land on its last). A message starts a piece at its frame
        // unless it lies fewer than pieceMinimum frames after the start of a
        // piece another message started.
        auto end = std::min (total, start + (int64_t) maxBlockLength);
        // With a pieceMinimum of 16, say, and messages at 100, 110 and 120, a piece starts at 100,
        // the message at 110 joins it as it lies before 116, and the one at 120 starts the next
        // piece.
        const auto joinedBefore = startsAtMessage ? start + pieceMinimum : start + 1;
        auto endsAtMessage = false;

        for (; knobEvent != nullptr; knobEvent = nextKnobEvent (nextEvent (knobEvent)))
        {
            const auto frame = std::clamp (knobEvent->time.frames, (int64_t) 0, std::max (total - 1, (int64_t) 0));

            if (frame >= joinedBefore)
            {
                // False when the cut at the maximum length comes first. With blocks of 256 and a
                // message at 300 in a run of 512, the first piece ends at 256 by length and the
                // second at 300 by the message. The message stays under the cursor for the piece
                // it starts.
                endsAtMessage = frame <= end;
                end = std::min (end, frame);
                break;
            }

            auto normalised = 0.0f;
            const auto knob = findKnob (*knobEvent, normalised);

            // Queued points carry the sample at which their piece would have begun; otherwise the
            // knob is set now, just before its piece is rendered.
            if (whole)
                knobs->queueHostPoint (knob, normalised, (int) start);
            else
                knobs->setFromHost (knob, normalised);
        }

        if (! whole)
            renderEvents (event, Span{start, end, end >= total});

        start = end;
        startsAtMessage = endsAtMessage;
    } while (start < total);

    // The engine takes the points where the pieces would start.
    if (whole)
    {
        // The loop above has queued all points by now, and they are settled only after the block
        // that uses them.
        renderEvents (event, Span{0, total, true});
        knobs->settleHostPoints();
    }

    // Only after the last piece, as moveTo needs the anchor in this run's frames until then.
    playHead->runEnded (total);

    if (latency != nullptr)
        *latency = (float) processor.getLatencySamples();

    if (hostOutput != nullptr)
        lv2_atom_forge_pop (&output, &outputSequence);
}

bool PiecewiseRun::takesRunWhole (const LV2_Atom_Event* first, int64_t total) const noexcept
{
    // A longer run would not fit in one block.
    if (total > (int64_t) maxBlockLength)
        return false;

    auto numKnobMessages = 0;

    for (auto unused = 0.0f; first != nullptr; first = nextEvent (first))
    {
        // Positions and parameter values act on a whole piece, so one after frame 0 would take
        // effect too early in an uncut run. MIDI keeps its own sample place and does not matter
        // here.
        if (findKnob (*first, unused) >= 0)
            ++numKnobMessages;
        else if (first->body.type != urids.midiEvent && first->time.frames > 0)
            return false;
    }

    // Each knob message counts, also those that would share a piece, because each queues a point.
    return numKnobMessages <= MacroKnobs::maxBlockPoints;
}

void PiecewiseRun::renderEvents (const LV2_Atom_Event*& event, Span span) noexcept
{
    // Also drops what the processor sent out in the piece before, as the same buffer serves both
    // ways.
    midi.clear();

    // The caller's cursor moves along, so the next piece goes on where this one stopped. An event
    // at span.end belongs to the next piece; the last piece takes all that is left, including
    // events past the run's end.
    for (auto unused = 0.0f; event != nullptr && (span.last || event->time.frames < span.end); event = nextEvent (event))
        if (findKnob (*event, unused) < 0)
            takeEvent (*event, span);

    renderPiece (span);
}

void PiecewiseRun::renderPiece (Span span) noexcept
{
    const auto length = (int) (span.end - span.start);
    // Refers to the memory of audio without copying it, so length must not exceed maxBlockLength.
    juce::AudioBuffer<float> piece (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, length);

    // Inputs go through this buffer before any output is written, so the host may use the same
    // memory for an input and its output.
    for (int channel = 0; channel < ports.numInputs; ++channel)
        if (const auto* input = hostAudio[(size_t) ports.audioInput (channel)])
            piece.copyFrom (channel, 0, input + span.start, length);

    // After the piece's events were taken, so a position among them already counts.
    playHead->moveTo (span.start);
    processor.setNonRealtime (freeWheeling != nullptr && *freeWheeling > 0.5f);

    {
        // Suspending the processor takes the same lock, so that cannot happen halfway through a
        // block.
        const juce::ScopedLock lock (processor.getCallbackLock());

        // A suspended processor gives silence. An unconnected enabled port counts as on.
        if (processor.isSuspended())
            piece.clear();
        else if (enabled == nullptr || *enabled > 0.5f)
            processor.processBlock (piece, midi);
        else
            processor.processBlockBypassed (piece, midi);
    }

    for (int channel = 0; channel < ports.numOutputs; ++channel)
        if (auto* out = hostAudio[(size_t) ports.audioOutput (channel)])
            std::copy (piece.getReadPointer (channel), piece.getReadPointer (channel) + length, out + span.start);

    // What the processor sends out, at its place in the run.
    if (hostOutput == nullptr)
        return;

    for (const auto message : midi)
    {
        // An event that does not fit is left out whole, along with the rest of the piece's.
        if (! hasRoom (output, (uint32_t) message.numBytes))
            break;

        // Sample positions count from the piece's start: 10 in a piece that starts at 64 is frame
        // 74 of the run.
        lv2_atom_forge_frame_time (&output, span.start + message.samplePosition);
        lv2_atom_forge_atom (&output, (uint32_t) message.numBytes, urids.midiEvent);
        lv2_atom_forge_write (&output, message.data, (uint32_t) message.numBytes);
    }
}

// The parameters the plug-in moved (its editor, a link) and a changed state,
// at the start of the run.
void PiecewiseRun::tellHost() noexcept
{
    // The common flag spares a run in which nothing moved the walk through all parameters.
    if (anyMovedByPlugin.exchange (false))
    {
        const auto& all = processor.getParameters();

        for (size_t i = 0; i < properties.size(); ++i)
        {
            if (! movedByPlugin[i].exchange (false))
                continue;

            // Enough for the object built below: 8 bytes of object body and, for each of the two
            // properties, 8 of key and 16 of padded value, 56 in all.
            constexpr uint32_t room = 96;

            if (! hasRoom (output, room))
                break;

            auto* parameter = all.getUnchecked ((int) i);
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            // Sent in the parameter's own range, the form findParameter reads.
            const auto value = ranged != nullptr ? ranged->convertFrom0to1 (ranged->getValue()) : parameter->getValue();

            lv2_atom_forge_frame_time (&output, 0);
            lv2_atom_forge_object (&output, &outputObject, 0, urids.patchSet);
            lv2_atom_forge_key (&output, urids.patchProperty);
            lv2_atom_forge_urid (&output, properties[i]);
            lv2_atom_forge_key (&output, urids.patchValue);
            lv2_atom_forge_float (&output, value);
            lv2_atom_forge_pop (&output, &outputObject);
        }
    }

    if (stateChanged.exchange (false) && hasRoom (output, sizeof (LV2_Atom_Object_Body)))
    {
        lv2_atom_forge_frame_time (&output, 0);
        // An object without properties: its type alone carries the news.
        lv2_atom_forge_object (&output, &outputObject, 0, urids.stateChangedType);
        lv2_atom_forge_pop (&output, &outputObject);
    }
}

void PiecewiseRun::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (settingFromHost.load() || index < 0 || (size_t) index >= properties.size())
        return;

    // The parameter's flag goes up before the common one. The other way round, tellHost could
    // clear the common flag, find no parameter marked, and leave this one unsent until another
    // moves.
    movedByPlugin[(size_t) index].store (true);
    anyMovedByPlugin.store (true);
}

void PiecewiseRun::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // A changed latency needs no flag, as each run writes it to its port.
    if (details.nonParameterStateChanged)
        stateChanged.store (true);
}
