// The behaviour bindings' action classes: what each family writes, and the handler tables
// behind bz_Behaviour_Action. Handlers report nothing; a target that is missing or too small
// for the value is left alone.
#include "dynamics/mechanics/Behaviour.h"

#include "core/Memory.h"
#include "core/Utility.h"
#include "device/MaterialRecord.h"
#include "dynamics/mechanics/Mechanics.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/Material.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
// The factor Rotate2 multiplies its degree value by before taking cos and sin.
constexpr float kDegrees = 0.017453292f;

// ---------------------------------------------------------------------------------------------
// Data records

struct A1
{
    // Attribute index for the family 7 layer rows; these setters write each update afresh, so
    // unlike A2 there is no previous value to keep.
    uint32_t index;
    bzTimeRange range;
};
struct A2
{
    uint32_t index;
    bzTimeRange range;
    // The value seen at the last update; TurnBy turns by the difference from it, not by the value
    // itself.
    float previous;
    // Set to 1 by InitA2 whether or not a parameter came; TurnBy clears it on its first update,
    // which only records previous.
    uint32_t firstUpdate;
};
struct I1
{
    bzTimeRange range;
    // Layer whose texture CycleImages replaces; the update is skipped when it is not below the
    // material's layerCount.
    uint32_t layer;
    uint32_t count;
    // A block owned by the link, holding count pointers copied at init, so the caller's array need
    // not outlive the binding; ReleaseI1 frees it.
    bz_IMGMAP **images;
};
struct L1
{
    bzTimeRange range;
    // Start point and span: the slide gives (x0 + v*dx, y0 + v*dy), so v = 0 is the start and v =
    // 1 the end.
    float x0, y0, dx, dy;
    uint32_t index;
};
struct L2
{
    bzTimeRange range;
    // delta is to minus from, so a value of 1 lands on to.
    bzV3 from, delta;
};
struct L3
{
    bzTimeRange range;
    bzV3 from, delta;
    uint32_t index;
};
struct S2
{
    // Reciprocal of the parameter's rate; 0 when the rate was zero or not finite, which SpinAngle
    // turns into a fixed angle of 0.
    float period;
    uint32_t index;
};
struct F1
{
    uint32_t index;
    // Lump whose matrix rows are copied; axes picks rows by bits 0 to 2.
    bzLump *source;
    uint32_t axes;
};
struct F2
{
    bzLump *source;
    uint32_t axes;
};

float Now()
{
    return bz_Behaviour_Now();
}

float Value(const bzTimeRange *range)
{
    // Every handler samples its range at the same behaviour clock, so bindings updated in one step
    // agree on the time.
    return bz_TimeRange_EvaluateAt(range, Now());
}

// 360 x frac(now / period) degrees; 0 for a period that is not positive and finite.
float SpinAngle(float period)
{
    // The negated comparison also rejects NaN, which would pass a plain period <= 0 test.
    if (!(period > 0.0f) || !std::isfinite(period))
        return 0.0f;
    // Example: now 2.5 with period 1 gives x = 2.5, fraction 0.5, angle 180; now 0.25 with period
    // 2 gives 45.
    const float x = Now() / period;
    if (!std::isfinite(x))
        return 0.0f;
    // The fraction is taken with floor, so a negative now still gives an angle from 0 up to 360.
    return 360.0f * (x - std::floor(x));
}

float PeriodOfRate(float rate)
{
    // Example: a rate of 0.5 gives a period of 2; a rate of -4 gives -0.25, which SpinAngle
    // rejects as not positive.
    return rate != 0.0f && std::isfinite(rate) ? 1.0f / rate : 0.0f;
}

void InitRange(bzTimeRange *range, const bzTimeRangeDesc *desc)
{
    // Only the description is given; the other three arguments are passed as null.
    bz_TimeRange_Init(nullptr, nullptr, nullptr, desc, range);
}

// ---------------------------------------------------------------------------------------------
// Init handlers (the data arrives cleared; a null parameter leaves it so)

void InitA1(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    auto *d = static_cast<A1 *>(data);
    if (const auto *param = static_cast<const bzBehaviourIndexParam *>(p))
    {
        d->index = param->index;
        InitRange(&d->range, param->range);
    }
}

void InitA2(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    auto *d = static_cast<A2 *>(data);
    // Set before the parameter check, so even a binding made with no parameter treats its first
    // update as a note only.
    d->firstUpdate = 1;
    if (const auto *param = static_cast<const bzBehaviourIndexParam *>(p))
    {
        d->index = param->index;
        InitRange(&d->range, param->range);
    }
}

