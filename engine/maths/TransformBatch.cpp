// The batch transform of points, apart from the one-point form it must match.
#include "maths/TransformBatch.h"

#include "maths/Vector.h"

namespace
{
int32_t gBatch = 1;

// The one-point arithmetic (component j = x m0j + y m1j + z m2j + m3j, in that order) with the
// matrix in locals: no store to out can change it, so the loop over points vectorises.
void Batch(const bzM34 *m, const bzV3 *in, bzV3 *out, int32_t count)
{
    float r[4][3];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] = m->row[i].v[j];
    for (int32_t k = 0; k < count; k++)
    {
        const float x = in[k].x, y = in[k].y, z = in[k].z;
        const float a = x * r[0][0] + y * r[1][0] + z * r[2][0] + r[3][0];
        const float b = x * r[0][1] + y * r[1][1] + z * r[2][1] + r[3][1];
        const float c = x * r[0][2] + y * r[1][2] + z * r[2][2] + r[3][2];
        out[k].x = a;
        out[k].y = b;
        out[k].z = c;
    }
}
} // namespace

int32_t bz_M34_SetBatchTransform(int32_t on)
{
    const int32_t previous = gBatch;
    gBatch = on ? 1 : 0;
    return previous;
}

void bz_M34_TransformPointsInto(const bzM34 *m, const bzV3 *in, bzV3 *out, int32_t count)
{
    if (gBatch)
    {
        Batch(m, in, out, count);
        return;
    }
    for (int32_t k = 0; k < count; k++)
        bz_M34_TransformPointInto(m, &out[k], &in[k]);
}
