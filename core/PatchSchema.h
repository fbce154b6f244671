#pragma once

#include "core/PatchVersions.h"

#include <juce_core/juce_core.h>

#include <limits>
#include <optional>
#include <vector>

// The attributes of the stored elements: the patch format's, and those of
// the files made of its parts (macro and controller presets, key-zone sets).
// Each attribute is declared
// once, below, as a typed handle of its element: its XML name, its type (the
// handle's value type), the value a missing or unreadable attribute reads
// as, the range a value is kept within, and (by its place in the element's
// declaration) the order the writer puts it in. Writers and readers set and
// get values through the handles (values.set (schema.lokey, 12)), so a
// misspelt or foreign attribute does not compile, and a value has the
// handle's type. A new attribute is one handle here, the field it fills, and
// the lines that write and read it.
//
// Every writer and reader of these elements goes through the handles: the
// layers (LayerXml.cpp), the patch element (PatchDocument, PatchApplier),
// the transport, the macro knobs and their links, the key zones, the XY
// units, the presets' metadata, the default elements (LayerPresets.cpp) and
// the segments of every stored curve (PiecewiseCurve, and the check of curve
// presets from outside);
// readers that look at one attribute of a stored element (PatchSaveCheck.cpp,
// EmbeddedPatches.cpp) take its name from its handle.
//
// Pure data; any thread.
namespace PatchSchema
{
enum class Type
{
    integer, // decimal text, written with juce's integer form
    real,    // a finite number; the writer uses juce's double form
    boolean, // written "0"/"1"; read also as "true"/"false"/"yes"/"no"
    text
};

enum class Written
{
    always,
    unlessDefault // the reader's default is what a missing attribute gives anyway
};

// One attribute as its element's table keeps it, whatever its type.
struct Attribute
{
    const char* name = "";
    Type type = Type::integer;
    double defaultValue = 0.0; // integer, real, boolean (0/1)
    double minimum = 0.0, maximum = 0.0;
    Written written = Written::always;
    const char* defaultText = "";
};

// An attribute before it has its element: its row, typed.
template <typename Value>
struct Spec
{
    Attribute row;
};

// The makers of the rows.
constexpr double anyInt = (double) std::numeric_limits<int>::max();

constexpr Spec<int> integer (const char* name, int defaultValue, double minimum, double maximum, Written written = Written::always)
{
    return {{name, Type::integer, (double) defaultValue, minimum, maximum, written, ""}};
}

constexpr Spec<double> real (const char* name, double defaultValue, double minimum, double maximum)
{
    return {{name, Type::real, defaultValue, minimum, maximum, Written::always, ""}};
}

constexpr Spec<bool> boolean (const char* name, bool defaultValue, Written written = Written::always)
{
    return {{name, Type::boolean, defaultValue ? 1.0 : 0.0, 0.0, 1.0, written, ""}};
}

constexpr Spec<juce::String> text (const char* name, const char* defaultText = "")
{
    return {{name, Type::text, 0.0, 0.0, 0.0, Written::always, defaultText}};
}

// One element's table: its tag and its attributes in write order.
class Element
{
public:
    const char* const tag;

    const std::vector<Attribute>& getAttributes() const noexcept { return attributes; }
    // The row's place, -1 when the element has no attribute of that name
    // (for tools and tests that walk the tables; code uses the handles).
    int indexOf (const juce::String& name) const noexcept;

protected:
    explicit Element (const char* elementTag)
        : tag (elementTag)
    {
    }
    ~Element() = default;

    int addRow (const Attribute& row)
    {
        attributes.push_back (row);
        return (int) attributes.size() - 1;
    }

private:
    std::vector<Attribute> attributes;

