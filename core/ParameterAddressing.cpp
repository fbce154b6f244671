/*
 * Finds parameters by slash-separated text paths, in a patch and in the plug-ins it holds, and
 * reads, sets, lists and names them. A path is split into words, the root ParametersManager
 * resolves them to a kind with pointers, and the functions then act on a MyParameter, a plug-in's
 * parameter or a command. Those pointers hold only while the structure stands, so the queries and
 * the setter by path resolve and use them under a ScopedRead. Nested patches chain their
 * ParameterPathLocks, and readers and structure changes meet at the outermost one. The tree and
 * name functions at the end produce the words that findPluginParameterIndex turns back into
 * indices.
 */
#include "core/ParameterAddressing.h"

#include "core/MyParameter.h"
#include "core/OutsideNumbers.h"
#include "platform/RealtimeThreads.h"

#include <algorithm>
#include <cmath>

//==============================================================================
ParameterPathLock::~ParameterPathLock()
{
    // Leaving the outer lock first takes this one off that lock's joined list, so no pointer to a
    // destroyed lock stays there. The locks joined to this one then lose their outer pointer, and
    // each becomes the top of its own chain.
    join (nullptr);

    const std::lock_guard<std::recursive_mutex> lock (listsMutex);

    for (auto* inner : joined)
        inner->outer.store (nullptr);
}

// Follows the outer pointers to the end of the chain; a lock joined to nothing is its own
// outermost. A join may change the answer right after it is given, which is why ScopedRead and
// enterOutermostWrite ask again once they hold the lock.
ParameterPathLock& ParameterPathLock::outermost() const noexcept
{
    auto* lock = const_cast<ParameterPathLock*> (this);

    while (auto* next = lock->outer.load())
        lock = next;

    return *lock;
}

// Moves this lock from its present outer lock to newOuter, or to none when that is null; naming
// the present one again does nothing. Locks joined below this one move with it, as their chains
// run through it.
void ParameterPathLock::join (ParameterPathLock* newOuter)
{
    auto* current = outer.load();

    if (current == newOuter)
        return;

    // A cycle would make outermost() loop for ever.
    jassert (newOuter == nullptr || &newOuter->outermost() != this);
    jassert (! isChangingStructure());

    // Readers that went by the old lock finish before the paths below this
    // one answer to the new one.
    const juce::ScopedWriteLock readersOut (outermost().readWrite);

    if (current != nullptr)
    {
        const std::lock_guard<std::recursive_mutex> lock (current->listsMutex);
        current->joined.erase (std::remove (current->joined.begin(), current->joined.end(), this), current->joined.end());
    }

    if (newOuter != nullptr)
    {
        const std::lock_guard<std::recursive_mutex> lock (newOuter->listsMutex);
        newOuter->joined.push_back (this);
    }

    // Stored while the old outermost lock is still held for writing: a reader of these paths
    // waiting there finds another outermost lock once it gets in, leaves and tries again.
    outer.store (newOuter);
}

// Calls this lock's own observers, then goes down through the joined locks, so a change at the top
// also reaches observers registered below. The mutex is recursive because a callback may add or
// remove observers on this thread while it is held.
template <typename Call>
void ParameterPathLock::tellObservers (Call&& call)
{
    const std::lock_guard<std::recursive_mutex> lock (listsMutex);

    // By index: an observer may come or go on this thread meanwhile.
    for (size_t i = 0; i < observers.size(); ++i)
        call (*observers[i]);

    for (size_t i = 0; i < joined.size(); ++i)
        joined[i]->tellObservers (call);
}

ParameterPathLock::ScopedRead::ScopedRead (ParameterPathLock& lock)
{
    if (RealtimeThreads::isMessageThread())
        return;

    // The lock may join another meanwhile (on the message thread): the read
    // counts only under the outermost one as it stands once it is held.
    for (;;)
    {
        auto& top = lock.outermost();
        top.readWrite.enterRead();

        if (&top == &lock.outermost())
        {
            taken = &top;
            return;
        }

        top.readWrite.exitRead();
    }
}

ParameterPathLock::ScopedRead::~ScopedRead()
{
    if (taken != nullptr)
        taken->readWrite.exitRead();
}

// The same retry as in ScopedRead, but for writing and on the message thread too. The caller must
// exit the lock that is returned, as ScopedStructureChange does.
ParameterPathLock& ParameterPathLock::enterOutermostWrite()
{
    for (;;)
    {
        auto& top = outermost();
        top.readWrite.enterWrite();

        if (&top == &outermost())
            return top;

        top.readWrite.exitWrite();
    }
}

