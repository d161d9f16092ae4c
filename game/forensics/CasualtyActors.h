// The casualties' view of the level script: the six key actors the run summary judges, found
// among the script's key actors (the target, his wife, the passenger, the passenger's wife, the
// limousine's agent and its driver), with their state flags and names.
#pragma once

// Fills the casualty entries (Casualties.h) with the script's key actors.
void Casualties_InstallKeyActors();
