// The physics as the layers above it (the dynamics controller, the cars, start-up and the game)
// see it: one header that brings in the interface of each sub-area they call. The sub-areas
// themselves (engine/physics/README.md) include their own headers, never this one.
#pragma once

// body: the body and joint records, the force and contact queues, mass, the free move, sleep and
// wake, substances, the collision-cache list, the work area and error hook, the settings and the
// seams the dynamics layer fills.
#include "physics/body/Body.h"
#include "physics/body/BodyContact.h"
#include "physics/body/BodyMass.h"
#include "physics/body/BodyMotion.h"
#include "physics/body/BodySleep.h"
#include "physics/body/BodySubstance.h"
#include "physics/body/CacheList.h"
#include "physics/body/Joint.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "physics/body/ShapeText.h"
#include "physics/body/Substance.h"
#include "physics/body/SubstanceLabel.h"

// constraints: the row record the step call back hands over, the bounce records that go with a
// body, and the joints' limit records.
#include "physics/constraints/Bounce.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/constraints/JointLimits.h"
#include "physics/constraints/JointPlacement.h"

// contacts: the pair filter, the overlap search and the world collision of one body.
#include "physics/contacts/BroadPhase.h"
#include "physics/contacts/OverlappingBody.h"
#include "physics/contacts/WorldCollision.h"

// step: the step, the bodies added during it, and the start-up wiring.
#include "physics/step/PhysInstall.h"
#include "physics/step/PhysObjectLists.h"
#include "physics/step/PhysStep.h"

// vehicles: the car model, the road surfaces, the vehicle dynamics and its console commands.
#include "physics/vehicles/CarConsole.h"
#include "physics/vehicles/CarPhysics.h"
#include "physics/vehicles/CarSurface.h"
#include "physics/vehicles/DynVehicle.h"
#include "physics/vehicles/Vehicle.h"
