/*
 * Builds the factory patches as short recipes of calls on one PatchBuilder and writes them to
 * disk. A recipe calls start(), adds layers, inserts, AUX effects and macros as it needs them, and
 * ends with save(); layer presets are taken after that, while the layers still exist. Layers are
 * numbered in the order they are added, and macro paths such as inst/2/mixLevel depend on that
 * order. Settings carry values in each parameter's own units, while macro curves work in 0..1 of
 * its range. writeAll runs the categories in turn, and an exception from one of them ends the
 * build.
 */
#include "FactoryPatches.h"

#include "FactoryInstruments.h"
#include "FactoryVoices.h"
#include "PatchBuilder.h"
#include "SupportFiles.h"
#include "builtins/midi/DoraruroPlayer.h"
#include "builtins/midi/VeroRid.h"
#include "engine/layers/LayerKinds.h"

namespace FactoryPatches
{
namespace
{
using namespace FactoryCurves;
using namespace FactoryVoices;

// The patches, by category.

void pianos (PatchBuilder& b)
{
    b.start();
    // piano() fixes the sample set and pianoVoice, so a recipe gives only the title and level. The
    // reference is good until the next start() resets the patch.
    auto& felt = piano (b, "Felt Piano", -6.0f);
    hall (b);
    b.send (felt, 1, -14.0f);
    // inst/1 is the first instrument layer and auxSend/1 its send to the AUX that hall() has made.
    // The knob runs that send from -30 to -6 dB.
    b.macro (0, "Hall", 0.35f, {{"inst/1/auxSend/1", levels (-30.0f, -6.0f)}});
    b.save ({"Piano", "Felt Piano", "Acoustic;Soft;Intimate", "Ballad;Classical", "The felt piano with a touch of hall. Macro 1 sends more of it to the hall."});
    b.saveLayerPreset (felt, "Instrument Layers", "Felt Piano");

    b.start();
    auto& concert = piano (b, "Piano", -6.5f);
    hall (b, 0.9f);
    b.send (concert, 1, -8.0f);
    // One knob drives two targets. At the saved 0.6 the straight curve puts roomSize at 0.3 + 0.6
    // x 0.67, about 0.70 of its range, while the send climbs from -24 towards -8 dB. The first
    // path reaches the hall as the first insert of AUX 1.
    b.macro (0, "Room Size", 0.6f, {{"aux/1/effect/1/roomSize", {{0.0f, 1.0f, 0.3f, 0.97f, 0.0f}}}, {"inst/1/auxSend/1", levels (-24.0f, -8.0f)}});
    masterGlue (b);
    b.save ({"Piano", "Piano in the Hall", "Acoustic;Reverb;Concert", "Classical", "A large hall on AUX 1 and the master compressor. Macro 1 grows the room and the send together."});

    b.start();
    // piano() would force pianoVoice, so this layer goes through sampler() to play the same
    // samples with brightPianoVoice.
    auto& bright = sampler (b, FactoryInstruments::feltPiano, "Bright Piano", -6.5f, 0.0f, brightPianoVoice);
    b.audioInsert (bright, "VoraVA", {{"highShelfFreq", 2500.0f}, {"highShelfGain", 7.0f}, {"lowShelfFreq", 150.0f}, {"lowShelfGain", -3.0f}});
    b.macro (0, "Brightness", 0.6f, {{"inst/1/effect/1/highShelfGain", {{0.0f, 1.0f, 0.5f, 0.97f, 0.0f}}}});
    b.save ({"Piano", "Bright Piano", "Acoustic;Bright;Mix", "Pop;Rock", "The piano with its hammers hardened and a shelving equaliser on top, to cut through a band. Macro 1 sets the treble."});

    b.start();
    auto& left = piano (b, "Piano", -8.5f);
    // The pad carries soft playing and stays put while the piano grows over
    // it when the hands dig in.
    auto& strings = sampler (b, FactoryInstruments::warmPad, "Pad", -13.0f, 0.0f, padVoice, softLayerTouch);
    hall (b);
    b.send (left, 1, -16.0f);
    b.send (strings, 1, -10.0f);
    // The pad is inst/2 because it was added after the piano. Swapping the two calls would hand
    // this macro the piano's level.
    b.macro (0, "Pad", 0.5f, {{"inst/2/mixLevel", layerLevels (-40.0f, -4.0f, 1.0f)}});
    b.save ({"Piano", "Piano and Pad", "Layered;Soft;Velocity", "Ballad;Pop", "Piano over a pad that carries soft playing; the harder you play, the more the piano leads. Macro 1 sets the pad's level."});
}

// Builds the electric pianos and the organ. A tine() call without settings takes tineVoice; one
// that passes settings replaces that voice as a whole, so it has to repeat the amplitude values it
// wants to keep, as the tremolo and the bells do.
void keys (PatchBuilder& b)
{
    b.start();
    auto& tinePiano = tine (b, "Tine Piano", -4.0f);
    b.audioInsert (tinePiano, "Vidir Avuvuv", {});
    b.save ({"Keys", "Tine Piano", "Electric;Chorus;Warm", "Soul;Jazz", "The tine electric piano through the chorus."});
    b.saveLayerPreset (tinePiano, "Instrument Layers", "Tine Piano with Chorus");

    b.start();
    // The tremolo keeps time with the song (eighths at the patch's tempo)
    // and starts with the first key of a chord.
    auto& tremolo = tine (b, "Tine Piano", -4.2f, 0.0f, {{"ampDecay", 5.0f}, {"ampSustain", 0.0f}, {"ampRelease", 0.3f}, {"ampVelSens", 80.0f}, {"lfoWaveform", 0.0f}, {"lfoSyncMode", 1.0f}, {"lfoSyncRate", 0.7f}, {"lfoAmpDepth", 30.0f}});
    // Depth and speed share the knob. At the saved 0.4 the straight rate curve gives 0.6 + 0.4 x
    // 0.2 = 0.68, close to the 0.7 set on the layer.
    b.macro (0, "Tremolo", 0.4f, {{"inst/1/plugin/lfoAmpDepth", {{0.0f, 1.0f, 0.0f, 0.9f, 2.0f}}}, {"inst/1/plugin/lfoSyncRate", {{0.0f, 1.0f, 0.6f, 0.8f, 0.0f}}}});
    hall (b, 0.6f);
    b.send (tremolo, 1, -16.0f);
    b.save ({"Keys", "Tine Tremolo", "Electric;Tremolo;Vintage", "Soul;Funk", "The sampler's LFO on the level, in time with the song. Macro 1 deepens the tremolo and speeds it up from quarters to sixteenths along two curves."});

    b.start();
    sampler (b, FactoryInstruments::tinePiano, "Tine (soft)", 0.0f, 0.0f, tineVoice, softLayerTouch);
    // Both layers cover the same keys, and only their velocity curves divide the playing between
    // them. Their levels are not directly comparable: the tine set adds 1.8 dB of patch gain, the
    // felt piano set adds none.
    sampler (b, FactoryInstruments::feltPiano, "Piano (hard)", -8.0f, 0.0f, pianoVoice, hardLayerTouch);
    b.save ({"Keys", "Tine to Piano", "Layered;Velocity;Crossfade", "Pop;Soul", "A velocity crossfade: soft playing is the tine piano, hard playing brings the felt piano over it."});

    b.start();
    auto& high = tine (b, "Bells", -12.5f, 0.2f, {{"ampDecay", 3.0f}, {"ampSustain", 0.0f}, {"ampRelease", 0.8f}, {"ampVelSens", 80.0f}});
    b.keyOffset (high, 12);
    auto& low = tine (b, "Tine", -7.5f, -0.2f);
    hall (b, 0.75f);
    b.send (high, 1, -6.0f);
    b.send (low, 1, -18.0f);
    b.macro (0, "Sparkle", 0.5f, {{"inst/1/mixLevel", layerLevels (-40.0f, -5.0f, 1.0f)}});
    b.save ({"Keys", "Octave Tines", "Layered;Bright;Bell", "Pop;Ambient", "Two tine layers an octave apart, the upper one panned right and drenched in hall. Macro 1 brings the octave in."});

    b.start();
    // The organ comes straight from the builder and not through sampler(), so it gets no sample
    // set's patch gain and no velocity curve from the recipe: its level is 1.5 dB plus the library
    // gain.
    auto& organ = b.soundFont (FactoryInstruments::drawbarOrganFile, "Drawbar Organ", 1.5f, 0.0f);
    b.audioInsert (organ, "Vidir Avuvuv", {});
    hall (b, 0.6f);
    b.send (organ, 1, -18.0f);
    b.macro (0, "Room", 0.3f, {{"inst/1/auxSend/1", levels (-30.0f, -6.0f)}});
    b.save ({"Keys", "Drawbar Organ", "Organ;Drawbars;SoundFont", "Gospel;Soul;Rock", "A drawbar organ from the library's own SoundFont, played by the SoundFont Player through the chorus. Macro 1 sets the room."});
}

// Builds the basses on the Round Bass set, whose patch gain of 3.4 dB is added to the levels given
// here: -5 dB ends up as -1.6 dB before the library gain. The sine under the Sub Bass has no
// sample set and gets no such addition.
void basses (PatchBuilder& b)
{
    b.start();
    auto& bass = sampler (b, FactoryInstruments::roundBass, "Round Bass", -5.0f, 0.0f, {{"ampDecay", 3.0f}, {"ampSustain", 35.0f}, {"ampRelease", 0.12f}, {"ampVelSens", 60.0f}, {"polyphony", 4.0f}, {"filterType", 1.0f}, {"filterCutoff", 3000.0f}, {"filterEnvAmt", 0.0f}});
    // With filterEnvAmt at 0 no envelope moves the cutoff, so the knob alone decides the tone. Its
    // curve starts at 0.05 and not at 0, which keeps the filter off the very bottom of its range.
    b.macro (0, "Tone", 0.6f, {{"inst/1/plugin/filterCutoff", {{0.0f, 1.0f, 0.05f, 1.0f, 3.0f}}}});
    b.save ({"Bass", "Round Bass", "Finger;Warm;Electric", "Funk;Soul", "A round finger bass. Macro 1 closes its filter."});
    b.saveLayerPreset (bass, "Instrument Layers", "Round Bass");

    b.start();
    // The voice is written out in full because bassVoice would set four-note polyphony and leave
    // the voice mode alone. Glide time is given per octave: at 0.08 an octave takes 0.08 s and two
    // octaves 0.16 s.
    sampler (b, FactoryInstruments::roundBass, "Glide Bass", -3.0f, 0.0f, {{"osc1VoiceMode", 2.0f}, {"glideSecPerOctave", 0.08f}, {"ampSustain", 70.0f}, {"ampVelSens", 60.0f}, {"filterType", 1.0f}, {"filterCutoff", 900.0f}, {"filterRes", 8.0f}, {"filterEnvAmt", 2500.0f}, {"fltDecay", 0.3f}});
    b.macro (0, "Glide", 0.3f, {{"inst/1/plugin/glideSecPerOctave", {{0.0f, 1.0f, 0.0f, 0.25f, 2.0f}}}});
    b.macro (1, "Resonance", 0.4f, {{"inst/1/plugin/filterRes", {}}});
    b.save ({"Bass", "Glide Bass", "Mono;Legato;Synth", "Electronic;Funk", "Monophonic and legato: overlapping notes glide. Macro 1 sets the glide time, macro 2 the resonance."});

    b.start();
    sampler (b, FactoryInstruments::roundBass, "Bass", -5.5f, 0.0f, bassVoice);
    auto& octave = sampler (b, FactoryInstruments::roundBass, "Octave", -13.5f, 0.0f, bassVoice);
    b.keyOffset (octave, 12);
    b.macro (0, "Octave", 0.4f, {{"inst/2/mixLevel", layerLevels (-40.0f, -6.0f, 1.0f)}});
    b.save ({"Bass", "Octave Bass", "Layered;Octave;Bright", "Disco;Funk", "The bass doubled an octave up for disco lines. Macro 1 sets the octave's level."});

    b.start();
    sampler (b, FactoryInstruments::roundBass, "Bass", -7.0f, 0.0f, {{"ampDecay", 3.0f}, {"ampSustain", 35.0f}, {"ampRelease", 0.12f}, {"ampVelSens", 60.0f}, {"polyphony", 4.0f}, {"filterType", 1.0f}, {"filterCutoff", 1200.0f}, {"filterEnvAmt", 3000.0f}, {"fltDecay", 0.4f}});
    b.sine ("Sub", -17.0f, 0.0f);
    b.macro (0, "Sub", 0.5f, {{"inst/2/mixLevel", layerLevels (-40.0f, -8.0f, 1.0f)}});
    b.save ({"Bass", "Sub Bass", "Layered;Sub;Deep", "Electronic;Soul", "The round bass, darkened, over a pure sine from the Sine Wave Synth for the low end. Macro 1 sets the sine's level."});

    b.start();
    auto& driven = sampler (b, FactoryInstruments::roundBass, "Driven Bass", -5.0f, 0.0f, bassVoice);
    b.audioInsert (driven, "DizoVaz", {});
    masterGlue (b, -10.0f);
    b.save ({"Bass", "Driven Bass", "Distorted;Grit;Synth", "Rock", "The bass through the waveshaper, held together by the master compressor."});
}

// Builds the pads on the Warm Pad set, which adds 1.4 dB to each level. The pads that are not
// split by velocity pass evenTouch in place of the default touch curve.
void pads (PatchBuilder& b)
{
    b.start();
    auto& pad = sampler (b, FactoryInstruments::warmPad, "Warm Pad", -7.0f, 0.0f, padVoice, evenTouch);
    hall (b);
    b.send (pad, 1, -10.0f);
    b.macro (0, "Brightness", 0.45f, {{"inst/1/plugin/filterCutoff", {{0.0f, 1.0f, 0.1f, 0.85f, 2.0f}}}});
    b.save ({"Pads", "Warm Pad", "Analog;Slow;Warm", "Ambient", "Three detuned saws, a slow attack and a long release. Macro 1 opens the filter."});
    b.saveLayerPreset (pad, "Instrument Layers", "Warm Pad");

    b.start();
    auto& dark = sampler (b, FactoryInstruments::warmPad, "Dark", -12.0f, -0.3f, {{"ampAttack", 0.5f}, {"ampRelease", 1.5f}, {"ampVelSens", 40.0f}, {"filterType", 1.0f}, {"filterCutoff", 900.0f}, {"filterEnvAmt", 0.0f}}, softLayerTouch);
    // Dark and Bright differ mainly in cutoff, 900 against 7000. Their pans mirror each other,
    // 0.35 and 0.65 of the way across, so the sound leans to the right as the playing gets harder.
    auto& brightPad = sampler (b, FactoryInstruments::warmPad, "Bright", -12.0f, 0.3f, {{"ampAttack", 0.3f}, {"ampRelease", 1.5f}, {"ampVelSens", 40.0f}, {"filterType", 1.0f}, {"filterCutoff", 7000.0f}, {"filterEnvAmt", 0.0f}}, hardLayerTouch);
    hall (b);
    b.send (dark, 1, -12.0f);
    b.send (brightPad, 1, -12.0f);
    b.save ({"Pads", "Velocity Pad Stack", "Layered;Velocity;Evolving", "Ambient;Cinematic", "Two pad layers crossfaded by velocity: a dark one for soft playing, a bright one that comes over it when you play harder."});

    // One knob, two filters, two curves that meet in the middle: from there
    // the left pad opens first on the way up and closes first on the way
    // down.
    b.start();
    auto& a = sampler (b, FactoryInstruments::warmPad, "Pad A", -10.0f, -0.35f, padVoice, evenTouch);
    auto& c = sampler (b, FactoryInstruments::warmPad, "Pad B", -10.0f, 0.35f, padVoice, evenTouch);
    b.keyOffset (c, 7);
    hall (b, 0.9f);
    b.send (a, 1, -8.0f);
    b.send (c, 1, -8.0f);
    // Each curve is two segments that share the point 0.5, 0.5, with bends of opposite sign that
    // are swapped between the two curves. Moving that point in one segment but not in its
    // neighbour would make the cutoff jump there.
    const std::vector<CurveSegment> early{{0.0f, 0.5f, 0.0f, 0.5f, 2.0f}, {0.5f, 1.0f, 0.5f, 1.0f, -2.0f}};
    const std::vector<CurveSegment> late{{0.0f, 0.5f, 0.0f, 0.5f, -2.0f}, {0.5f, 1.0f, 0.5f, 1.0f, 2.0f}};
    // The sends run downwards, from -10 dB with the knob at 0 to -25 dB with it at 1. At the saved
    // 0.5 both cutoffs sit at 0.5 of their range.
    b.macro (0, "Sweep", 0.5f, {{"inst/1/plugin/filterCutoff", early}, {"inst/2/plugin/filterCutoff", late}, {"inst/1/auxSend/1", levels (-10.0f, -25.0f)}, {"inst/2/auxSend/1", levels (-10.0f, -25.0f)}});
    b.save ({"Pads", "Fifths Sweep", "Layered;Macro;Sweep", "Cinematic;Ambient", "Two pads a fifth apart, left and right. Macro 1 sweeps both filters along curves that cross in the middle, and dries the sound as it opens."});

    b.start();
    auto& wide = sampler (b, FactoryInstruments::warmPad, "Pad", -5.0f, 0.0f, padVoice, evenTouch);
    b.audioInsert (wide, "ViravIze", {});
    b.aux ("RurUviv", "Space", {});
    b.send (wide, 1, -6.0f);
    b.save ({"Pads", "Phased Space Pad", "Phaser;Wide;Space", "Ambient;Electronic", "The pad through the phaser, sent to the network reverb on AUX 1."});
}

// A chord player's map: every key from 24 to 108 plays the chord of
// intervals on itself.
std::unique_ptr<juce::XmlElement> chordMap (const juce::String& name, double strumMs, std::initializer_list<int> intervals)
{
    auto root = std::make_unique<juce::XmlElement> ("doraruro");
    auto* mapping = root->createNewChildElement ("KeyboardMapping");
    mapping->setAttribute ("name", name);
    mapping->setAttribute ("strumOffsetMs", strumMs);

    // The range is inclusive and gives 85 entries. Its top leaves room for intervals of up to 19
    // semitones before a note passes MIDI's 127; the seventh used below reaches 108 + 11 = 119.
    for (int key = 24; key <= 108; ++key)
    {
        juce::StringArray notes;
        for (auto interval : intervals)
            notes.add (juce::String (key + interval));

        auto* entry = mapping->createNewChildElement ("mapping");
        entry->setAttribute ("note", key);
        auto* chord = entry->createNewChildElement ("chord");
        // The octave number is switched off, so keys 60 and 72 are both named "C Major Sevenths",
        // and the 3 for middle C does not show in the result.
        chord->setAttribute ("name", juce::MidiMessage::getMidiNoteName (key, true, false, 3) + " " + name);
        // For key 60 and the intervals 0, 4, 7, 11 this is 60;64;67;71.
        chord->setAttribute ("notes", notes.joinIntoString (";"));
    }

    return root;
}

void plucks (PatchBuilder& b)
{
    b.start();
    auto& harp = sampler (b, FactoryInstruments::pluckedStrings, "Plucked Strings", -4.0f, 0.0f, pluckVoice);
    hall (b, 0.7f);
    b.send (harp, 1, -7.0f);
    b.save ({"Plucked", "Plucked Strings", "Harp;Acoustic;Gentle", "Folk;Classical", "Gently plucked strings with a little hall."});
    b.saveLayerPreset (harp, "Instrument Layers", "Plucked Strings");

    b.start();
    auto& echo = sampler (b, FactoryInstruments::pluckedStrings, "Pluck", -5.0f, 0.0f, pluckVoice);
    // dryWetMix is written as 30 here and as 1 for the room reverb in drums(): each effect has its
    // own range, so a value cannot be copied from one to another unchecked.
    b.audioInsert (echo, "Dudir Adiru", {{"dryWetMix", 30.0f}, {"fbLeft", 35.0f}, {"fbRight", 35.0f}});
    b.macro (0, "Echo", 0.8f, {{"inst/1/effect/1/dryWetMix", {{0.0f, 1.0f, 0.0f, 0.6f, 0.0f}}}});
    b.save ({"Plucked", "Pluck Echo", "Delay;Rhythmic;Echo", "Pop;Electronic", "Plucked strings into the tempo delay. Macro 1 sets how much echo."});

    b.start();
    auto& strum = sampler (b, FactoryInstruments::pluckedStrings, "Chord Pluck", -6.5f, 0.0f, pluckVoice);
    auto& chords = dynamic_cast<DoraruroPlayer&> (b.midiInsert (strum, DoraruroPlayer::info.name));
    // The insert holds its default state until this call gives it the chords. With 25 ms between
    // notes, the fourth note of a chord starts 75 ms after the first. The XML is freed when this
    // statement ends.
    chords.readPresetXml (*chordMap ("Major Sevenths", 25.0, {0, 4, 7, 11}));
    hall (b, 0.7f);
    b.send (strum, 1, -12.0f);
    b.save ({"Plucked", "Strummed Sevenths", "Chords;Strum;One Finger", "Pop;Jazz", "One key, one chord: every key plays its major seventh chord, strummed 25 ms apart."});
}

// Builds the kit patches. Each passes drumZonesFile as the last field of its metadata, which
// save() stores as the patch's key zones file; a new kit patch needs it too if its keys are to be
// named.
void drums (PatchBuilder& b)
{
    using SupportFiles::drumZonesFile;

    b.start();
    auto& kit = sampler (b, FactoryInstruments::studioKit, "Studio Kit", -2.0f, 0.0f, drumVoice);
    b.save ({"Drums", "Studio Kit", "Acoustic;Kit;General MIDI", "Rock;Pop", "Ten drums on the general MIDI keys, three velocity layers each, placed across the stereo field; the key zones name them.", drumZonesFile});
    b.saveLayerPreset (kit, "Instrument Layers", "Studio Kit");

    b.start();
    auto& room = sampler (b, FactoryInstruments::studioKit, "Kit", -2.5f, 0.0f, drumVoice);
    // The reverb is fully wet because it sits on an AUX: the dry kit already plays from its own
    // layer, and dry signal here would double it.
    auto& reverb = b.aux ("ZeVove", "Room", {{"dryWetMix", 1.0f}, {"roomSize", 0.55f}, {"decay", 0.65f}, {"damping", 0.45f}});
    b.send (room, 1, -6.0f);
    masterGlue (b, -14.0f);
    b.macro (0, "Room", 0.7f, {{"inst/1/auxSend/1", levels (-24.0f, 0.0f)}});
    b.save ({"Drums", "Kit in the Room", "Room;Compressed;Kit", "Rock", "The kit with room reverb on AUX 1 and a compressor on the master. Macro 1 sets the room.", drumZonesFile});
    b.saveLayerPreset (reverb, "Audio Layers", "Drum Room");

    b.start();
    auto& loose = sampler (b, FactoryInstruments::studioKit, "Kit", -2.0f, 0.0f, drumVoice);
    b.midiInsert (loose, "VuravuDed");
    // The humaniser moves each hit on its own, so now and then the hits of
    // one chord land on the same samples and their peaks add up (a few in a
    // hundred loud chords went over -1 dBFS without this): a fast, hard
    // compressor on the master catches those and leaves single hits be.
    b.masterEffect ("Rezuvada", {{"ratio", 20.0f}, {"attack", 0.1f}, {"release", 80.0f}, {"threshold", -8.0f}, {"gain", 0.0f}});
    b.save ({"Drums", "Loose Kit", "Humanised;Kit;Live", "Rock;Funk", "The kit behind the humaniser: every hit lands a little early or late, like a drummer's. A fast compressor on the master keeps hits that land together in check.", drumZonesFile});
}

// Builds the patches that divide the keyboard or stack instruments on it. keys() takes the lowest
// key, the end of the lower fade, the start of the upper fade and the highest key; an equal pair
// makes a hard edge.
void splits (PatchBuilder& b)
{
    b.start();
    auto& bass = sampler (b, FactoryInstruments::roundBass, "Bass (left hand)", -5.0f, 0.0f, bassVoice);
    auto& rightHand = piano (b, "Piano (right hand)", -7.0f);
    b.keys (bass, 0, 0, 54, 54);
    // 54 and 55 are neighbours on purpose: a gap would leave keys silent, and an overlap would
    // sound both layers.
    b.keys (rightHand, 55, 55, 127, 127);
    hall (b);
    b.send (rightHand, 1, -14.0f);
    b.save ({"Splits and Layers", "Bass and Piano Split", "Split;Trio;Two Hands", "Jazz", "Bass up to F#2, piano from G2 up: a jazz trio under two hands."});

    b.start();
    auto& lowBass = sampler (b, FactoryInstruments::roundBass, "Bass", -4.0f, 0.0f, bassVoice);
    auto& upper = tine (b, "Tine", -4.0f);
    // Overlapping ranges with fades: the instruments pass into each other
    // over an octave instead of at one key.
    b.keys (lowBass, 0, 0, 48, 60, -2.0f);
    // The bass is full up to key 48 and gone at 60, the tine the reverse, so at 54 both are
    // halfway through their fades. The two calls have to keep the same pair of keys, or the
    // handover gets a hole or a bulge.
    b.keys (upper, 48, 60, 127, 127, 2.0f);
    b.audioInsert (upper, "Vidir Avuvuv", {});
    b.save ({"Splits and Layers", "Bass to Tine Fade", "Split;Key Fade;Electric", "Soul", "Bass and tine piano meet across an octave of key fades rather than at a split key."});

    b.start();
    auto& piano2 = piano (b, "Piano", -6.5f);
    auto& pad = sampler (b, FactoryInstruments::warmPad, "Pad", -13.0f, 0.0f, padVoice, evenTouch);
    auto& pluck = sampler (b, FactoryInstruments::pluckedStrings, "Strings", -9.0f, 0.0f, pluckVoice);
    b.keys (pluck, 60, 72, 127, 127, 1.0f);
    hall (b, 0.85f);
    b.send (piano2, 1, -14.0f);
    b.send (pad, 1, -8.0f);
    b.send (pluck, 1, -10.0f);
    // The strings' curve is written out because its lower half has to stay flat at 0 and climb
    // only from 0.5 on. Each decibel of libraryGainDb moves its top by 0.02, which keeps it in
    // step with the gain instrumentLayer() adds. At the saved 0.5 the pad is partly up while the
    // strings are still at the bottom.
    b.macro (0, "Layers", 0.5f, {{"inst/2/mixLevel", layerLevels (-40.0f, -8.0f, 1.0f)}, {"inst/3/mixLevel", {{0.0f, 0.5f, 0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f, 0.64f + libraryGainDb / 50.0f, 1.0f}}}});
    // This moves the hall's own level, so the three sends keep their proportions.
    b.macro (1, "Hall", 0.4f, {{"aux/1/mixLevel", levels (-30.0f, 0.0f)}});
    masterGlue (b);
    b.save ({"Splits and Layers", "Ensemble Stack", "Layered;Macro;Orchestral", "Cinematic;Classical", "Piano, pad and plucked strings (fading in above C3). Macro 1 brings the pad in first and the strings in its upper half; macro 2 sets the hall."});

    b.start();
    auto& filtered = sampler (b, FactoryInstruments::pluckedStrings, "Strings", -8.0f, 0.0f, pluckVoice);
    auto& filter = b.midiInsert (filtered, "MIDI Filter");
    // Only the middle of the keyboard plays, and its top octave an octave
    // higher: the MIDI filter's key range and its transposed window.
    PatchBuilder::editState (filter, [] (juce::XmlElement& state)
                             {
                                 state.setAttribute ("lokey", 48);
                                 state.setAttribute ("hikey", 84);
                                 state.setAttribute ("tposeLokey", 72);
                                 state.setAttribute ("tposeHikey", 84);
                                 // Key 71 stays at 71, while 72 becomes 84 and 84 becomes 96.
                                 state.setAttribute ("transposeOffset", 12); });
    piano (b, "Piano", -7.5f);
    b.save ({"Splits and Layers", "Piano with Octave Strings", "MIDI Filter;Layered;Octave", "Pop;Ballad", "Piano everywhere; strings only from C2 to C5 through a MIDI filter, which lifts their top octave by another octave."});
}

// Builds the patches in which a held key starts a MIDI phrase. The local helper puts a VeroRid on
// a layer, opens one of the library's MIDI files in it and then applies the recipe's settings.
void phrases (PatchBuilder& b)
{
    // The phrase plays as hard as the key that starts it is struck.
    auto phrasePlayer = [&] (LayerProcessor& layer, const char* file, Settings settings) -> VeroRid&
    {
        // keyVelocity goes in with the insert so that each phrase has it; the recipe's settings
        // come later and can still override it.
        auto& player = dynamic_cast<VeroRid&> (b.midiInsert (layer, VeroRid::info.name, {{"keyVelocity", 1.0f}}));
        player.openFile (SupportFiles::midiFilesFolder (b.libraryFolder).getChildFile (file).getFullPathName());
        // A file that does not open shows only in this message, so it is turned into an exception;
        // otherwise the patch could be saved with a player that has no phrase.
        if (player.getErrorMessage().isNotEmpty())
            throw PatchBuilder::Failure (player.getErrorMessage().toStdString());
        // The settings follow the file, so nothing that opening it changes can undo them.
        PatchBuilder::setParameters (player, settings);
        return player;
    };

    b.start();
    auto& arp = sampler (b, FactoryInstruments::pluckedStrings, "Arpeggio", 0.5f, 0.0f, pluckVoice);
    phrasePlayer (arp, SupportFiles::arpeggioFile, {});
    b.audioInsert (arp, "Dudir Adiru", {{"dryWetMix", 25.0f}});
    hall (b, 0.7f);
    b.send (arp, 1, -12.0f);
    b.save ({"Phrases", "Harp Arpeggio", "Arpeggio;Phrase;Transpose", "Pop;Folk", "Hold a key: the phrase player arpeggiates C major over two octaves, moved to the key you hold, as hard as you struck it."});

    b.start();
    auto& tineArp = tine (b, "Tine Arpeggio", -4.5f);
    phrasePlayer (tineArp, SupportFiles::arpeggioFile, {{"speedMultiplier", 200.0f}});
    auto& held = sampler (b, FactoryInstruments::warmPad, "Pad", -12.5f, 0.0f, padVoice, evenTouch);
    hall (b);
    b.send (tineArp, 1, -10.0f);
    b.send (held, 1, -10.0f);
    b.save ({"Phrases", "Double-Time Tines over Pad", "Arpeggio;Layered;Phrase", "Ambient;Electronic", "The arpeggio at double speed on the tine piano, with the held chord on a pad."});

    b.start();
    auto& bassLayer = sampler (b, FactoryInstruments::roundBass, "Bass Riff", 0.0f, 0.0f, bassVoice);
    // With 36 as the key note, key 36 plays the riff as written and key 38 plays it two semitones
    // higher.
    phrasePlayer (bassLayer, SupportFiles::bassLineFile, {{"keyNote", 36.0f}});
    b.save ({"Phrases", "Octave Groove Bass", "Bass Line;Phrase;Riff", "Funk;Disco", "A one-bar bass riff that follows the key you hold (its key note is C1) and how hard you hold it."});

    b.start();
    auto& beat = sampler (b, FactoryInstruments::studioKit, "Beat", 0.0f, 0.0f, drumVoice);
    // Drums must not be transposed: any key starts the beat as written.
    phrasePlayer (beat, SupportFiles::grooveFile, {{"keyTranspose", 0.0f}});
    masterGlue (b, -14.0f);
    b.save ({"Phrases", "Straight Beat", "Groove;Drums;Phrase", "Rock;Pop", "Hold any key for a straight beat on the studio kit, as hard as you hold it.", SupportFiles::drumZonesFile});
}
} // namespace

// Runs the categories in a fixed order on one builder. The first failure ends the run: error gets
// the message, files already saved stay on disk, and later patches are not attempted.
bool writeAll (PlexaProcessor& processor, const juce::File& libraryFolder, juce::String& error)
{
    PatchBuilder builder (processor, libraryFolder, libraryName, author);

    try
    {
        pianos (builder);
        keys (builder);
        basses (builder);
        pads (builder);
        plucks (builder);
        drums (builder);
        splits (builder);
        phrases (builder);
    }
    catch (const std::exception& e)
    {
        error = e.what();
        return false;
    }

    // Clears the last patch from the processor. This is reached only on success; after a failure
    // the half-built patch stays loaded.
    builder.start();
    return true;
}
} // namespace FactoryPatches
