#pragma once

class PlexaProcessor;

namespace PlexaVst3Module
{
// The processor createPluginFilter made last on the calling thread, handed
// out once. The framework makes the processor while it constructs a
// component, on the thread that asked the factory for it, so the module's
// factory takes it right after: the component it wraps owns it.
PlexaProcessor* takeProcessorMadeHere() noexcept;
} // namespace PlexaVst3Module
