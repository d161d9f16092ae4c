// Insertion of contacts into a body's run of contact rows.
#include "collision/CollisionContact.h"

#include "collision/CollisionTolerance.h"
#include "collision/PairMaths.h"
#include "core/Error.h"

#include <cmath>

using namespace bzPairMaths;

// With 8-byte pointers, the five pointer fields and the padding before the first one add 4 bytes
// each: 136 + 6 * 4 = 160 bytes.
static_assert(sizeof(bzCollisionContact) == 34 * 4 + 6 * (sizeof(void *) - 4),
              "a contact row is 34 words, its pointers and their alignment aside");

namespace
{
bzContactBodyViewFunction gView;
bzContactErrorReporter gReporter;
const bzShape *gShape;
int32_t gCorner;

// Squared distances between the new point and a stored one (both relative to the centre of mass),
// and the cosine bound between their normals, used by the near test in Insert.
constexpr float kNearSq = 0.0045f;
constexpr float kSameSideNearSq = 0.0005f;
constexpr float kSameSide = 0.95f;

void ReportKeyError()
{
    bz_PhysContacts_ReportError(BZ_CONTACT_ERROR_NAN, BZ_CONTACT_ERROR_NAN_TEXT);
}

// 1 when the contact lies in the region its body's joint makes its own.
bool InJointRegion(const bzContactBodyView &view, const bzV3 &point, const bzV3 &normal)
{
    // A body with no joint record of its own but marked jointed is filtered by its partner's
    // joint.
    const bzContactJointView *joint = &view.joint;
    if (joint->kind < 0 && (view.collisionFlags & BZ_BODY_JOINTED))
        joint = &view.partnerJoint;
    if (joint->kind < 0 || view.noJointFilter)
        return false;
    // Kind 2 claims only contacts whose world normal lies more than 60 degrees from its axis
    // (|cos| at most 0.5). Kind 3 claims any normal, and other kinds claim none.
    if (joint->kind == 2)
    {
        const bzV3 world = Direction(&view.matrix, normal);
        if (std::fabs(Dot(world, joint->axis)) > 0.5f)
            return false;
    }
    else if (joint->kind != 3)
        return false;
    if (view.collisionFlags & BZ_BODY_JOINTED)
        return true;
    // reach is the largest, over the three axes, of the anchor's distance to the nearer side of
    // the form box: min -1, max 3 and anchor 0 give 1 on that axis.
    float reach = 0.0f;
    for (int32_t i = 0; i < 3; i++)
    {
        const float toMax = std::fabs(view.formBounds.max.v[i] - joint->anchor.v[i]);
        const float toMin = std::fabs(view.formBounds.min.v[i] - joint->anchor.v[i]);
        const float nearer = toMax < toMin ? toMax : toMin;
        if (nearer > reach)
            reach = nearer;
    }
    // The point must lie within limit of the anchor on every axis. A NaN coordinate fails the
    // comparison, so the contact is kept.
    const float limit = bzCollisionTolerance * 10.0f + reach;
    for (int32_t i = 0; i < 3; i++)
        if (!(std::fabs(point.v[i] - joint->anchor.v[i]) < limit))
            return false;
    return true;
}

// Clearing otherBody marks a world row. otherPoint is written only when secondPoint is given;
// value, response, otherNormal and the coupling words are left as they were.
void Write(bzCollisionContact *row, float key, BZDObject *body, uint32_t featureCode,
           const bzCollisionFace *face, const bzV3 &point, const bzV3 &normal,
           const bzV3 *secondPoint)
{
    row->key = key;
    row->body = body;
    row->otherBody = nullptr;
    row->face = face;
    row->type = featureCode;
    row->shape = gShape;
    row->corner = gCorner;
    row->point = point;
    row->normal = normal;
    if (secondPoint)
        row->otherPoint = *secondPoint;
}
} // namespace

void bz_PhysContacts_SetBodyView(bzContactBodyViewFunction view)
{
    gView = view;
}

