#include "engine/macros/MacroParameter.h"

#include "core/EngineEdition.h"
#include "core/OutsideNumbers.h"
#include "core/ParameterAddressing.h"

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

    for (int i = 0; i < wordIndex; ++i)
    {
        const auto slash = path.indexOfChar (start, '/');

        if (slash < 0)
            return false;

        start = slash + 1;
    }

    end = path.indexOfChar (start, '/');

    if (end < 0)
        end = path.length();

    return true;
}

// The index of the number word in a path that matches an insert prefix: the
// prefix ends with "/", so it is the number of "/" in the prefix.
int numberWordIndex (const juce::String& insertPrefix)
{
    int count = 0;

    for (auto c : insertPrefix)
        if (c == '/')
            ++count;

    return count;
}
} // namespace

//==============================================================================
MacroLink::MacroLink (LayerProcessor* layer, const juce::String& path)
    : targetLayer (layer), paramPath (path)
{
    for (int i = 0; i < tableSize; ++i)
        table.set (i, (float) i / (float) (tableSize - 1));

    curve.changeCallback = [this] { updateTable(); };
}

MacroLink::MacroLink (const MacroLink& other)
    : MacroLink (nullptr, {})
{
    if (auto xml = other.createXml ("link"))
        restoreFromXml (*xml);
}

MacroLink::~MacroLink()
{
    curve.changeCallback = nullptr;
}

std::unique_ptr<juce::XmlElement> MacroLink::createXml (const juce::String& tagName) const
{
    auto element = std::make_unique<juce::XmlElement> (tagName);
    element->setAttribute ("paramPath", getParamPath());
    element->setAttribute ("enabled", enabled.load() ? 1 : 0);
    // The AAX build's older engine has no stepped links.
    if (! EngineEdition::isAaxEngine)
        element->setAttribute ("stepped", stepped.load() ? 1 : 0);

    element->addChildElement (curve.createXml ("curve").release());
    return element;
}

void MacroLink::restoreFromXml (const juce::XmlElement& element)
{
    setParamPath (upgradeLegacyLinkPath (element.getStringAttribute ("paramPath")));
    enabled.store (element.getBoolAttribute ("enabled", true));
    stepped.store (! EngineEdition::isAaxEngine && element.getBoolAttribute ("stepped", false));

    if (auto* curveElement = element.getChildByName ("curve"))
    {
        // One render at the end, not one per step of the restore.
        const juce::ScopedValueSetter<std::function<void()>> quiet (curve.changeCallback, nullptr);
        curve.restoreFromXml (*curveElement);
    }

    held.store (false);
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

    if (std::isnan (x) || x < 0.0f)
        return table.get (0);

    if (x >= 1.0f)
        return table.get (size - 1);

    if (stepped.load (std::memory_order_relaxed) && ! EngineEdition::isAaxEngine)
        return table.get ((int) ((float) (size - 1) * x + 0.5f));

    return table.interpolateBounded (x);
}

juce::String MacroLink::getParamPath() const
{
    const juce::SpinLock::ScopedLockType lock (pathLock);
    return paramPath;
}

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
    publishedAddress.store (published.get());
}

MacroLinkList::~MacroLinkList() = default;

MacroLink* MacroLinkList::operator[] (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, size()) ? links[(size_t) index].get() : nullptr;
}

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
    if (link == nullptr || ! juce::isPositiveAndBelow (index, size()))
        return nullptr;

    auto* raw = link.get();
    links[(size_t) index] = std::shared_ptr<MacroLink> (std::move (link));
    publish();
    return raw;
}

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
    if (links.empty())
        return;

    links.clear();
    publish();
}

std::shared_ptr<const MacroLinkList::Snapshot> MacroLinkList::getSnapshot() const
{
    const juce::SpinLock::ScopedLockType lock (publishLock);
    return published;
}

void MacroLinkList::publish()
{
    auto next = std::make_shared<const Snapshot> (links);

    // The old snapshot may hold the last reference to removed links: it is
    // released here, outside the lock.
    {
        const juce::SpinLock::ScopedLockType lock (publishLock);
        std::swap (published, next);
        publishedAddress.store (published.get(), std::memory_order_release);
    }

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
          juce::ParameterID { parameterId, 1 },
          name,
          range,
          defaultValue,
          juce::AudioParameterFloatAttributes()
              .withLabel (label)
              .withCategory (juce::AudioProcessorParameter::genericParameter)
              .withStringFromValueFunction ([] (float v, int maximumLength)
                                            {
                                                const juce::String text (v);
                                                return maximumLength > 0 ? text.substring (0, maximumLength) : text;
                                            })
              .withValueFromStringFunction ([] (const juce::String& text) { return OutsideNumbers::toLeadingFloat (text, 0.0f); })),
      currentName (name)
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
    auto replaced = newName;
    const juce::SpinLock::ScopedLockType lock (nameLock);
    std::swap (currentName, replaced);
}

//==============================================================================
MacroParameter::MacroParameter() = default;

