/*
 * Follows keys with two 128-bit sets and a pedal flag; a note held by the pedal alone is in
 * sounding but not in keysDown. noteOn() sets both bits; noteOff() clears the key's bit and, with
 * the pedal up, the sounding bit too. setPedalDown() changes only the flag, so silencing what the
 * pedal held takes a call to releaseSustainedNotes(). The free functions put the same questions to
 * all 16 trackers and stop at the first yes.
 */
#include "core/NoteTracker.h"

namespace
{
// Clamps a key range to 0..127; false when nothing of it is left.
bool clampRange (int& lo, int& hi) noexcept
{
    // bitset::test() throws past the last bit, which would end the program inside the noexcept
    // callers. -5..200 becomes 0..127; 130..140 becomes 130..127, which is empty.
    lo = juce::jmax (lo, 0);
    hi = juce::jmin (hi, 127);
    return lo <= hi;
}
} // namespace

void NoteTracker::reset() noexcept
{
    keysDown.reset();
    sounding.reset();
    pedalDown = false;
}

bool NoteTracker::noteOn (int note) noexcept
{
    if (! isValidNote (note))
        return false;

    // Read before the bits are set; afterwards every strike with the pedal down would look like a
    // repeat.
    auto restruck = pedalDown && sounding.test ((size_t) note);
    keysDown.set ((size_t) note);
    sounding.set ((size_t) note);
    return restruck;
}

bool NoteTracker::noteOff (int note) noexcept
{
    if (! isValidNote (note))
        return false;

    keysDown.reset ((size_t) note);

    if (pedalDown)
        return false;

    sounding.reset ((size_t) note);
    return true;
}

void NoteTracker::releaseSustainedNotes() noexcept
{
    // With 60 and 64 sounding and only key 64 down, 60 falls silent and 64 stays.
    sounding &= keysDown;
}

bool NoteTracker::isSustainedOnly (int note) const noexcept
{
    return isValidNote (note) && sounding.test ((size_t) note) && ! keysDown.test ((size_t) note);
}

bool NoteTracker::isKeyDown (int note) const noexcept
{
    return isValidNote (note) && keysDown.test ((size_t) note);
}

bool NoteTracker::isSounding (int note) const noexcept
{
    return isValidNote (note) && sounding.test ((size_t) note);
}

bool NoteTracker::anySounding() const noexcept
{
    return sounding.any();
}

bool NoteTracker::anyKeyDownInRange (int lo, int hi) const noexcept
{
    if (! clampRange (lo, hi))
        return false;

    for (int n = lo; n <= hi; ++n)
        if (keysDown.test ((size_t) n))
            return true;

    return false;
}

bool NoteTracker::anySustainedInRange (int lo, int hi) const noexcept
{
    if (! clampRange (lo, hi))
        return false;

    for (int n = lo; n <= hi; ++n)
        if (sounding.test ((size_t) n) && ! keysDown.test ((size_t) n))
            return true;

    return false;
}

bool NoteTracker::getSoundingNotes (juce::Array<int>& out) const
{
    out.clearQuick();
    out.minimiseStorageOverheads();

    for (int n = 0; n < 128; ++n)
        if (sounding.test ((size_t) n))
            out.add (n);

    return ! out.isEmpty();
}

bool anyPedalDown (const ChannelNoteTrackers& trackers) noexcept
{
    for (auto& t : trackers)
        if (t.isPedalDown())
            return true;

    return false;
}

bool anyKeyDownInRangeOnAnyChannel (const ChannelNoteTrackers& trackers, int lo, int hi) noexcept
{
    for (auto& t : trackers)
        if (t.anyKeyDownInRange (lo, hi))
            return true;

    return false;
}

bool anySustainedInRangeOnAnyChannel (const ChannelNoteTrackers& trackers, int lo, int hi) noexcept
{
    for (auto& t : trackers)
        if (t.anySustainedInRange (lo, hi))
            return true;

    return false;
}
