// The sample content of the bullet impacts: the impacts file "SFX\IMPACTS" with a section per
// surface kind the shots leave (the default for the scenery, flesh for a head, cloth for a
// body, the car's panels), the puff containers under "SFX\IMPACTS" (small emitters that throw
// dust, splinters, a red mist or, out of an exit wound, a red spray along their z axis, the
// surface normal) and the mark containers under "SFX\DECALS" (a chipped hole, a bullet hole in
// metal and a wound), each a small textured square facing along z.
#include "Items.h"
#include "SampleKit.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sample
{
namespace
{
// The impact kinds the shots use beside the materials' own: a head, a body and a vehicle.
constexpr int32_t kHeadKind = 6;
constexpr int32_t kBodyKind = 8;
constexpr int32_t kVehicleKind = 27;

struct Puff
{
    const char *name;
    float life;  // of a particle, seconds
    float speed; // m/s along the normal
    float cone;  // degrees
    float rate;  // particles a second
    bzColour colour;
};

const Puff kPuffs[] = {
    {"Dust", 0.8f, 1.5f, 35.0f, 60.0f, 0xC0A09078u},
    {"Splinters", 0.5f, 3.0f, 25.0f, 40.0f, 0xE0D0C8B0u},
    {"Sparks", 0.3f, 5.0f, 40.0f, 80.0f, 0xFFFFD060u},
    {"Mist", 0.6f, 1.0f, 30.0f, 50.0f, 0xA0B01010u},
    {"Spray", 0.7f, 2.5f, 20.0f, 70.0f, 0xC0A00808u}, // out of an exit wound
};

void WritePuff(const Puff &p)
{
    bzLump *root = MakeRoot("puff");
    if (!bz_ParticleSystem_CreatePoint(root, p.life, p.speed, p.cone, p.rate, nullptr, p.colour))
        Fail(std::string("cannot make the puff ") + p.name);
    ExportTree(root, std::string("DATA\\SFX\\IMPACTS\\") + p.name + "\\puff");
}

// A mark: a round hole of the colours, darkest in the middle, on a square of size metres.
void WriteDecal(Made &made, const char *name, float size, Rgba rim, Rgba core)
{
    constexpr int32_t kPixels = 32;
    bzMaterial *material = MakeTexturedMaterial(
        made, (std::string(name) + "Mark").c_str(), kPixels,
        [&](int32_t x, int32_t y)
        {
            const float dx = (static_cast<float>(x) + 0.5f) / kPixels - 0.5f;
            const float dy = (static_cast<float>(y) + 0.5f) / kPixels - 0.5f;
            const float r = std::sqrt(dx * dx + dy * dy) * 2.0f; // 0 centre, 1 edge
            const float jag = 0.12f * Noise(x, y, 86u);
            if (r + jag > 1.0f)
                return Rgba{rim.r, rim.g, rim.b, 0.0f};
            const float t = std::fmin(1.0f, r * 1.6f);
            return Rgba{core.r + (rim.r - core.r) * t, core.g + (rim.g - core.g) * t,
                        core.b + (rim.b - core.b) * t, 255.0f};
        });
    const float h = size * 0.5f;
    std::vector<Quad> mesh;
    AddQuad(mesh,
            {{{-h, -h, 0.0f}, {h, -h, 0.0f}, {h, h, 0.0f}, {-h, h, 0.0f}},
             {{0, 1}, {1, 1}, {1, 0}, {0, 0}},
             material},
            {0.0f, 0.0f, 1.0f});
    bzLump *root = MakeRoot("decal");
    AddModelLump(root, BuildModel((std::string(name) + "Mark").c_str(), mesh));
    ExportTree(root, std::string("DATA\\SFX\\DECALS\\") + name + "\\decal");
}

std::string Section(const std::string &name, int32_t instances, float lifetime, const char *lump,
                    const char *alternative, const char *mark)
{
    std::string s = "[" + name + "]\n<MAX_INSTANCES>\n" + std::to_string(instances) +
                    "\n<LIFETIME>\n" + std::to_string(lifetime).substr(0, 4) + "\n<LUMP>\n" + lump +
                    "\n";
    if (alternative)
        s += std::string("<ALTERNATIVE_LUMP>\n") + alternative + "\n";
    if (mark)
        s += std::string("<MARK>\n") + mark + "\n";
    return s;
}

std::string SubstanceName(int32_t row)
{
    return bz_Substance_BuiltInRows()[row].name;
}
} // namespace

void WriteImpacts(Made &made)
{
    for (const Puff &p : kPuffs)
        WritePuff(p);
    WriteDecal(made, "Chip", 0.14f, {96, 88, 80}, {20, 18, 16});
    WriteDecal(made, "Dent", 0.08f, {150, 150, 160}, {10, 10, 12});
    WriteDecal(made, "Wound", 0.05f, {120, 10, 10}, {40, 0, 0});
    std::string text = "// Bullet impacts: one section per substance (DEFAULT for the rest).\n";
    text += Section("DEFAULT", 5, 2.0f, "Dust", "Splinters", "Chip");
    text += Section(SubstanceName(kHeadKind), 3, 1.0f, "Mist", "Spray", "Wound");
    text += Section(SubstanceName(kBodyKind), 3, 1.0f, "Mist", "Spray", "Wound");
    text += Section(SubstanceName(kVehicleKind), 5, 1.0f, "Sparks", nullptr, "Dent");
    WriteText("DATA\\SFX\\IMPACTS.TXT", text);
}
} // namespace sample

