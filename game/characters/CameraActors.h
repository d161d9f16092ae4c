// What the script actors give the game camera: each actor's frame (its vehicle's body or its
// character) for the tracking camera's anchor and look-at points, the top of its bounding box
// for the anchor's height, the limousine's body for the car orbit, the script's camera box, and
// the actor chosen for the actor orbit (the actor of the script's debug dump); and the level's
// ground below a point, for the tracking camera. Main thread only.
#pragma once

#include <cstdint>

// Puts the actor hooks and the level's ground into the game camera (game start).
void CameraActors_Install();
// At each start of the script: the limousine's body lump, the script's camera box and the
// orbit actor handed to the camera.
void CameraActors_AtScriptStart();
// Chooses the next (direction 1 or more) or previous actor of the script for the actor orbit
// and the debug dump; past either end none (the orbit then shows the overhead view).
void CameraActors_CycleOrbitActor(int32_t direction);