void bz_PhysContacts_ReportError(int32_t code, const char *text)
{
    if (gReporter)
    {
        gReporter(code, text);
        return;
    }
    BZ_SET_ORIGIN();
    if (text)
        bz_ReportError("Physics Error", "%d) %s", static_cast<int>(code), text);
    else
        bz_ReportError("Physics Error", "Error = %d", static_cast<int>(code));
}

void bz_PhysContacts_SetErrorReporter(bzContactErrorReporter reporter)
{
    gReporter = reporter;
}

void bz_PhysContacts_SetFeature(const bzShape *shape, int32_t corner)
{
    gShape = shape;
    gCorner = corner;
}

int32_t bz_PhysContacts_Insert(bzCollisionContact *array, float key, const bzV3 *point,
                               const bzV3 *normal, int32_t count, BZDObject *body,
                               uint32_t featureCode, const bzCollisionFace *face,
                               const bzV3 *secondPoint)
{
    if (count < 0 || count > BZ_CONTACTS_PER_BODY)
        return count;
    bzContactBodyView view{};
    view.joint.kind = -1;
    view.partnerJoint.kind = -1;
    if (gView)
        gView(body, &view);
    // The joint test takes the point relative to the body's origin, like the anchor. Only
    // afterwards is it moved to the centre of mass.
    if (InJointRegion(view, *point, *normal))
        return count;
    const bzV3 p = Sub(*point, view.centreOfMass);

    // Only the first stored row that counts as near decides, and later rows are not looked at.
    // Example: d2 0.001 with cosine 0.99 is not near (0.001 is not below 0.0005), but with cosine
    // -0.99 it is.
    for (int32_t i = 0; i < count; i++)
    {
        const float d2 = LengthSq(Sub(p, array[i].point));
        const float c = Dot(array[i].normal, *normal);
        if (!(d2 < kNearSq && ((c > kSameSide && d2 < kSameSideNearSq) || c < -kSameSide)))
            continue;
        // A key that is not a number never replaces the row: the run would hold a row that
        // cannot be ordered. It is dropped like any other key not below the row's.
        if (!(array[i].key > key))
            return count;
        // The near row is removed by shifting earlier rows with larger keys up over it, which
        // keeps keys ascending. Keys 0.1, 0.3, 0.5 with the near row last and new key 0.2 give
        // 0.1, 0.2, 0.3, and the count stays.
        int32_t at = i;
        while (at > 0 && array[at - 1].key > key)
        {
            array[at] = array[at - 1];
            at--;
        }
        Write(&array[at], key, body, featureCode, face, p, *normal, secondPoint);
        return count;
    }

    // With room, a free-key row is added at the end so that any key below 200.0 finds a place.
    const int32_t before = count;
    if (count < BZ_CONTACTS_PER_BODY)
    {
        array[count].key = BZ_CONTACT_FREE_KEY;
        count++;
    }
    int32_t j = -1;
    for (int32_t i = 0; i < count; i++)
        if (key < array[i].key)
        {
            j = i;
            break;
        }
    // No place was found. With room, the key was NaN or at least 200.0, so the free row is
    // withdrawn and error 10 raised. A full run drops a key not below its last row's key without
    // an error.
    if (j < 0)
    {
        if (array[count - 1].key == BZ_CONTACT_FREE_KEY && before < count)
        {
            // The mark row holds no contact: leave it out of the count again.
            ReportKeyError();
            return before;
        }
        return count;
    }
    // A full run shifts from its last row, which is lost. The i < 4 test keeps every write within
    // the run's four rows.
    const int32_t last = before < BZ_CONTACTS_PER_BODY ? count : BZ_CONTACTS_PER_BODY - 1;
    for (int32_t i = last; i > j; i--)
        if (i < BZ_CONTACTS_PER_BODY)
            array[i] = array[i - 1];
    Write(&array[j], key, body, featureCode, face, p, *normal, secondPoint);
    return count;
}
