#pragma once

// Runs the message loop until everything posted before this call has been
// delivered (messages are delivered in posting order). Fails the test when
// that takes longer than timeoutMs.
void pumpMessages (int timeoutMs = 2000);

#include <functional>

// Runs the message loop (timers included) until the condition holds; false
// when it still does not after timeoutMs.
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs);
