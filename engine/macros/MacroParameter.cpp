/*
 * Keeps a macro knob's state, the links that carry its value to parameters named by path, and the
 * list that owns those links. A link sends a position of 0 to 1 through a table rendered from its
 * curve, so evaluating it reads the table and not the curve. The list edits its own vector and
 * then publishes a copy, which readers on other threads hold as a snapshot that keeps its links
 * alive. Renumbering instead changes the paths inside existing links; no snapshot is published,
 * and readers notice by the path version.
 */
#include "engine/macros/MacroParameter.h"

#include "core/EngineEdition.h"
#include "core/OutsideNumbers.h"
#include "core/ParameterAddressing.h"
#include "core/PatchSchema.h"

#include <cmath>

namespace
{
// The start and end character of word index of a path split on "/"; false
// when the path has fewer words.
bool findPathWord (const juce::String& path, int wordIndex, int& start, int& end)
{
    if (wordIndex < 0)
        return false;

    start = 0;

    // Each pass moves start past one more slash. For word 2 of "inst/2/effect/3" start goes 0, 5,
    // 7, and the word ends at the slash at 13.
    for (int i = 0; i < wordIndex; ++i)
    {
        const auto slash = path.indexOfChar (start, '/');

        if (slash < 0)
            return false;

        start = slash + 1;
    }

    end = path.indexOfChar (start, '/');

    // The last word has no slash after it and runs to the end of the text. A path ending in "/"
    // therefore has an empty last word, which still counts as found.
    if (end < 0)
        end = path.length();

    return true;
}

// The index of the number word in a path that matches an insert prefix: the
// prefix ends with "/", so it is the number of "/" in the prefix.
int numberWordIndex (const juce::String& insertPrefix)
{
    // "inst/2/effect/" has three slashes, so in "inst/2/effect/4" the number is word 3, counted
    // from 0.
    int count = 0;

    for (auto c : insertPrefix)
        if (c == '/')
            ++count;

    return count;
}
} // namespace

//==============================================================================
MacroLink::MacroLink (LayerProcessor* layer, const juce::String& path)
    : targetLayer (layer)
    , paramPath (path)
{
    // The table starts as a straight line from exactly 0 to exactly 1, so a new link passes its
    // position through unchanged until updateTable first runs.
    for (int i = 0; i < tableSize; ++i)
        table.set (i, (float) i / (float) (tableSize - 1));

    // The callback holds this link's address, so another link must never take it over; each
    // constructor path sets up its own.
    curve.changeCallback = [this]
    { updateTable(); };
}

// Copies by way of the XML form, so only what createXml writes is carried over. The copy has no
// target layer and is not held, and its curve calls back to the copy rather than to the source.
MacroLink::MacroLink (const MacroLink& other)
    : MacroLink (nullptr, {})
{
    if (auto xml = other.createXml (PatchSchema::macroLink().tag))
        restoreFromXml (*xml);
}

MacroLink::~MacroLink()
{
    // Cut before the members are destroyed, so the curve cannot call updateTable on a link that is
    // already partly gone.
    curve.changeCallback = nullptr;
}

std::unique_ptr<juce::XmlElement> MacroLink::createXml (const juce::String& tagName) const
{
    const auto& schema = PatchSchema::macroLink();
    PatchSchema::Values values (schema);
    values.set (schema.paramPath, getParamPath());
    values.set (schema.enabled, enabled.load());

    // Left out where the edition has no stepped links; restoreFromXml applies the same condition,
    // so a patch that has the setting loads there as not stepped.
    if (EngineEdition::features.steppedMacroLinks)
        values.set (schema.stepped, stepped.load());

    auto element = std::make_unique<juce::XmlElement> (tagName);
    PatchSchema::write (values, *element);
    element->addChildElement (curve.createXml ("curve").release());
    return element;
}

void MacroLink::restoreFromXml (const juce::XmlElement& element)
{
    const auto& schema = PatchSchema::macroLink();
    const auto values = PatchSchema::read (schema, element);
    setParamPath (upgradeLegacyLinkPath (values.get (schema.paramPath)));
    enabled.store (values.get (schema.enabled));
    stepped.store (EngineEdition::features.steppedMacroLinks && values.get (schema.stepped));

    if (auto* curveElement = element.getChildByName ("curve"))
    {
        // One render at the end, not one per step of the restore.
        const juce::ScopedValueSetter<std::function<void()>> quiet (curve.changeCallback, nullptr);
        curve.restoreFromXml (*curveElement);
    }

    held.store (false);
    // Needed because the curve's callback was silenced during its restore. It also runs when the
    // element has no curve, and then renders the curve the link already had.
    updateTable();
}

void MacroLink::updateTable()
{
    curve.fillTable (table, 1.0f, 0.0f);
}