std::unique_ptr<juce::XmlElement> MacroParameter::createXml (const juce::String& tagName, bool withCcNumber) const
{
    auto element = std::make_unique<juce::XmlElement> (tagName);
    element->setAttribute ("id", paramID);
    element->setAttribute ("name", name);
    element->setAttribute ("unit", unit);
    element->setAttribute ("value", (double) value.load());
    element->setAttribute ("minValue", (double) minValue);
    element->setAttribute ("maxValue", (double) maxValue);
    element->setAttribute ("valueStep", (double) valueStep);
    element->setAttribute ("defaultValue", (double) defaultValue);

    if (withCcNumber && midiCCnumber.load() >= 0)
        element->setAttribute ("midiCCnumber", midiCCnumber.load());

    for (auto& link : links)
        element->addChildElement (link->createXml ("link").release());

    return element;
}

void MacroParameter::restoreFromXml (const juce::XmlElement& element, bool readValue, bool readId, bool readCcNumber)
{
    if (readId && hostParameter == nullptr)
        paramID = element.getStringAttribute ("id");

    name = element.getStringAttribute ("name");
    unit = element.getStringAttribute ("unit");
    // Each number within float's finite range: one beyond it would be
    // written back as "inf", which no reader takes for a number.
    minValue = OutsideNumbers::floatAttribute (element, "minValue", 0.0f);
    maxValue = OutsideNumbers::floatAttribute (element, "maxValue", 0.0f);
    valueStep = OutsideNumbers::floatAttribute (element, "valueStep", 0.0f);
    defaultValue = OutsideNumbers::floatAttribute (element, "defaultValue", 0.0f);

    if (readValue)
        value.store (OutsideNumbers::floatAttribute (element, "value", 0.0f));

    if (readCcNumber)
    {
        const auto cc = OutsideNumbers::intAttribute (element, "midiCCnumber", noController);
        midiCCnumber = juce::isPositiveAndNotGreaterThan (cc, (int) channelPressure) ? cc : noController;
    }

    // Built aside and swapped in, so evaluations see the old list or the new
    // one.
    std::vector<std::unique_ptr<MacroLink>> restored;

    for (auto* child : element.getChildWithTagNameIterator ("link"))
    {
        restored.push_back (std::make_unique<MacroLink> (nullptr, juce::String()));
        restored.back()->restoreFromXml (*child);
    }

    links.replaceWith (std::move (restored));
}

float MacroParameter::getNormalisedValue() const noexcept
{
    const auto span = maxValue - minValue;

    if (! (std::abs (span) > 0.0f) || ! std::isfinite (span))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (value.load() - minValue) / span);
}

float MacroParameter::limitToRange (float v) const noexcept
{
    return juce::jlimit (juce::jmin (minValue, maxValue), juce::jmax (minValue, maxValue), v);
}

//==============================================================================
const MacroLinkMappingMode MacroLinkMappingMode::modes[5] = {
    { 1, "Min->Cur", min, current },
    { 2, "Min->Max", min, max },
    { 3, "Cur->Min", current, min },
    { 4, "Max->Cur", max, current },
    { 5, "Cur->Cur", current, current },
};

const MacroLinkMappingMode* MacroLinkMappingMode::find (int id) noexcept
{
    for (auto& mode : modes)
        if (mode.id == id)
            return &mode;

    return nullptr;
}

float MacroLinkMappingMode::apply (MacroLink& link, float currentValue) const
{
    if (! std::isfinite (currentValue))
        currentValue = 0.0f;

    auto output = [currentValue] (Point p) { return p == min ? 0.0f : p == max ? 1.0f : currentValue; };
    const auto startValue = output (start);
    const auto endValue = output (end);

    link.curve.setStartValue (startValue);
    link.curve.setEndValue (endValue);
    link.updateTable();

    if (std::abs (endValue - startValue) <= 0.01f)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (currentValue - startValue) / (endValue - startValue));
}

//==============================================================================
juce::String replacePathWord (const juce::String& path, int wordIndex, const juce::String& newWord)
{
    int start, end;

    if (! findPathWord (path, wordIndex, start, end))
        return path;

    return path.substring (0, start) + newWord + path.substring (end);
}

juce::String getPathWord (const juce::String& path, int wordIndex)
{
    int start, end;
    return findPathWord (path, wordIndex, start, end) ? path.substring (start, end) : juce::String();
}

juce::String upgradeLegacyLinkPath (const juce::String& path)
{
    if (getPathWord (path, 0) == "midi" && getPathWord (path, 2) == "effect")
        return replacePathWord (path, 2, "midiEffect");

    return path;
}

int removeLinksWithPrefix (MacroLinkList& links, const juce::String& prefix)
{
    return links.removeIf ([&] (const MacroLink& link) { return pathHasPrefix (link.getParamPath(), prefix); });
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

        const auto k = getPathWord (path, w).getIntValue() - 1;

        if (k < lo || k > hi)
            continue;

        const auto moved = k == from ? to : (to >= from ? k - 1 : k + 1);
        link->setParamPath (replacePathWord (path, w, juce::String (moved + 1)));
    }
}