// Changes may nest: JUCE's ReadWriteLock lets the writing thread enter again, and changeDepth
// counts the levels. For one change inside another the depth runs 1, 2, 1, 0, and observers are
// told only at the first and last step.
ParameterPathLock::ScopedStructureChange::ScopedStructureChange (ParameterPathLock& lock)
    : taken (lock.enterOutermostWrite())
{
    if (taken.changeDepth.load() == 0)
    {
        // Set before the depth, because isChangingStructure() reads them the other way round.
        // Otherwise the thread of an earlier change, whose id is still stored, could see a depth
        // of 1 and take this change for its own.
        taken.changingThread.store (juce::Thread::getCurrentThreadId());
        taken.changeDepth.store (1);
        taken.tellObservers ([] (StructureObserver& o)
                             { o.structureChangeStarting(); });
    }
    else
    {
        taken.changeDepth.fetch_add (1);
    }
}

ParameterPathLock::ScopedStructureChange::~ScopedStructureChange()
{
    // fetch_sub returns the depth before the subtraction, so 1 means that the outermost change
    // ends. Observers hear of it while the write lock is still held, so readers that take the lock
    // wait until they are done, yet isChangingStructure() is already false.
    if (taken.changeDepth.fetch_sub (1) == 1)
        taken.tellObservers ([] (StructureObserver& o)
                             { o.structureChangeEnded(); });

    taken.readWrite.exitWrite();
}

void ParameterPathLock::addStructureObserver (StructureObserver& observer)
{
    const std::lock_guard<std::recursive_mutex> lock (listsMutex);
    observers.push_back (&observer);
}

void ParameterPathLock::removeStructureObserver (StructureObserver& observer)
{
    const std::lock_guard<std::recursive_mutex> lock (listsMutex);
    observers.erase (std::remove (observers.begin(), observers.end(), &observer), observers.end());
}

// True only on the thread that makes the change; other threads get false even while it runs.
bool ParameterPathLock::isChangingStructure() const noexcept
{
    const auto& top = outermost();
    return top.changeDepth.load() > 0 && top.changingThread.load() == juce::Thread::getCurrentThreadId();
}

// Only a plug-in that is itself a ParametersManager has a path lock to join; for others this does
// nothing.
void joinParameterPaths (juce::AudioProcessor& plugin, ParameterPathLock& lock)
{
    if (auto* manager = dynamic_cast<ParametersManager*> (&plugin))
        manager->getPathLock().join (&lock);
}

//==============================================================================
juce::StringArray splitParameterPath (const juce::String& path)
{
    // Slashes between apostrophes do not split, and the apostrophes stay on the word until the
    // loop below removes them: synth/'Osc/Mix'/3 gives synth, Osc/Mix and 3. An empty path gives
    // no words.
    juce::StringArray words;
    words.addTokens (path, "/", "'");

    for (auto& word : words)
        if (word.startsWithChar ('\''))
            word = word.removeCharacters ("'");

    return words;
}

// Takes digits only, so an empty word, a sign or a space gives -1: "007" is 7, "+7" is -1. A
// number beyond 64 bits is read as the largest value, which the limit below turns into -1 before
// anything is narrowed to int.
int parsePathNumber (const juce::String& word) noexcept
{
    if (word.isEmpty() || ! word.containsOnly ("0123456789"))
        return -1;

    // No list is a billion long; a larger number names nothing.
    const auto number = OutsideNumbers::parseInteger (word).value_or (-1);
    return number <= 999999999 ? (int) number : -1;
}

// Matches whole words only: "synth/1" is a prefix of "synth/1/gain" but not of "synth/10", where
// the character after the prefix is '0' and not a slash. An empty prefix matches nothing.
bool pathHasPrefix (const juce::String& path, const juce::String& prefix)
{
    if (prefix.isEmpty() || ! path.startsWith (prefix))
        return false;

    return path.length() == prefix.length() || path[prefix.length()] == '/' || prefix.endsWithChar ('/');
}

//==============================================================================
namespace
{
// JUCE's Array returns null for an index outside it, so a missing plug-in and a bad index end the
// same way.
juce::AudioProcessorParameter* getPluginParameter (juce::AudioProcessor* plugin, int index)
{
    return plugin != nullptr ? plugin->getParameters()[index] : nullptr;
}

// The outcome of one resolution, with what it points to.
struct Resolved
{
    int kind = ParametersManager::resolvedNothing;
    MyParameter* parameter = nullptr;
    juce::AudioProcessor* plugin = nullptr;
    int index = -1;

