#pragma once

// Runs the message loop until everything posted before this call has been
// delivered (messages are delivered in posting order). Fails the test when
// that takes longer than timeoutMs.
void pumpMessages (int timeoutMs = 2000);
