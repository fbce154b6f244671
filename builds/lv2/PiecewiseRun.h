#pragma once

#include "Lv2Turtle.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class MacroKnobs;

// A host's run() of Plexa.lv2: the events of the run (MIDI, the parameters'
// patch messages, play positions) reach the processor at their frames, its
// audio and MIDI go to the host's ports, and the host hears of parameters the
// plug-in moved and of state it changed. The ports are those Lv2Turtle
// declares.
//
// - Automation of the knobs lands at its sample where the host says where
//   the point is: it sends a patch message for the knob's property at the
//   point's frame, or splits its cycle at the point and sends the message at
//   the start of the run that begins there. (Ardour 7.3 does neither for an
//   instrument: it runs whole cycles and sends an automated property's value
//   at the end of the cycle after the point's, so the step sounds from
//   there.) A run whose messages move knobs is cut into pieces that start
//   at the messages' frames, and each knob takes its value for a piece
//   straight into the engine, which drives the knob's links at the piece's
//   first sample. Where the run fits the maximum block length and its
//   other messages (but MIDI) come at its first frame, the values go to
//   the engine as points at the pieces' starts and the run renders whole
//   (the engine lands them there, PlexaProcessor); otherwise each piece
//   renders on its own, its values given before it.
//   As in Plexa.vst3, a message fewer than minPieceLength samples after the
//   start of a piece another message started joins that piece (the run's
//   own start is no message's), so a run of n samples renders in at most
//   n / minPieceLength + 2 pieces however much the host automates.
//   Other parameters take their values at the start of the piece their
//   messages fall in.
// - Pieces are no longer than the host's maximum block length, whatever the
//   runs' lengths: the processor's buffers are sized for it.
// - The host's play position holds from the frame it came at until the
//   next one, moving on with the samples rendered while the host plays (a
//   host sends one when its transport changes, not with every run).
//
// connect() and run() are the host's audio-class calls: nothing here
// allocates, locks (but the processor's callback lock around each piece, as
// a host's wrapper takes it) or waits. What the pieces use is made with the
// instance.
class PiecewiseRun final : private juce::AudioProcessorListener
{
public:
    static constexpr int64_t minPieceLength = 32;

    // processor: the instance's; knobs: its macro knobs (null: none).
    PiecewiseRun (juce::AudioProcessor& processor, MacroKnobs* knobs, const LV2_URID_Map& map, const juce::String& pluginUri, uint32_t maxBlockLength, double sampleRate);
    ~PiecewiseRun() override;

    void connect (uint32_t port, void* data) noexcept;
    void run (uint32_t numSamples) noexcept;

private:
    // What a patch message or a position asks of the run.
    struct Parameter
    {
        juce::AudioProcessorParameter* parameter;
        int knob; // -1: not a knob
    };

    // The span of a run one piece renders: [start, end); the last piece
    // also takes what comes after the run.
    struct Span
    {
        int64_t start = 0, end = 0;
        bool last = true;

        int64_t toPiece (int64_t frame) const noexcept;
    };

    class HostPlayHead;

    // The knob a patch message sets and its normalised value, or -1.
    int findKnob (const LV2_Atom_Event& event, float& normalised) const noexcept;
    // The parameter a patch message sets and its value, or null.
    const Parameter* findParameter (const LV2_Atom_Event& event, float& value) const noexcept;
    const LV2_Atom_Event* nextEvent (const LV2_Atom_Event* event) const noexcept;
    const LV2_Atom_Event* nextKnobEvent (const LV2_Atom_Event* event) const noexcept;
    // The piece's own events (not the knobs') into the processor.
    void takeEvent (const LV2_Atom_Event& event, Span span) noexcept;
    // Whether the run goes to the engine whole, its knob messages as points
    // at the pieces' starts (the engine lands them there): it fits the
    // maximum block length, and every message but MIDI and the knobs'
    // comes at its first frame.
    bool takesRunWhole (const LV2_Atom_Event* first, int64_t total) const noexcept;
    // The events of span (event: the first not yet taken, moved on past
    // them) into the piece, which then renders.
    void renderEvents (const LV2_Atom_Event*& event, Span span) noexcept;
    void renderPiece (Span span) noexcept;
    void tellHost() noexcept;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

    juce::AudioProcessor& processor;
    MacroKnobs* const knobs;
    const Lv2Turtle::Ports ports;
    const uint32_t maxBlockLength;
    const int64_t pieceMinimum;

    // Parameters by their properties' URIDs, sorted.
    std::vector<std::pair<LV2_URID, Parameter>> parameters;
    // Each parameter's property, by index.
    std::vector<LV2_URID> properties;
    // Parameters the plug-in moved since the host last heard, by index.
    std::unique_ptr<std::atomic<bool>[]> movedByPlugin;
    std::atomic<bool> anyMovedByPlugin{false}, stateChanged{false};
    // Set while the host's message sets a parameter: its echo is not news.
    std::atomic<bool> settingFromHost{false};
    LV2_URID pluginUrid = 0;

    struct Urids
    {
        LV2_URID sequence, object, blank, urid, atomInt, atomLong, atomFloat, atomDouble, atomBool;
        LV2_URID patchSet, patchSubject, patchProperty, patchValue, midiEvent, stateChangedType;
        LV2_URID position, frame, speed, bar, barBeat, beat, beatUnit, beatsPerBar, beatsPerMinute;
    } urids{};

    // The host's ports.
    std::vector<float*> hostAudio;
    const LV2_Atom_Sequence* hostInput = nullptr;
    LV2_Atom_Sequence* hostOutput = nullptr;
    float* latency = nullptr;
    const float* freeWheeling = nullptr;
    const float* enabled = nullptr;

    // What the pieces render with, made for the longest piece.
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::unique_ptr<HostPlayHead> playHead;
    LV2_Atom_Forge output{};
    LV2_Atom_Forge_Frame outputSequence{}, outputObject{};
};
