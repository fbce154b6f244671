// The framework's plug-in message thread (the one Plexa.lv2 and Plexa.vst3
// deliver their messages, timers and window events on while no host run
// loop or view does) looks for work every millisecond while it has none:
// about a thousand wake-ups a second, a few per cent of a core, in a host
// that does nothing. Here it sleeps until it has work instead: until one of
// the framework's file descriptors (its message queue, the window system's
// connection) has something to read, or the thread is asked to end. What it
// delivers, and in what order, is as before.
//
// Done where the framework is linked, as platform/Lv2Worlds.h does: a round
// of the framework's delivery goes through the function in
// MessageThreadSleep.cpp (the linker's --wrap, set up with the framework's
// library in cmake/PlexaJuce.cmake). Only the plug-in message thread's
// rounds wait; any other thread's return at once when nothing is pending,
// as they did.
#pragma once

namespace MessageThreadSleep
{
// A descriptor the framework registers from another thread while the
// message thread sleeps is watched from its next wake-up, at the latest
// after this long.
constexpr int longestSleepMs = 1000;
} // namespace MessageThreadSleep