void InitR1(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    // For the SetBody rows the link data is the bare time range, sized kR1, with no index: the
    // target is always the body matrix.
    InitRange(static_cast<bzTimeRange *>(data), static_cast<const bzTimeRangeDesc *>(p));
}

void InitI1(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    auto *d = static_cast<I1 *>(data);
    const auto *param = static_cast<const bzBehaviourImageParam *>(p);
    if (!param)
        return;
    InitRange(&d->range, param->range);
    d->layer = param->layer;
    // No images or a zero count leaves images null and count 0, which CycleImages treats as
    // nothing to show.
    if (!param->images || !param->count)
        return;
    // Zeroed block of count pointers; on a failed allocation the link keeps its range and layer
    // but no images.
    d->images = static_cast<bz_IMGMAP **>(
        bz_MemAlloc(param->count * static_cast<uint32_t>(sizeof(bz_IMGMAP *)), BZ_MEM_CLEAR));
    if (!d->images)
        return;
    // count is set only after the block exists, so count and images stay consistent on failure.
    d->count = param->count;
    // Copies pointers only; the images themselves are not owned by the link.
    std::memcpy(d->images, param->images, param->count * sizeof(bz_IMGMAP *));
}

void ReleaseI1(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *data)
{
    auto *d = static_cast<I1 *>(data);
    // Clearing the fields after the free means a second release frees only a null pointer.
    bz_MemFree(d->images);
    d->images = nullptr;
    d->count = 0;
}

void InitL1(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    auto *d = static_cast<L1 *>(data);
    if (const auto *param = static_cast<const bzBehaviourSlide2Param *>(p))
    {
        InitRange(&d->range, param->range);
        d->x0 = param->x0;
        d->y0 = param->y0;
        // The end is stored as a span from the start, so each update needs one multiply-add per
        // axis.
        d->dx = param->x1 - param->x0;
        d->dy = param->y1 - param->y0;
        d->index = param->index;
    }
}

void InitL2(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    auto *d = static_cast<L2 *>(data);
    if (const auto *param = static_cast<const bzBehaviourBodySlideParam *>(p))
    {
        InitRange(&d->range, param->range);
        d->from = param->from;
        // Stored as the difference, which Slide3 scales by the value and adds to from.
        bz_V3_SubInto(&param->to, &param->from, &d->delta);
    }
}

void InitL3(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    auto *d = static_cast<L3 *>(data);
    if (const auto *param = static_cast<const bzBehaviourSlide3Param *>(p))
    {
        InitRange(&d->range, param->range);
        d->from = param->from;
        bz_V3_SubInto(&param->to, &param->from, &d->delta);
        d->index = param->index;
    }
}

void InitS2(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    auto *d = static_cast<S2 *>(data);
    if (const auto *param = static_cast<const bzBehaviourSpinParam *>(p))
    {
        // The rate is turned into a period once here, not on every update.
        d->period = PeriodOfRate(param->rate);
        d->index = param->index;
    }
}

// S1: the period lives in the link's own word.
void InitS1(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    // A row of size sizeof(float) keeps its data in the link's word, so the period is written
    // there by memcpy and read back the same way by SpinBody.
    const float period = p ? PeriodOfRate(*static_cast<const float *>(p)) : 0.0f;
    std::memcpy(data, &period, sizeof period);
}

void InitF1(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    // The parameter is read as an F1 laid out field for field, index, source and axes, with no
    // conversion.
    if (p)
        std::memcpy(data, p, sizeof(F1));
}

void InitF2(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *p, void *data)
{
    if (const auto *param = static_cast<const bzBehaviourBodyFollowParam *>(p))
        *static_cast<F2 *>(data) = F2{param->source, param->axes};
}

// ---------------------------------------------------------------------------------------------
// Controlled attributes

// The attribute's address after its update, when it holds at least size bytes.
void *Attribute(bzDynSlot *object, uint32_t index, uint32_t size)
{
    // Null slot, empty slot or an index past BZ_DYN_MAX_ATTRIBUTES all give null, so callers need
    // only the one check.
    if (!object || !*object || index >= BZ_DYN_MAX_ATTRIBUTES)
        return nullptr;
    uint32_t held = 0;
    void *address = bz_DynCtl_ReadAttributeAddress(object, static_cast<int32_t>(index), &held);
    // An attribute holding fewer bytes than the caller's type is refused, e.g. a 4-byte attribute
    // asked for a bzV2 of two floats.
    return address && held >= size ? address : nullptr;
}

