/*
 * Linear lookups over a name tree's direct children, and the defaults for a manager that applies
 * no commands, locates no plug-ins and leaves writes to its caller.
 */
#include "core/ParametersManager.h"

//==============================================================================
const NamePathTree* NamePathTree::findChild (const juce::String& childName) const noexcept
{
    for (auto* child : children)
        if (child->name == childName)
            return child;

    return nullptr;
}

juce::StringArray NamePathTree::getChildNames() const
{
    juce::StringArray names;

    // Child order and duplicate names are kept, so entry i names children[i].
    for (auto* child : children)
        names.add (child->name);

    return names;
}

//==============================================================================
ParametersManager::ParametersManager() = default;
ParametersManager::~ParametersManager() = default;

// Drops the value, so a root whose paths can resolve to resolvedCommand has to override this.
void ParametersManager::setParameterValueByPath (const juce::String&, float) {}

juce::String ParametersManager::getPathPrefix (const juce::AudioProcessor*)
{
    return {};
}

bool ParametersManager::deferParameterWrite (const juce::String&, float)
{
    return false;
}

bool ParametersManager::queueParameterWrite (const ParameterTarget&, float)
{
    return false;
}
