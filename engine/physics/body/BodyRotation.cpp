// Momentum-keeping rotation of a body over a step, plain and with mid-point sub-steps.
#include "physics/body/BodyRotation.h"

#include "core/Debug.h"
#include "core/FastPaths.h"
#include "core/Memo.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/BodyKernels.h"
#include "physics/body/BodyMass.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysSettings.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr float kMinTurn = 0.0001f; // radians

// The turns work in double: the matrix and the momentum are rounded to float once per turn,
// so a torque-free body keeps its world momentum over thousands of turns.
struct Vec
{
    double v[3];
};

// A turn about an axis through a pivot: rows and translation, p' = p r + t.
struct Turn
{
    double r[3][3];
    double t[3];
};

bzM34 *BodyMatrix(BZDObject *body)
{
    return body->transform ? body->transform : &body->startTransform;
}

double Length(const Vec &a)
{
    return std::sqrt(a.v[0] * a.v[0] + a.v[1] * a.v[1] + a.v[2] * a.v[2]);
}

Vec FromFloat(const bzV3 &a)
{
    return Vec{{a.x, a.y, a.z}};
}

// What a turn is worked out from: the body's angular velocity, moments, inverse moments, inertia
// scale and centre of mass, the sub-step and the caps (radians, none when 0). The turn reads
// nothing else, so the record is also the key of the kept turns. Compared bit for bit.
struct TurnInputs
{
    double halfCap;
    double stepCap;
    bzV3 w;
    bzV3 moments;
    bzV3 inverseMoments;
    bzV3 centre;
    float inertiaScale;
    float dt;
};
static_assert(sizeof(TurnInputs) == 2 * sizeof(double) + 4 * sizeof(bzV3) + 2 * sizeof(float),
              "compared bit for bit: no padding");

TurnInputs TurnInputsOf(const BZDObject *body, float dt, double halfCap, double stepCap)
{
    TurnInputs in;
    in.halfCap = halfCap;
    in.stepCap = stepCap;
    in.w = body->angularVelocity;
    in.moments = body->principalMoments;
    in.inverseMoments = body->inversePrincipalMoments;
    in.centre = body->centreOfMass;
    in.inertiaScale = body->inertiaScale;
    in.dt = dt;
    return in;
}

// Angular momentum in the body frame.
Vec Momentum(const TurnInputs &in)
{
    Vec l;
    for (int i = 0; i < 3; ++i)
        l.v[i] = double(in.moments.v[i]) * in.inertiaScale * in.w.v[i];
    return l;
}

// The rows of the turn by angle (radians) about axis, in the body's own frame; the same
// convention as the engine's axis-angle matrices. len is Length(axis). A zero axis gives no
// turn. False then.
bool TurnRows(const Vec &axis, double len, double angle, double r[3][3])
{
    if (!(len > 0.0))
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = i == j ? 1.0 : 0.0;
        return false;
    }
    const double x = axis.v[0] / len, y = axis.v[1] / len, z = axis.v[2] / len;
    const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
    r[0][0] = k * x * x + c;
    r[0][1] = k * x * y + s * z;
    r[0][2] = k * x * z - s * y;
    r[1][0] = k * x * y - s * z;
    r[1][1] = k * y * y + c;
    r[1][2] = k * y * z + s * x;
    r[2][0] = k * x * z + s * y;
    r[2][1] = k * y * z - s * x;
    r[2][2] = k * z * z + c;
    return true;
}

// The turn by angle about axis through pivot (see TurnRows).
Turn MakeTurn(const Vec &axis, double len, double angle, const bzV3 &pivot)
{
    Turn t = {};
    if (!TurnRows(axis, len, angle, t.r))
        return t;
    for (int j = 0; j < 3; ++j)
    {
        t.t[j] = pivot.v[j];
        for (int i = 0; i < 3; ++i)
            t.t[j] -= double(pivot.v[i]) * t.r[i][j];
    }
    return t;
}

// The inverse moment of an axis. When the stored inverse is the float reciprocal of the moment
// it is taken exactly, in double: the float one is off by up to half a unit in the last place,
// which would scale the momentum by the same amount at every turn.
double InverseMoment(const TurnInputs &in, int i)
{
    const double inverse = in.inverseMoments.v[i];
    const double moment = double(in.moments.v[i]) * in.inertiaScale;
    if (inverse != 0.0 && moment > 0.0 && std::fabs(inverse * moment - 1.0) < 1e-6)
        return 1.0 / moment;
    return inverse;
}