    JUCE_DECLARE_NON_COPYABLE (Element)
};

// An attribute of element Schema whose value is a Value: the handle writers
// and readers name it by. Only its element makes one.
template <typename Schema, typename Value>
class Field
{
public:
    using ValueType = Value;
    int getIndex() const noexcept { return index; }
    // The XML name, for readers that look at one attribute of a stored
    // element without reading the rest.
    const char* getName() const noexcept { return name; }

private:
    template <typename>
    friend class ElementOf;
    Field (int rowIndex, const char* rowName) noexcept
        : index (rowIndex)
        , name (rowName)
    {
    }
    int index;
    const char* name;
};

template <typename Schema>
struct KeyRangeAndFades;

// The base of each element's declaration: each handle it adds takes the next
// place in the write order.
template <typename Schema>
class ElementOf : public Element
{
protected:
    using Element::Element;

    // The key range and its fades, in the order both MIDI-handling layers
    // write them.
    KeyRangeAndFades<Schema> addKeyRangeAndFades();

    template <typename Value>
    Field<Schema, Value> add (const Spec<Value>& spec)
    {
        return Field<Schema, Value> (addRow (spec.row), spec.row.name);
    }
};

//==============================================================================
// Shared rows: attributes that several elements carry with the same name,
// type, default and range.
namespace Rows
{
// The widest values a layer keeps: a level or send of +10 dB is a gain of
// 3.17; fades are curved within the curve editor's -10 .. 10.
constexpr double maxGain = 4.0;
constexpr double maxCurvature = 10.0;
// MIDI sources: -1 the input, -2 and -3 the two latch forms, 0.. a MIDI layer.
constexpr double lowestMidiSource = -3.0;
constexpr double anyIndex = 65535.0;

constexpr Spec<int> key (const char* name, int defaultValue) { return integer (name, defaultValue, 0, 127); }
constexpr Spec<int> channel (const char* name) { return integer (name, 0, 0, 16); }

constexpr auto colour = text ("colour"); // ARGB hex; empty: the kind's standard colour
constexpr auto mixLevel = real ("mixLevel", 1.0, 0.0, maxGain);
constexpr auto panPos = real ("panPos", 0.5, 0.0, 1.0);
constexpr auto muteState = integer ("muteState", 1, 0, 2); // muted, playing, solo

constexpr auto lokey = key ("lokey", 0);
constexpr auto hikey = key ("hikey", 127);
constexpr auto loFadeKey = key ("loFadeKey", 0);
constexpr auto hiFadeKey = key ("hiFadeKey", 127);
constexpr auto loFadeCurvature = real ("loFadeCurvature", 0.0, -maxCurvature, maxCurvature);
constexpr auto hiFadeCurvature = real ("hiFadeCurvature", 0.0, -maxCurvature, maxCurvature);
constexpr auto lovel = key ("lovel", 0);
constexpr auto hivel = key ("hivel", 127);
constexpr auto keyOffset = integer ("keyOffset", 0, -127, 127);
constexpr auto midiChannel = channel ("midiChannel");
constexpr auto midiConvChannel = channel ("midiConvChannel");
constexpr auto midiSourceIndex = integer ("midiSourceIndex", -1, lowestMidiSource, anyIndex);
constexpr auto latchEnabled = boolean ("latchEnabled", false);
constexpr auto midiDisabled = boolean ("midiDisabled", false);

// Routing the loaders read: the default is what a load gives anyway.
constexpr auto outputBusIndex = integer ("outputBusIndex", -1, -1, anyIndex, Written::unlessDefault);
constexpr auto inputBusIndex = integer ("inputBusIndex", -1, -1, anyIndex, Written::unlessDefault);
constexpr auto outputMidi = boolean ("outputMidi", false, Written::unlessDefault);

// A plug-in's state and program; a stand-in keeps the saved ones.
constexpr auto stateInformation = text ("stateInformation");
constexpr auto currentProgram = integer ("currentProgram", 0, -anyInt, anyInt);
} // namespace Rows

template <typename Schema>
struct KeyRangeAndFades
{
    Field<Schema, int> lokey, hikey, loFadeKey, hiFadeKey;
    Field<Schema, double> loFadeCurvature, hiFadeCurvature;
};

template <typename Schema>
KeyRangeAndFades<Schema> ElementOf<Schema>::addKeyRangeAndFades()
{
    return {add (Rows::lokey), add (Rows::hikey), add (Rows::loFadeKey), add (Rows::hiFadeKey), add (Rows::loFadeCurvature), add (Rows::hiFadeCurvature)};
}

// The elements' names.
namespace Tags
{
constexpr const char* patch = "PlexaPreset";
constexpr const char* instrumentLayer = "Layer";
constexpr const char* midiLayer = "MidiLane";
constexpr const char* audioLayer = "AudioFxLane";
constexpr const char* instrument = "Instrument";
constexpr const char* insert = "InsertEffect";
constexpr const char* mixOrb = "MixOrbState";
constexpr const char* panOrb = "PanOrbState";
constexpr const char* transport = "bpmData";
constexpr const char* macro = "MacroParameter";
constexpr const char* macroLink = "link";
constexpr const char* controllerAssignment = "KnobCCAssignment";
constexpr const char* keyZones = "KeyZoneDetails";
constexpr const char* keyZone = "Zone";
constexpr const char* metadata = "PresetMetadata";
constexpr const char* curveSegment = "Segment";
} // namespace Tags

// Sends after the direct send on an instrument layer ("fxSendLevel1" ..).
constexpr int numAuxSends = 4;

//==============================================================================
// "PlexaPreset": the patch's own attributes.
struct Patch : ElementOf<Patch>
{
    Patch()
        : ElementOf (Tags::patch)
    {
    }

