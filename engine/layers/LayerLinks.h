#pragma once

class EmbeddedEngine;
class LayerProcessor;

// The links into the layers (the macro knobs'), as the layer services see
// them: links address their targets by position, so a layer, insert or
// instrument that goes takes its links along, and one that moves renumbers
// them. The services tell the links of each such change and never learn
// what a link is. Message thread.
class LayerLinks
{
public:
    virtual void removeLinksToLayer (const LayerProcessor& layer) = 0;
    virtual void removeInsertLinks (const LayerProcessor& layer, bool isMidiInsert, int index) = 0;
    virtual void removeLinksToInsert (const LayerProcessor& layer, bool isMidiInsert, int index) = 0;
    virtual void removeLinksToInstrument (const LayerProcessor& layer) = 0;
    virtual void renumberInsertLinks (const LayerProcessor& layer, bool isMidiInsert, int from, int to) = 0;

    // After renumbering: every link's path follows its layer's position.
    virtual void renumberLinkPaths() = 0;

    // An embedded engine came into instrument layer instrumentIndex: links
    // from the knobs to its same-numbered knobs (every knob with all, else
    // only those whose embedded knob has links).
    virtual void linkEmbeddedInstanceMacros (int instrumentIndex, EmbeddedEngine& embedded, bool all, bool notify) = 0;
    // The layer's embedded engine goes: so do the links into it.
    virtual void removeEmbeddedInstanceLinks (const LayerProcessor& layer) = 0;

protected:
    ~LayerLinks() = default;
};
