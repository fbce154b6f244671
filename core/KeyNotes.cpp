/*
 * Keeps each key's record packed from index 0, oldest note first, by moving the later notes down
 * whenever the first is taken.
 */
#include "core/KeyNotes.h"

bool KeyNotes::push (int channel, int key, Note started, Note& displaced) noexcept
{
    auto& record = recordOf (channel, key);
    auto full = record.size == depth;

    if (full)
    {
        // At depth 8 the ninth strike hands back entry 0, moves seven notes down and lands at
        // index 7.
        displaced = record.notes[0];
        std::copy (record.notes.begin() + 1, record.notes.end(), record.notes.begin());
        --record.size;
    }

    record.notes[(size_t) record.size++] = started;
    return full;
}

bool KeyNotes::pop (int channel, int key, Note& oldest) noexcept
{
    auto& record = recordOf (channel, key);

    if (record.size == 0)
        return false;

    oldest = record.notes[0];
    std::copy (record.notes.begin() + 1, record.notes.begin() + record.size, record.notes.begin());
    --record.size;
    return true;
}

void KeyNotes::clear() noexcept
{
    for (auto& record : records)
        record.size = 0;
}