    const Field<Patch, juce::String> formatVersion = add (text ("formatVersion", PatchVersions::current));
    const Field<Patch, bool> showMidiLanes = add (boolean ("showMidiLanes", false));
    const Field<Patch, int> globalTranspose = add (integer ("globalTranspose", 0, -127, 127));
    // Whole patches only.
    const Field<Patch, bool> masterEffectsDisabled = add (boolean ("masterEffectsDisabled", false));
};

// "Layer": an instrument layer.
struct InstrumentLayer : ElementOf<InstrumentLayer>
{
    InstrumentLayer()
        : ElementOf (Tags::instrumentLayer)
    {
    }

    const Field<InstrumentLayer, juce::String> layerTitle = add (text ("layerTitle"));
    const Field<InstrumentLayer, juce::String> colour = add (Rows::colour);
    const Field<InstrumentLayer, double> mixLevel = add (Rows::mixLevel);
    const Field<InstrumentLayer, double> panPos = add (Rows::panPos);
    const Field<InstrumentLayer, int> muteState = add (Rows::muteState);
    const Field<InstrumentLayer, bool> midiDisabled = add (Rows::midiDisabled);
    const Field<InstrumentLayer, int> midiChannel = add (Rows::midiChannel);
    const Field<InstrumentLayer, int> midiConvChannel = add (Rows::midiConvChannel);
    const Field<InstrumentLayer, int> midiSourceIndex = add (Rows::midiSourceIndex);
    const Field<InstrumentLayer, int> lovel = add (Rows::lovel);
    const Field<InstrumentLayer, int> hivel = add (Rows::hivel);
    const Field<InstrumentLayer, int> keyOffset = add (Rows::keyOffset);
    const KeyRangeAndFades<InstrumentLayer> keys = addKeyRangeAndFades();
    const Field<InstrumentLayer, bool> latchEnabled = add (Rows::latchEnabled);
    const Field<InstrumentLayer, double> directSendLevel = add (real ("directSendLevel", 0.0, 0.0, Rows::maxGain));
    const Field<InstrumentLayer, double> fxSendLevel[numAuxSends] = {add (real ("fxSendLevel1", 0.0, 0.0, Rows::maxGain)),
                                                                     add (real ("fxSendLevel2", 0.0, 0.0, Rows::maxGain)),
                                                                     add (real ("fxSendLevel3", 0.0, 0.0, Rows::maxGain)),
                                                                     add (real ("fxSendLevel4", 0.0, 0.0, Rows::maxGain))};
    const Field<InstrumentLayer, int> outputBusIndex = add (Rows::outputBusIndex);
    const Field<InstrumentLayer, int> inputBusIndex = add (Rows::inputBusIndex);
    const Field<InstrumentLayer, bool> outputMidi = add (Rows::outputMidi);
};

// "MidiLane": a MIDI layer.
struct MidiLayer : ElementOf<MidiLayer>
{
    MidiLayer()
        : ElementOf (Tags::midiLayer)
    {
    }

