/*
 * Holds the matrix class and index in file state: the setter keeps them only when the class has
 * that attribute, else stores null and 0; the getter returns them.
 */
#include "dynamics/controller/DynMatrix.h"

#include "dynamics/controller/DynCtlState.h"

namespace
{
struct MatrixState
{
    bzDynElementClass *matrixClass;
    int32_t matrixIndex;
};
MatrixState gMatrix;
} // namespace

void bz_Dyn_SetMatrixAttribute(bzDynElementClass *cls, int32_t index)
{
    const bool valid = cls && DynAttributeOf(cls, index);
    gMatrix.matrixClass = valid ? cls : nullptr;
    gMatrix.matrixIndex = valid ? index : 0;
}

bzDynElementClass *bz_Dyn_MatrixClass(int32_t *index)
{
    *index = gMatrix.matrixIndex;
    return gMatrix.matrixClass;
}
