// Four floats at once in the compiler's own vectors (any processor): each
// lane takes the same steps a single float would, so a loop worked four
// frames or four lines at a time gives the same bytes as one at a time.
#pragma once

#include <cstring>

namespace FloatLanes
{
typedef float Float4 __attribute__ ((vector_size (16)));

inline Float4 load4 (const float* source) noexcept
{
    Float4 v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

inline void store4 (float* destination, Float4 v) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

inline Float4 splat4 (float value) noexcept
{
    return Float4{value, value, value, value};
}
} // namespace FloatLanes
