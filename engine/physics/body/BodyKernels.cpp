// The body rotation's lane kernel: the plain formula first, then the lanes.
#include "physics/body/BodyKernels.h"

#include "maths/Lanes.h"

// ---- The plain formula. ----

void bz_Phys_TurnMatrixPlain(const double r[3][3], const double t[3], bzM34 *matrix)
{
    double m[4][3];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j)
            m[k][j] = matrix->row[k].v[j];
    for (int i = 0; i < 4; ++i)
    {
        const double *c = i < 3 ? r[i] : t;
        for (int j = 0; j < 3; ++j)
        {
            double a = c[0] * m[0][j] + c[1] * m[1][j] + c[2] * m[2][j];
            if (i == 3)
                a += m[3][j];
            matrix->row[i].v[j] = float(a);
        }
    }
}

// ---- The lanes. ----

void bz_Phys_TurnMatrix(const double r[3][3], const double t[3], bzM34 *matrix)
{
    // x and y side by side, z alone.
    bzDoubleLanes xy[4];
    double z[4];
    for (int k = 0; k < 4; ++k)
    {
        xy[k] = bzDoubleLanes{matrix->row[k].x, matrix->row[k].y};
        z[k] = matrix->row[k].z;
    }
    for (int i = 0; i < 4; ++i)
    {
        const double *c = i < 3 ? r[i] : t;
        bzDoubleLanes a = c[0] * xy[0] + c[1] * xy[1] + c[2] * xy[2];
        double b = c[0] * z[0] + c[1] * z[1] + c[2] * z[2];
        if (i == 3)
        {
            a += xy[3];
            b += z[3];
        }
        matrix->row[i] = bzV3{{{float(a[0]), float(a[1]), float(b)}}};
    }
}
