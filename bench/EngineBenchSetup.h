#pragma once

// Once per benchmark process, before the first engine is made: temporary
// folders in place of the user's, and the framework's message thread
// objects, which processors need (never shut down: at exit the framework's
// singletons would go after other statics they use).
void initialiseEngineBench();
