#pragma once
// The headless frames moved to the shared test helpers.
#include "tests/support/headless_gui.hpp"
