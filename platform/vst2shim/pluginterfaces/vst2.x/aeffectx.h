// The extended VST2 declarations live in the same shim as the basic ones.
#pragma once
#include "aeffect.h"
