#pragma once

#include "core/ParametersManager.h"

#include <atomic>
#include <mutex>
#include <vector>

// Addressing parameters by path: words separated by "/", such as
// "inst/2/effect/1/_bypass" or "inst/1/plugin/Cutoff". A word may be enclosed
// in single quotes and then contain "/"; a plug-in parameter word is the
// parameter's name or "#" followed by its index.
//
// Threads: paths are resolved on the message thread, the MIDI-device and OSC
// threads and the threads on which hosts deliver automation, never on the
// audio thread. Off the message thread a resolution and the use of what it
// found happen under the engine's path lock (as a reader); every change of a
// layer list, an insert chain or a layer's main plug-in takes it as the
// writer (always on the message thread), so a path never reaches a layer or
// plug-in that is being removed. Commands that change the patch are applied
// on the message thread, in the order they arrive.
//
// The audio thread sets parameters only through targets resolved ahead
// (ParameterTarget): whoever holds such targets for a real-time thread is a
// StructureObserver, told when a structure change starts (from then on the
// targets must not be used) and when it has ended (resolve them again).

//==============================================================================
// The lock between path readers and the structure changes that could free
// what they resolve. Each engine owns one; what its paths reach into (a plug-in
// graph in one of its layers, an engine embedded in one) joins it, so a change
// anywhere inside one engine keeps out that engine's readers and tells that
// engine's observers, and no other engine in the process waits for it.
class ParameterPathLock
{
public:
    ParameterPathLock() = default;
    // Leaves the lock it joined; whatever joined this one stands alone again.
    ~ParameterPathLock();

    // Message thread, outside a structure change of this lock: from now on
    // its readers and structure changes take outer's (the lock of whatever
    // now holds this one's owner), and a change on either side tells the
    // observers of both. Waits for this lock's readers first. Null: it stands
    // alone again.
    void join (ParameterPathLock* outer);

    // Held while a path is resolved and used; on the message thread, which
    // makes every structure change itself, it takes nothing.
    class ScopedRead
    {
    public:
        explicit ScopedRead (ParameterPathLock& lock);
        ~ScopedRead();

    private:
        ParameterPathLock* taken = nullptr;
        JUCE_DECLARE_NON_COPYABLE (ScopedRead)
    };

    // Message thread: held around every change of a layer list, an insert
    // chain or a main plug-in. Re-entrant. Take it before the processor's
    // callback lock, so the audio thread never waits while readers finish.
    // The outermost one tells the structure observers when it starts and when
    // it ends.
    class ScopedStructureChange
    {
    public:
        explicit ScopedStructureChange (ParameterPathLock& lock);
        ~ScopedStructureChange();

    private:
        ParameterPathLock& taken;
        JUCE_DECLARE_NON_COPYABLE (ScopedStructureChange)
    };

    // Holders of resolved targets that a real-time thread uses. Both calls
    // come on the thread of the structure change (the message thread) with
    // the writer side held: structureChangeStarting before anything changes,
    // so a holder stops its real-time thread from using what it resolved
    // (and may still use it itself), structureChangeEnded once the change is
    // complete, so it resolves again. A change anywhere under the outermost
    // lock tells every observer of it and of what joined it: plug-in graphs
    // change without knowing whose paths reach into them.
    class StructureObserver
    {
    public:
        virtual ~StructureObserver() = default;
        virtual void structureChangeStarting() = 0;
        virtual void structureChangeEnded() = 0;
    };

    // An observer registers before its real-time thread first uses a target
    // and unregisters before it goes (while the calls above may be under way
    // on the message thread, unregistering waits for them).
    void addStructureObserver (StructureObserver& observer);
    void removeStructureObserver (StructureObserver& observer);

    // True on the thread that is inside a structure change of this lock (its
    // targets are half made until it ends).
    bool isChangingStructure() const noexcept;

private:
    ParameterPathLock& outermost() const noexcept;
    // The outermost lock's writer side, held.
    ParameterPathLock& enterOutermostWrite();

    template <typename Call>
    void tellObservers (Call&& call);

    juce::ReadWriteLock readWrite;
    std::atomic<ParameterPathLock*> outer{nullptr};

    // The observers of this lock and the locks that joined it; changed as
    // engines and graphs come and go, walked by the outermost change (under
    // the mutex, so an observer that unregisters waits for a call to it that
    // is under way).
    std::recursive_mutex listsMutex;
    std::vector<StructureObserver*> observers;
    std::vector<ParameterPathLock*> joined;

    // The depth of the structure changes under way, and their thread.
    std::atomic<int> changeDepth{0};
    std::atomic<juce::Thread::ThreadID> changingThread{nullptr};

    JUCE_DECLARE_NON_COPYABLE (ParameterPathLock)
};

// A plug-in put where an engine's or a graph's paths reach it: one that
// resolves paths of its own (a graph, an engine) joins that lock.
void joinParameterPaths (juce::AudioProcessor& plugin, ParameterPathLock& lock);

//==============================================================================
// A plug-in whose parameters reach its processing through listeners (the
// built-ins, an engine's macro knobs): it takes a value from a real-time
// thread without the locks the framework's listener calls take.
class RealtimeParameterSetter
{
public:
    virtual ~RealtimeParameterSetter() = default;

