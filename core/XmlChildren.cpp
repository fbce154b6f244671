#include "core/XmlChildren.h"

namespace XmlChildren
{
void appendAll (juce::XmlElement& parent, List children)
{
    // Adding in front takes one step: the new children go in from the last,
    // then the ones parent had, taken from its front, go back in front of
    // them.
    List existing;

    while (auto* first = parent.getFirstChildElement())
    {
        parent.removeChildElement (first, false);
        existing.emplace_back (first);
    }

    for (auto* list : {&children, &existing})
        for (auto child = list->rbegin(); child != list->rend(); ++child)
            parent.prependChildElement (child->release());
}
} // namespace XmlChildren
