#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The OSC part of the network settings, as the "osc" element stores it:
// <osc ipAddress="0.0.0.0" portNumber="9001" connectAtStartup="0"/>.
struct OscParams
{
    juce::String ipAddress;
    int portNumber = 0;
    bool connectAtStartup = false;

    static constexpr const char* elementName = "osc";

    // The "osc" element with its three attributes, in that order.
    std::unique_ptr<juce::XmlElement> createXml() const;

    // Reads the three attributes of an "osc" element; a missing one gives
    // empty, 0 or false.
    void restoreFromXml (const juce::XmlElement& osc);
};

// Network settings of the standalone program for one run: the OSC server's
// address, port and start-up flag (stored in the settings under
// "networkParams") and the DSP link, which only the command line sets and
// nothing stores.
struct NetworkParams
{
    static constexpr int defaultOscPort = 9001;
    static constexpr int defaultDspPort = 27016;

    juce::String dspIP{"0.0.0.0"};
    int dspPort = -1;
    bool dspEnabled = false;

    juce::String oscIP{"0.0.0.0"};
    int oscPort = -1;
    bool oscConnectAtStartup = false;

    OscParams getOscParams() const;
    void setOscParams (const OscParams& osc);

    // An element with the given name holding one "osc" child made from the
    // OSC fields. The DSP fields are never stored.
    std::unique_ptr<juce::XmlElement> createXml (const juce::String& elementName) const;

    // Reads the first "osc" child of element into the OSC fields. Without
    // such a child nothing changes and the result is false.
    bool restoreFromXml (const juce::XmlElement& element);
};
