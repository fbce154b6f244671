#pragma once

#include <map>
#include <memory>
#include <mutex>

class UserSettings;

// The services that follow a program's settings (the plug-in manager, its
// scan, the preset database) exist once per settings object: made with those
// settings by the first holder that asks for them and deleted with the last.
// A program has one settings object, so one of each; two roots with two
// settings objects (two engines in one test) have two, each following its own.
// Any thread; the holders outlive nothing of the settings they were made with.
template <typename Service>
std::shared_ptr<Service> shareForSettings (UserSettings& settings)
{
    static std::mutex lock;
    static std::map<const UserSettings*, std::weak_ptr<Service>> made;

    const std::lock_guard<std::mutex> guard (lock);

    for (auto it = made.begin(); it != made.end();)
        it = it->second.expired() ? made.erase (it) : std::next (it);

    auto& slot = made[&settings];

    if (auto existing = slot.lock())
        return existing;

    auto service = std::make_shared<Service> (settings);
    slot = service;
    return service;
}
