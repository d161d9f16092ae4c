// The physics settings record and the step-running switch.
#include "physics/body/PhysSettings.h"

namespace
{
constexpr bzPhysSettings kDefaults = {0.04f, 0.25f, 0.01f, 1.0f, 1.0f, 0};

int32_t gStepRunning;
uint16_t gIteration;
uint32_t gStepNumber;
} // namespace

bzPhysSettings bzgPhysSettings = kDefaults;
// Both references name the same field of bzgPhysSettings, so a write through either changes the
// record, and bz_Phys_ResetSettings restores it.
float &bzgPhysTimeStep = bzgPhysSettings.timeStep;
float &bzPhysStepLength = bzgPhysSettings.timeStep;
// A read-only view of the switch; only bz_Phys_SetStepping changes it.
const int32_t &bzgPhysStepRunning = gStepRunning;

void bz_Phys_ResetSettings()
{
    bzgPhysSettings = kDefaults;
}

int32_t bz_Phys_IsStepping()
{
    return gStepRunning;
}

void bz_Phys_SetStepping(int32_t running)
{
    // Any nonzero argument is stored as 1, so readers can compare against 1.
    gStepRunning = running ? 1 : 0;
}

uint16_t bz_Phys_Iteration()
{
    return gIteration;
}

void bz_Phys_SetIteration(uint16_t iteration)
{
    gIteration = iteration;
}

uint32_t bz_Phys_StepNumber()
{
    return gStepNumber;
}

void bz_Phys_SetStepNumber(uint32_t step)
{
    gStepNumber = step;
}
