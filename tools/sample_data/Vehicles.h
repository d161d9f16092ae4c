// The motorcade of the sample square: the vehicles' folders under "DATA\VEHICLES" (body and
// wheel containers, "car" files with their handling, the shared "vehicle_general"), the route
// along the square's road, and the level script's actors, actions and reactions.
#pragma once

#include "SampleKit.h"

#include <string>

namespace sample
{
// Writes every vehicle folder, "vehicle_general" and the route's path file.
void WriteVehicles(Made &made);
// The level script's sections of the motorcade, appended to the script after its positions.
std::string MotorcadeScript();
} // namespace sample
