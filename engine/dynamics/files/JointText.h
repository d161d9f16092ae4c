// The joints of the dynamics text: a joint text (DynText.h) made into a body's joint, and a
// body's joint written back as one.
#pragma once

#include "dynamics/files/DynText.h"

struct bzLump;

// The joints of the "[DYNAMICS]" text (DynText.h lends these as its setJoint and
// getJoint). Handler names resolve through the named callbacks; a name that no callback has is
// kept (and written back) while its handler stays null. A child joint is the body's joint to its
// parent, made also while the body hangs under no parent yet: the attach under the parent keeps
// it (bz_Joint_RecordOf). Set: 0, 160 for a lump without a body, 14 when a record cannot be had.
// Get: 1 with the text, 0 when the body has no such joint.
int32_t bz_Joint_SetFromText(bzLump *lump, int32_t world, const bzDynJointText *text);
int32_t bz_Joint_GetText(bzLump *lump, int32_t world, bzDynJointText *out);
