// A person's script actor record, for the tests of the folders below script/ that hang it on a
// lump as its application data, where the module under test asks whose lump it is.
#pragma once

#include "game/script/Scripting.h"

struct PersonActorStandIn
{
    PersonActorStandIn()
    {
        actor.tag = SCRIPT_ACTOR_TAG;
        actor.type = SCRIPT_ACTOR_PERSON;
    }
    ScriptActor actor = {};
};
