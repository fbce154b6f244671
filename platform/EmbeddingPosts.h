// The framework's X11 embedding (XEmbedComponent, which its LV2 hosting
// shows every plug-in view in, and its VST3 hosting every editor)
// answers a ConfigureNotify of a window it embeds without resizing it by
// posting work that holds a raw pointer to itself. The LV2 hosting deletes
// a view with its embeddings whenever it makes the plug-in's instance anew
// (each time a host prepares it), and every editor goes when it closes and
// when its plug-in goes; work posted just before then ran on a freed
// object.
//
// So every call the embedding posts while it handles a ConfigureNotify is
// held to the life of what it was posted for: it runs only if the component
// the configured window belongs to (when it is one of the program's) and
// the embeddings of the window it is shown in (the one that posted among
// them) are still alive, and is dropped otherwise. Nothing the framework
// posts for a view outlives that view, whatever deletes it: a preparation,
// a closed editor or window, a removed plug-in or layer, another patch.
//
// Done where the framework is linked, as platform/Lv2Worlds.h does: the
// framework's X event dispatch and its posting of calls go through the
// functions in EmbeddingPosts.cpp (the linker's --wrap, set up with the
// framework's library in cmake/PlexaJuce.cmake). Message thread.
#pragma once

namespace EmbeddingPosts
{
// How many posted calls were dropped because what they were posted for was
// gone by the time they would have run.
int getNumDropped() noexcept;

// The window that holds an X11 window in the window system's tree, asked on
// the framework's connection; 0 for a window the root holds, or without a
// connection. Message thread.
unsigned long parentWindowOf (unsigned long window);
} // namespace EmbeddingPosts