    // Real-time thread: sets parameter index to a normalised value and hands
    // it on to what processes it: no lock, no allocation, no message. The
    // listeners a message-thread set would reach see the same value.
    virtual void setParameterFromAudioThread (int index, float normalised) noexcept = 0;

    // Message thread: true when that setting of parameter index only stores
    // what it is given (the parameter's value and copies of it that the
    // processing reads when it next runs, nothing that acts on each change):
    // of several settings in a row, only the last then counts, and the
    // others may be left out. False unless the plug-in knows.
    virtual bool settingOnlyStores (int index) const noexcept
    {
        juce::ignoreUnused (index);
        return false;
    }
};

// What a path named, held for setting it later, on a real-time thread as well:
// a MyParameter or a plug-in's parameter (commands are applied by path).
// Valid while the structure it was resolved in stands (StructureObserver).
struct ParameterTarget
{
    int kind = ParametersManager::resolvedNothing;
    MyParameter* myParameter = nullptr;
    juce::AudioProcessorParameter* pluginParameter = nullptr;
    RealtimeParameterSetter* setter = nullptr;
    int index = -1;
    // Setting it only stores the value (a MyParameter, whose callbacks only
    // store, or a plug-in parameter whose setter says so): see
    // RealtimeParameterSetter::settingOnlyStores.
    bool onlyStores = false;

    bool isSettable() const noexcept { return myParameter != nullptr || pluginParameter != nullptr; }
    bool isCommand() const noexcept { return kind == ParametersManager::resolvedCommand; }

    // Any thread, real-time safe: a MyParameter's value (its owner told), a
    // plug-in parameter's through its RealtimeParameterSetter or its own
    // setValue, limited to 0..1. Non-finite values are ignored.
    void setValue (float normalised) const noexcept;

    bool operator== (const ParameterTarget& other) const noexcept
    {
        return kind == other.kind && myParameter == other.myParameter && pluginParameter == other.pluginParameter;
    }
};

// Resolves path to a target (nothing, a command, or something settable).
// Off the message thread, under a ParameterPathLock::ScopedRead of root's
// lock.
ParameterTarget resolveParameterTarget (ParametersManager& root, const juce::String& path);

//==============================================================================
// Splits a path into its words: "/" separates, a word in single quotes may
// hold "/", and a quoted word loses every "'" it contains.
juce::StringArray splitParameterPath (const juce::String& path);

// A layer or insert number word: only a plain decimal number counts (no
// sign, no trailing letters, so "1x" never reads as 1); -1 for anything else.
int parsePathNumber (const juce::String& word) noexcept;

// True when path is prefix itself or continues it with "/" (so "inst/1" is a
// prefix of "inst/1/mixLevel" but not of "inst/10/mixLevel").
bool pathHasPrefix (const juce::String& path, const juce::String& prefix);

//==============================================================================
// Starting from a root manager (normally the main processor).

int resolveParameterFromPath (ParametersManager& root,
                              const juce::String& path,
                              MyParameter*& parameter,
                              juce::AudioProcessor*& plugin,
                              int& parameterIndex);

// Sets a normalised value. Non-finite values are ignored; plug-in parameters
// get values clamped to 0..1 and their listeners are told.
void setParameterValueFromPath (ParametersManager& root, const juce::String& path, float value);

bool parameterPathExists (ParametersManager& root, const juce::String& path);
// A MyParameter, or a parameter of a built-in plug-in.
bool isBuiltInParameterPath (ParametersManager& root, const juce::String& path);
float getParameterNormalisedValue (ParametersManager& root, const juce::String& path);
float getNormalisedValueForText (ParametersManager& root, const juce::String& path, const juce::String& text);
juce::String getParameterMinText (ParametersManager& root, const juce::String& path);
juce::String getParameterMaxText (ParametersManager& root, const juce::String& path);
juce::String getParameterValueText (ParametersManager& root, const juce::String& path);

//==============================================================================
// The plug-in level, for the managers that contain plug-ins.

// The plug-in's parameters as leaves under nodeName; a plug-in graph answers
// with its own tree. Trailing parameters that some plug-ins add in bulk (MIDI
// controller stand-ins while "ignoreVst3MidiCcParams" is on, for a plug-in
// whose format's hosting adds them, as the caller knows; numbered or
// placeholder names of a few makers) are left out.
std::unique_ptr<NamePathTree> buildPluginParameterTree (ParametersManager& context,
                                                        juce::AudioProcessor* plugin,
                                                        const juce::String& nodeName,
                                                        bool formatAddsMidiCcParameters);

// The index of the parameter a word names ("#" and an index, or a name), or
// -1.
int findPluginParameterIndex (const juce::String& word, juce::AudioProcessor* plugin);

// The word that addresses parameter index of plugin: its name (quoted when it
// holds "/"), or "#" and the index when the name is shared or out of range.
juce::String getParameterPathName (juce::AudioProcessor* plugin, int index);

// A plug-in that resolves the paths below it itself (a plug-in graph), or
// null. An embedded engine is reached through its own word instead.
ParametersManager* getNestedPathManager (juce::AudioProcessor* plugin);
