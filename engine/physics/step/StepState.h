// The state of one physics step in one record, owned by the step (bz_Phys_Step) and handed to
// the passes it runs: the settling of fast spins, the tree solve and its additions, and the
// gathering of contacts. First what the step itself keeps while it runs, then what the additions
// beyond the basic step keep: where the hold rows of the last iteration lie and how many
// iterations the tree has run (HoldRows.h), and the gathering's lists of pairs left, skipped
// and unreached (ContactGather.cpp). A pass run on its own (as the tests run them) takes a
// record of its own, value-initialised.
//
// What stays outside, and why: the iteration counter, the step-running switch and the step number
// (physics/body/PhysSettings.h) are read below the step, where this record cannot be seen: the body
// links and trees stamp bodies with the iteration (BodyLinks.cpp, BodyTree.cpp), the impulses
// compare gathering stamps with it (Impulses.cpp), the friction passes count per step number
// (FrictionRows.cpp), and the dynamics controller reads the switch. The deferred wakes
// (BodySleep.cpp) belong to a wake, which the dynamics layer also starts between steps, not to the
// step.
#pragma once

#include "physics/body/Body.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/constraints/JointPlacement.h"
#include "physics/step/HoldRows.h"

#include <cstdint>

struct bzPhysStepCallBack;

// Beyond the basic step: the gathering's lists (ContactGather.cpp says what each is for).
struct bzPhysGatherLists
{
    static constexpr int32_t kLeftPairs = 256;
    static constexpr int32_t kPairsOnly = 64;
    static constexpr int32_t kSkipPairs = 128;
    static constexpr int32_t kUnreached = 64;
    struct Unreached
    {
        const BZDObject *body;
        uint8_t misses;
    };

    // Set while the stuck-tree fallback gathers: every body of the ring gathers.
    bool forceGather = false;
    const BZDObject *left[kLeftPairs][2] = {};
    int32_t leftCount = 0;
    BZDObject *pairsOnly[kPairsOnly] = {};
    int32_t pairsOnlyCount = 0;
    uint16_t pairsOnlyIteration = 0;
    const BZDObject *skip[kSkipPairs][2] = {};
    int32_t skipCount = 0;
    uint16_t skipIteration = 0;
    Unreached unreached[kUnreached] = {};
    int32_t unreachedCount = 0;
    const BZDObject *unreachedRoot = nullptr;
    uint32_t unreachedStep = 0;
    uint16_t unreachedIteration = 0;
};

struct bzPhysStepState
{
    // The step call-back record (may be null), the world's list head while the step runs, the
    // root whose tree iterates (null between trees) and the bodies added during the step.
    bzPhysStepCallBack *callBack = nullptr;
    BZDObject **worldHead = nullptr;
    BZDObject *currentRoot = nullptr;
    BZDObject *stepList = nullptr;
    // The resting-energy reference of the tree being solved (negative: none held) and the three
    // switches: angular-limit rows used, heavy-body contact, scale requested.
    float restingEnergy = -1.0f;
    int32_t angularLimitRows = 0;
    int32_t heavyContact = 0;
    int32_t scaleRequested = 0;
    // The solved values of a tree solve while the step call back runs (SumIndexedScale).
    const float *published = nullptr;
    int32_t publishedCount = 0;
    // The counter of the step's solve groups (physics/constraints/JointPlacement.h).
    bzPhysSolveGroups solveGroups;
    // Tree solves of this step whose force solve found no answer (bz_Phys_SolveFailures).
    int32_t solveFailures = 0;

    // Beyond the basic step: the hold rows of the last iteration and the iterations the
    // tree has run before this one (HoldRows.h); the gathering's lists.
    bzPhysHeldRange held;
    int32_t treeIteration = 0;
    bzPhysGatherLists gather;
};
