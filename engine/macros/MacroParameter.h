#pragma once

#include "core/Curves.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class LayerProcessor;

//==============================================================================
// One link from a macro knob to a parameter somewhere in the patch, addressed
// by a parameter path, with the response curve from knob position (0..1) to
// the parameter's normalised value.
//
// Threads: the list a link belongs to, its curve and its target layer are
// edited on the message thread (or on the host's thread while it restores a
// state). Knob movements evaluate links on whatever thread moved the knob:
// they read the path (guarded, because renumbering rewrites it), the flags
// (atomics, the link editor holds a link while the user drags its curve) and
// the rendered table (re-rendered in place, never resized).
class MacroLink
{
public:
    static constexpr int tableSize = 256;

    // The rising line from (0, 0) to (1, 1); entry i of the table is i / 255.
    MacroLink (LayerProcessor* layer, const juce::String& path);

    // A copy made through the link's XML; the target layer is the caller's
    // to set.
    explicit MacroLink (const MacroLink& other);
    MacroLink& operator= (const MacroLink&) = delete;
    ~MacroLink();

    // Attributes "paramPath", "enabled", "stepped" ("1"/"0") and the curve as
    // a child named "curve". The AAX build's older engine has no stepped
    // links: it writes no "stepped", ignores a stored one and interpolates.
    std::unique_ptr<juce::XmlElement> createXml (const juce::String& tagName) const;

    // Reads what createXml writes. Paths of the older MIDI-layer form
    // ("midi" n "effect" ...) become "midi" n "midiEffect" ...; a missing
    // "curve" child keeps the curve the link has. The target layer stays.
    void restoreFromXml (const juce::XmlElement& element);

    // Renders the curve into the table (scale 1, offset 0).
    void updateTable();

    // The table's value at knob position x: NaN counts as 0, below 0 the
    // first entry, 1 and above the last; a stepped link takes the nearest
    // entry, a smooth one interpolates. Any thread; no allocation.
    float evaluate (float x) const noexcept;

    // Any thread.
    juce::String getParamPath() const;
    // Message thread.
    void setParamPath (const juce::String& path);
    // Any thread, real-time safe: counts the path's changes, so that what
    // was resolved from an older path is known to be out of date.
    juce::uint32 getPathVersion() const noexcept { return pathVersion.load (std::memory_order_acquire); }

    // Message thread only.
    LayerProcessor* targetLayer = nullptr;
    // Edit it, then let updateCoefficients() run (every edit of the curve
    // does): the table follows through the curve's change callback.
    PiecewiseCurve curve{PiecewiseCurve::risingLine};
    FunctionTable table{tableSize};

    std::atomic<bool> stepped{false};
    std::atomic<bool> enabled{true};
    // Set by the link editor while the user drags the curve; never stored.
    std::atomic<bool> held{false};

private:
    mutable juce::SpinLock pathLock;
    juce::String paramPath;
    std::atomic<juce::uint32> pathVersion{0};

    JUCE_LEAK_DETECTOR (MacroLink)
};

//==============================================================================
// The links of one macro, in the order they were added.
//
// Message thread (or the host's thread restoring a state): every edit.
// Any thread: getSnapshot, which knob movements use. Each edit publishes a new
// immutable snapshot; an evaluation that started earlier finishes with the
// list it took (and keeps those links alive until it is done), so it never
// sees a list in the middle of a change.
class MacroLinkList
{
public:
    using Snapshot = std::vector<std::shared_ptr<MacroLink>>;

    MacroLinkList();
    ~MacroLinkList();

    int size() const noexcept { return (int) links.size(); }
    bool isEmpty() const noexcept { return links.empty(); }
    // Null for an index outside the list.
    MacroLink* operator[] (int index) const noexcept;

    Snapshot::const_iterator begin() const noexcept { return links.begin(); }
    Snapshot::const_iterator end() const noexcept { return links.end(); }

    MacroLink* add (std::unique_ptr<MacroLink> link);
    // Appends a new link for path unless a link has exactly that path.
    // Returns the new link, or null.
    MacroLink* addIfMissing (LayerProcessor* layer, const juce::String& path);
    bool containsPath (const juce::String& path) const;
    void remove (int index);
    // Puts link in the place of the one at index (which goes): an
    // evaluation sees the old link or the new one, never one half-restored.
    // Returns the new link, or null (and link is dropped) for a bad index.
    MacroLink* replace (int index, std::unique_ptr<MacroLink> link);
    void clear();
    // Every link at once: an evaluation sees the old list or the new one.
    void replaceWith (std::vector<std::unique_ptr<MacroLink>> newLinks);

    // Removes the links for which shouldRemove (const MacroLink&) is true,
    // keeping the order of the others. Returns how many went.
    template <typename Predicate>
    int removeIf (Predicate&& shouldRemove)
    {
        const auto before = links.size();
        links.erase (std::remove_if (links.begin(), links.end(), [&] (const std::shared_ptr<MacroLink>& l)
                                     { return shouldRemove (*l); }),
                     links.end());
        const auto removed = (int) (before - links.size());

        if (removed > 0)
            publish();

        return removed;
    }

    // Any thread.
    std::shared_ptr<const Snapshot> getSnapshot() const;

    // Any thread, real-time safe: the snapshot published last, to compare
    // with one held (which keeps its address from being reused).
    const Snapshot* getPublishedAddress() const noexcept { return publishedAddress.load (std::memory_order_acquire); }