float MacroLink::evaluate (float x) const noexcept
{
    const auto size = table.getSize();

    if (size <= 0)
        return 0.0f;

    // NaN fails every comparison, so without its own test it would pass both range checks and
    // reach the conversion to an index.
    if (std::isnan (x) || x < 0.0f)
        return table.get (0);

    if (x >= 1.0f)
        return table.get (size - 1);

    // Stepped links take the nearest entry with no interpolation: in a table of 101 entries, x =
    // 0.256 gives 25.6 + 0.5, cut to entry 26. Relaxed order is enough, as no other data is read
    // on the strength of this flag.
    if (stepped.load (std::memory_order_relaxed) && EngineEdition::features.steppedMacroLinks)
        return table.get ((int) ((float) (size - 1) * x + 0.5f));

    return table.interpolateBounded (x);
}

juce::String MacroLink::getParamPath() const
{
    const juce::SpinLock::ScopedLockType lock (pathLock);
    return paramPath;
}

// The version goes up on each call, even when the text is the same. A reader that takes the
// version first and the path second may pair an old version with a new path, which only makes it
// resolve again; the other order could hide a change.
void MacroLink::setParamPath (const juce::String& path)
{
    // The old text is released outside the lock.
    auto replaced = path;
    const juce::SpinLock::ScopedLockType lock (pathLock);
    std::swap (paramPath, replaced);
    pathVersion.fetch_add (1, std::memory_order_release);
}

//==============================================================================
MacroLinkList::MacroLinkList()
    : published (std::make_shared<const Snapshot>())
{
    // An empty list is published from the start, so getSnapshot returns a list even before the
    // first edit.
    publishedAddress.store (published.get());
}

MacroLinkList::~MacroLinkList() = default;

MacroLink* MacroLinkList::operator[] (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, size()) ? links[(size_t) index].get() : nullptr;
}

// The list takes ownership. The returned pointer is valid only while the list or a snapshot still
// holds the link.
MacroLink* MacroLinkList::add (std::unique_ptr<MacroLink> link)
{
    if (link == nullptr)
        return nullptr;

    auto* raw = link.get();
    links.push_back (std::shared_ptr<MacroLink> (std::move (link)));
    publish();
    return raw;
}

MacroLink* MacroLinkList::addIfMissing (LayerProcessor* layer, const juce::String& path)
{
    // Only the path text decides what is a duplicate; the layer is not compared. Null tells the
    // caller that nothing was added.
    if (containsPath (path))
        return nullptr;

    return add (std::make_unique<MacroLink> (layer, path));
}

bool MacroLinkList::containsPath (const juce::String& path) const
{
    for (auto& link : links)
        if (link->getParamPath() == path)
            return true;

    return false;
}

void MacroLinkList::remove (int index)
{
    if (! juce::isPositiveAndBelow (index, size()))
        return;

    links.erase (links.begin() + index);
    publish();
}

MacroLink* MacroLinkList::replace (int index, std::unique_ptr<MacroLink> link)
{
    // When the index or the link is refused the list stays as it was, and a link passed in is
    // destroyed with the argument.
    if (link == nullptr || ! juce::isPositiveAndBelow (index, size()))
        return nullptr;

    auto* raw = link.get();
    links[(size_t) index] = std::shared_ptr<MacroLink> (std::move (link));
    publish();
    return raw;
}

// Publishes once for the whole exchange, so readers never see a partly filled list. Null entries
// are dropped, and an empty vector still publishes.
void MacroLinkList::replaceWith (std::vector<std::unique_ptr<MacroLink>> newLinks)
{
    links.clear();

    for (auto& link : newLinks)
        if (link != nullptr)
            links.push_back (std::shared_ptr<MacroLink> (std::move (link)));

    publish();
}

void MacroLinkList::clear()
{
    // Clearing an empty list publishes nothing, so onPublished is not called and the snapshot's
    // address stays the same.
    if (links.empty())
        return;

    links.clear();
    publish();
}

std::shared_ptr<const MacroLinkList::Snapshot> MacroLinkList::getSnapshot() const
{
    // The lock covers only the copying of a shared pointer; the caller then walks the snapshot
    // without any lock.
    const juce::SpinLock::ScopedLockType lock (publishLock);
    return published;
}

void MacroLinkList::publish()
{
    // Copies the pointers, not the links. A path or table changed later in a link is therefore
    // seen through older snapshots too.
    auto next = std::make_shared<const Snapshot> (links);

    // The old snapshot may hold the last reference to removed links: it is
    // released here, outside the lock.
    {
        const juce::SpinLock::ScopedLockType lock (publishLock);
        std::swap (published, next);
        // Lets a reader check without the lock whether its snapshot is still the latest. The
        // comparison holds only while the reader keeps that snapshot alive, since a freed address
        // could be used again.
        publishedAddress.store (published.get(), std::memory_order_release);
    }

    // Called after the lock is released, because the spin lock is not re-entrant and a callback
    // that took a snapshot would otherwise hang.
    if (onPublished)
        onPublished();
}

