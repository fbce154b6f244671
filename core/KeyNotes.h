#pragma once

#include <juce_core/juce_core.h>

#include <array>

// What each key of each input channel started and has not yet ended: the
// note and channel each of its note-ons went out as, oldest first. Each
// note-off of the key ends one of them, whatever the settings that mapped
// the key have become since, so a key struck again before its release ends
// as many notes as it started. Audio thread only; nothing here allocates.
class KeyNotes
{
public:
    // The strikes of one key a record keeps; one more ends the oldest.
    static constexpr int depth = 8;

    struct Note
    {
        juce::int8 note = -1;
        juce::int8 channel = 0; // 1..16
        // Started while a latch held the key's notes: its own release does
        // not end it.
        bool latched = false;
    };

    // Records that the key (input channel 1..16, key 0..127) started note.
    // True when the record was full: its oldest note is handed back in
    // displaced, for the caller to end.
    bool push (int channel, int key, Note started, Note& displaced) noexcept;

    // Takes the oldest note the key started off its record; false when it
    // started none.
    bool pop (int channel, int key, Note& oldest) noexcept;

    int count (int channel, int key) const noexcept { return recordOf (channel, key).size; }

    // The oldest note the key started and has not ended; null when none.
    const Note* oldest (int channel, int key) const noexcept
    {
        const auto& record = recordOf (channel, key);
        return record.size > 0 ? &record.notes[0] : nullptr;
    }

    // Takes every note of the key, of every key of a channel but one, or of
    // every key, off the records, calling end (const Note&) for each.
    template <typename End>
    void endKey (int channel, int key, End&& end) noexcept
    {
        for (Note note; pop (channel, key, note);)
            end (note);
    }

    template <typename End>
    void endChannelExcept (int channel, int keptKey, End&& end) noexcept
    {
        for (int key = 0; key < 128; ++key)
            if (key != keptKey)
                endKey (channel, key, end);
    }

    template <typename End>
    void endAll (End&& end) noexcept
    {
        for (int channel = 1; channel <= 16; ++channel)
            endChannelExcept (channel, -1, end);
    }

    // Takes every note that went out on one channel off the records,
    // calling end (const Note&) for each.
    template <typename End>
    void endSentOn (int channel, End&& end) noexcept
    {
        for (auto& record : records)
        {
            int kept = 0;

            for (int i = 0; i < record.size; ++i)
            {
                if (record.notes[(size_t) i].channel == channel)
                    end (record.notes[(size_t) i]);
                else
                    record.notes[(size_t) kept++] = record.notes[(size_t) i];
            }

            record.size = kept;
        }
    }

    // A latch let go of: every key's notes started under it end through
    // end (const Note&), but those of a key isHeld (channel, key) names still
    // held, which end with the key from now on.
    template <typename End, typename IsHeld>
    void releaseLatched (End&& end, IsHeld&& isHeld) noexcept
    {
        for (int i = 0; i < (int) records.size(); ++i)
        {
            auto& record = records[(size_t) i];
            const auto held = record.size > 0 && isHeld (i / 128 + 1, i % 128);
            int kept = 0;

            for (int n = 0; n < record.size; ++n)
            {
                auto note = record.notes[(size_t) n];

                if (note.latched && ! held)
                {
                    end (note);
                    continue;
                }

                note.latched = false;
                record.notes[(size_t) kept++] = note;
            }

            record.size = kept;
        }
    }

    void clear() noexcept;

    // Forgets the notes that went out on one channel (a panic there ended
    // them).
    void forgetSentOn (int channel) noexcept
    {
        endSentOn (channel, [] (const Note&) {});
    }

private:
    struct Record
    {
        std::array<Note, depth> notes;
        int size = 0;
    };

    Record& recordOf (int channel, int key) noexcept { return records[(size_t) (((channel - 1) & 15) * 128 + (key & 127))]; }
    const Record& recordOf (int channel, int key) const noexcept { return records[(size_t) (((channel - 1) & 15) * 128 + (key & 127))]; }

    std::array<Record, 16 * 128> records;
};
