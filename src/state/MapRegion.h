#pragma once

#include "api/ProfileQuery.h"

// A map region as the state asks the map to show it and as a map-area search covers it: a centre and a
// span, in degrees.
using MapRegion = VisibleMapRegion;