//==============================================================================
MacroHostParameter::MacroHostParameter (const juce::String& parameterId,
                                        const juce::String& name,
                                        juce::NormalisableRange<float> range,
                                        float defaultValue,
                                        const juce::String& label)
    : juce::AudioParameterFloat (
        juce::ParameterID{parameterId, 1},
        name,
        range,
        defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel (label)
            .withCategory (juce::AudioProcessorParameter::genericParameter)
            .withStringFromValueFunction ([] (float v, int maximumLength)
                                          {
                                                const juce::String text (v);
                                                // A maximum length of zero or less means no limit,
                                                // as in getName.
                                                return maximumLength > 0 ? text.substring (0, maximumLength) : text; })
            .withValueFromStringFunction ([] (const juce::String& text)
                                          { return OutsideNumbers::toLeadingFloat (text, 0.0f); }))
    , currentName (name)
{
}

juce::String MacroHostParameter::getName (int maximumStringLength) const
{
    juce::String name;

    {
        const juce::SpinLock::ScopedLockType lock (nameLock);
        name = currentName;
    }

    return maximumStringLength > 0 ? name.substring (0, maximumStringLength) : name;
}

void MacroHostParameter::setName (const juce::String& newName)
{
    // Declared before the lock, so the old name is released after the lock is.
    auto replaced = newName;
    const juce::SpinLock::ScopedLockType lock (nameLock);
    std::swap (currentName, replaced);
}

//==============================================================================
MacroParameter::MacroParameter() = default;

std::unique_ptr<juce::XmlElement> MacroParameter::createXml (const juce::String& tagName, bool withCcNumber, int index) const
{
    const auto& schema = PatchSchema::macro();
    PatchSchema::Values values (schema);
    values.set (schema.id, paramID);
    values.set (schema.name, name);
    values.set (schema.unit, unit);
    values.set (schema.value, (double) value.load());
    values.set (schema.minValue, (double) minValue);
    values.set (schema.maxValue, (double) maxValue);
    values.set (schema.valueStep, (double) valueStep);
    values.set (schema.defaultValue, (double) defaultValue);

    // An unassigned controller is negative and is not written, even when the caller asks for it.
    if (withCcNumber && midiCCnumber.load() >= 0)
        values.set (schema.midiCCnumber, midiCCnumber.load());

    if (index >= 0)
        values.set (schema.index, index);

    auto element = std::make_unique<juce::XmlElement> (tagName);
    PatchSchema::write (values, *element);

    for (auto& link : links)
        element->addChildElement (link->createXml (PatchSchema::macroLink().tag).release());

    return element;
}

void MacroParameter::restoreFromXml (const juce::XmlElement& element, bool readValue, bool readId, bool readCcNumber)
{
    const auto& schema = PatchSchema::macro();
    const auto values = PatchSchema::read (schema, element);

    // Once the knob has a host parameter, its identifier stays fixed whatever the patch says.
    if (readId && hostParameter == nullptr)
        paramID = values.get (schema.id);

    name = values.get (schema.name);
    unit = values.get (schema.unit);
    minValue = (float) values.get (schema.minValue);
    maxValue = (float) values.get (schema.maxValue);
    valueStep = (float) values.get (schema.valueStep);
    defaultValue = (float) values.get (schema.defaultValue);

    if (readValue)
        value.store ((float) values.get (schema.value));

    if (readCcNumber)
    {
        const auto cc = values.get (schema.midiCCnumber);
        // channelPressure is the highest number accepted, itself included; anything outside 0 to
        // that becomes noController.
        midiCCnumber = juce::isPositiveAndNotGreaterThan (cc, (int) channelPressure) ? cc : noController;
    }

    // Built aside and swapped in, so evaluations see the old list or the new
    // one.
    std::vector<std::unique_ptr<MacroLink>> restored;

    for (auto* child : element.getChildWithTagNameIterator (PatchSchema::macroLink().tag))
    {
        // Restored links have a path but no target layer. They replace the knob's links whichever
        // of the read flags are set.
        restored.push_back (std::make_unique<MacroLink> (nullptr, juce::String()));
        restored.back()->restoreFromXml (*child);
    }

    links.replaceWith (std::move (restored));
}

float MacroParameter::getNormalisedValue() const noexcept
{
    const auto span = maxValue - minValue;

    // Written as a negated test so that a NaN span is caught along with a zero one. A reversed
    // range works: from 10 to 0, the value 7.5 gives -2.5 / -10 = 0.25.
    if (! (std::abs (span) > 0.0f) || ! std::isfinite (span))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (value.load() - minValue) / span);
}