Vec InverseMoments(const TurnInputs &in)
{
    return Vec{{InverseMoment(in, 0), InverseMoment(in, 1), InverseMoment(in, 2)}};
}

// w = I^-1 (R l): the momentum expressed on the turned axes (row i of R is the turned axis i);
// inverse holds the body's inverse moments (InverseMoments).
Vec VelocityFromMomentum(const Vec &inverse, const double (&r)[3][3], const Vec &l)
{
    Vec w;
    for (int i = 0; i < 3; ++i)
        w.v[i] = inverse.v[i] * (r[i][0] * l.v[0] + r[i][1] * l.v[1] + r[i][2] * l.v[2]);
    return w;
}

// The matrix turned by the turn in the body's own frame (the turn acts first).
void ApplyTurn(const Turn &turn, bzM34 *matrix)
{
    bz_Phys_TurnMatrix(turn.r, turn.t, matrix);
}

// The angular velocity after the turn: I^-1 (R l), rounded to float.
bzV3 TurnedVelocity(const Turn &turn, const Vec &l, const Vec &inverse)
{
    const Vec w = VelocityFromMomentum(inverse, turn.r, l);
    bzV3 out;
    for (int i = 0; i < 3; ++i)
        out.v[i] = float(w.v[i]);
    return out;
}

// Turns the matrix by angle about axis (of length len) through the body's centre of mass, in the
// body's own frame (the turn acts first), and re-derives w from the momentum l held before the
// turn.
void TurnMatrix(BZDObject *body, bzM34 *matrix, const Vec &axis, double len, double angle,
                const Vec &l, const Vec &inverse)
{
    const Turn turn = MakeTurn(axis, len, angle, body->centreOfMass);
    ApplyTurn(turn, matrix);
    body->angularVelocity = TurnedVelocity(turn, l, inverse);
}

// A body is moved several times in one step, each time from its start-of-step pose, and a
// rolling ball mostly comes to each move and each sub-step with the same angular velocity, bit
// for bit (a turn about the momentum's own direction leaves a sphere's w where it was, up to
// rounding); a box of a pile that the last solve did not touch comes with the w it had. So the
// last turn of each body is kept with its inputs (of up to four bodies whose addresses meet in
// one of 64 sets, so that the bodies of a pile meeting in one set do not push out each other's
// turns at every move), and a turn from the same inputs takes it, and the angular velocity it
// gave, in place of working them out again.
struct KeptTurn
{
    Turn turn;
    bzV3 w;      // the angular velocity after the turn
    Vec inverse; // InverseMoments of the inputs
};

bzMemoTable<TurnInputs, KeptTurn, 6, 4> gKeptTurns;

// The two inputs' moments, inverse moments and scale the same, bit for bit.
bool SameMoments(const TurnInputs &a, const TurnInputs &b)
{
    return bz_SameBits(a.moments, b.moments) && bz_SameBits(a.inverseMoments, b.inverseMoments) &&
           bz_SameBits(a.inertiaScale, b.inertiaScale);
}

// The mid-point turn of a sub-step: the momentum turned by half the step gives the mid-point
// velocity, about which the body turns by the whole step. Caps in radians (none when 0).
void MidpointTurn(BZDObject *body, bzM34 *matrix, float dt, double halfCap, double stepCap)
{
    const TurnInputs in = TurnInputsOf(body, dt, halfCap, stepCap);
    const bool keep = bzgFastPaths.keptTurns;
    if (const KeptTurn *kept = gKeptTurns.Find(body, in, keep))
    {
        ApplyTurn(kept->turn, matrix);
        body->angularVelocity = kept->w;
        return;
    }

    const Vec l = Momentum(in);
    const Vec w = FromFloat(in.w);
    const double wLength = Length(w);
    double half = 0.5 * dt * wLength;
    if (halfCap > 0.0 && half > halfCap)
        half = halfCap;
    // A body's moments seldom change: a turn from another angular velocity takes the inverse
    // moments the kept one worked out from the same moments, inverse moments and scale.
    const auto *last = gKeptTurns.Last(body, keep);
    const Vec inverse = last && SameMoments(last->in, in) ? last->out.inverse : InverseMoments(in);
    double r[3][3];
    TurnRows(w, wLength, half, r);
    const Vec mid = VelocityFromMomentum(inverse, r, l);
    const double midLength = Length(mid);
    double angle = dt * midLength;
    if (stepCap > 0.0 && angle > stepCap)
        angle = stepCap;
    const Turn turn = MakeTurn(mid, midLength, angle, in.centre);
    ApplyTurn(turn, matrix);
    body->angularVelocity = TurnedVelocity(turn, l, inverse);
    if (KeptTurn *kept = gKeptTurns.Keep(body, in, keep))
        *kept = KeptTurn{turn, body->angularVelocity, inverse};
}
} // namespace

