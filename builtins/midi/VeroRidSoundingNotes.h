#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The notes VERORid generated that sound now: each is kept from its note-on
// until its file's note-off, a stop or its key's release ends it, so that no
// note hangs. The room is fixed; a note-on beyond it is not sent, so that no
// note is left without its note-off.
//
// Audio thread: nothing here allocates, locks, touches files or posts to the
// message queue.
class VeroRidSoundingNotes
{
public:
    static constexpr int capacity = 2048;

    using FileEvent = juce::MidiMessageSequence::MidiEventHolder;

    struct Note
    {
        juce::uint8 triggerKey;
        juce::uint8 fileNote;
        juce::uint8 outputNote;
        juce::uint8 velocity;
        juce::uint8 channel;
        const FileEvent* noteOffEvent;
        // The block and the sample in it where the note-on went out.
        int onBlock;
        int onPosition;
    };

    int size() const noexcept { return count; }
    const Note& operator[] (int index) const noexcept { return notes[(size_t) index]; }

    // The note sent as outputNote that the file's noteOff ends, -1 for none.
    int find (int outputNote, const FileEvent* noteOff) const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (notes[(size_t) i].outputNote == outputNote && notes[(size_t) i].noteOffEvent == noteOff)
                return i;

        return -1;
    }

    bool hasTriggerKey (int key) const noexcept
    {
        for (int i = 0; i < count; ++i)
            if (notes[(size_t) i].triggerKey == key)
                return true;

        return false;
    }

    // Keeps the note; false (and nothing kept, so nothing to send) when it
    // sounds already or the room is full.
    bool add (const Note& note) noexcept
    {
        if (find (note.outputNote, note.noteOffEvent) >= 0 || count >= capacity)
            return false;

        notes[(size_t) count++] = note;
        return true;
    }

    // Removes the note at index, the later ones keeping their order.
    void remove (int index) noexcept
    {
        for (int i = index; i < count - 1; ++i)
            notes[(size_t) i] = notes[(size_t) i + 1];

        --count;
    }

    void clear() noexcept { count = 0; }

    // Hands each note to end, in the order they started, and forgets them.
    template <typename End>
    void endAll (End&& end) noexcept
    {
        for (int i = 0; i < count; ++i)
            end (notes[(size_t) i]);

        count = 0;
    }

    // The same for the notes the key started.
    template <typename End>
    void endKey (int key, End&& end) noexcept
    {
        for (int i = 0; i < count;)
        {
            if (notes[(size_t) i].triggerKey == key)
            {
                end (notes[(size_t) i]);
                remove (i);
            }
            else
            {
                ++i;
            }
        }
    }

private:
    std::array<Note, capacity> notes{};
    int count = 0;
};
