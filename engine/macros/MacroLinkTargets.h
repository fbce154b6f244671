#pragma once

#include "core/ParameterAddressing.h"
#include "engine/macros/MacroKnobs.h"

#include <memory>
#include <vector>

//==============================================================================
// What every link's path named when the table was made. Made and freed on the
// message thread; read by the thread that renders while it holds the paths'
// real-time gate.
class MacroKnobs::LinkTargets
{
public:
    struct Entry
    {
        MacroLink* link = nullptr;
        juce::uint32 pathVersion = 0;
        ParameterTarget target;
        // A command is run by the message thread with the value last given.
        std::atomic<float> commandValue{0.0f};
        std::atomic<bool> commandPending{false};
    };

    // One knob's links; tables made after a change of another knob's links
    // share it.
    struct Knob
    {
        // Keeps the links (and the snapshot's address) alive.
        std::shared_ptr<const MacroLinkList::Snapshot> links;
        std::unique_ptr<Entry[]> entries;
        size_t numEntries = 0;

        template <typename Fn>
        void forEachPendingCommand (Fn&& fn)
        {
            for (size_t i = 0; i < numEntries; ++i)
                if (entries[i].commandPending.exchange (false))
                    fn (entries[i].link->getParamPath(), entries[i].commandValue.load());
        }
    };

    std::vector<std::shared_ptr<Knob>> knobs;

    // The links as they are now, each with what its path names from root.
    static std::shared_ptr<Knob> resolve (const MacroLinkList& links, ParametersManager& root)
    {
        const ParameterPathLock::ScopedRead reader (root.getPathLock());
        auto knob = std::make_shared<Knob>();
        knob->links = links.getSnapshot();
        knob->numEntries = knob->links->size();
        knob->entries = std::make_unique<Entry[]> (knob->numEntries);

        for (size_t j = 0; j < knob->numEntries; ++j)
        {
            auto& entry = knob->entries[j];
            entry.link = (*knob->links)[j].get();
            entry.pathVersion = entry.link->getPathVersion();
            entry.target = resolveParameterTarget (root, entry.link->getParamPath());
        }

        return knob;
    }

    // Real-time safe: false when the knob's links changed since.
    bool isCurrent (size_t index, const MacroParameter& macro) const noexcept
    {
        if (index >= knobs.size() || knobs[index] == nullptr)
            return false;

        auto& knob = *knobs[index];

        if (knob.links.get() != macro.links.getPublishedAddress())
            return false;

        for (size_t i = 0; i < knob.numEntries; ++i)
            if (knob.entries[i].link->getPathVersion() != knob.entries[i].pathVersion)
                return false;

        return true;
    }

    template <typename Fn>
    void forEachPendingCommand (Fn&& fn)
    {
        for (auto& knob : knobs)
            if (knob != nullptr)
                knob->forEachPendingCommand (fn);
    }
};