    const Field<MidiLayer, juce::String> title = add (text ("title"));
    const Field<MidiLayer, juce::String> colour = add (Rows::colour);
    const KeyRangeAndFades<MidiLayer> keys = addKeyRangeAndFades();
    const Field<MidiLayer, int> lovel = add (Rows::lovel);
    const Field<MidiLayer, int> hivel = add (Rows::hivel);
    const Field<MidiLayer, int> keyOffset = add (Rows::keyOffset);
    const Field<MidiLayer, int> midiChannel = add (Rows::midiChannel);
    const Field<MidiLayer, int> midiConvChannel = add (Rows::midiConvChannel);
    const Field<MidiLayer, int> midiSourceIndex = add (Rows::midiSourceIndex);
    const Field<MidiLayer, bool> latchEnabled = add (Rows::latchEnabled);
    const Field<MidiLayer, bool> midiDisabled = add (Rows::midiDisabled);
    const Field<MidiLayer, bool> outputMidi = add (Rows::outputMidi);
};

// "AudioFxLane": the master and AUX layers.
struct AudioLayer : ElementOf<AudioLayer>
{
    AudioLayer()
        : ElementOf (Tags::audioLayer)
    {
    }

    const Field<AudioLayer, juce::String> title = add (text ("title"));
    const Field<AudioLayer, juce::String> colour = add (Rows::colour);
    const Field<AudioLayer, double> mixLevel = add (Rows::mixLevel);
    const Field<AudioLayer, double> panPos = add (Rows::panPos);
    const Field<AudioLayer, int> muteState = add (Rows::muteState);
    // The output pair: the master layer plays into pair 0, an AUX layer into
    // the master layer (-1); the writer gives it only when it is not its
    // kind's own.
    const Field<AudioLayer, int> outputBusIndex = add (Rows::outputBusIndex);
};

// "Instrument": the instrument layer's plug-in.
struct Instrument : ElementOf<Instrument>
{
    Instrument()
        : ElementOf (Tags::instrument)
    {
    }

    const Field<Instrument, juce::String> stateInformation = add (Rows::stateInformation);
    const Field<Instrument, int> currentProgram = add (Rows::currentProgram);
    // Read, never written: a bank and program (1-based) to select instead of
    // the state, and whether the state is one program's.
    const Field<Instrument, int> midiBank = add (integer ("midiBank", 0, 0, anyInt, Written::unlessDefault));
    const Field<Instrument, int> midiProg = add (integer ("midiProg", 0, 0, anyInt, Written::unlessDefault));
    const Field<Instrument, bool> pluginStateIsSingleProgram = add (boolean ("pluginStateIsSingleProgram", false, Written::unlessDefault));
};

// "InsertEffect": a plug-in of an insert chain.
struct Insert : ElementOf<Insert>
{
    Insert()
        : ElementOf (Tags::insert)
    {
    }

    const Field<Insert, juce::String> stateInformation = add (Rows::stateInformation);
    const Field<Insert, int> currentProgram = add (Rows::currentProgram);
    const Field<Insert, bool> isBypassed = add (boolean ("isBypassed", false));
    const Field<Insert, bool> allowMidiIn = add (boolean ("allowMidiIn", true)); // audio inserts only
};

// "MixOrbState" and "PanOrbState": the XY units. Any finite single-precision
// value is one a unit works with.
struct XyUnit : ElementOf<XyUnit>
{
    XyUnit()
        : ElementOf (Tags::mixOrb)
    {
    }

