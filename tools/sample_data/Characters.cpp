// The people of the sample event: one skinned figure of boxes (the body form "Man", its bones
// named as the game and the wound rules look them up), its animations with their root tracks
// (standing, walking, looking round, panicking, running, drawing a gun, sitting and falling),
// the character types with their three skins and body parts, and the persons of the level
// script: the crowd on both pavements, walkers, agents at the roadside, the target riding in
// the limousine with his wife and the Minister and his wife, and the shooter at the high
// window.
#include "Characters.h"

#include "CharacterAccessories.h"

#include "SampleKit.h"

#include "core/Memory.h"
#include "models/Animation.h"
#include "models/ImgFile.h"
#include "models/ModelAccess.h"
#include "models/ModelFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sample
{
namespace
{
constexpr const char *kBodyForm = "Man";
constexpr int32_t kFps = 25;
// The bodyguard's sprint (m/s): faster than the motorcade's walking pace, so that he can catch
// the limousine before it speeds away.
constexpr float kSprintSpeed = 8.0f;
// Where his climb onto the limousine starts, in the limousine's frame (its x right, z forward,
// the road at y 0), and how far in and up it carries him.
const bzV3 kMountStart = {-1.0f, 0.0f, -2.2f};
constexpr float kClimbIn = 0.3f;
constexpr float kClimbUp = 0.45f;

// The skeleton: model space, the figure's feet at the origin, facing +z.
struct Bone
{
    const char *name;
    int32_t parent;
    bzV3 at;
};
enum : int32_t
{
    kPelvis,
    kSpine,
    kSpine1,
    kSpine2,
    kNeck,
    kHead,
    kLThigh,
    kLCalf,
    kLFoot,
    kLToe,
    kRThigh,
    kRCalf,
    kRFoot,
    kRToe,
    kLUpperArm,
    kLForearm,
    kRUpperArm,
    kRForearm,
    kBoneCount,
};
const Bone kBones[kBoneCount] = {
    {"Bip01 Pelvis", -1, {0.0f, 0.95f, 0.0f}},
    {"Bip01 Spine", kPelvis, {0.0f, 1.05f, 0.0f}},
    {"Bip01 Spine1", kSpine, {0.0f, 1.2f, 0.0f}},
    {"Bip01 Spine2", kSpine1, {0.0f, 1.35f, 0.0f}},
    {"Bip01 Neck", kSpine2, {0.0f, 1.5f, 0.0f}},
    {"Bip01 Head", kNeck, {0.0f, 1.6f, 0.0f}},
    {"Bip01 L Thigh", kPelvis, {0.1f, 0.92f, 0.0f}},
    {"Bip01 L Calf", kLThigh, {0.1f, 0.5f, 0.0f}},
    {"Bip01 L Foot", kLCalf, {0.1f, 0.08f, 0.0f}},
    {"Bip01 L Toe0", kLFoot, {0.1f, 0.03f, 0.12f}},
    {"Bip01 R Thigh", kPelvis, {-0.1f, 0.92f, 0.0f}},
    {"Bip01 R Calf", kRThigh, {-0.1f, 0.5f, 0.0f}},
    {"Bip01 R Foot", kRCalf, {-0.1f, 0.08f, 0.0f}},
    {"Bip01 R Toe0", kRFoot, {-0.1f, 0.03f, 0.12f}},
    {"Bip01 L UpperArm", kSpine2, {0.24f, 1.45f, 0.0f}},
    {"Bip01 L Forearm", kLUpperArm, {0.24f, 1.16f, 0.0f}},
    {"Bip01 R UpperArm", kSpine2, {-0.24f, 1.45f, 0.0f}},
    {"Bip01 R Forearm", kRUpperArm, {-0.24f, 1.16f, 0.0f}},
};

// The skin picture's bands: the face and hands at the top, the coat, the trousers and shoes.
enum Band : int32_t
{
    kSkinBand,
    kCoatBand,
    kTrouserBand,
    kShoeBand,
};
constexpr float kBandEdges[5] = {0.0f, 0.25f, 0.55f, 0.9f, 1.0f};

struct Piece
{
    int32_t bone;
    bzV3 lo;
    bzV3 hi;
    Band band;
};

std::vector<Piece> Pieces()
{
    std::vector<Piece> pieces = {
        {kPelvis, {-0.16f, 0.84f, -0.1f}, {0.16f, 1.02f, 0.1f}, kTrouserBand},
        {kSpine1, {-0.18f, 1.02f, -0.11f}, {0.18f, 1.26f, 0.11f}, kCoatBand},
        {kSpine2, {-0.21f, 1.26f, -0.12f}, {0.21f, 1.48f, 0.12f}, kCoatBand},
        {kNeck, {-0.05f, 1.48f, -0.05f}, {0.05f, 1.56f, 0.05f}, kSkinBand},
        {kHead, {-0.1f, 1.56f, -0.11f}, {0.1f, 1.8f, 0.11f}, kSkinBand},
    };
    for (const float side : {1.0f, -1.0f})
    {
        const int32_t o = side > 0.0f ? 0 : kRThigh - kLThigh;
        const int32_t a = side > 0.0f ? 0 : kRUpperArm - kLUpperArm;
        const float x = 0.1f * side, ax = 0.24f * side;
        pieces.push_back(
            {kLThigh + o, {x - 0.075f, 0.5f, -0.08f}, {x + 0.075f, 0.9f, 0.08f}, kTrouserBand});
        pieces.push_back(
            {kLCalf + o, {x - 0.06f, 0.08f, -0.07f}, {x + 0.06f, 0.5f, 0.07f}, kTrouserBand});
        pieces.push_back(
            {kLFoot + o, {x - 0.06f, 0.0f, -0.06f}, {x + 0.06f, 0.08f, 0.12f}, kShoeBand});
        pieces.push_back(
            {kLToe + o, {x - 0.055f, 0.0f, 0.12f}, {x + 0.055f, 0.06f, 0.2f}, kShoeBand});
        pieces.push_back(
            {kLUpperArm + a, {ax - 0.05f, 1.16f, -0.05f}, {ax + 0.05f, 1.46f, 0.05f}, kCoatBand});
        pieces.push_back({kLForearm + a,
                          {ax - 0.045f, 0.86f, -0.045f},
                          {ax + 0.045f, 1.16f, 0.045f},
                          kCoatBand});
    }
    return pieces;
}

// The figure: every piece a box on its bone, each corner weighted wholly to that bone.
bzModel *FigureModel(bzMaterial *cloth)
{
    std::vector<Quad> mesh;
    std::vector<int32_t> boneOfQuad;
    for (const Piece &p : Pieces())
    {
        const size_t first = mesh.size();
        AddBox(mesh, p.lo, p.hi, cloth, cloth, 1.0f);
        const float v0 = kBandEdges[p.band] + 0.02f, v1 = kBandEdges[p.band + 1] - 0.02f;
        for (size_t q = first; q < mesh.size(); ++q)
        {
            const float uv[4][2] = {{0.05f, v1}, {0.95f, v1}, {0.95f, v0}, {0.05f, v0}};
            std::memcpy(mesh[q].uv, uv, sizeof uv);
            boneOfQuad.push_back(p.bone);
        }
    }
    const auto addSkin = [&](bzModel *model)
    {
        bzModelVertexData *d = model->vertexData;
        auto *data =
            static_cast<bzModelBoneData *>(bz_MemAlloc(sizeof(bzModelBoneData), BZ_MEM_CLEAR));
        auto *bones = static_cast<bzModelDataBone *>(
            bz_MemAlloc(kBoneCount * sizeof(bzModelDataBone), BZ_MEM_CLEAR));
        auto *weights = static_cast<bzModelSkinVertex *>(bz_MemAlloc(
            static_cast<uint32_t>(d->vertexCount) * sizeof(bzModelSkinVertex), BZ_MEM_CLEAR));
        if (!data || !bones || !weights)
            Fail("no memory for the figure's skin");
        for (int32_t b = 0; b < kBoneCount; ++b)
        {
            std::snprintf(bones[b].name, sizeof bones[b].name, "%s", kBones[b].name);
            bones[b].parent = static_cast<int8_t>(kBones[b].parent);
            bones[b].rows[0] = {1, 0, 0};
            bones[b].rows[1] = {0, 1, 0};
            bones[b].rows[2] = {0, 0, 1};
            bones[b].position = kBones[b].at;
        }
        for (int32_t v = 0; v < d->vertexCount; ++v)
        {
            weights[v].count = 1;
            weights[v].bones[0] = static_cast<uint16_t>(boneOfQuad[static_cast<size_t>(v / 4)]);
            weights[v].weights[0] = 1.0f;
        }
        data->boneCount = kBoneCount;
        data->bones = bones;
        data->weightCount = static_cast<uint32_t>(d->vertexCount);
        data->weights = weights;
        d->boneData = data;
        d->userWord |= BZ_VDATA_BONES;
        model->flags |= BZ_MODEL_SKINNED;
    };
    return BuildModel("Figure", mesh, addSkin);
}

// A skin picture: the four bands in the type's colours, a face with eyes on the head's band.
PixelFunction SkinPicture(Rgba face, Rgba coat, Rgba trousers)
{
    return [=](int32_t x, int32_t y) -> Rgba
    {
        const float v = (static_cast<float>(y) + 0.5f) / 64.0f;
        const float grain = 0.06f * Noise(x, y, 41);
        if (v < kBandEdges[1])
        {
            const bool eye = (x == 22 || x == 23 || x == 40 || x == 41) && (y == 6 || y == 7);
            return eye ? Rgba{30, 30, 40} : Shade(face, grain);
        }
        if (v < kBandEdges[2])
            return Shade(coat, grain);
        if (v < kBandEdges[3])
            return Shade(trousers, grain);
        return Shade({35, 30, 28}, grain);
    };
}

struct TypeLook
{
    const char *type;
    Rgba face, coat, trousers;
};

void WriteSkins(const TypeLook &look)
{
    const std::string folder = std::string("DATA\\CHARACTERS\\BODYFORMS\\") + kBodyForm + "\\";
    // Normal, then alerted (flushed), then dead (grey).
    const Rgba flushed = {look.face.r, look.face.g * 0.7f, look.face.b * 0.7f};
    const Rgba grey = {150, 150, 150};
    const struct
    {
        std::string suffix;
        Rgba face;
        float tone;
    } skins[] = {{"", look.face, 0.0f}, {"Alert", flushed, 0.0f}, {"Dead", grey, -0.35f}};
    for (const auto &s : skins)
    {
        const std::string name = std::string(look.type) + s.suffix;
        // Opaque pictures: a skin without alpha is drawn with the solid models.
        bz_IMGMAP *image =
            MakeImage(name.c_str(), 64, 64,
                      SkinPicture(s.face, Shade(look.coat, s.tone), Shade(look.trousers, s.tone)),
                      BZ_IMAGE_888);
        Check(bz_Image_Save(HostPath(folder + name + ".img").c_str(), image), "writing " + name);
        bz_ReleaseImgMap(image);
    }
}

// The body form's container with its model, material and picture.
void WriteBodyForm()
{
    Made made;
    bzMaterial *cloth = MakeTexturedMaterial(
        made, "FigureCloth", 64, SkinPicture({214, 170, 140}, {60, 70, 90}, {50, 50, 55}));
    bzLump *root = MakeRoot("Bodyform");
    bzModel *model = FigureModel(cloth);
    bzLump *skin = bz_Lump_CreateSkinnedModel(model);
    bz_ReleaseModel(model);
    if (!skin)
        Fail("cannot make the figure's skinned lump");
    std::snprintf(skin->name, sizeof skin->name, "Figure");
    bz_Lump_Attach(root, skin);
    ExportTree(root, std::string("DATA\\CHARACTERS\\BODYFORMS\\") + kBodyForm + "\\Bodyform");
    for (bzMaterial *m : made.materials)
        bz_ReleaseMaterial(m);
    for (bz_IMGMAP *i : made.images)
        bz_ReleaseImgMap(i);
}

// ---------------------------------------------------------------------------------------------
// Animations: per frame a model-space rotation of every bone and the pelvis position.

bzQuat AboutX(float degrees)
{
    const float h = 0.5f * degrees * kPi / 180.0f;
    return {{{std::sin(h), 0.0f, 0.0f, std::cos(h)}}};
}
bzQuat AboutY(float degrees)
{
    const float h = 0.5f * degrees * kPi / 180.0f;
    return {{{0.0f, std::sin(h), 0.0f, std::cos(h)}}};
}

// One frame's pose: a rotation per bone (the identity unless set) and the pelvis.
struct Pose
{
    bzQuat rotation[kBoneCount];
    bzV3 pelvis;

    Pose() : pelvis(kBones[kPelvis].at)
    {
        for (bzQuat &q : rotation)
            q = {{{0, 0, 0, 1}}};
    }
    // The bone and the bones below it in its chain (the chains run in order) turned together.
    void Chain(int32_t first, int32_t last, const bzQuat &q)
    {
        for (int32_t b = first; b <= last; ++b)
            rotation[b] = q;
    }
};

using PoseAt = std::function<Pose(int32_t frame, int32_t frames)>;

void WriteAnimation(const char *name, int32_t frames, const PoseAt &poseAt)
{
    bzAnimation *a = bz_CreateAnimation(0, frames, kBoneCount);
    if (!a)
        Fail(std::string("cannot make the animation ") + name);
    a->fps = kFps;
    char names[kBoneCount][32] = {};
    for (int32_t b = 0; b < kBoneCount; ++b)
        std::snprintf(names[b], sizeof names[b], "%s", kBones[b].name);
    a->nameTable = static_cast<int16_t>(bz_GetBoneNameTable(names[0], kBoneCount, 32, nullptr));
    for (int32_t f = 0; f < frames; ++f)
    {
        const Pose p = poseAt(f, frames);
        a->rootPositions[f] = p.pelvis;
        for (int32_t b = 0; b < kBoneCount; ++b)
            a->rotations[static_cast<size_t>(f) * kBoneCount + static_cast<size_t>(b)] =
                p.rotation[b];
    }
    const std::string path = std::string("DATA\\CHARACTERS\\ANIMATIONS\\") + name + ".ANM";
    MakeFolderOf(path);
    Check(bz_SaveAnimation(a, HostPath(path).c_str()), "writing " + path);
    bz_ReleaseAnimation(a, 0);
}

// A stride: legs and arms swinging by the angles, the pelvis bobbing and travelling forward at
// the speed (m/s); the last frame repeats the first so that the stride loops.
PoseAt Stride(float legs, float arms, float speed, float lean)
{
    return [=](int32_t f, int32_t frames)
    {
        Pose p;
        const float phase = 2.0f * kPi * static_cast<float>(f) / static_cast<float>(frames - 1);
        const float s = std::sin(phase);
        p.Chain(kLThigh, kLToe, AboutX(legs * s));
        p.Chain(kRThigh, kRToe, AboutX(-legs * s));
        p.Chain(kLUpperArm, kLForearm, AboutX(-arms * s));
        p.Chain(kRUpperArm, kRForearm, AboutX(arms * s));
        p.Chain(kSpine, kHead, AboutX(lean));
        p.pelvis.y -= 0.03f * std::fabs(std::cos(phase));
        p.pelvis.z += speed * static_cast<float>(f) / static_cast<float>(kFps);
        return p;
    };
}

void WriteAnimations()
{
    // Standing: a slow sway and breathing.
    WriteAnimation("Idle", 50,
                   [](int32_t f, int32_t frames)
                   {
                       Pose p;
                       const float phase =
                           2.0f * kPi * static_cast<float>(f) / static_cast<float>(frames - 1);
                       p.Chain(kSpine2, kHead, AboutX(2.0f * std::sin(phase)));
                       p.pelvis.x += 0.01f * std::sin(phase);
                       return p;
                   });
    WriteAnimation("Walk", 25, Stride(25.0f, 18.0f, 1.4f, 3.0f));
    WriteAnimation("Run", 16, Stride(45.0f, 40.0f, 4.0f, 12.0f));
    // Looking round toward the high window: the head and neck turn and stay.
    WriteAnimation("Look", 30,
                   [](int32_t f, int32_t frames)
                   {
                       Pose p;
                       const float t = std::fmin(1.0f, 2.0f * static_cast<float>(f) /
                                                           static_cast<float>(frames - 1));
                       p.Chain(kNeck, kHead, AboutY(-50.0f * t));
                       p.Chain(kSpine2, kSpine2, AboutY(-15.0f * t));
                       return p;
                   });
    // Panicking: crouched, arms over the head.
    WriteAnimation("Panic", 30,
                   [](int32_t f, int32_t frames)
                   {
                       Pose p;
                       const float t = std::fmin(1.0f, 3.0f * static_cast<float>(f) /
                                                           static_cast<float>(frames - 1));
                       p.Chain(kLUpperArm, kLForearm, AboutX(-150.0f * t));
                       p.Chain(kRUpperArm, kRForearm, AboutX(-150.0f * t));
                       p.Chain(kLThigh, kLThigh, AboutX(-50.0f * t));
                       p.Chain(kRThigh, kRThigh, AboutX(-50.0f * t));
                       p.Chain(kLCalf, kLToe, AboutX(30.0f * t));
                       p.Chain(kRCalf, kRToe, AboutX(30.0f * t));
                       p.Chain(kSpine, kHead, AboutX(25.0f * t));
                       p.pelvis.y -= 0.2f * t;
                       return p;
                   });
    // Drawing a gun: the right arm comes up to point ahead.
    WriteAnimation("Gun", 20,
                   [](int32_t f, int32_t frames)
                   {
                       Pose p;
                       const float t = static_cast<float>(f) / static_cast<float>(frames - 1);
                       p.Chain(kRUpperArm, kRForearm, AboutX(-85.0f * t));
                       return p;
                   });
    // Seated: thighs forward, shins down, the pelvis on the seat.
    WriteAnimation("Sit", 25,
                   [](int32_t f, int32_t frames)
                   {
                       Pose p;
                       const float phase =
                           2.0f * kPi * static_cast<float>(f) / static_cast<float>(frames - 1);
                       p.Chain(kLThigh, kLThigh, AboutX(-90.0f));
                       p.Chain(kRThigh, kRThigh, AboutX(-90.0f));
                       p.Chain(kRUpperArm, kRForearm, AboutX(-20.0f));
                       p.Chain(kNeck, kHead, AboutY(8.0f * std::sin(phase)));
                       p.pelvis.y = 0.5f;
                       return p;
                   });
    // The bodyguard's run for the limousine: out of his car with a hop, a sprint, and the climb
    // onto the limousine's back from its left side. The climb's root track starts at its
    // mounting point in the limousine's frame (beside the left rear wheel, the car's x right and
    // z forward) and carries him up and in onto the boot, where he then rides crouched.
    WriteAnimation("Hop", 10,
                   [](int32_t f, int32_t frames)
                   {
                       Pose p;
                       const float t = static_cast<float>(f) / static_cast<float>(frames - 1);
                       const float bend = std::sin(kPi * t);
                       p.Chain(kLThigh, kLThigh, AboutX(-30.0f * bend));
                       p.Chain(kRThigh, kRThigh, AboutX(-30.0f * bend));
                       p.Chain(kLCalf, kLToe, AboutX(30.0f * bend));
                       p.Chain(kRCalf, kRToe, AboutX(30.0f * bend));
                       p.pelvis.y -= 0.12f * bend;
                       return p;
                   });
    WriteAnimation("Sprint", 12, Stride(50.0f, 45.0f, kSprintSpeed, 15.0f));
    WriteAnimation("Climb", 20,
                   [](int32_t f, int32_t frames)
                   {
                       Pose p;
                       const float t = static_cast<float>(f) / static_cast<float>(frames - 1);
                       p.Chain(kLUpperArm, kLForearm, AboutX(-70.0f * t));
                       p.Chain(kRUpperArm, kRForearm, AboutX(-70.0f * t));
                       p.Chain(kLThigh, kLThigh, AboutX(-60.0f * std::sin(kPi * t)));
                       p.Chain(kSpine, kHead, AboutX(20.0f * t));
                       p.pelvis = {kMountStart.x + kClimbIn * t,
                                   kBones[kPelvis].at.y + kClimbUp * t, kMountStart.z};
                       return p;
                   });
    WriteAnimation(
        "Ride", 25,
        [](int32_t f, int32_t frames)
        {
            Pose p;
            const float phase = 2.0f * kPi * static_cast<float>(f) / static_cast<float>(frames - 1);
            p.Chain(kLUpperArm, kLForearm, AboutX(-70.0f));
            p.Chain(kRUpperArm, kRForearm, AboutX(-70.0f));
            p.Chain(kSpine, kHead, AboutX(20.0f + 2.0f * std::sin(phase)));
            p.pelvis = {kMountStart.x + kClimbIn, kBones[kPelvis].at.y + kClimbUp, kMountStart.z};
            return p;
        });
    // Astride a motorcycle: thighs forward and down either side of the tank, the shins hanging
    // to the footrests, the arms out to the handlebars, the back leaning into the ride.
    WriteAnimation("Straddle", 25,
                   [](int32_t f, int32_t frames)
                   {
                       Pose p;
                       const float phase =
                           2.0f * kPi * static_cast<float>(f) / static_cast<float>(frames - 1);
                       p.Chain(kLThigh, kLThigh, AboutX(-65.0f));
                       p.Chain(kRThigh, kRThigh, AboutX(-65.0f));
                       p.Chain(kLCalf, kLToe, AboutX(45.0f));
                       p.Chain(kRCalf, kRToe, AboutX(45.0f));
                       p.Chain(kLUpperArm, kLForearm, AboutX(-60.0f));
                       p.Chain(kRUpperArm, kRForearm, AboutX(-60.0f));
                       p.Chain(kSpine, kHead, AboutX(15.0f + 2.0f * std::sin(phase)));
                       p.pelvis.y = 0.5f;
                       return p;
                   });
    // Falling backwards about the feet.
    WriteAnimation("Fall", 30,
                   [](int32_t f, int32_t frames)
                   {
                       Pose p;
                       const float t = static_cast<float>(f) / static_cast<float>(frames - 1);
                       const float angle = -85.0f * t * t;
                       for (int32_t b = 0; b < kBoneCount; ++b)
                           p.rotation[b] = AboutX(angle);
                       const float r = angle * kPi / 180.0f, h = kBones[kPelvis].at.y;
                       p.pelvis = {0.0f, h * std::cos(r) + 0.1f * std::sin(-r), h * std::sin(r)};
                       return p;
                   });
}

// ---------------------------------------------------------------------------------------------
// Character types.

std::string TypeFile(const TypeLook &look, const std::string &animations, bool female)
{
    std::string t = std::string("// A character type of the sample event.\n[BODYFORM]\n") +
                    kBodyForm + "\n[ANIMATIONS]\n" + animations;
    if (female)
        t += "[SEX]\nFemale\n";
    t += std::string("[SKIN]\n") + look.type + "\n[ALERTED_SKIN]\n" + look.type +
         "Alert\n[DEAD_SKIN]\n" + look.type + "Dead\n";
    // The head and the chest in their bones' frames.
    t += "[BODY_PARTS]\n"
         "<BOX>\nBODY_PART_HEAD\nBip01 Head\n-0.1, -0.04, -0.11\n0.1, 0.2, 0.11\n"
         "<BOX>\nBODY_PART_CHEST\nBip01 Spine1\n-0.21, -0.18, -0.12\n0.21, 0.28, 0.12\n"
         "<SPHERE>\nBODY_PART_NECK\nBip01 Neck\n0, 0.03, 0\n0.06\n";
    return t + CharacterAccessoriesSection(look.type);
}

const char *const kStanding = "<AMBIENT_RANDOM>\nIdle\n<ALERTED>\nLook\n<PANICKED>\nPanic\n"
                              "<RUNNING>\nRun\n<DEAD>\nFall\n";
const char *const kWalking = "<AMBIENT>\nWalk\n<ALERTED>\nLook\n<PANICKED>\nRun\n"
                             "<RUNNING>\nRun\n<DEAD>\nFall\n";
const char *const kAgent = "<AMBIENT>\nIdle\n<ALERTED>\nLook\n<RUNNING>\nRun\n"
                           "<DRAW_GUN>\nGun\n<DEAD>\nFall\n";
const char *const kRider = "<AMBIENT>\nSit\n<ALERTED>\nSit\n<DEAD>\nFall\n";
// The escort car's driver and the motorcycle's rider get off when their vehicle halts: out on
// either side with a hop, then a run to cover or the gun drawn.
const char *const kDriver = "<AMBIENT>\nSit\n<ALERTED>\nSit\n<DISMOUNT_LEFT>\nHop\n"
                            "<DISMOUNT_RIGHT>\nHop\n<RUNNING>\nRun\n<DRAW_GUN>\nGun\n"
                            "<DEAD>\nFall\n";
const char *const kBikeRider = "<AMBIENT>\nStraddle\n<ALERTED>\nStraddle\n<DISMOUNT_LEFT>\nHop\n"
                               "<DISMOUNT_RIGHT>\nHop\n<RUNNING>\nSprint\n<DRAW_GUN>\nGun\n"
                               "<DEAD>\nFall\n";
const char *const kBodyguard = "<AMBIENT>\nSit\n<ALERTED>\nSit\n<DISMOUNT_LEFT>\nHop\n"
                               "<RUNNING>\nSprint\n<MOUNT_TRANS>\nClimb\n<MOUNT>\nRide\n"
                               "<DRAW_GUN>\nGun\n<DEAD>\nFall\n";

void WriteTypes()
{
    const struct
    {
        TypeLook look;
        const char *animations;
        bool female;
    } types[] = {
        {{"Bystander", {214, 170, 140}, {70, 90, 120}, {60, 60, 64}}, kStanding, false},
        {{"Lady", {226, 186, 160}, {170, 60, 80}, {40, 40, 48}}, kStanding, true},
        {{"Walker", {190, 150, 120}, {120, 100, 60}, {70, 70, 80}}, kWalking, false},
        {{"Agent", {205, 165, 135}, {30, 32, 38}, {30, 32, 38}}, kAgent, false},
        {{"Vessar", {220, 176, 150}, {40, 50, 80}, {40, 50, 80}}, kRider, false},
        {{"Consort", {230, 190, 165}, {200, 110, 150}, {200, 110, 150}}, kRider, true},
        {{"Minister", {212, 170, 142}, {70, 70, 76}, {60, 60, 66}}, kRider, false},
        {{"MinisterWife", {228, 184, 158}, {120, 160, 200}, {120, 160, 200}}, kRider, true},
        {{"Driver", {200, 162, 132}, {28, 30, 36}, {28, 30, 36}}, kDriver, false},
        {{"Rider", {204, 166, 136}, {20, 22, 28}, {150, 24, 20}}, kBikeRider, false},
        {{"Bodyguard", {208, 168, 138}, {34, 36, 44}, {34, 36, 44}}, kBodyguard, false},
        {{"Shooter", {200, 160, 130}, {80, 90, 70}, {60, 60, 50}}, kStanding, false},
    };
    for (const auto &t : types)
    {
        WriteText(std::string("DATA\\CHARACTERS\\TYPES\\") + t.look.type + ".TXT",
                  TypeFile(t.look, t.animations, t.female));
        WriteSkins(t.look);
    }
}

std::string Line(bzV3 v)
{
    char line[96];
    std::snprintf(line, sizeof line, "%.2f, %.2f, %.2f\n", static_cast<double>(v.x),
                  static_cast<double>(v.y), static_cast<double>(v.z));
    return line;
}

std::string Person(const std::string &name, const char *type, bzV3 at, float heading,
                   const std::string &extra)
{
    char headingLine[32];
    std::snprintf(headingLine, sizeof headingLine, "%.1f\n", static_cast<double>(heading));
    return "[ACTOR]\n<NAME>\n" + name + "\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n<OBJECT_NAME>\n" +
           type + "\n<PLACEMENT>\n" + Line(at) + headingLine + extra;
}
} // namespace

void WriteCharacters()
{
    WriteBodyForm();
    WriteAnimations();
    WriteTypes();
}

std::vector<std::string> SkeletonBoneNames()
{
    std::vector<std::string> names;
    for (const Bone &b : kBones)
        names.push_back(b.name);
    return names;
}

std::string CharacterActorsScript()
{
    const float pavement = kRoadHalf + kKerb + 1.7f; // x of the crowd, either side
    const float top = kKerbHeight;
    std::string s = "// The persons of the event: the crowd looks round at the first shot and "
                    "panics at the second.\n"
                    "[ACTION]\n<NAME>\nPersonAlerted\n<ALERTED>\n0\n0\n"
                    "[ACTION]\n<NAME>\nCrowdPanic\n<PANICKED>\n0\n0\n"
                    "[ACTION]\n<NAME>\nGoForTheLimo\n<MARLOS_RUN>\n0\n0\n"
                    "// Anyone shot dead falls and goes limp as he falls.\n"
                    "[ACTION]\n<NAME>\nPersonDies\n<DIE>\n0\n0\n<RAGDOLL>\n"
                    "[DEFAULT_REACTION]\nPersonDies\nFATAL_SHOT\n<TYPE_FILTER>\nPERSON\n";
    const std::string crowd = "<REACTION>\nPersonAlerted\nFIRST_SHOT\n"
                              "<DELAYED_REACTION>\n0.8\nCrowdPanic\nSECOND_SHOT\n";
    // The crowd faces the road from both pavements, every 5 m along it.
    for (int32_t i = 0; i < 12; ++i)
    {
        const bool east = i % 2 == 0;
        const float z = 6.0f + 5.0f * static_cast<float>(i / 2) + (east ? 0.0f : 2.5f);
        const char *type = i % 3 == 1 ? "Lady" : "Bystander";
        s += Person("Bystander " + std::to_string(i + 1), type,
                    {east ? pavement : -pavement, top, z}, east ? -90.0f : 90.0f, crowd);
    }
    // Walkers along the pavements, two each way.
    for (int32_t i = 0; i < 4; ++i)
    {
        const bool north = i < 2;
        const float x = (i % 2 ? -1.0f : 1.0f) * (pavement + 1.0f);
        s += Person("Walker " + std::to_string(i + 1), "Walker",
                    {x, top, north ? 4.0f + 6.0f * i : 50.0f - 6.0f * (i - 2)},
                    north ? 0.0f : 180.0f, crowd);
    }
    // Agents at the roadside.
    s += Person("Roadside Agent 1", "Agent", {kRoadHalf + 0.8f, top, 22.0f}, -90.0f,
                "<REACTION>\nPersonAlerted\nFIRST_SHOT\n");
    s += Person("Roadside Agent 2", "Agent", {-kRoadHalf - 0.8f, top, 34.0f}, 90.0f,
                "<REACTION>\nPersonAlerted\nFIRST_SHOT\n");
    // The target rides in the limousine's rear seat; without the car he stands by the kerb.
    s += Person("VESSAR", "Vessar", {kRoadHalf - 1.0f, 0.0f, 20.0f}, -90.0f,
                "<BIND_CHARACTER>\nthe State Limo\n" + Line({-0.45f, 0.3f, -1.2f}) + "0.0\n");
    // Beside him on the rear seat his wife, on the jump seats before them the Minister and
    // his wife: the key characters whom the forensic report judges. They sit clear of the
    // shots' way across the car from the high window.
    const struct
    {
        const char *name, *type;
        bzV3 seat, kerb;
    } riders[] = {
        {"The Consort", "Consort", {0.45f, 0.3f, -1.2f}, {kRoadHalf - 1.0f, 0.0f, 21.0f}},
        {"The Minister", "Minister", {0.45f, 0.3f, -0.3f}, {kRoadHalf - 1.0f, 0.0f, 22.0f}},
        {"The Minister's Wife",
         "MinisterWife",
         {-0.45f, 0.3f, -0.3f},
         {kRoadHalf - 1.0f, 0.0f, 23.0f}},
    };
    for (const auto &r : riders)
        s += Person(r.name, r.type, r.kerb, -90.0f,
                    "<BIND_CHARACTER>\nthe State Limo\n" + Line(r.seat) + "0.0\n");
    // The bodyguard rides in the follow-up car's left rear seat; at the first shot he jumps out,
    // sprints up beside the cars and climbs onto the limousine's back. Without the car he stands
    // at the roadside.
    s += Person("the Bodyguard", "Bodyguard", {-kRoadHalf + 0.8f, 0.0f, 14.0f}, 0.0f,
                "<BIND_CHARACTER>\nFollow-up Car\n" + Line({-0.45f, 0.3f, -0.8f}) +
                    "0.0\n<REACTION>\nGoForTheLimo\nFIRST_SHOT\n");
    // The shooter stands behind the high window.
    s += Person("Harrand", "Shooter", {kEyeLow.x - 1.2f, kEyeLow.y - 1.6f, kEyeLow.z}, 90.0f, "");
    return s;
}
} // namespace sample
