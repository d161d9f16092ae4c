// Getting off a vehicle: a person whose current action is "<DismountAndRun>" leaves its vehicle
// once the vehicle has halted and its body has come to rest. A person-sized box 1.5 m to either
// side of the seat is tested against the world; with both sides blocked the person stays on and
// is only alerted. Otherwise an escape position is drawn from the ring of eight named positions
// (a random start, the first one not used yet, on a free side and in clear line from the seat):
// the one drawn first has the person get out on its side and draw, a later one is marked used
// and the person gets out and runs to it. The world tests look at the level's static world
// only (the vehicles and the persons are no part of it). Main thread only; nothing here
// allocates once the box test's result buffer exists.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct ScriptActor;
struct bzDynFaceList;

constexpr int32_t SCRIPT_ESCAPE_COUNT = 8;
// The escape positions, in ring order ("[POSITION]" names of the level script).
extern const char *const gScriptEscapeNames[SCRIPT_ESCAPE_COUNT];
// The box of a person in its seat's frame, and how far it is shifted to either side.
extern const bzBox SCRIPT_PERSON_BOX;
constexpr float SCRIPT_DISMOUNT_SHIFT = 1.5f;
// The escape lines run at chest height: this far over the seat and over the position, so that
// the ground a position stands on is no obstacle.
constexpr float SCRIPT_ESCAPE_LINE_HEIGHT = 1.0f;
// The box test's result buffer holds this many faces.
constexpr int32_t SCRIPT_BOX_RESULT_SIZE = 100;

// Module state.
struct ScriptDismount
{
    bzDynFaceList *boxResult;          // the box test's faces, made once
    int32_t used[SCRIPT_ESCAPE_COUNT]; // escape positions already run to
    int32_t sideFree[2];               // the last dismount's side tests: left, right
};
extern ScriptDismount gScriptDismount;

// Makes the box test's result buffer (once; later calls keep it).
void Scripting_MakeBoxResult();
// Clears the "used" marks of the escape positions (the script's start).
void Scripting_ClearEscapeMarks();
// 1 when the person box at the matrix reaches no face of the level's world.
int32_t Scripting_BoxIsClear(const bzM34 *matrix);
// 1 when the segment between the two world points meets no face of the level's world.
int32_t Scripting_LineIsClear(const bzV3 *from, const bzV3 *to);
// The dismount of a person from the vehicle it rides: 1 when it got out (to draw or to run),
// 0 when both sides of its seat are blocked (it stays on).
int32_t Scripting_Dismount(ScriptActor *person, float time);
// The person's frame (while it takes part): the dismount when it is due, then its character's
// frame. A person that cannot get out takes "PersonAlerted", its vehicle gets
// "DRIVER_DEATH_THROWS" and takes its pending action at once.
void Scripting_UpdatePerson(ScriptActor *person, float delta, float time);
