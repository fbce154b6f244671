#pragma once

#include "core/UserSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class MyParameter;
class ParameterPathLock;
struct ParameterTarget;

//==============================================================================
// One node of the name tree that a path manager offers to the parameter
// pickers: the names from the top down, joined by "/", form a path (the
// pickers map the decorated layer and insert names back to path words).
struct NamePathTree
{
    explicit NamePathTree (const juce::String& nodeName)
        : name (nodeName)
    {
    }

    NamePathTree& addLeaf (const juce::String& leafName) { return *children.add (new NamePathTree (leafName)); }
    NamePathTree& addChild (std::unique_ptr<NamePathTree> child) { return *children.add (child.release()); }

    // The first child of that name, or null.
    const NamePathTree* findChild (const juce::String& childName) const noexcept;
    juce::StringArray getChildNames() const;

    juce::String name;
    juce::OwnedArray<NamePathTree> children;

    JUCE_DECLARE_NON_COPYABLE (NamePathTree)
};

//==============================================================================
// An object that owns parameters or contains plug-ins (the main processor, a
// layer, a plug-in graph) and resolves the path words that concern it, handing
// the rest down to the next level. Clients go through the free functions of
// core/ParameterAddressing.h, which start from a root manager.
class ParametersManager
{
public:
    // What a path names.
    enum ResultKind
    {
        resolvedNothing = 0,
        resolvedCommand = 1,        // applied by setParameterValueByPath on the root, with the whole path
        resolvedMyParameter = 2,    // a MyParameter
        resolvedPluginParameter = 3 // a parameter of a plug-in instance, by index
    };

    ParametersManager();
    virtual ~ParametersManager();

    // Resolves words[firstWord..]; sets the outputs of the kind it returns
    // and leaves the others alone.
    virtual int resolveParameterPath (const juce::StringArray& words,
                                      int firstWord,
                                      MyParameter*& parameter,
                                      juce::AudioProcessor*& plugin,
                                      int& parameterIndex) = 0;

    // The paths this manager resolves, as a tree under a node of that name.
    virtual std::unique_ptr<NamePathTree> buildParameterTree (const juce::String& nodeName) = 0;

    // Applies a path that resolved to a command.
    virtual void setParameterValueByPath (const juce::String& path, float value);

    // The words that address plugin inside this manager; empty when it is
    // not inside.
    virtual juce::String getPathPrefix (const juce::AudioProcessor* plugin);

    // Any thread. A manager that applies its commands later, on another
    // thread, also takes plain writes while commands wait, so every write
    // keeps its place in the order. True when it took this one.
    virtual bool deferParameterWrite (const juce::String& path, float value);

    // Any thread. A manager whose blocks another thread renders hands a
    // resolved write to that thread, to be set at its next block in the order
    // writes came. True when it took this one; false: set it now.
    virtual bool queueParameterWrite (const ParameterTarget& target, float value);

    // True for a manager that is the root of its own paths (an engine):
    // paths reach it through its own word, so it is never descended into as a
    // plug-in that resolves the paths below it.
    virtual bool isPathRoot() const noexcept { return false; }

    // True when plugin is one of the product's built-ins. The root decides,
    // since this library does not know the built-ins' classes.
    virtual bool isBuiltInPlugin (const juce::AudioProcessor* plugin) const { return false; }

    // The settings the paths follow ("ignoreVst3MidiCcParams"): those of
    // the engine the manager belongs to.
    virtual const UserSettings& getPathSettings() const = 0;

    // The lock its paths are read and changed under: that of the engine it
    // belongs to (core/ParameterAddressing.h).
    virtual ParameterPathLock& getPathLock() noexcept = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (ParametersManager)
};
