#pragma once

// Kept for the tests that include it by this name: the fleet fixture is tests/support/FleetFixture.h.

#include "../support/FleetFixture.h"