    // Null for the other kinds and for an index the plug-in does not have, so callers test this
    // pointer instead of the kind.
    juce::AudioProcessorParameter* pluginParameter() const { return kind == ParametersManager::resolvedPluginParameter ? getPluginParameter (plugin, index) : nullptr; }
};

Resolved resolve (ParametersManager& root, const juce::String& path)
{
    Resolved r;
    r.kind = resolveParameterFromPath (root, path, r.parameter, r.plugin, r.index);
    return r;
}

// A read-out for people: at most two decimals and no trailing zeros ("-15",
// "0.25", "-0.07" rather than "-0.0706711").
juce::String doubleText (double value)
{
    auto text = juce::String (value, 2);

    // Zeros are trimmed only when there is a decimal point, so those of a whole number stay.
    // -0.001 becomes "-0.00", then "-0", and is shown as "0".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? juce::String ("0") : text;
}
} // namespace

// An empty path returns before the outputs are written, so callers should give them starting
// values, as Resolved does.
int resolveParameterFromPath (ParametersManager& root,
                              const juce::String& path,
                              MyParameter*& parameter,
                              juce::AudioProcessor*& plugin,
                              int& parameterIndex)
{
    const auto words = splitParameterPath (path);

    if (words.isEmpty())
        return ParametersManager::resolvedNothing;

    return root.resolveParameterPath (words, 0, parameter, plugin, parameterIndex);
}

namespace
{
// A set on a thread that may lock: a plug-in parameter's listeners (editors,
// hosts, a built-in's tree) are called through the framework.
void setWithListeners (const ParameterTarget& target, float value)
{
    if (target.myParameter != nullptr)
    {
        target.myParameter->setValue (value, true);
        return;
    }

    // A host may misbehave on values outside the normalised range.
    const auto limited = juce::jlimit (0.0f, 1.0f, value);
    target.pluginParameter->setValue (limited);
    target.pluginParameter->sendValueChangedMessageToListeners (limited);
}
} // namespace

// Unlike setWithListeners, this does not itself call a plug-in parameter's listeners. A plug-in
// that is a RealtimeParameterSetter gets the value by index through that interface, any other
// directly through its parameter.
void ParameterTarget::setValue (float normalised) const noexcept
{
    // Checked before the limiting below, because NaN passes through jlimit unchanged.
    if (! std::isfinite (normalised))
        return;

    if (myParameter != nullptr)
    {
        myParameter->setValue (normalised, true);
        return;
    }

    if (pluginParameter == nullptr)
        return;

    // A host may misbehave on values outside the normalised range.
    const auto limited = juce::jlimit (0.0f, 1.0f, normalised);

    if (setter != nullptr)
        setter->setParameterFromAudioThread (index, limited);
    else
        pluginParameter->setValue (limited);
}

// Takes no lock: the caller must keep the structure from changing while it uses the target, as
// setParameterValueFromPath does with its ScopedRead. A command keeps its kind but has no
// parameter pointer.
ParameterTarget resolveParameterTarget (ParametersManager& root, const juce::String& path)
{
    const auto r = resolve (root, path);
    ParameterTarget target;
    target.kind = r.kind;

    if (r.kind == ParametersManager::resolvedMyParameter)
    {
        target.myParameter = r.parameter;
        target.onlyStores = true;
    }
    else if (auto* p = r.pluginParameter())
    {
        target.pluginParameter = p;
        target.setter = dynamic_cast<RealtimeParameterSetter*> (r.plugin);
        target.index = r.index;
        target.onlyStores = target.setter != nullptr && target.setter->settingOnlyStores (r.index);
    }
    else if (r.kind == ParametersManager::resolvedPluginParameter)
    {
        // The path was resolved to a plug-in parameter, but the plug-in has none at that index, so
        // the kind must not promise one.
        target.kind = ParametersManager::resolvedNothing;
    }

    return target;
}

// Offers the write in order: the root may defer it by path, then queue it for the resolved target,
// and only if it does neither is the value set here with listeners. A value that is not finite, or
// a path that names nothing settable and no command, changes nothing.
void setParameterValueFromPath (ParametersManager& root, const juce::String& path, float value)
{
    if (! std::isfinite (value))
        return;

    if (root.deferParameterWrite (path, value))
        return;

    // Carries the outcome out of the locked block. The target's pointers stay behind, as they hold
    // only under the lock, so a command is passed on by its path.
    int kind;

    {
        const ParameterPathLock::ScopedRead reader (root.getPathLock());
        const auto target = resolveParameterTarget (root, path);
        kind = target.kind;

        if (target.isSettable() && ! root.queueParameterWrite (target, value))
            setWithListeners (target, value);
    }

    // Outside the read lock: a command may change the patch's structure.
    if (kind == ParametersManager::resolvedCommand)
        root.setParameterValueByPath (path, value);
}

