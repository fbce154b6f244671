/*
 * Moves the OSC settings between the run's fields and XML, with OscParams as the carrier. Saving
 * copies the fields into an OscParams, which writes its own element; restoring finds that element,
 * reads it into a fresh OscParams and copies all three values back.
 */
#include "core/NetworkParams.h"

#include "core/OutsideNumbers.h"

std::unique_ptr<juce::XmlElement> OscParams::createXml() const
{
    auto osc = std::make_unique<juce::XmlElement> (elementName);
    osc->setAttribute ("ipAddress", ipAddress);
    osc->setAttribute ("portNumber", portNumber);
    osc->setAttribute ("connectAtStartup", connectAtStartup ? 1 : 0);
    return osc;
}

void OscParams::restoreFromXml (const juce::XmlElement& osc)
{
    ipAddress = osc.getStringAttribute ("ipAddress");
    portNumber = OutsideNumbers::intAttribute (osc, "portNumber", 0);
    connectAtStartup = osc.getBoolAttribute ("connectAtStartup", false);
}

OscParams NetworkParams::getOscParams() const
{
    OscParams osc;
    osc.ipAddress = oscIP;
    osc.portNumber = oscPort;
    osc.connectAtStartup = oscConnectAtStartup;
    return osc;
}

void NetworkParams::setOscParams (const OscParams& osc)
{
    oscIP = osc.ipAddress;
    oscPort = osc.portNumber;
    oscConnectAtStartup = osc.connectAtStartup;
}

std::unique_ptr<juce::XmlElement> NetworkParams::createXml (const juce::String& elementName) const
{
    auto element = std::make_unique<juce::XmlElement> (elementName);
    // addChildElement() takes ownership of the raw pointer, so the unique_ptr has to let go of it.
    element->addChildElement (getOscParams().createXml().release());
    return element;
}

bool NetworkParams::restoreFromXml (const juce::XmlElement& element)
{
    for (auto* child : element.getChildIterator())
    {
        // Element names from settings files are matched ignoring case.
        if (child->getTagName().equalsIgnoreCase (OscParams::elementName))
        {
            OscParams osc;
            osc.restoreFromXml (*child);
            // All three fields are overwritten, even for attributes the element lacks: without
            // portNumber, oscPort becomes 0 rather than keeping its earlier value.
            setOscParams (osc);
            return true;
        }
    }

    return false;
}
