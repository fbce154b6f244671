#pragma once

// Lets a host's thread deliver the plug-in's messages while the host blocks
// the UI thread that delivers them (MessageThreadCall::TakeOver).
void installHostRunLoopTakeOver();