    // Called on the editing thread after every edit has been published (the
    // knobs resolve the new links' paths for the thread that renders).
    std::function<void()> onPublished;

private:
    Snapshot links;
    std::shared_ptr<const Snapshot> published;
    std::atomic<const Snapshot*> publishedAddress{nullptr};
    mutable juce::SpinLock publishLock;

    void publish();

    JUCE_DECLARE_NON_COPYABLE (MacroLinkList)
};

//==============================================================================
// A macro knob's host parameter. The framework fixes a parameter's name at
// construction, but knobs are renamed after what they drive, so this one
// answers with a name that can be replaced. Hosts ask for the name on their
// own threads.
class MacroHostParameter : public juce::AudioParameterFloat
{
public:
    MacroHostParameter (const juce::String& parameterId,
                        const juce::String& name,
                        juce::NormalisableRange<float> range,
                        float defaultValue,
                        const juce::String& label);

    juce::String getName (int maximumStringLength) const override;
    void setName (const juce::String& newName);

private:
    mutable juce::SpinLock nameLock;
    juce::String currentName;
};

//==============================================================================
// One macro knob: its definition, its current value, the MIDI controller
// that drives it and its links.
struct MacroParameter
{
    static constexpr int noController = -1;
    static constexpr int channelPressure = 128;

    MacroParameter();

    // The element's attributes: "id", "name", "unit", then the five numbers
    // "value", "minValue", "maxValue", "valueStep", "defaultValue", then
    // "midiCCnumber" (only withCcNumber and a controller >= 0), "index" (only
    // an index of 0 or more: the knob's place in a patch or preset), then one
    // child per link made with the tag "link" (core/PatchSchema.h).
    std::unique_ptr<juce::XmlElement> createXml (const juce::String& tagName, bool withCcNumber, int index = -1) const;

    // Missing attributes and numbers that are none read as 0 (texts empty,
    // the controller -1); numbers are kept within float's finite range. Every link is replaced by the element's "link"
    // children. The id is only taken by a macro that has no host parameter:
    // a knob's id is what ties it to its host parameter, so it never changes.
    // The host parameter is left alone; callers push the value themselves.
    void restoreFromXml (const juce::XmlElement& element, bool readValue, bool readId, bool readCcNumber);

    // The position of value inside minValue..maxValue, 0..1; 0 when the
    // range is empty (an element without "maxValue" gives 0..0).
    float getNormalisedValue() const noexcept;
    // value limited to the range (either way round).
    float limitToRange (float v) const noexcept;

    juce::String paramID;
    juce::String name;
    juce::String unit;
    // Written by whichever thread moves the knob.
    std::atomic<float> value{0.0f};
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float valueStep = 0.0f;
    float defaultValue = 0.0f;
    // 0..127 a controller, 128 channel pressure, -1 none. Read by the audio
    // thread, which moves the knob when its controller comes.
    std::atomic<int> midiCCnumber{noController};
    // Owned by the processor's parameter tree; null for a record of its own.
    MacroHostParameter* hostParameter = nullptr;
    MacroLinkList links;

    // Set when the knob moved for the thread that renders blocks, which
    // drives its links at the start of its next block (or piece of one) and
    // clears it.
    std::atomic<bool> movePending{false};
    // Set when the host has not heard of such a move (a controller or a link
    // moved the knob): the message thread tells it afterwards.
    std::atomic<bool> hostEchoPending{false};

    JUCE_DECLARE_NON_COPYABLE (MacroParameter)
};

//==============================================================================
// The five ways the link editor offers to span a link between the driven
// parameter's minimum, current value and maximum.
struct MacroLinkMappingMode
{
    enum Point
    {
        min = 0,     // output 0
        current = 1, // the driven parameter's current normalised value
        max = 2      // output 1
    };

    int id;
    const char* name;
    Point start; // output at knob 0
    Point end;   // output at knob 1

    static const MacroLinkMappingMode modes[5];
    // Null for an unknown id.
    static const MacroLinkMappingMode* find (int id) noexcept;

    // Sets the start of the link's first segment and the end of its last
    // (the table follows) and returns the knob position at which the link
    // gives current: (current - start) / (end - start) limited to 0..1, or 0
    // where start and end (nearly) meet.
    float apply (MacroLink& link, float currentValue) const;
};

//==============================================================================
// Path rewriting for the link lists. A link matches a prefix as in
// pathHasPrefix (so "inst/1" never matches "inst/10/mixLevel"). The numbered
// word of an insert prefix is the word that follows it.

// Replaces word index (words split on "/", no quoting) and leaves the rest of
// the text as it was; the path is returned unchanged when it has no such word.
juce::String replacePathWord (const juce::String& path, int wordIndex, const juce::String& newWord);

// The word at index (split on "/", no quoting), or empty.
juce::String getPathWord (const juce::String& path, int wordIndex);

// "midi" n "effect" ... becomes "midi" n "midiEffect" ...; other paths stay.
juce::String upgradeLegacyLinkPath (const juce::String& path);

int removeLinksWithPrefix (MacroLinkList& links, const juce::String& prefix);

// After the insert numbered removedNumber (1-based) left the chain of an
// insert prefix: the later inserts' numbers go down by one.
void renumberLinksAfterRemoval (MacroLinkList& links, const juce::String& insertPrefix, int removedNumber);

// After the insert at from (0-based) moved to to: the numbers of the inserts
// between follow their plug-ins.
void renumberLinksForMove (MacroLinkList& links, const juce::String& insertPrefix, int from, int to);
