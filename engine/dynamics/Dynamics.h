// The dynamics system's start-up and shut-down: the joint pools, the controller, the mechanics
// (with its frame), the physics' contact pools, the dynamics volumes, the media, the link pools,
// the behaviour binding tables and the built-in substances, in that order, then the pools of
// dynamic objects and the service tables; the shut-down takes them down again (the bindings
// first, then the springs and dampers), the mechanics before the media, the volumes and the
// link pools its frame events use, the joint pools last. The start registers the named
// joint-weakness handlers (dynamics/JointBreak.h); the shut-down frees the named callbacks.
// The engine start calls bz_Dynamics_Init.
//
// It is also the dynamics as the layers above it (start-up, the game, the tools) see it: the
// header of each module of the sub-areas they call (engine/dynamics/README.md). The sub-areas
// themselves include their own headers, never this one.
#pragma once

// controller: elements of classes with controlled attributes, and their links.
#include "dynamics/controller/DynController.h"
#include "dynamics/controller/DynLink.h"

// mechanics: bodies in worlds and the frame, collision parameters, joints, springs, behaviours,
// contacts and the synchronisation.
#include "dynamics/mechanics/Behaviour.h"
#include "dynamics/mechanics/CollisionParams.h"
#include "dynamics/mechanics/DynSync.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/mechanics/MechContacts.h"
#include "dynamics/mechanics/MechFrame.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/mechanics/Springs.h"

// objects: a body's set-up, the core's moves of bodies, breakable joints, media and the pools of
// dynamic objects.
#include "dynamics/objects/BodySetup.h"
#include "dynamics/objects/DynCore.h"
#include "dynamics/objects/DynPools.h"
#include "dynamics/objects/JointBreak.h"
#include "dynamics/objects/Medium.h"

// files: the "[DYNAMICS]" text.
#include "dynamics/files/DynText.h"

// 0, or the first failing step's status (nothing made so far is undone).
bzDynStatus bz_Dynamics_Init();
// 0, or the status of a failing step that stops the shut-down (the system then stays up); 0 and
// nothing done when the system is not up.
bzDynStatus bz_Dynamics_Shutdown();
int32_t bz_Dynamics_IsUp();