void Publish(bzDynSlot *object, uint32_t index, const void *address)
{
    bz_DynCtl_SetAttribute(object, static_cast<int32_t>(index), address, 0, 0, nullptr);
}

// Applies the change to the attribute, read as a T, and sets it through the controller.
template <class T, class F> int32_t Write(bzDynSlot *object, uint32_t index, F &&change)
{
    // A missing or too small attribute skips both the change and the publish; the result is 0
    // either way.
    if (auto *target = static_cast<T *>(Attribute(object, index, sizeof(T))))
    {
        change(target);
        // The change is made in place at the controller's address, then set back through
        // bz_DynCtl_SetAttribute so the controller sees the new value.
        Publish(object, index, target);
    }
    return 0;
}

// Family 1: the value in the class's width.
template <class T> int32_t Scalar(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const A2 *>(data);
    return Write<T>(object, d->index,
                    [d](T *target)
                    {
                        // The range is sampled only once the target is known to exist.
                        const float v = Value(&d->range);
                        if constexpr (std::is_floating_point_v<T>)
                            *target = v;
                        else
                            *target = static_cast<T>(bz_SaturateToInt(v));
                    });
}

// Turns by the change of the value since the last update; the first update only notes it.
template <class V, void (*Turn)(V *, float)> int32_t TurnBy(bzDynSlot *object, void *data)
{
    auto *d = static_cast<A2 *>(data);
    // The attribute is checked first: with no attribute, firstUpdate stays set and the first real
    // update still only notes the value.
    auto *v = static_cast<V *>(Attribute(object, d->index, sizeof(V)));
    if (!v)
        return 0;
    const float value = Value(&d->range);
    if (d->firstUpdate)
    {
        d->firstUpdate = 0;
        d->previous = value;
        return 0;
    }
    // Example: previous 30 and value 45 turn the vector by 15; the next update at 45 turns by 0.
    const float change = value - d->previous;
    d->previous = value;
    // No publish when the value has not moved, so the attribute is left untouched.
    if (change != 0.0f)
    {
        Turn(v, change);
        Publish(object, d->index, v);
    }
    return 0;
}

void TurnZ2(bzV2 *v, float deg)
{
    bz_V3_RotateZ2(v, deg);
}
void TurnX(bzV3 *v, float deg)
{
    bz_V3_RotateX(v, deg);
}
void TurnY(bzV3 *v, float deg)
{
    bz_V3_RotateY(v, deg);
}
void TurnZ(bzV3 *v, float deg)
{
    bz_V3_RotateZ(v, deg);
}

