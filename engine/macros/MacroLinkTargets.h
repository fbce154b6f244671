#pragma once

#include "core/ParameterAddressing.h"
#include "engine/macros/MacroKnobs.h"

#include <cmath>
#include <map>
#include <memory>
#include <utility>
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
        // The instrument layer the setting may land in within a block
        // (LayerProcessor::addPartSetting), null where it may not.
        LayerProcessor* partLayer = nullptr;
    };

    // One knob's links; tables made after a change of another knob's links
    // share it.
    struct Knob
    {
        // Keeps the links (and the snapshot's address) alive.
        std::shared_ptr<const MacroLinkList::Snapshot> links;
        std::unique_ptr<Entry[]> entries;
        size_t numEntries = 0;
        // Every entry has its part layer.
        bool landsInLayers = false;

        template <typename Fn>
        void forEachPendingCommand (Fn&& fn)
        {
            for (size_t i = 0; i < numEntries; ++i)
                if (entries[i].commandPending.exchange (false))
                    fn (entries[i].link->getParamPath(), entries[i].commandValue.load());
        }
    };

    std::vector<std::shared_ptr<Knob>> knobs;

    // The targets that only store what they are set to (ParameterTarget::
    // onlyStores), each once however many links of however many knobs set
    // it. A drive sets each such target once per run of settings, with the
    // last value its links gave, as the run ends: where a link sets a target
    // that acts on each setting (a knob of this engine, a hosted plug-in's
    // parameter), which might read what the run stored, and where the drive
    // ends. Within a run the stores are independent, and only the last of
    // each target's is left in it.
    struct StoredTarget
    {
        ParameterTarget target;
        float value = 0.0f;
        bool waiting = false;
        // The layer a setting of it may land in within a block (Entry).
        LayerProcessor* partLayer = nullptr;
    };

    std::vector<StoredTarget> stored;
    // By knob, then by entry: the entry's stored target, -1 for a target set
    // as its link is driven.
    std::vector<std::vector<int>> storedIndex;
    // The stored targets set in the run so far.
    std::vector<int> waiting;
    size_t numWaiting = 0;

    // Message thread, once the knobs are in: every knob's entries that only
    // store, shared out by what they set.
    void gatherStoredTargets()
    {
        std::map<const void*, int> indexOf;
        stored.clear();
        storedIndex.assign (knobs.size(), {});

        for (size_t k = 0; k < knobs.size(); ++k)
        {
            if (knobs[k] == nullptr)
                continue;

            auto& knob = *knobs[k];
            auto& indices = storedIndex[k];
            indices.assign (knob.numEntries, -1);

            for (size_t i = 0; i < knob.numEntries; ++i)
            {
                const auto& target = knob.entries[i].target;

                if (! target.onlyStores || ! target.isSettable())
                    continue;

                const auto* key = target.myParameter != nullptr ? (const void*) target.myParameter : (const void*) target.pluginParameter;
                const auto [it, added] = indexOf.emplace (key, (int) stored.size());

                if (added)
                    stored.push_back ({target, 0.0f, false, knob.entries[i].partLayer});

                indices[i] = it->second;
            }
        }

        waiting.assign (stored.size(), 0);
        numWaiting = 0;
    }

    // Real-time safe: stored target index takes value as the run ends. A
    // value that is not finite is ignored, as a setting ignores it.
    void store (int index, float value) noexcept
    {
        if (! std::isfinite (value))
            return;

        auto& target = stored[(size_t) index];
        target.value = value;

        if (! std::exchange (target.waiting, true))
            waiting[numWaiting++] = index;
    }

    // Real-time safe: the run ends, each stored target's last value handed
    // to fn (target) rather than set.
    template <typename Fn>
    void takeWaiting (Fn&& fn) noexcept
    {
        for (size_t i = 0; i < numWaiting; ++i)
        {
            auto& target = stored[(size_t) waiting[i]];
            target.waiting = false;
            fn (target);
        }

        numWaiting = 0;
    }

    // Real-time safe: the run ends.
    void setWaiting() noexcept
    {
        for (size_t i = 0; i < numWaiting; ++i)
        {
            auto& target = stored[(size_t) waiting[i]];
            target.waiting = false;
            target.target.setValue (target.value);
        }

        numWaiting = 0;
    }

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