// Commands count as existing, although the value queries below give 0 or an empty text for them.
bool parameterPathExists (ParametersManager& root, const juce::String& path)
{
    const ParameterPathLock::ScopedRead reader (root.getPathLock());
    return resolve (root, path).kind != ParametersManager::resolvedNothing;
}

bool isBuiltInParameterPath (ParametersManager& root, const juce::String& path)
{
    const ParameterPathLock::ScopedRead reader (root.getPathLock());
    const auto r = resolve (root, path);
    return r.kind == ParametersManager::resolvedMyParameter
           || (r.kind == ParametersManager::resolvedPluginParameter && root.isBuiltInPlugin (r.plugin));
}

// An unknown path also gives 0; a caller that must tell it from a real 0 can ask
// parameterPathExists.
float getParameterNormalisedValue (ParametersManager& root, const juce::String& path)
{
    const ParameterPathLock::ScopedRead reader (root.getPathLock());
    const auto r = resolve (root, path);

    if (r.kind == ParametersManager::resolvedMyParameter)
        return r.parameter->getValue();

    if (auto* p = r.pluginParameter())
        return juce::jlimit (0.0f, 1.0f, p->getValue());

    return 0.0f;
}

// Reads the text in the parameter's own units: with a range of -60 to 12, "-24 dB" gives (-24 +
// 60) / 72 = 0.5. Text that starts with no number counts as 0, moved into the range if need be. A
// plug-in interprets the text for its own parameters.
float getNormalisedValueForText (ParametersManager& root, const juce::String& path, const juce::String& text)
{
    const ParameterPathLock::ScopedRead reader (root.getPathLock());
    const auto r = resolve (root, path);

    if (r.kind == ParametersManager::resolvedMyParameter)
    {
        const auto range = r.parameter->getMaxValue() - r.parameter->getMinValue();
        // Limited as a double, so that a huge number is inside the range before it is narrowed to
        // float.
        const auto value = (float) juce::jlimit ((double) r.parameter->getMinValue(), (double) r.parameter->getMaxValue(), OutsideNumbers::parseLeadingReal (text).value_or (0.0));
        return range != 0.0f ? (value - r.parameter->getMinValue()) / range : 0.0f;
    }

    if (auto* p = r.pluginParameter())
        return p->getValueForText (text);

    return 0.0f;
}

namespace
{
// The minimum or maximum of what a path names, as text.
juce::String rangeEndText (ParametersManager& root, const juce::String& path, bool maximum)
{
    const ParameterPathLock::ScopedRead reader (root.getPathLock());
    const auto r = resolve (root, path);

    if (r.kind == ParametersManager::resolvedMyParameter)
        return doubleText (maximum ? r.parameter->getMaxValue() : r.parameter->getMinValue());

    // A plug-in parameter gives no minimum or maximum here, so the text it shows for normalised 0
    // or 1 is used, with 10 as the requested length.
    if (auto* p = r.pluginParameter())
        return p->getText (maximum ? 1.0f : 0.0f, 10);

    return {};
}
} // namespace

juce::String getParameterMinText (ParametersManager& root, const juce::String& path)
{
    return rangeEndText (root, path, false);
}

juce::String getParameterMaxText (ParametersManager& root, const juce::String& path)
{
    return rangeEndText (root, path, true);
}

juce::String getParameterValueText (ParametersManager& root, const juce::String& path)
{
    const ParameterPathLock::ScopedRead reader (root.getPathLock());
    const auto r = resolve (root, path);

    if (r.kind == ParametersManager::resolvedMyParameter)
        return doubleText (r.parameter->getDenormalisedValue()) + " " + r.parameter->getLabel();

    if (auto* p = r.pluginParameter())
        return p->getCurrentValueAsText() + " " + p->getLabel();

    return {};
}