    static constexpr double any = (double) std::numeric_limits<float>::max();

    const Field<XyUnit, double> scale = add (real ("scale", 0.0, -any, any));
    const Field<XyUnit, bool> enabled = add (boolean ("enabled", false));
    const Field<XyUnit, double> xFreqHz = add (real ("xFreqHz", 0.0, -any, any));
    const Field<XyUnit, double> yFreqHz = add (real ("yFreqHz", 0.0, -any, any));
    const Field<XyUnit, double> fx = add (real ("fx", 0.0, -any, any));
    const Field<XyUnit, double> fy = add (real ("fy", 0.0, -any, any));
    // The weight law, 2 half the squared distance.
    const Field<XyUnit, int> change4Type = add (integer ("change4Type", 2, -anyInt, anyInt));
};

// "bpmData": the transport's clock and triggers. The readers keep the
// tempo, the signature and the beat division within what the clock takes,
// and a trigger mode or follow mode they do not know leaves the one in use.
struct Transport : ElementOf<Transport>
{
    Transport()
        : ElementOf (Tags::transport)
    {
    }

    static constexpr double anyTempo = std::numeric_limits<double>::max();

    const Field<Transport, double> bpm = add (real ("bpm", 120.0, -anyTempo, anyTempo));
    const Field<Transport, int> timeSigNumerator = add (integer ("timeSigNumerator", 4, -anyInt, anyInt));
    const Field<Transport, int> timeSigDenominator = add (integer ("timeSigDenominator", 4, -anyInt, anyInt));
    const Field<Transport, int> beatDivision = add (integer ("beatDivision", 16, -anyInt, anyInt));
    const Field<Transport, int> loopBarCount = add (integer ("loopBarCount", 0, 0, anyInt));
    const Field<Transport, int> triggerMode = add (integer ("triggerMode", 0, -anyInt, anyInt));
    const Field<Transport, int> followHost = add (integer ("followHost", 0, -anyInt, anyInt));
    const Field<Transport, int> lokey = add (Rows::key ("lokey", 0));
    const Field<Transport, int> hikey = add (Rows::key ("hikey", 127));
};

// "MacroParameter": a macro knob, in a patch or a macro preset. Its numbers
// are kept within float's finite range: one beyond it would be written back
// as "inf", which no reader takes for a number.
struct Macro : ElementOf<Macro>
{
    Macro()
        : ElementOf (Tags::macro)
    {
    }

    static constexpr double anyFloat = (double) std::numeric_limits<float>::max();

    const Field<Macro, juce::String> id = add (text ("id"));
    const Field<Macro, juce::String> name = add (text ("name"));
    const Field<Macro, juce::String> unit = add (text ("unit"));
    const Field<Macro, double> value = add (real ("value", 0.0, -anyFloat, anyFloat));
    const Field<Macro, double> minValue = add (real ("minValue", 0.0, -anyFloat, anyFloat));
    const Field<Macro, double> maxValue = add (real ("maxValue", 0.0, -anyFloat, anyFloat));
    const Field<Macro, double> valueStep = add (real ("valueStep", 0.0, -anyFloat, anyFloat));
    const Field<Macro, double> defaultValue = add (real ("defaultValue", 0.0, -anyFloat, anyFloat));
    // An embedded engine's own controller; -1 none.
    const Field<Macro, int> midiCCnumber = add (integer ("midiCCnumber", -1, -anyInt, anyInt, Written::unlessDefault));
    // Its place among the knobs (0-based); -1 names none.
    const Field<Macro, int> index = add (integer ("index", -1, -anyInt, anyInt, Written::unlessDefault));
};

// "link": one of a knob's links (its curve is a child element).
struct MacroLink : ElementOf<MacroLink>
{
    MacroLink()
        : ElementOf (Tags::macroLink)
    {
    }

