// The least and greatest coordinates of points along the three axes, in one pass over the
// points: bzAxisExtents and bz_ExtentsAlongAxes, a lane kernel beside its plain formula
// (AxisExtentsKernels.h).
#pragma once

#include "collision/AxisExtentsKernels.h"
