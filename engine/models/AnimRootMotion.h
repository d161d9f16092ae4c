// Root motion of animations: the travel of the whole body taken out of an animation into its
// motion tracks once, when the game prepares a character type, and the operations that turn,
// move and scale those tracks.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzAnimation;
struct bzModel;

// Fills the motion tracks from the weighted positions of the listed bones in every frame (y
// kept only with keepHeight). With a forward or an up axis (each turned by the bones' weighted
// rotations; one not given is (0, 0, 1) or (0, 1, 0) as it stands, unturned) each frame also gets
// a motion rotation of the frame they span, levelled when only the forward axis is given, and
// its root position and bone rotations are made relative to it.
// With no bone list at all (count 0, bones and weights null) the skeleton's root bone is taken
// with weight 1, and the forward axis (0, 0, 1) when neither axis is given.
// 0, or 29 for a model without skeleton, a bone list that is empty or incomplete, a bone out of
// range, 14 without memory.
int32_t bz_Animation_ExtractRootMotion(bzAnimation *animation, const bzModel *model,
                                       int32_t keepHeight, int32_t count, const int16_t *bones,
                                       const float *weights, const bzV3 *forwardAxis,
                                       const bzV3 *upAxis);
// Turns the motion tracks about their first position so that the travel points along the
// direction; nothing for an animation without tracks or that does not travel in x-z.
void bz_Animation_AlignTravel(bzAnimation *animation, const bzV3 *direction);
// The same turn given directly, as a quaternion or by a matrix's rotation rows: every motion
// rotation is turned by it and every motion position about the first; nothing without tracks.
void bz_Animation_AlignTravelByQuat(bzAnimation *animation, const bzQuat *turn);
void bz_Animation_AlignTravelByMatrix(bzAnimation *animation, const bzM34 *turn);
// The last motion position minus the first; 0, or 29 without tracks (out zero).
int32_t bz_AnimTrack_GetDisplacement(const bzAnimation *animation, bzV3 *out);
// Shifts the motion positions in x and z so that the first lies at the point.
void bz_AnimTrack_MoveStartTo(bzAnimation *animation, const bzV3 *point);
// Multiplies the root positions and the motion positions by the factor.
void bz_Animation_Scale(bzAnimation *animation, float factor);