    const Field<MacroLink, juce::String> paramPath = add (text ("paramPath"));
    const Field<MacroLink, bool> enabled = add (boolean ("enabled", true));
    // Editions with stepped links only.
    const Field<MacroLink, bool> stepped = add (boolean ("stepped", false));
};

// "KnobCCAssignment": a knob's controller in a controller preset.
struct ControllerAssignment : ElementOf<ControllerAssignment>
{
    ControllerAssignment()
        : ElementOf (Tags::controllerAssignment)
    {
    }

    const Field<ControllerAssignment, int> index = add (integer ("index", -1, -anyInt, anyInt));
    const Field<ControllerAssignment, int> ccNumber = add (integer ("ccNumber", -1, -anyInt, anyInt));
};

// "KeyZoneDetails": a key-zone set's colours (ARGB hexadecimal) and the
// alpha of zones without their own; its zones are "Zone" children.
struct KeyZones : ElementOf<KeyZones>
{
    KeyZones()
        : ElementOf (Tags::keyZones)
    {
    }

    static constexpr double anyFloat = (double) std::numeric_limits<float>::max();

    const Field<KeyZones, double> defaultAlpha = add (real ("defaultAlpha", 0.5, -anyFloat, anyFloat));
    const Field<KeyZones, juce::String> keyDownColour = add (text ("keyDownColour"));
    const Field<KeyZones, juce::String> mouseOverColour = add (text ("mouseOverColour"));
};

struct KeyZone : ElementOf<KeyZone>
{
    KeyZone()
        : ElementOf (Tags::keyZone)
    {
    }

    const Field<KeyZone, juce::String> name = add (text ("name"));
    const Field<KeyZone, int> lokey = add (integer ("lokey", 0, -anyInt, anyInt));
    const Field<KeyZone, int> hikey = add (integer ("hikey", 0, -anyInt, anyInt));
    const Field<KeyZone, juce::String> colour = add (text ("colour"));
};

// "PresetMetadata": the patch's descriptive record (its own format version).
struct Metadata : ElementOf<Metadata>
{
    Metadata()
        : ElementOf (Tags::metadata)
    {
    }

    static constexpr double anyFloat = (double) std::numeric_limits<float>::max();

    const Field<Metadata, juce::String> formatVersion = add (text ("formatVersion"));
    const Field<Metadata, juce::String> name = add (text ("name"));
    const Field<Metadata, juce::String> library = add (text ("library"));
    const Field<Metadata, juce::String> category = add (text ("category"));
    const Field<Metadata, juce::String> tags = add (text ("tags"));
    const Field<Metadata, juce::String> genre = add (text ("genre"));
    const Field<Metadata, juce::String> author = add (text ("author"));
    const Field<Metadata, juce::String> comment = add (text ("comment"));
    const Field<Metadata, bool> hasBpmData = add (boolean ("hasBpmData", false));
    const Field<Metadata, bool> masterFxLocked = add (boolean ("masterFxLocked", false));
    const Field<Metadata, juce::String> variationsFilePath = add (text ("variationsFilePath"));
    const Field<Metadata, double> variation = add (real ("variation", 0.0, -anyFloat, anyFloat));
    const Field<Metadata, juce::String> keyZonesFilePath = add (text ("keyZonesFilePath"));
};

// "Segment": one piece of a curve. A curve is stored as an element its owner
// names (a layer's "MidiVelCurve", a link's "curve", a curve preset's root,
// a built-in's curve) whose children are its segments, read whatever their
// tag. The ends are kept within float's finite range and the bend within
// the editors' -10 .. 10, beyond which a table rendered from it overflows.
struct CurveSegment : ElementOf<CurveSegment>
{
    CurveSegment()
        : ElementOf (Tags::curveSegment)
    {
    }

    static constexpr double anyFloat = (double) std::numeric_limits<float>::max();

