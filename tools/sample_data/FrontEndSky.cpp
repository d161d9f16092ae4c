// The sample menus' 3-D sky: the "sky" and "knot" containers and the sky pictures.
#include "FrontEndSky.h"

#include "SampleKit.h"

#include "device/MaterialRecord.h"
#include "models/ImgFile.h"
#include "models/ImgMap.h"
#include "models/Material.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sample
{
namespace
{
constexpr const char *kSkyFolder = "DATA\\FRONTEND\\SKY\\";
constexpr int32_t kWall = 256;    // the walls' picture, square
constexpr int32_t kTop = 64;      // the top's picture, square
constexpr int32_t kHorizon = 150; // the wall picture's horizon row
constexpr float kHalf = 50.0f;    // the sky box's half size, round the eye

struct Mood
{
    const char *name;
    Rgba zenith, horizon, ground, cloud;
    bool stars;
};

const Mood kMoods[] = {
    {"DUSK", {34, 38, 92}, {236, 128, 66}, {28, 22, 32}, {120, 70, 90}, false},
    {"NIGHT", {6, 8, 26}, {44, 54, 96}, {10, 10, 18}, {30, 34, 60}, true},
    {"DAWN", {72, 112, 176}, {250, 206, 158}, {48, 50, 48}, {250, 236, 226}, false},
};

Rgba Mix(Rgba a, Rgba b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 255.0f};
}

// Banks of cloud above the horizon, repeating across the picture's width so that the four
// walls meet without a seam.
float Cloud(int32_t x, int32_t y)
{
    const float u = 2.0f * kPi * static_cast<float>(x) / static_cast<float>(kWall);
    const float band = std::sin(u * 3.0f + 0.7f) * 0.5f + std::sin(u * 7.0f + 2.1f) * 0.3f +
                       std::sin(u * 13.0f + 4.4f) * 0.2f;
    const float centre = 92.0f + 14.0f * band;
    const float d = (static_cast<float>(y) - centre) / (10.0f + 6.0f * band);
    const float amount = std::exp(-d * d) * (0.55f + 0.45f * band);
    return amount > 0.0f ? amount : 0.0f;
}

Rgba WallPixel(const Mood &m, int32_t x, int32_t y)
{
    if (y >= kHorizon)
    {
        const float t = static_cast<float>(y - kHorizon) / static_cast<float>(kWall - kHorizon);
        return Shade(Mix(Mix(m.horizon, m.ground, 0.8f), m.ground, t), 3.0f * Noise(x, y, 41));
    }
    const float t = static_cast<float>(y) / static_cast<float>(kHorizon);
    Rgba c = Mix(m.zenith, m.horizon, t * t);
    if (m.stars && y < 110 &&
        Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 43) % 97 == 0)
        c = Mix(c, {255, 255, 240}, 0.8f);
    return Mix(c, m.cloud, Cloud(x, y) * 0.8f);
}

Rgba TopPixel(const Mood &m, int32_t x, int32_t y)
{
    Rgba c = Shade(m.zenith, 2.0f * Noise(x, y, 47));
    if (m.stars && Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 53) % 61 == 0)
        c = Mix(c, {255, 255, 240}, 0.7f);
    return c;
}

void SaveImage(const std::string &name, bz_IMGMAP *image)
{
    const std::string path = kSkyFolder + name;
    MakeFolderOf(path);
    Check(bz_Image_Save((path + ".img").c_str(), image), "writing " + path);
}

void WritePictures()
{
    for (const Mood &m : kMoods)
    {
        const std::string name = m.name;
        bz_IMGMAP *wall = MakeImage(("FrontEndSky" + name).c_str(), kWall, kWall,
                                    [&m](int32_t x, int32_t y) { return WallPixel(m, x, y); });
        bz_IMGMAP *top = MakeImage(("FrontEndSky" + name + "Top").c_str(), kTop, kTop,
                                   [&m](int32_t x, int32_t y) { return TopPixel(m, x, y); });
        SaveImage(name, wall);
        SaveImage(name + "_TOP", top);
        bz_ReleaseImgMap(wall);
        bz_ReleaseImgMap(top);
    }
}

// A sky material of two layers, both showing the picture until a screen puts its own in: unlit,
// drawn behind everything, the second layer blended over the first by its alpha.
bzMaterial *SkyMaterial(const char *name, bz_IMGMAP *image)
{
    bzMaterial *m = MakeMaterial(name, image);
    Check(bz_ResizeMaterialLayers(m, 2), std::string("layers of ") + name);
    m->flags = BZ_MATERIAL_TINT_BAKED | BZ_MATERIAL_TWO_SIDED | BZ_MATERIAL_NO_DEPTH_WRITE |
               BZ_MATERIAL_DEPTH_ALWAYS | BZ_MATERIAL_LINEAR_MAGNIFY;
    for (int32_t i = 0; i < 2; ++i)
    {
        bzMaterialLayer &l = m->layers[i];
        bz_SetMaterialLayerTexture(m, i, image);
        l.flags = static_cast<uint8_t>(l.flags & ~BZ_LAYER_LIT);
        l.blendKind = 0;
        l.texCoordSet = 0;
        l.alpha = 1.0f;
    }
    bz_UpdateMaterial(m, BZ_MATUPDATE_ALL);
    return m;
}

Quad Face(bzV3 a, bzV3 b, bzV3 c, bzV3 d, bzMaterial *material)
{
    Quad q{};
    q.material = material;
    q.p[0] = a;
    q.p[1] = b;
    q.p[2] = c;
    q.p[3] = d;
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t k = 0; k < 4; ++k)
    {
        q.uv[k][0] = uv[k][0];
        q.uv[k][1] = uv[k][1];
    }
    return q;
}

