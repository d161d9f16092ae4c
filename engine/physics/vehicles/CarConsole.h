// The vehicle-handling console: one console command per handling value of the current car
// (physics/vehicles/DynVehicle.h, 78 in table order), the commands CarHandling, DriveType,
// VehicleMass, WhatMaterialAmIOn, SetMaterial and Gravity, the saving of a car's handling as a
// command file that EXEC runs again, and the handling block reader, through which the "<Console>"
// lines of a car's "[DYNAMICS]" section run the same commands as typed lines.
//
// A number-valued command takes one number within its row's bounds (a word that is not a
// number reads as 0); an on/off value takes its words; wrong arguments print "Incorrect
// parameters\n" and change nothing.
#pragma once

#include "physics/vehicles/DynVehicle.h"

#include <cstdint>

struct bzTextReader;

// How a handling row's command treats its argument.
enum bzHandlingKind : int32_t
{
    BZ_HKIND_BOUNDED = 0, // a float within [min, max]
    BZ_HKIND_FREE,        // any finite float
    BZ_HKIND_ON_OFF,      // "on" or "off"
    BZ_HKIND_ON_ELSE_OFF, // "on", any other word off
    BZ_HKIND_GEAR_BOX,    // M or A in either case, stored upper case
    BZ_HKIND_OWN,         // Engine, Torque and GearRatios
};

struct bzHandlingRow
{
    bzHandlingKind kind;
    float min, max;
    const char *format; // written after the name; null for the text values
    const char *help;
};
// The row of a handling value (index 0 to 77); null outside.
const bzHandlingRow *bz_CarConsole_Row(int32_t index);

// The engine's start: registers CarHandling, WhatMaterialAmIOn, SetMaterial and Gravity, and
// with handlingOn the variable commands at once; has the material library tell it when a
// material is freed, so that the surface WhatMaterialAmIOn last showed is forgotten with it.
// Call after the console's tables are cleared.
void bz_CarConsole_Register(int32_t handlingOn);

// The car the commands work on: the car made current by the block reader, else the car whose
// owner is the current player object, else the application's choice (when it installs one and
// it answers), else the first car of the list.
typedef bzDynVehicle *(*bzCarConsoleCarSource)();
void bz_CarConsole_SetCarSource(bzCarConsoleCarSource source);
// The current player object (the lump of the player's car), or null for none.
void bz_CarConsole_SetPlayerObject(bzLump *object);
bzDynVehicle *bz_CarConsole_CurrentCar();

// Saves the current car's handling to name + ".cfg": 1, or 0 (with the printed reason).
int32_t bz_CarConsole_Save(const char *name);
// The same listing into a text buffer (names and values that differ from the defaults, then
// "GearRatios %d %g\n" lines, "GearRatios R %g\n\n" and "Torque %d %g\n" lines); the length
// the whole text needs (it is cut to fit size bytes, terminated when size > 0).
int32_t bz_CarConsole_HandlingText(const bzDynVehicle *car, char *out, int32_t size);

// The handling block reader: with the car current, runs each line after the reader's position
// as a command ("Name arguments", words split at blanks and tabs, the name in any case) until
// the end of the text, a key line or a line beginning with "{" or "["; unknown names are
// skipped. Gives the number of lines that named a handling value.
int32_t CarConsole_ParseArgs(bzTextReader *reader, bzDynVehicle *car);

// The commands themselves (argument count and words after the name).
int32_t CarConsole_CarHandling(int32_t argc, char **argv);
int32_t CarConsole_DriveType(int32_t argc, char **argv);
int32_t CarConsole_VehicleMass(int32_t argc, char **argv);
int32_t CarConsole_WhatMaterialAmIOn(int32_t argc, char **argv);
int32_t CarConsole_SetMaterial(int32_t argc, char **argv);
int32_t CarConsole_Gravity(int32_t argc, char **argv);
// Runs the command of handling value index with the arguments.
int32_t CarConsole_RunVariable(int32_t index, int32_t argc, char **argv);
