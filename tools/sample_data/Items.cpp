// The sample content of the bullet impacts: the impacts file "SFX\IMPACTS" with a section per
// surface kind the shots leave (the default for the scenery, flesh for a head, cloth for a
// body, the car's panels), the puff containers under "SFX\IMPACTS" (small emitters that throw
// dust, splinters or a red mist along their z axis, the surface normal) and the mark
// containers under "SFX\DECALS" (a chipped hole, a bullet hole in metal and a wound), each a
// small textured square facing along z.
#include "SampleKit.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"

#include <cmath>
#include <string>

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
    text += Section(SubstanceName(kHeadKind), 3, 1.0f, "Mist", nullptr, "Wound");
    text += Section(SubstanceName(kBodyKind), 3, 1.0f, "Mist", nullptr, "Wound");
    text += Section(SubstanceName(kVehicleKind), 5, 1.0f, "Sparks", nullptr, "Dent");
    WriteText("DATA\\SFX\\IMPACTS.TXT", text);
}
} // namespace sample
