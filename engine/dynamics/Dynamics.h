// The dynamics system's start-up and shut-down: the joint pools, the controller, the mechanics
// (with its frame), the physics' contact pools, the dynamics volumes, the media, the link pools,
// the behaviour binding tables and the built-in substances, in that order, then the pools of
// dynamic objects and the service tables; the shut-down takes them down again (the bindings
// first, then the springs and dampers), the mechanics before the media, the volumes and the
// link pools its frame events use, the joint pools last. The start registers the named
// joint-weakness handlers (dynamics/JointBreak.h); the shut-down frees the named callbacks.
// The engine start calls bz_Dynamics_Init.
#pragma once

#include "dynamics/DynController.h"

// 0, or the first failing step's status (nothing made so far is undone).
bzDynStatus bz_Dynamics_Init();
// 0; nothing when the system is not up.
bzDynStatus bz_Dynamics_Shutdown();
int32_t bz_Dynamics_IsUp();