// Scales the first n floats to the value's length; a zero vector stays as it is.
template <int N> int32_t Length(bzDynSlot *object, void *data)
{
    auto *d = static_cast<A2 *>(data);
    auto *v = static_cast<float *>(Attribute(object, d->index, N * sizeof(float)));
    if (!v)
        return 0;
    const float value = Value(&d->range);
    // Example: (3, 4) has length 5; a value of 10 scales each float by 2, giving (6, 8). A
    // negative value also reverses the vector.
    float squares = 0.0f;
    for (int i = 0; i < N; ++i)
        squares += v[i] * v[i];
    const float length = std::sqrt(squares);
    // The negated test also stops on a NaN length, so a zero or NaN vector is never divided by.
    if (!(length > 0.0f))
        return 0;
    for (int i = 0; i < N; ++i)
        v[i] *= value / length;
    Publish(object, d->index, v);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// 2-D transforms (family 4, and the material layers of family 7)

void SpinAbout(bzM23 *m, float period)
{
    // Spins about the middle of the unit square, so a texture turns about its centre rather than
    // its corner.
    const bzV2 centre{0.5f, 0.5f};
    bz_M23_RotationAbout(m, &centre, SpinAngle(period));
}

void Rotate2(bzM23 *m, float deg)
{
    // Rotate2 rewrites all of rows 0 and 1, so an x or y scale set earlier by kinds 4 or 5 is
    // replaced; the translation row is kept.
    const float c = std::cos(deg * kDegrees), s = std::sin(deg * kDegrees);
    m->row[0] = bzV2{c, s};
    m->row[1] = bzV2{-s, c};
}

void Slide2(bzM23 *m, const L1 *d, float value)
{
    // Writes only row 2, the translation; rotation and scale rows are left as they are.
    m->row[2].x = d->x0 + value * d->dx;
    m->row[2].y = d->y0 + value * d->dy;
}

// Kinds 1 to 5: rotate, tx, ty, x scale, y scale.
void TransformKind(bzM23 *m, int32_t kind, float value)
{
    // Kinds outside 1 to 5 change nothing.
    switch (kind)
    {
    case 1: Rotate2(m, value); break;
    case 2: m->row[2].x = value; break;
    case 3: m->row[2].y = value; break;
    // Kinds 4 and 5 replace one diagonal entry each, so after a rotation they overwrite the cosine
    // terms rather than multiply them.
    case 4: m->row[0].x = value; break;
    case 5: m->row[1].y = value; break;
    default: break;
    }
}

int32_t SpinTransform(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const S2 *>(data);
    // The angle comes from the clock alone, so the rotation is rebuilt from the period on every
    // update rather than stepped.
    return Write<bzM23>(object, d->index, [d](bzM23 *m) { SpinAbout(m, d->period); });
}

// Kinds 1 to 3 of family 4: rotate, tx, ty.
template <int Kind> int32_t SetTransform(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const A2 *>(data);
    return Write<bzM23>(object, d->index,
                        [d](bzM23 *m) { TransformKind(m, Kind, Value(&d->range)); });
}

int32_t SlideTransform(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const L1 *>(data);
    return Write<bzM23>(object, d->index, [d](bzM23 *m) { Slide2(m, d, Value(&d->range)); });
}

// ---------------------------------------------------------------------------------------------
// 3x4 matrices (families 5 and 6)

void AxisRotation(bzM34 *m, int axis, float deg)
{
    // Rows 0 to 2 are replaced by a pure axis rotation; row 3, the translation, is kept.
    bzM33 r;
    if (axis == 0)
        bz_M33_RotationX(&r, deg);
    else if (axis == 1)
        bz_M33_RotationY(&r, deg);
    else
        bz_M33_RotationZ(&r, deg);
    for (int i = 0; i < 3; ++i)
        m->row[i] = r.row[i];
}

void SetTranslation(bzM34 *m, int axis, float value)
{
    (&m->row[3].x)[axis] = value;
}

void Slide3(bzM34 *m, const bzV3 &from, const bzV3 &delta, float value)
{
    // Sets row 3 only; value 0 puts the matrix at from and value 1 at from plus delta.
    m->row[3] = bzV3{from.x + value * delta.x, from.y + value * delta.y, from.z + value * delta.z};
}

// Copies the chosen axis rows of the source's matrix and re-orthonormalises.
void Follow(bzM34 *m, const bzM34 *from, uint32_t axes)
{
    // Example: axes 5 (bits 0 and 2) copies rows 0 and 2 and keeps row 1; the orthonormalise then
    // makes the mixed rows a rotation again.
    for (int i = 0; i < 3; ++i)
        if (axes & (1u << i))
            m->row[i] = from->row[i];
    bz_M33_Orthonormalise(m);
}

// Kinds 0 to 5: rotation about x, y, z by the value, translation along x, y, z.
void MatrixKind(bzM34 *m, int32_t kind, float value)
{
    // Kinds 0 to 2 rotate about x, y, z; kinds 3 to 5 go to SetTranslation as axis kind minus 3;
    // others change nothing.
    if (kind >= 0 && kind < 3)
        AxisRotation(m, kind, value);
    else if (kind >= 3 && kind < 6)
        SetTranslation(m, kind - 3, value);
}
template <int Kind> void SetMatrixKind(bzM34 *m, float value)
{
    MatrixKind(m, Kind, value);
}

template <int Axis> int32_t SpinMatrix(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const S2 *>(data);
    return Write<bzM34>(object, d->index,
                        [d](bzM34 *m) { AxisRotation(m, Axis, SpinAngle(d->period)); });
}

// Kinds 3 to 8 of family 5: rotation about an axis (0-2) or translation along one (3-5).
template <int Kind> int32_t SetMatrix(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const A2 *>(data);
    return Write<bzM34>(object, d->index,
                        [d](bzM34 *m) { SetMatrixKind<Kind>(m, Value(&d->range)); });
}

int32_t SlideMatrix(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const L3 *>(data);
    return Write<bzM34>(object, d->index,
                        [d](bzM34 *m) { Slide3(m, d->from, d->delta, Value(&d->range)); });
}

int32_t FollowAttribute(bzDynSlot *object, uint32_t index, bzLump *source, uint32_t axes)
{
    const bzM34 *from = source ? bz_Lump_GetMatrix(source) : nullptr;
    return from ? Write<bzM34>(object, index, [from, axes](bzM34 *m) { Follow(m, from, axes); })
                : 0;
}

int32_t FollowMatrix(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const F1 *>(data);
    return FollowAttribute(object, d->index, d->source, d->axes);
}

// Family 6 writes the body's dynamics matrix directly; the step's possession release
// publishes it.
BZDObject *BodyOf(bzDynSlot *object)
{
    // Only an element whose class kind matches the mechanics class counts as a body; any other
    // slot is left alone.
    const auto *element = object ? static_cast<const bzDynElement *>(*object) : nullptr;
    const bzDynElementClass *mech = bz_Mech_Class();
    if (!element || !element->cls || !mech || element->cls->kind != mech->kind)
        return nullptr;
    // The slot is passed as the lump itself.
    return bz_Mech_Body(reinterpret_cast<bzLump *>(object));
}

bzM34 *BodyMatrix(bzDynSlot *object)
{
    BZDObject *body = BodyOf(object);
    if (!body)
        return nullptr;
    // Marking the dynamics matrix possessed is what lets the step's possession release publish the
    // direct write.
    body->mech.possessionMask |= 1u << BZ_MECH_DYNAMICS_MATRIX;
    // The handlers write the body's startTransform in place instead of going through the
    // controller.
    return &body->startTransform;
}

template <int Axis> int32_t SpinBody(bzDynSlot *object, void *data)
{
    float period = 0.0f;
    // Read by memcpy to match how InitS1 stored the period in the link word.
    std::memcpy(&period, data, sizeof period);
    if (bzM34 *m = BodyMatrix(object))
        AxisRotation(m, Axis, SpinAngle(period));
    return 0;
}

template <int Kind> int32_t SetBody(bzDynSlot *object, void *data)
{
    // The data is the bare time range, as InitR1 made it.
    if (bzM34 *m = BodyMatrix(object))
        SetMatrixKind<Kind>(m, Value(static_cast<const bzTimeRange *>(data)));
    return 0;
}

int32_t SlideBody(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const L2 *>(data);
    if (bzM34 *m = BodyMatrix(object))
        Slide3(m, d->from, d->delta, Value(&d->range));
    return 0;
}

int32_t FollowBody(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const F2 *>(data);
    // Unlike the other family 6 rows, following goes through the attribute and the controller
    // rather than the possessed matrix; the body check only refuses non-bodies.
    return BodyOf(object) ? FollowAttribute(object, BZ_MECH_DYNAMICS_MATRIX, d->source, d->axes)
                          : 0;
}

// ---------------------------------------------------------------------------------------------
// Material layers (family 7): the object is a material of the "Dynamic materials" class.

bzMaterial *MaterialOf(bzDynSlot *object)
{
    if (!object || !*object)
        return nullptr;
    // A slot counts as a material only when its base class is the base of this default class.
    const bzDynElementClass *materials = bz_DynCtl_DefaultClass(2);
    const bzDynElementClass *base = bz_DynCtl_GetBaseClass(object);
    if (!materials || base != materials->base)
        return nullptr;
    // A material holds its owner slot as its first field.
    return reinterpret_cast<bzMaterial *>(object);
}

bzM23 *LayerTransform(bzDynSlot *object, uint32_t layer)
{
    bzMaterial *m = MaterialOf(object);
    // A non-material, missing layers or a layer index past layerCount gives null; the layer's
    // transform itself may also be null, which the callers check.
    if (!m || !m->layers || layer >= m->layerCount)
        return nullptr;
    return m->layers[layer].transform;
}

void FreeLayer(bzDynSlot *object, uint32_t layer)
{
    if (bzMaterial *m = MaterialOf(object))
        bz_FreeMaterialLayerTransform(static_cast<int32_t>(layer), m);
}

void InitLayerSpin(bzDynSlot *object, bzDynLinkHandlers *a, bzDynLinkHandlers *t, const void *p,
                   void *data)
{
    // InitS2 runs first so the index is known before the transform is installed.
    InitS2(object, a, t, p, data);
    bzMaterial *m = MaterialOf(object);
    if (!m)
        return;
    bzM23 identity;
    bz_M23_SetIdentity(&identity);
    // Installs an identity transform on the layer so SpinLayer has a matrix to write;
    // ReleaseLayerS2 frees it.
    bz_SetMaterialTransformPtr(static_cast<int32_t>(static_cast<S2 *>(data)->index), m, &identity);
}

void ReleaseLayerS2(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, void *data)
{
    // The release rows free the layer's transform on the index their init stored; a non-material
    // object is skipped inside FreeLayer.
    FreeLayer(object, static_cast<S2 *>(data)->index);
}
void ReleaseLayerA1(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, void *data)
{
    FreeLayer(object, static_cast<A1 *>(data)->index);
}
void ReleaseLayerL1(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, void *data)
{
    FreeLayer(object, static_cast<L1 *>(data)->index);
}

int32_t SpinLayer(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const S2 *>(data);
    // The layer matrix is written directly, with no publish through the controller.
    if (bzM23 *m = LayerTransform(object, d->index))
        SpinAbout(m, d->period);
    return 0;
}

// Kinds 1 to 5: rotate, tx, ty, x scale, y scale.
template <int Kind> int32_t SetLayer(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const A1 *>(data);
    // With no transform on the layer nothing is written and the update returns 0.
    bzM23 *m = LayerTransform(object, d->index);
    if (!m)
        return 0;
    TransformKind(m, Kind, Value(&d->range));
    return 0;
}

int32_t SlideLayer(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const L1 *>(data);
    if (bzM23 *m = LayerTransform(object, d->index))
        Slide2(m, d, Value(&d->range));
    return 0;
}

// The layer shows image[trunc(value)], held inside the array.
int32_t CycleImages(bzDynSlot *object, void *data)
{
    const auto *d = static_cast<const I1 *>(data);
    bzMaterial *m = MaterialOf(object);
    // Both the link's images and the material's layer count must allow the write.
    if (!m || !d->images || !d->count || d->layer >= m->layerCount)
        return 0;
    // Example: with 4 images, a value of -2 shows image 0 and a value of 9 shows image 3.
    int32_t i = bz_SaturateToInt(Value(&d->range));
    if (i < 0)
        i = 0;
    // Clamping to count minus 1 keeps the read inside the copied block.
    if (static_cast<uint32_t>(i) >= d->count)
        i = static_cast<int32_t>(d->count - 1);
    bz_SetMaterialLayerTexture(m, static_cast<int32_t>(d->layer), d->images[i]);
    // Changing the texture alone is not enough; the material is told its layers changed.
    bz_UpdateMaterial(m, BZ_MATUPDATE_LAYERS);
    return 0;
}

int32_t EvaluateImages(bzDynSlot *, void *data)
{
    (void)Value(&static_cast<const I1 *>(data)->range);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Body control (family 8)

// The callback class's data is the function pointer itself. A link keeps data of 4 bytes or
// less in its own word; a function pointer is 8 bytes on a 64-bit build, so each binding of this
// class takes its data from a pool block of that size instead (on a 32-bit build it would fit the
// word). The handler is given the block and reads the pointer from it.
int32_t CallBack(bzDynSlot *object, bzDynLinkHandlers *trigger, void *data)
{
    bzBehaviourCallback fn = nullptr;
    // The data is the pool block that holds the function pointer; memcpy reads it without relying
    // on the block's alignment.
    std::memcpy(&fn, data, sizeof fn);
    // A null pointer makes the update a no-op returning 0; otherwise the callback's result is the
    // update's.
    return fn ? fn(object, trigger) : 0;
}

bzLump *BodyLump(bzDynSlot *object)
{
    // The lump is the slot itself, as in BodyOf.
    return BodyOf(object) ? reinterpret_cast<bzLump *>(object) : nullptr;
}

int32_t SetBodyFlags(bzDynSlot *object, void *)
{
    // Sets and clears the same BZ_BEHAVIOUR_BODY_FLAGS bits, so the two rows undo each other.
    if (bzLump *lump = BodyLump(object))
        bz_Mech_SetFlagBits(lump, BZ_BEHAVIOUR_BODY_FLAGS);
    return 0;
}

int32_t ClearBodyFlags(bzDynSlot *object, void *)
{
    if (bzLump *lump = BodyLump(object))
        bz_Mech_ClearFlagBits(lump, BZ_BEHAVIOUR_BODY_FLAGS);
    return 0;
}

int32_t ClearContacts(bzDynSlot *object, void *)
{
    // Only objects that pass BodyOf have their contacts cleared.
    if (BZDObject *body = BodyOf(object))
        bz_Body_ClearContacts(body, 1);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The table

typedef int32_t (*Update)(bzDynSlot *object, void *data);

template <Update U>
int32_t Call(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, void *data)
{
    // Adapts the two-argument update to the link callback signature, dropping both handler tables.
    return U(object, data);
}

int32_t CallCallback(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *trigger, void *data)
{
    // Unlike Call, this passes the third argument on as the trigger, which the callback receives.
    return CallBack(object, trigger, data);
}

struct ActionRow
{
    // Bytes of per-link data; rows of 0 keep no data and have no init.
    uint32_t size;
    // Init, release and update callbacks, in that order; a null release means there is nothing to
    // free.
    bzDynLinkCallbacks callbacks;
};

// Each row's data size is the record its init fills; kFn is the function pointer's size, which the
// CallBack comment says comes from a pool block.
constexpr uint32_t kA1 = sizeof(A1), kA2 = sizeof(A2), kI1 = sizeof(I1), kL1 = sizeof(L1),
                   kL2 = sizeof(L2), kL3 = sizeof(L3), kS2 = sizeof(S2), kF1 = sizeof(F1),
                   kF2 = sizeof(F2), kR1 = sizeof(bzTimeRange), kFn = sizeof(bzBehaviourCallback);

// Families 1 to 8 in class order.
const ActionRow kActions[BZ_BEHAVIOUR_ACTION_COUNT] = {
    // 1 scalar
    {kA2, {InitA2, nullptr, Call<Scalar<float>>}},
    {kA2, {InitA2, nullptr, Call<Scalar<int32_t>>}},
    {kA2, {InitA2, nullptr, Call<Scalar<int32_t>>}},
    {kA2, {InitA2, nullptr, Call<Scalar<int32_t>>}},
    {kA2, {InitA2, nullptr, Call<Scalar<int16_t>>}},
    {kA2, {InitA2, nullptr, Call<Scalar<int16_t>>}},
    {kA2, {InitA2, nullptr, Call<Scalar<int8_t>>}},
    {kA2, {InitA2, nullptr, Call<Scalar<int8_t>>}},
    // 2 2-D vector
    {kA2, {InitA2, nullptr, Call<TurnBy<bzV2, TurnZ2>>}},
    {kA2, {InitA2, nullptr, Call<Length<2>>}},
    // 3 3-D vector
    {kA2, {InitA2, nullptr, Call<TurnBy<bzV3, TurnX>>}},
    {kA2, {InitA2, nullptr, Call<TurnBy<bzV3, TurnY>>}},
    {kA2, {InitA2, nullptr, Call<TurnBy<bzV3, TurnZ>>}},
    {kA2, {InitA2, nullptr, Call<Length<3>>}},
    // 4 2-D transform
    {kS2, {InitS2, nullptr, Call<SpinTransform>}},
    {kA2, {InitA2, nullptr, Call<SetTransform<1>>}},
    {kA2, {InitA2, nullptr, Call<SetTransform<2>>}},
    {kA2, {InitA2, nullptr, Call<SetTransform<3>>}},
    {kL1, {InitL1, nullptr, Call<SlideTransform>}},
    // 5 matrix
    {kS2, {InitS2, nullptr, Call<SpinMatrix<0>>}},
    {kS2, {InitS2, nullptr, Call<SpinMatrix<1>>}},
    {kS2, {InitS2, nullptr, Call<SpinMatrix<2>>}},
    {kA2, {InitA2, nullptr, Call<SetMatrix<0>>}},
    {kA2, {InitA2, nullptr, Call<SetMatrix<1>>}},
    {kA2, {InitA2, nullptr, Call<SetMatrix<2>>}},
    {kA2, {InitA2, nullptr, Call<SetMatrix<3>>}},
    {kA2, {InitA2, nullptr, Call<SetMatrix<4>>}},
    {kA2, {InitA2, nullptr, Call<SetMatrix<5>>}},
    {kL3, {InitL3, nullptr, Call<SlideMatrix>}},
    {kF1, {InitF1, nullptr, Call<FollowMatrix>}},
    // 6 body matrix
    {sizeof(float), {InitS1, nullptr, Call<SpinBody<0>>}},
    {sizeof(float), {InitS1, nullptr, Call<SpinBody<1>>}},
    {sizeof(float), {InitS1, nullptr, Call<SpinBody<2>>}},
    {kR1, {InitR1, nullptr, Call<SetBody<0>>}},
    {kR1, {InitR1, nullptr, Call<SetBody<1>>}},
    {kR1, {InitR1, nullptr, Call<SetBody<2>>}},
    {kR1, {InitR1, nullptr, Call<SetBody<3>>}},
    {kR1, {InitR1, nullptr, Call<SetBody<4>>}},
    {kR1, {InitR1, nullptr, Call<SetBody<5>>}},
    {kL2, {InitL2, nullptr, Call<SlideBody>}},
    {kF2, {InitF2, nullptr, Call<FollowBody>}},
    // 7 material layer
    {kS2, {InitLayerSpin, ReleaseLayerS2, Call<SpinLayer>}},
    {kA1, {InitA1, ReleaseLayerA1, Call<SetLayer<1>>}},
    {kA1, {InitA1, ReleaseLayerA1, Call<SetLayer<2>>}},
    {kA1, {InitA1, ReleaseLayerA1, Call<SetLayer<3>>}},
    {kA1, {InitA1, ReleaseLayerA1, Call<SetLayer<4>>}},
    {kA1, {InitA1, ReleaseLayerA1, Call<SetLayer<5>>}},
    {kL1, {InitL1, ReleaseLayerL1, Call<SlideLayer>}},
    {kI1, {InitI1, ReleaseI1, Call<CycleImages>}},
    {kI1, {InitI1, ReleaseI1, Call<EvaluateImages>}},
    // 8 body control
    {kFn, {nullptr, nullptr, CallCallback}},
    {0, {nullptr, nullptr, Call<SetBodyFlags>}},
    {0, {nullptr, nullptr, Call<ClearBodyFlags>}},
    {0, {nullptr, nullptr, Call<ClearContacts>}},
};
} // namespace

bzDynLinkHandlers *bz_Behaviour_MakeActionClass(int32_t index)
{
    // Out-of-range indices build nothing and return null.
    if (index < 0 || index >= BZ_BEHAVIOUR_ACTION_COUNT)
        return nullptr;
    const ActionRow &row = kActions[index];
    // The table is made from the row's data size and its callbacks; each call builds a new one.
    return bz_Dyn_CreateShortHandlerTable(row.size, &row.callbacks);
}

int32_t bz_Behaviour_WriteTransform(bzM23 *target, int32_t kind, const bzTimeRange *range)
{
    // The kind is passed unchanged to TransformKind, which acts only on 1 to 5; a refused call
    // returns 0 and writes nothing.
    if (!target || !range || kind < BZ_BEHAVIOUR_ROTATE || kind > BZ_BEHAVIOUR_Y_SCALE)
        return 0;
    TransformKind(target, kind, Value(range));
    return 1;
}

int32_t bz_Behaviour_SlideTransform(bzM23 *target, const bzTimeRange *range, float x0, float y0,
                                    float x1, float y1)
{
    if (!target || !range)
        return 0;
    // A zeroed record: only the slide fields are set, since Slide2 reads no index or range from
    // it.
    L1 d{};
    d.x0 = x0;
    d.y0 = y0;
    d.dx = x1 - x0;
    d.dy = y1 - y0;
    Slide2(target, &d, Value(range));
    return 1;
}

int32_t bz_Behaviour_WriteMatrix(bzM34 *target, int32_t kind, const bzTimeRange *range)
{
    // As with WriteTransform, the kind reaches MatrixKind unchanged, and 1 means the matrix was
    // written.
    if (!target || !range || kind < BZ_BEHAVIOUR_ROTATE_X || kind > BZ_BEHAVIOUR_MOVE_Z)
        return 0;
    MatrixKind(target, kind, Value(range));
    return 1;
}

int32_t bz_Behaviour_SlideMatrix(bzM34 *target, const bzTimeRange *range, const bzV3 *from,
                                 const bzV3 *to)
{
    if (!target || !range || !from || !to)
        return 0;
    // The same difference InitL3 stores, made here so Slide3 can be shared.
    const bzV3 delta{{{to->x - from->x, to->y - from->y, to->z - from->z}}};
    Slide3(target, *from, delta, Value(range));
    return 1;
}

void bz_Behaviour_CopyInit(void *data, const void *block, uint32_t words)
{
    // A null destination or zero words does nothing.
    if (!data || !words)
        return;
    // words counts 32-bit words, e.g. 3 words copies 12 bytes; a null block clears that many
    // instead.
    if (block)
        std::memcpy(data, block, words * sizeof(uint32_t));
    else
        std::memset(data, 0, words * sizeof(uint32_t));
}
