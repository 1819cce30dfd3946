#pragma once
// The channel lives in the platform layer, shared with the desktop program.
#include "platform/channel.hpp"