void WriteSkyBox()
{
    // The containers carry a plain picture in each layer; the screens put theirs in.
    bz_IMGMAP *plain = MakeImage("FrontEndSkyPlain", 8, 8,
                                 [](int32_t x, int32_t y) {
                                     return Shade({40, 44, 80}, 2.0f * Noise(x, y, 59));
                                 });
    bzMaterial *walls = SkyMaterial("sky01", plain);
    bzMaterial *caps = SkyMaterial("sky02", plain);
    const float h = kHalf;
    // The walls go round the eye: each picture's right edge meets the next wall's left edge.
    const bzV3 ring[4] = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
    std::vector<Quad> mesh;
    for (int32_t i = 0; i < 4; ++i)
    {
        const bzV3 a = ring[i], b = ring[(i + 1) % 4];
        const bzV3 inward = {-(a.x + b.x), 0.0f, -(a.z + b.z)};
        AddQuad(mesh, Face({a.x, h, a.z}, {b.x, h, b.z}, {b.x, -h, b.z}, {a.x, -h, a.z}, walls),
                inward);
    }
    AddQuad(mesh, Face({-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h}, caps), {0, -1, 0});
    AddQuad(mesh, Face({-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}, caps), {0, 1, 0});
    bzLump *sky = MakeRoot("sky");
    AddModelLump(sky, BuildModel("FrontEndSky", mesh));
    ExportTree(sky, std::string(kSkyFolder) + "sky");
    bz_ReleaseMaterial(walls);
    bz_ReleaseMaterial(caps);
    bz_ReleaseImgMap(plain);
}

// A (2, 3) torus knot: a tube round the curve, striped along its length and shaded round it.
bzV3 KnotPoint(float t)
{
    const float r = 2.0f + std::cos(3.0f * t);
    return {r * std::cos(2.0f * t), r * std::sin(2.0f * t), std::sin(3.0f * t)};
}

bzV3 Normalised(bzV3 v)
{
    const float n = std::sqrt(Dot(v, v));
    return n > 0.0f ? bzV3{v.x / n, v.y / n, v.z / n} : v;
}

void WriteKnot()
{
    bz_IMGMAP *stripes = MakeImage(
        "FrontEndKnot", 32, 32,
        [](int32_t x, int32_t y)
        {
            // Round the tube (y) a light from one side; along it (x) a pale band.
            const float light =
                0.55f + 0.45f * std::cos(2.0f * kPi * static_cast<float>(y) / 32.0f - 0.6f);
            const Rgba gold = x < 6 ? Rgba{250, 236, 200} : Rgba{214, 160, 60};
            return Rgba{gold.r * light, gold.g * light, gold.b * light, 255.0f};
        });
    bzMaterial *metal = MakeMaterial("KnotGold", stripes);
    metal->flags &= ~static_cast<uint32_t>(BZ_MATERIAL_LIGHTING);
    bz_UpdateMaterial(metal, BZ_MATUPDATE_ALL);
    constexpr int32_t kAlong = 144, kRound = 8;
    constexpr float kScale = 0.45f, kTube = 0.4f;
    // The front end's eye stands at the origin looking along z: the knot hangs ahead, to the
    // right of the menus' buttons.
    constexpr bzV3 kPlace = {4.6f, 0.8f, 12.0f};
    std::vector<Quad> mesh;
    auto ring = [&](int32_t i, int32_t j)
    {
        const float t = 2.0f * kPi * static_cast<float>(i) / kAlong;
        const bzV3 p = KnotPoint(t);
        const bzV3 next = KnotPoint(t + 0.01f);
        const bzV3 tangent = Normalised(Sub(next, p));
        const bzV3 n = Normalised(Cross(tangent, {0, 0, 1}));
        const bzV3 b = Cross(n, tangent);
        const float a = 2.0f * kPi * static_cast<float>(j) / kRound;
        const float c = std::cos(a) * kTube, s = std::sin(a) * kTube;
        const bzV3 out = {n.x * c + b.x * s, n.y * c + b.y * s, n.z * c + b.z * s};
        return std::pair<bzV3, bzV3>{{kPlace.x + (p.x + out.x) * kScale,
                                      kPlace.y + (p.y + out.y) * kScale,
                                      kPlace.z + (p.z + out.z) * kScale},
                                     out};
    };
    for (int32_t i = 0; i < kAlong; ++i)
        for (int32_t j = 0; j < kRound; ++j)
        {
            Quad q{};
            q.material = metal;
            const int32_t is[4] = {i, i + 1, i + 1, i};
            const int32_t js[4] = {j, j, j + 1, j + 1};
            bzV3 outward = {0, 0, 0};
            for (int32_t k = 0; k < 4; ++k)
            {
                const auto [at, out] = ring(is[k], js[k]);
                q.p[k] = at;
                outward = {outward.x + out.x, outward.y + out.y, outward.z + out.z};
                q.uv[k][0] = static_cast<float>(is[k] % 12) / 12.0f;
                q.uv[k][1] = static_cast<float>(js[k]) / kRound;
            }
            AddQuad(mesh, q, outward);
        }
    bzLump *knot = MakeRoot("knot");
    AddModelLump(knot, BuildModel("FrontEndKnot", mesh));
    ExportTree(knot, std::string(kSkyFolder) + "KNOT\\knot");
    bz_ReleaseMaterial(metal);
    bz_ReleaseImgMap(stripes);
}
} // namespace

void WriteFrontEndSky()
{
    WritePictures();
    WriteSkyBox();
    WriteKnot();
}

std::string SkyBackground(const std::string &mood)
{
    return "[BACKGROUND]\n<TEXTURE_1>\n" + mood + "\n<TEXTURE_2>\n" + mood +
           "_TOP\n<FADE_IN>\n1.5\n";
}
} // namespace sample