float MacroParameter::limitToRange (float v) const noexcept
{
    // The ends are sorted first because jlimit needs the lower one first, and minValue may be the
    // larger.
    return juce::jlimit (juce::jmin (minValue, maxValue), juce::jmax (minValue, maxValue), v);
}

//==============================================================================
const MacroLinkMappingMode MacroLinkMappingMode::modes[5] = {
    {1, "Min->Cur", min, current},
    {2, "Min->Max", min, max},
    {3, "Cur->Min", current, min},
    {4, "Max->Cur", max, current},
    {5, "Cur->Cur", current, current},
};

const MacroLinkMappingMode* MacroLinkMappingMode::find (int id) noexcept
{
    for (auto& mode : modes)
        if (mode.id == id)
            return &mode;

    return nullptr;
}

// Shapes the link's curve between the two chosen points and returns the knob position at which a
// straight line between them gives currentValue. With a current value of 0.4, Min->Cur and
// Max->Cur return 1, Cur->Min returns 0 and Min->Max returns 0.4.
float MacroLinkMappingMode::apply (MacroLink& link, float currentValue) const
{
    if (! std::isfinite (currentValue))
        currentValue = 0.0f;

    auto output = [currentValue] (Point p)
    { return p == min ? 0.0f : p == max ? 1.0f
                                        : currentValue; };
    const auto startValue = output (start);
    const auto endValue = output (end);

    link.curve.setStartValue (startValue);
    link.curve.setEndValue (endValue);
    link.updateTable();

    // Start and end this close would divide by almost nothing. Cur->Cur always ends here, as does
    // Min->Cur with a current value of 0.01 or less.
    if (std::abs (endValue - startValue) <= 0.01f)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (currentValue - startValue) / (endValue - startValue));
}

//==============================================================================
juce::String replacePathWord (const juce::String& path, int wordIndex, const juce::String& newWord)
{
    int start, end;

    // A path with too few words comes back unchanged, so callers need not check its length first.
    if (! findPathWord (path, wordIndex, start, end))
        return path;

    return path.substring (0, start) + newWord + path.substring (end);
}

juce::String getPathWord (const juce::String& path, int wordIndex)
{
    int start, end;
    // A missing word reads as empty text, which getIntValue turns into 0, below the first insert
    // number.
    return findPathWord (path, wordIndex, start, end) ? path.substring (start, end) : juce::String();
}

juce::String upgradeLegacyLinkPath (const juce::String& path)
{
    // "midi/1/effect/2" becomes "midi/1/midiEffect/2". Under other first words "effect" names the
    // audio chain and must stay.
    if (getPathWord (path, 0) == "midi" && getPathWord (path, 2) == "effect")
        return replacePathWord (path, 2, "midiEffect");

    return path;
}

int removeLinksWithPrefix (MacroLinkList& links, const juce::String& prefix)
{
    return links.removeIf ([&] (const MacroLink& link)
                           { return pathHasPrefix (link.getParamPath(), prefix); });
}

void renumberLinksAfterRemoval (MacroLinkList& links, const juce::String& insertPrefix, int removedNumber)
{
    const auto w = numberWordIndex (insertPrefix);

    for (auto& link : links)
    {
        const auto path = link->getParamPath();

        if (! pathHasPrefix (path, insertPrefix))
            continue;

        const auto n = getPathWord (path, w).getIntValue();

        // Numbers in paths count from 1. After the removal of 2, a link to 3 becomes 2 and a link
        // to 1 stays. Links to the removed number itself are not touched, so they have to be
        // removed before this runs, or they would point at the insert that moved up.
        if (n > removedNumber)
            link->setParamPath (replacePathWord (path, w, juce::String (n - 1)));
    }
}

void renumberLinksForMove (MacroLinkList& links, const juce::String& insertPrefix, int from, int to)
{
    const auto w = numberWordIndex (insertPrefix);
    const auto lo = juce::jmin (from, to), hi = juce::jmax (from, to);

    for (auto& link : links)
    {
        const auto path = link->getParamPath();

        if (! pathHasPrefix (path, insertPrefix))
            continue;

        // from and to count from 0 and the path from 1, hence the 1 taken off here and put back
        // below.
        const auto k = getPathWord (path, w).getIntValue() - 1;

        if (k < lo || k > hi)
            continue;

        // The moved insert takes its new place and those it passed shift one step towards the gap.
        // Moving 0 to 2 turns path numbers 1, 2, 3 into 3, 1, 2; moving 2 to 0 turns them into 2,
        // 3, 1. Each link is worked out from its own old number in one pass, so none is shifted
        // twice.
        const auto moved = k == from ? to : (to >= from ? k - 1 : k + 1);
        link->setParamPath (replacePathWord (path, w, juce::String (moved + 1)));
    }
}