int32_t bz_Phys_RotationSubSteps(float q)
{
    if (!(q >= BZ_PHYS_TURN_ANGLE_SQ))
        return 0;
    if (q <= BZ_PHYS_SUBSTEP_ANGLE_SQ)
        return 1;
    const float n = std::sqrt(q * 33.333336f);
    if (!(n < static_cast<float>(BZ_PHYS_MAX_SUBSTEPS)))
        return BZ_PHYS_MAX_SUBSTEPS;
    // A step over the threshold is split: never into fewer than two.
    const int32_t steps = static_cast<int32_t>(n) + 1;
    return steps < 2 ? 2 : steps;
}

void bz_Phys_RotateStep(BZDObject *body, float dt)
{
    BZ_ASSERT(body);
    const float angle = dt * bz_V3_Length(&body->angularVelocity);
    if (!(angle >= kMinTurn))
        return;
    const Vec w = FromFloat(body->angularVelocity);
    const double len = Length(w);
    const TurnInputs in = TurnInputsOf(body, dt, 0.0, 0.0);
    TurnMatrix(body, BodyMatrix(body), w, len, dt * len, Momentum(in), InverseMoments(in));
}

void bz_Phys_RotateSubStep(BZDObject *body, float dt)
{
    BZ_ASSERT(body);
    MidpointTurn(body, BodyMatrix(body), dt, 5.0 * kRadiansPerDegree, 10.0 * kRadiansPerDegree);
}

int32_t bz_Phys_IntegrateRotation(BZDObject *body, float dt)
{
    BZ_ASSERT(body);
    if (!body)
        return 0;
    const bzV3 &w = body->angularVelocity;
    if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z))
    {
        bz_Phys_ReportError(BZ_PHYS_ERROR_NAN, "Nan in physics");
        bz_V3_Set(&body->angularVelocity, 0.0f, 0.0f, 0.0f);
        body->savedAngularVelocity = body->angularVelocity;
        body->physicsFlags |= BZ_PHYS_SLOW_TURN;
        return 0;
    }
    body->savedAngularVelocity = w;
    const float q = dt * dt * bz_V3_LengthSq(&w);
    const int32_t steps = bz_Phys_RotationSubSteps(q);
    if (steps == 0)
    {
        body->physicsFlags |= BZ_PHYS_SLOW_TURN;
        return 0;
    }
    body->physicsFlags &= ~BZ_PHYS_SLOW_TURN;
    // A single step takes the mid-point estimate too: the plain step lets a torque-free body
    // gain or lose a quarter of its energy within a minute at ordinary spins.
    const float sub = dt / static_cast<float>(steps);
    for (int32_t i = 0; i < steps; ++i)
        bz_Phys_RotateSubStep(body, sub);
    return steps;
}

void bz_Body_TurnSingle(BZDObject *body, float dt, int32_t conserve)
{
    BZ_ASSERT(body);
    const float angle = dt * bz_V3_Length(&body->angularVelocity);
    if (!(angle >= kMinTurn))
        return;
    const bzV3 before = body->angularVelocity;
    const Vec w = FromFloat(before);
    const double len = Length(w);
    const TurnInputs in = TurnInputsOf(body, dt, 0.0, 0.0);
    TurnMatrix(body, &body->startTransform, w, len, dt * len, Momentum(in), InverseMoments(in));
    body->collisionMask |= BZ_BODY_CHANGED_POSITION;
    if (conserve)
        body->collisionMask |= BZ_BODY_CHANGED_ANGULAR;
    else
        body->angularVelocity = before;
}

void bz_Body_TurnMidpoint(BZDObject *body, float dt)
{
    BZ_ASSERT(body);
    MidpointTurn(body, &body->startTransform, dt, 0.0, 0.0);
    body->collisionMask |= BZ_BODY_CHANGED_POSITION | BZ_BODY_CHANGED_ANGULAR;
}

bool bz_Phys_KeepTurns(bool on)
{
    const bool was = bzgFastPaths.keptTurns;
    bzgFastPaths.keptTurns = on;
    gKeptTurns.Forget();
    return was;
}

int64_t bz_Phys_KeptTurnsTaken()
{
    return gKeptTurns.Taken();
}