//==============================================================================
namespace
{
// The tree, the lookup and the path names all read names through parameterName with this one
// length, so a long name is cut alike wherever it is compared.
constexpr int maxParameterNameLength = 100;

juce::String parameterName (juce::AudioProcessor& plugin, int index)
{
    auto* p = plugin.getParameters()[index];
    return p != nullptr ? p->getName (maxParameterNameLength) : juce::String();
}

// Makers whose plug-ins end their parameter list with a run of unnamed
// stand-ins that nobody wants in a picker. Matched against the description's
// manufacturer name; the first rule that matches applies.
struct TrailingParameterRule
{
    const char* manufacturer;
    bool manufacturerIsPrefix;
    bool (*isStandIn) (const juce::String& name, int index);
};

// Each test gets the name with its index. The first rule drops a parameter named by its own index,
// such as "57" at 57; the second drops names that begin with # or are enclosed in braces.
const TrailingParameterRule trailingParameterRules[] = {
    {"Spectrasonics", false, [] (const juce::String& name, int index)
     { return name == juce::String (index); }},
    {"Native Instruments", true, [] (const juce::String& name, int)
     { return name.matchesWildcard ("#*", false) || name.matchesWildcard ("{*}", false); }},
};

juce::PluginDescription describePlugin (juce::AudioProcessor& plugin)
{
    // Any other processor gets an empty description, which matches none of the manufacturer rules.
    if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&plugin))
        return instance->getPluginDescription();

    return {};
}
} // namespace

// Null for an ordinary plug-in, for null, and for a manager that is a path root; such a root is
// then handled through its plain parameter list.
ParametersManager* getNestedPathManager (juce::AudioProcessor* plugin)
{
    auto* manager = dynamic_cast<ParametersManager*> (plugin);
    return manager != nullptr && ! manager->isPathRoot() ? manager : nullptr;
}

// A nested manager builds its own tree; for other plug-ins the parameter names become leaves under
// nodeName, and a null plug-in gives the node alone. Only the end of the list is shortened, by
// lowering n, so the remaining parameters keep their indices.
std::unique_ptr<NamePathTree> buildPluginParameterTree (ParametersManager& context,
                                                        juce::AudioProcessor* plugin,
                                                        const juce::String& nodeName,
                                                        bool formatAddsMidiCcParameters)
{
    if (auto* nested = getNestedPathManager (plugin))
        return nested->buildParameterTree (nodeName);

    auto tree = std::make_unique<NamePathTree> (nodeName);

    if (plugin == nullptr)
        return tree;

    auto n = plugin->getParameters().size();
    const auto description = describePlugin (*plugin);

    if (context.getPathSettings().getIgnoreVst3MidiCcParams() && formatAddsMidiCcParameters)
        while (n > 0 && parameterName (*plugin, n - 1).startsWith ("MIDI CC "))
            --n;

    for (auto& rule : trailingParameterRules)
    {
        const auto matches = rule.manufacturerIsPrefix ? description.manufacturerName.startsWith (rule.manufacturer)
                                                       : description.manufacturerName == rule.manufacturer;

        if (! matches)
            continue;

        while (n > 0 && rule.isStandIn (parameterName (*plugin, n - 1), n - 1))
            --n;

        break;
    }

    for (int i = 0; i < n; ++i)
    {
        const auto name = parameterName (*plugin, i);

        if (name.isEmpty())
            continue;

        // The apostrophes are those splitParameterPath understands, so a name with a slash stays
        // one word when the path is read back.
        tree->addLeaf (name.containsAnyOf ("/:") ? name.quoted ('\'') : name);
    }

    return tree;
}

// Expects a word already split and without its quotes. "#12" means index 12; any other word is
// compared with the names, and the first of several equal names wins.
int findPluginParameterIndex (const juce::String& word, juce::AudioProcessor* plugin)
{
    if (word.isEmpty() || plugin == nullptr)
        return -1;

    const auto numParameters = plugin->getParameters().size();

    if (word.startsWithChar ('#'))
    {
        // Read as the C library's atoi does (leading digits, none reads as
        // 0), but without its undefined overflow.
        const auto index = OutsideNumbers::parseLeadingInteger (word.substring (1)).value_or (0);
        // Compared as 64-bit numbers, so a huge index fails here and cannot wrap into a valid one
        // when cast to int.
        return juce::isPositiveAndBelow (index, (juce::int64) numParameters) ? (int) index : -1;
    }

    for (int i = 0; i < numParameters; ++i)
        if (parameterName (*plugin, i) == word)
            return i;

    return -1;
}

// Gives the name only when no other parameter shares it, because findPluginParameterIndex stops at
// the first match: two parameters called "Gain" at 3 and 7 become "#3" and "#7". An index outside
// the list also comes back as "#index", which that lookup answers with -1.
juce::String getParameterPathName (juce::AudioProcessor* plugin, int index)
{
    const auto byIndex = "#" + juce::String (index);

    if (plugin == nullptr || ! juce::isPositiveAndBelow (index, plugin->getParameters().size()))
        return byIndex;

    const auto name = parameterName (*plugin, index);

    for (int i = 0; i < plugin->getParameters().size(); ++i)
        if (i != index && parameterName (*plugin, i) == name)
            return byIndex;

    return name.containsChar ('/') ? name.quoted ('\'') : name;
}
