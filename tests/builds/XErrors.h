#pragma once

// Two copies of the framework share the X display when a test hosts the
// plug-in's editor: the plug-in's copy sets window properties on windows the
// test's copy made, and the X server's complaints about them must not end the
// test process (the default handler exits).
void ignoreXErrors();
