/*
 * Turns requests from any thread into runs of onWake on the event loop, through an event
 * descriptor. The requested flag joins requests made before the callback runs into one write; the
 * callback empties the descriptor, clears the flag and then calls the owner. The callback holds
 * the shared state only weakly, so it does nothing once the owner is gone.
 */
#include "core/MessageThreadWake.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

MessageThreadWake::MessageThreadWake (std::function<void()> onWake)
    : state (std::make_shared<State>())
{
    state->onWake = std::move (onWake);
    // Non-blocking, so neither the read in the callback nor the write in request can stall its
    // thread.
    state->fd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);

    if (state->fd < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (state->fd, [weak = std::weak_ptr<State> (state)] (int)
                                              {
                                                  const auto s = weak.lock();

                                                  if (s == nullptr)
                                                      return;

                                                  std::uint64_t count = 0;
                                                  // Reading resets the descriptor's counter; left
                                                  // unread, it would stay readable and keep waking the
                                                  // loop.
                                                  [[maybe_unused]] const auto read = ::read (s->fd, &count, sizeof (count));
                                                  // Cleared before the owner looks, so a
                                                  // request made while it looks wakes it again.
                                                  s->requested.store (false, std::memory_order_release);
                                                  s->numWakes.fetch_add (1, std::memory_order_relaxed);
                                                  s->onWake(); });

    // The framework registers nothing where it has no event loop yet.
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    registered = std::find (fds.begin(), fds.end(), state->fd) != fds.end();
}

MessageThreadWake::~MessageThreadWake()
{
    if (state->fd < 0)
        return;

    // Unregistered before the close, so the loop never watches a closed descriptor number that the
    // system may hand out again.
    if (registered)
        juce::LinuxEventLoop::unregisterFdCallback (state->fd);

    ::close (state->fd);
}

void MessageThreadWake::request() noexcept
{
    // The exchange returns the old flag, so only the caller that turns it from false to true
    // writes.
    if (! registered || state->requested.exchange (true, std::memory_order_acq_rel))
        return;

    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write (state->fd, &one, sizeof (one));
}