// ---------------------------------------------------------------------------------------------
// Accessories: the types under "TRACKS\ACCESSORIES" and their places on the square.

namespace sample
{
namespace
{
constexpr const char *kAccessories = "DATA\\TRACKS\\ACCESSORIES\\";

// A type's container: its boxes under a root named as the type, each box a model lump.
void WriteType(const char *file, const char *root, const std::vector<NamedBox> &pieces)
{
    ExportBoxes(root, pieces, std::string(kAccessories) + file);
}

bzMaterial *Plain(Made &made, const char *name, Rgba colour)
{
    return PlainMaterial(made, name, colour, 162u);
}

std::string Entry(const char *type, const char *name, float x, float z, float turn = 0.0f)
{
    const float c = std::cos(turn), s = std::sin(turn);
    char text[256];
    std::snprintf(text, sizeof text,
                  "[ACCESSORY]\n<NAME>\n%s\n<INSTANCE_NAME>\n%s\n<POSITION>\n%.3f 0 %.3f\n"
                  "0 1 0\n%.3f 0 %.3f\n%.2f 0 %.2f\n",
                  type, name, c, -s, s, c, x, z);
    return text;
}
} // namespace

void WriteAccessoryTypes(Made &made)
{
    bzMaterial *iron = Plain(made, "LampIron", {40, 44, 48});
    bzMaterial *glass = Plain(made, "LampGlass", {250, 236, 170});
    bzMaterial *wood = Plain(made, "BenchWood", {130, 88, 50});
    bzMaterial *board = Plain(made, "SignBoard", {30, 90, 160});
    bzMaterial *stone = Plain(made, "KerbStone", {170, 168, 160});
    // A lamp post: a post and a lamp head that a bullet breaks off.
    WriteType("LampPost", "LampPost",
              {{"LampPole", {-0.08f, 0.0f, -0.08f}, {0.08f, 4.2f, 0.08f}, iron},
               {"LampHead", {-0.25f, 4.2f, -0.25f}, {0.25f, 4.7f, 0.25f}, glass}});
    WriteType("LampPostBroken", "broken",
              {{"LampStub", {-0.08f, 0.0f, -0.08f}, {0.08f, 4.2f, 0.08f}, iron}});
    WriteText(std::string(kAccessories) + "LampPost.TXT",
              "// A lamp post: a shot at its head breaks the head off.\n"
              "[APP_DATA]\n<broken_lump>\nLampPostBroken\n<shot_filter>\nLampHead 0\n"
              "<broken_threshold>\n4000\n");
    // A sign whose board breaks away, and with it falls, when hit hard.
    WriteType("Sign", "Sign",
              {{"SignPost", {-0.05f, 0.0f, -0.05f}, {0.05f, 2.2f, 0.05f}, iron},
               {"SignBoard", {-0.6f, 2.2f, -0.04f}, {0.6f, 2.9f, 0.04f}, board}});
    WriteType("SignBroken", "broken",
              {{"SignStub", {-0.05f, 0.0f, -0.05f}, {0.05f, 2.2f, 0.05f}, iron}});
    WriteText(std::string(kAccessories) + "Sign.TXT",
              "// A sign: its board breaks away.\n"
              "[APP_DATA]\n<broken_lump>\nSignBroken\n<broken_threshold>\n2500\n"
              "[EXCITING_THINGS]\nRANDOM_DIFFUSE_RGB SignBoard 40 80 150 60 110 200\n");
    // A bench, solid and whole.
    WriteType("Bench", "Bench",
              {{"BenchSeat", {-0.9f, 0.4f, -0.25f}, {0.9f, 0.48f, 0.25f}, wood},
               {"BenchBack", {-0.9f, 0.48f, 0.2f}, {0.9f, 0.9f, 0.25f}, wood},
               {"BenchLegs", {-0.8f, 0.0f, -0.2f}, {0.8f, 0.4f, 0.2f}, iron}});
    // A kerb piece the cars drive over.
    WriteType("KerbPiece", "KerbPiece",
              {{"KerbBlock", {-0.15f, 0.0f, -1.0f}, {0.15f, 0.15f, 1.0f}, stone}});
    WriteText(std::string(kAccessories) + "KerbPiece.TXT", "[APP_DATA]\n<DRIVABLE_ON>\n");
}

namespace
{
// A breakable "SMASH_" material of two layers: the whole glass shown, and the cracked glass on
// layer 1, hidden until a bullet breaks it.
bzMaterial *BreakableGlass(Made &made, const char *name, Rgba tint)
{
    bz_IMGMAP *whole =
        MakeImage(name, 16, 16,
                  [tint](int32_t x, int32_t y) { return Shade(tint, 10.0f * Noise(x, y, 31u)); });
    // Cracks: lines out from the middle over a paler pane.
    const std::string crackedName = std::string(name) + "Cracked";
    bz_IMGMAP *cracked = MakeImage(
        crackedName.c_str(), 32, 32,
        [tint](int32_t x, int32_t y)
        {
            const float dx = static_cast<float>(x) - 15.5f, dy = static_cast<float>(y) - 15.5f;
            const float angle = std::atan2(dy, dx) * 6.0f / kPi;
            const bool crack = std::fabs(angle - std::round(angle)) < 0.08f ||
                               std::fabs(std::sqrt(dx * dx + dy * dy) - 9.0f) < 0.6f;
            return crack ? Rgba{235, 238, 240, 255} : Shade(tint, 40.0f + 10.0f * Noise(x, y, 37u));
        });
    made.images.push_back(whole);
    made.images.push_back(cracked);
    bzMaterial *glass = MakeMaterial(name, whole);
    if (bz_ResizeMaterialLayers(glass, 2) != 0)
        Fail(std::string("cannot give ") + name + " two layers");
    glass->layers[1].image = bz_AddRefImgMap(cracked);
    glass->layers[1].blendKind = 0;
    glass->layers[1].flags |= BZ_LAYER_OFF;
    bz_UpdateMaterial(glass, BZ_MATUPDATE_ALL);
    made.materials.push_back(glass);
    return glass;
}

// A pane in the plane x = at, from (y0, z0) to (y1, z1), facing along outward x.
void AddPane(std::vector<Quad> &mesh, bzMaterial *glass, float at, float y0, float y1, float z0,
             float z1, float outward)
{
    Quad pane{};
    pane.material = glass;
    pane.p[0] = {at, y0, z0};
    pane.p[1] = {at, y0, z1};
    pane.p[2] = {at, y1, z1};
    pane.p[3] = {at, y1, z0};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    std::memcpy(pane.uv, uv, sizeof uv);
    AddQuad(mesh, pane, {outward, 0, 0});
}
} // namespace

void AddBuildingWindows(Made &made, bzLump *town)
{
    bzMaterial *glass = BreakableGlass(made, "SMASH_Window", {96, 120, 140, 255});
    std::vector<Quad> panes;
    // The upper floor of "Records" (west wall x = 18) and of "CourtHouse" (east wall x = -16),
    // a hand's breadth proud of the brick.
    for (const float z : {-36.0f, -30.0f, -16.0f})
        AddPane(panes, glass, 17.98f, 6.0f, 8.0f, z - 0.8f, z + 0.8f, -1.0f);
    for (const float z : {36.0f, 44.0f, 52.0f})
        AddPane(panes, glass, -15.98f, 6.0f, 8.0f, z - 0.8f, z + 0.8f, 1.0f);
    AddModelLump(town, BuildModel("Windows", panes));
}

void AddLimoWindows(Made &made, std::vector<Quad> &body)
{
    bzMaterial *glass = BreakableGlass(made, "SMASH_LimoGlass", {40, 52, 64, 255});
    // Both sides of the cabin (x = -0.9 .. 0.9, y 1.0 .. 1.75, z -0.4 .. 1.4).
    AddPane(body, glass, -0.905f, 1.08f, 1.62f, -0.3f, 1.3f, -1.0f);
    AddPane(body, glass, 0.905f, 1.08f, 1.62f, -0.3f, 1.3f, 1.0f);
}

void AppendAccessoryEntries()
{
    const std::string path = std::string(kEnvironmentFolder) + "Environment.TXT";
    std::ifstream in(HostPath(path), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text += "// The loose things of the square.\n";
    text += Entry("LampPost", "LampPost1", 7.0f, -20.0f);
    text += Entry("LampPost", "LampPost2", 7.0f, 0.0f);
    text += Entry("LampPost", "1LampPost3", 7.0f, 20.0f);
    text += Entry("Sign", "Sign1", -7.0f, 10.0f, kPi * 0.5f);
    text += Entry("Bench", "Bench1", 8.5f, -10.0f, kPi * 0.5f);
    text += Entry("Bench", "2Bench2", 8.5f, 10.0f, kPi * 0.5f);
    text += Entry("KerbPiece", "KerbPiece1", 5.15f, 30.0f);
    // The sign swings: a hit of 50 or a gust now and then starts it, and it dies down after one
    // to three seconds.
    text += "[ACTIVE_ITEM]\nSwingingSign\n0\n0\n"
            "<TRIGGER>\n1\n0\n4294967295\n1\nIMPACT\nSign1\n50\n"
            "<RANDOM_TIMER>\n1\n0\n4.0\n12.0\n4294967295\n1\n"
            "<RANDOM_TIMER>\n1\n1\n1.0\n3.0\n4294967294\n0\n"
            "<EFFECT>\n1\n1\nSign1\nITEM_SWING\n";
    WriteText(path, text);
}
} // namespace sample
