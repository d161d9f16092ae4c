// Characters and cars: the bodyguard's run for the target's car. The go-for-the-car reaction
// binds a character for a vehicle; a rider bound so gets out of its own car on the left and
// runs, placed beside the car it leaves; it keeps running beside that car while the car is
// beside it, then runs for the mounting point of the limousine (the car of the limousine's
// driver) and, there, mounts it: it rides on under the limousine's lump. Main thread only;
// nothing here allocates.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct Character;
struct bzLump;

// The go-for-the-car reaction: the alerted skin; unless DEAD, INJURED or already bound for a
// vehicle, while the limousine's actor is not DEAD or has DEATH_THROWS, or the limousine is 20 m
// or more from the character's own vehicle, the character is bound for a vehicle and runs beside
// it (1). A character already on foot is asked to run as well.
int32_t Character_GoForTheCar(Character *character);
// The dismount-and-run reaction: DISMOUNT_LEFT (side non-zero) or DISMOUNT_RIGHT asked for,
// RUNNING queued after it, the target taken. A rider whose vehicle is at rest gets out at once:
// it steps 1.5 m to that side of its seat, onto the ground; otherwise it leaves as the
// dismount's animation ends. 1 when the state changed, 0 when it stayed (once dismounting, or
// while the replay plays back).
int32_t Character_DismountAndRun(Character *character, int32_t side, const bzV3 *target);
// The dismount-and-draw reaction: out of the vehicle at once (stepping to that side of its seat
// when it still sits in its own vehicle), DISMOUNT_LEFT (side non-zero) or DISMOUNT_RIGHT asked
// for, DRAW_GUN queued after it, a random target within 1000 m in x and z to face. 1 when the
// state changed, else 0.
int32_t Character_DismountAndDraw(Character *character, int32_t side);
// The vehicle lump the character's actor is bound to (its own car), or null.
bzLump *Character_OwnVehicle(const Character *character);
// The limousine: the vehicle lump of the limousine's driver, else of the actor named as the
// limousine; null when there is none.
bzLump *Character_Limousine();
// The box of the vehicle's models in its own frame, the characters in it left out; false for a
// vehicle without models.
bool Character_VehicleBox(bzLump *vehicle, bzBox *box);
// A rider bound for a vehicle whose dismount ends: put beside its car, at (box minimum x - 0.2,
// less a further 0.5 when the car moves faster than 4 m/s; 0; box maximum z + 0.25) in the car's
// frame.
void Character_PlaceBesideVehicle(Character *character);
// The run of a character bound for a vehicle, each frame while it runs on foot: beside its own
// car while that is beside it, else for the limousine's mounting point (the start of the type's
// first MOUNT transition's root track, x less 0.25, in the limousine's frame), mounting it within
// 0.25 m of that point. Leaving the side of its car clears its body's collision callback (the
// contact words). 0 when there is no limousine to run for (the run then ends as any other, at
// its target), else 1.
int32_t Character_RunForTheCar(Character *character);
// The mounting: the character's body is unbound from its pool, the character hangs under the
// vehicle's lump at its place, riding, asks for MOUNT, its skin animated; recorded for the
// replay ("Char change status", the lump's matrix).
void Character_Mount(Character *character, bzLump *vehicle);
