// Children added in one go come in their order after the element's own, in
// time linear in the number of both (one by one, the framework walked along
// every child before each new one: a list of 20,000 known plug-ins took the
// square of its length to write).
#include "core/XmlChildren.h"

#include <gtest/gtest.h>

namespace
{
XmlChildren::List numbered (int from, int count)
{
    XmlChildren::List children;

    for (int i = from; i < from + count; ++i)
        children.push_back (std::make_unique<juce::XmlElement> ("c" + juce::String (i)));

    return children;
}

juce::String tagsOf (const juce::XmlElement& element)
{
    juce::StringArray tags;

    for (auto* child : element.getChildIterator())
        tags.add (child->getTagName());

    return tags.joinIntoString (",");
}
} // namespace

TEST (XmlChildren, AreAddedInTheirOrderAfterTheElementsOwn)
{
    struct Case
    {
        const char* what;
        int had, added;
        const char* tags;
    };

    const Case cases[] = {
        {"to an element without children", 0, 3, "c0,c1,c2"},
        {"after one child", 1, 2, "c0,c1,c2"},
        {"after several", 3, 2, "c0,c1,c2,c3,c4"},
        {"none", 2, 0, "c0,c1"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::XmlElement parent ("parent");

        for (auto& child : numbered (0, c.had))
            parent.addChildElement (child.release());

        XmlChildren::appendAll (parent, numbered (c.had, c.added));
        EXPECT_EQ (tagsOf (parent), c.tags);
    }
}
