// Substance labels: the names under which the dynamics text writes the 16-bit label ids of
// shapes and substances. 43 built-in labels have the ids 0 to 42; a name a text brings that is
// not one of them is added as a user label with an id from 32768 up (the lowest id above the
// longest unbroken run from 32768, so freed ids are given again).
#pragma once

#include <cstdint>

// No label.
constexpr uint16_t BZ_LABEL_NONE = 65535;
// The first id of the user labels.
constexpr uint16_t BZ_LABEL_FIRST_USER = 32768;
// The number of built-in labels.
constexpr int32_t BZ_LABEL_BUILT_IN_COUNT = 43;

// The id of the first built-in label whose name equals the text exactly (case counts), else of
// the first user label of that name, else BZ_LABEL_NONE.
uint16_t bz_Substance_IdFromName(const char *name);
// The label's name, or null for an id without one.
const char *bz_Substance_NameFromId(uint16_t id);
// Adds a user label with a copy of the name (without looking for one of the same name) and
// gives its id; 0 when no id is free (32767 user labels) or memory runs out (last-error 14).
uint16_t bz_Substance_AddNamed(const char *name);
// bz_Substance_IdFromName, adding the name when it has no label.
uint16_t bz_Substance_Intern(const char *name);
// Removes a user label; built-in and unknown ids are left alone. 0.
int32_t bz_Substance_RemoveNamed(uint16_t id);
// Gives an existing user label a copy of the new name; nothing otherwise (nor when memory runs
// out).
void bz_Substance_RenameNamed(uint16_t id, const char *name);
// Removes every user label. 0.
int32_t bz_Substance_ClearNamed();
// Clears them and destroys the pool their records come from (made again by the next add); the
// dynamics shut-down calls it.
void bz_Substance_FreeNamed();
// The number of user labels.
uint32_t bz_Substance_NamedCount();
