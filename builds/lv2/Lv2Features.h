#pragma once

#include <lv2/core/lv2.h>

#include <cstring>

// The features a host gives an instance or a view, by URI.
namespace Lv2Features
{
inline const LV2_Feature* find (const LV2_Feature* const* features, const char* uri)
{
    for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return *feature;

    return nullptr;
}

// The feature's data; none when the host did not give the feature.
template <typename Data>
Data dataOf (const LV2_Feature* const* features, const char* uri)
{
    const auto* feature = find (features, uri);
    return feature != nullptr ? static_cast<Data> (feature->data) : Data{};
}
} // namespace Lv2Features
