#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Long lists of children (known plug-ins, favourites, a subset's selection)
// are added here: the framework's addChildElement walks along every child
// before the one it adds, so adding them one by one cost the square of their
// number.
namespace XmlChildren
{
using List = std::vector<std::unique_ptr<juce::XmlElement>>;

// Adds the children, in their order, after any that parent has, in time
// linear in the number of both.
void appendAll (juce::XmlElement& parent, List children);
} // namespace XmlChildren
