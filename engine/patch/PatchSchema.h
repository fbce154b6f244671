#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The attributes of the patch format's elements, one table per element: the
// XML name, the type, the value a missing or unreadable attribute reads as,
// the range a value is kept within, and (by the table's order) the order the
// writer puts them in. The layers' writers (LayerXml.cpp), their readers
// (PatchLayerLoading.cpp), the patch element's writer and reader
// (PatchDocument.cpp), the XY units (OrbState.cpp) and the default layer
// element (LayerPresets.cpp) all go
// through these tables, so a new attribute is one entry here plus the field it
// fills.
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

struct Attribute
{
    juce::String name;
    Type type = Type::integer;
    double defaultValue = 0.0; // integer, real, boolean (0/1)
    double minimum = 0.0, maximum = 0.0;
    Written written = Written::always;
    juce::String defaultText = {};
};

struct Element
{
    juce::String tag;
    std::vector<Attribute> attributes; // in write order

    // -1 when the element has no such attribute.
    int indexOf (const juce::String& name) const noexcept;
};

// Sends after the direct send on an instrument layer ("fxSendLevel1" ..).
constexpr int numAuxSends = 4;

const Element& patch();           // "PlexaPreset"
const Element& instrumentLayer(); // "Layer"
const Element& midiLayer();       // "MidiLane"
const Element& audioLayer();      // "AudioFxLane" (master and AUX layers)
const Element& instrument();      // "Instrument", the instrument layer's plug-in
const Element& insert();          // "InsertEffect"
const Element& xyUnit();          // "MixOrbState" and "PanOrbState"

class Values;
Values defaults (const Element& schema);
Values read (const Element& schema, const juce::XmlElement& element);

// One element's attribute values. Each has its schema default until set or
// read; "given" values are those read from an element or set by a writer,
// and only they are written.
class Values
{
public:
    explicit Values (const Element& schema);

    const Element& getSchema() const noexcept { return *schema; }

    void set (const juce::String& name, int value);
    void set (const juce::String& name, double value);
    void set (const juce::String& name, bool value);
    void set (const juce::String& name, const juce::String& value);
    // Not written, and read back as the default.
    void clear (const juce::String& name);

    int getInt (const juce::String& name) const;
    float getReal (const juce::String& name) const;
    double getDouble (const juce::String& name) const;
    bool getBool (const juce::String& name) const;
    juce::String getText (const juce::String& name) const;
    // Read from the element (in its right form), or set by a writer.
    bool isGiven (const juce::String& name) const;

private:
    friend Values defaults (const Element&);
    friend Values read (const Element&, const juce::XmlElement&);

    const Element* schema;
    std::vector<juce::var> values;
    std::vector<bool> given;

    int find (const juce::String& name) const;
    void store (const juce::String& name, juce::var value);
};

// Every attribute at its default, all of them given (the default element).
Values defaults (const Element& schema);

// Each attribute of the schema from the element: a value in the type's form
// kept within its range, or the default when the attribute is missing or
// not of its type (then it counts as not given). Attributes the schema does
// not know are not read.
Values read (const Element& schema, const juce::XmlElement& element);

// Sets the given values on the element in the schema's order; a value of
// an unlessDefault attribute only when it is not its default.
void write (const Values& values, juce::XmlElement& element);
} // namespace PatchSchema