    const Field<CurveSegment, double> fxMin = add (real ("fxMin", 0.0, -anyFloat, anyFloat));
    const Field<CurveSegment, double> fxMax = add (real ("fxMax", 0.0, -anyFloat, anyFloat));
    const Field<CurveSegment, double> fyMin = add (real ("fyMin", 0.0, -anyFloat, anyFloat));
    const Field<CurveSegment, double> fyMax = add (real ("fyMax", 0.0, -anyFloat, anyFloat));
    const Field<CurveSegment, double> curvature = add (real ("curvature", 0.0, -Rows::maxCurvature, Rows::maxCurvature));
};

// Each element's declaration, made once on first use (from any thread).
const Patch& patch();
const InstrumentLayer& instrumentLayer();
const MidiLayer& midiLayer();
const AudioLayer& audioLayer();
const Instrument& instrument();
const Insert& insert();
const XyUnit& xyUnit();
const Transport& transport();
const Macro& macro();
const MacroLink& macroLink();
const ControllerAssignment& controllerAssignment();
const KeyZones& keyZones();
const KeyZone& keyZone();
const Metadata& metadata();
const CurveSegment& curveSegment();

// Every element above, for tools and tests that walk them all.
std::vector<const Element*> allElements();

//==============================================================================
// One element's attribute values, whatever the element: what the generic
// reader and writer work on.
class AnyValues
{
public:
    explicit AnyValues (const Element& schema);

    const Element& getSchema() const noexcept { return *schema; }

    // By row; a value of the row's type (int, double, bool or String).
    const juce::var& getRow (int index) const { return values[(size_t) index]; }
    void setRow (int index, juce::var value);
    void clearRow (int index);
    // Read from an element (in its right form), or set by a writer.
    bool isRowGiven (int index) const { return given[(size_t) index]; }

private:
    const Element* schema;
    std::vector<juce::var> values;
    std::vector<bool> given;
};

// The values of element Schema, set and read through its handles. Each has
// its default until set or read; "given" values are those read from an
// element or set by a writer, and only they are written.
template <typename Schema>
class Values : public AnyValues
{
public:
    explicit Values (const Schema& schema)
        : AnyValues (schema)
    {
    }

    const Schema& getSchema() const noexcept { return static_cast<const Schema&> (AnyValues::getSchema()); }

    template <typename Value>
    void set (Field<Schema, Value> field, const Value& value)
    {
        setRow (field.getIndex(), juce::var (value));
    }

    // Not written, and read back as the default.
    template <typename Value>
    void clear (Field<Schema, Value> field)
    {
        clearRow (field.getIndex());
    }

    template <typename Value>
    Value get (Field<Schema, Value> field) const
    {
        const auto& value = getRow (field.getIndex());

        if constexpr (std::is_same_v<Value, juce::String>)
            return value.toString();
        else
            return static_cast<Value> (value);
    }

    template <typename Value>
    bool isGiven (Field<Schema, Value> field) const
    {
        return isRowGiven (field.getIndex());
    }
};

// Every attribute at its default, all of those always written given (the
// default element).
void setDefaults (AnyValues& values);

template <typename Schema>
Values<Schema> defaults (const Schema& schema)
{
    Values<Schema> values (schema);
    setDefaults (values);
    return values;
}

// Each attribute of the schema from the element: a value in the type's form
// kept within its range, or the default when the attribute is missing or
// not of its type (then it counts as not given). Attributes the schema does
// not know are not read.
void readInto (AnyValues& values, const juce::XmlElement& element);

template <typename Schema>
Values<Schema> read (const Schema& schema, const juce::XmlElement& element)
{
    Values<Schema> values (schema);
    readInto (values, element);
    return values;
}

// The number an integer or real attribute of the element holds, read as
// readInto reads it but before it is kept within the attribute's range; none
// when the element lacks the attribute or it is no number of its form. For
// checks that refuse what the reader would bring into range.
std::optional<double> readNumber (const Attribute& attribute, const juce::XmlElement& element);

// Sets the given values on the element in the schema's order; a value of
// an unlessDefault attribute only when it is not its default.
void write (const AnyValues& values, juce::XmlElement& element);
} // namespace PatchSchema
