// A stand-in for the vehicle of a vehicle actor: a lump under a parent that the script's vehicle
// calls give as every vehicle actor's lump, for the lifetime of the record (the calls are put
// back afterwards; the lump goes with its parent's tree).
#pragma once

#include "game/script/ScriptActors.h"
#include "scene/Lump.h"

class StandInVehicle
{
public:
    StandInVehicle(bzLump *parent, const char *name) : saved_(gScriptVehicleCalls)
    {
        lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name);
        if (lump && parent)
            bz_Lump_Attach(parent, lump);
        Current() = lump;
        gScriptVehicleCalls.lump = [](ScriptActor *) { return Current(); };
    }
    ~StandInVehicle()
    {
        gScriptVehicleCalls = saved_;
        Current() = nullptr;
    }
    StandInVehicle(const StandInVehicle &) = delete;
    StandInVehicle &operator=(const StandInVehicle &) = delete;

    bzLump *lump = nullptr;

private:
    static bzLump *&Current()
    {
        static bzLump *current = nullptr;
        return current;
    }
    ScriptVehicleCalls saved_;
};
