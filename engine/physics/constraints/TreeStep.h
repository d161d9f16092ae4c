// The tree step record of a jointed body tree: its joint rows' count and the Cholesky factor of
// their matrix, which the constraint solver reuses as one factored block of joint rows, and the
// state that asks for the rows to be rebuilt.
//
// The factor is kept in one of two forms. The packed form (factor) is the lower triangle row
// after row, the block the force solve reads. The envelope form (banded set) keeps each row only
// from the first column its matrix row can be non-zero at, less BZ_TREE_ENVELOPE_LEAD zeros
// (physics/constraints/TreeFactor.h): a chain's rows make a band, and its room and work grow
// with the rows. A record in the envelope form has no packed factor until one is asked for
// (bz_Phys_TreeStepPackedFactor), which the force solve's callers do.
#pragma once

#include <cstdint>

struct bzPhysRow;

struct bzPhysTreeStep
{
    int32_t rowCount;
    float *factor; // packed lower triangle, rowCount (rowCount + 1) / 2 floats, or null
    int32_t state; // negative: the rows must be rebuilt
    // Kept for the record's layout; nothing fills it, as nothing says what it would hold, so
    // the jointed-tree move always applies each joint's angular kind (applyAngular 1).
    float *secondMatrix;

    // Room taken with the record for rowCapacity rows: the row pointers, the impulses and the
    // right-hand side of the record's own solve, and the envelope's three arrays.
    int32_t rowCapacity = 0;
    bzPhysRow **pointers = nullptr;
    float *impulses = nullptr;
    float *rhs = nullptr;
    int32_t *from = nullptr; // first column stored of each row
    int32_t *at = nullptr;   // element (r, c) of the envelope form at band[at[r] + c], c >= from[r]
    int32_t *reach = nullptr; // the last row whose stored columns reach column r
    // The envelope form's floats and the packed form's room (in rows), taken when first needed.
    float *band = nullptr;
    int64_t bandCapacity = 0;
    float *packed = nullptr;
    int32_t packedCapacity = 0;
    int32_t banded = 0; // 1: the factor is in the envelope form (factor is null until unpacked)
};
