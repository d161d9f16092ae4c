// The common kit of make_sample_data: writing files under the output folder, little-endian
// numbers, value noise, pictures from pixel functions (with labels in the built-in font), models
// of textured quads, materials, lump trees exported as containers, and the square's layout and
// names, shared by the writers of each kind of content.
#pragma once

#include "maths/Types.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/Model.h"
#include "render/DefaultFontBits.h"
#include "scene/Lump.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sample
{
constexpr const char *kLevel = "Square";
constexpr const char *kEnvironment = "Town";
constexpr const char *kLevelFolder = "DATA\\TRACKS\\LEVELS\\Square\\";
constexpr const char *kEnvironmentFolder = "DATA\\TRACKS\\ENVIRONMENTS\\Town\\";
constexpr float kPi = 3.14159265f;

struct Rgba
{
    float r, g, b, a = 255.0f;
};

using PixelFunction = std::function<Rgba(int32_t x, int32_t y)>;

// Text in the built-in font's glyphs, each glyph pixel a scale x scale block, drawn over a
// picture function: the pixel function of the picture with the text on top.
struct Label
{
    std::string text;
    int32_t x;
    int32_t y;
    int32_t scale;
    Rgba colour;

    static constexpr int32_t kGlyphHeight = 14;

    int32_t Width() const
    {
        return static_cast<int32_t>(text.size()) * BZ_DEFAULT_FONT_PITCH * scale;
    }
    bool Covers(int32_t px, int32_t py) const
    {
        if (px < x || py < y || py >= y + kGlyphHeight * scale || px >= x + Width())
            return false;
        const int32_t gx = (px - x) / scale, gy = (py - y) / scale;
        const int32_t index = gx / BZ_DEFAULT_FONT_PITCH;
        const int32_t column = gx % BZ_DEFAULT_FONT_PITCH;
        if (column >= BZ_DEFAULT_FONT_GLYPH_WIDTH)
            return false;
        const int32_t c = static_cast<unsigned char>(text[static_cast<size_t>(index)]);
        if (c < BZ_DEFAULT_FONT_FIRST || c > BZ_DEFAULT_FONT_LAST)
            return false;
        const int32_t glyph = c - BZ_DEFAULT_FONT_FIRST;
        const int32_t gxAt = (glyph % BZ_DEFAULT_FONT_PER_ROW) * BZ_DEFAULT_FONT_PITCH + column;
        const int32_t gyAt = (glyph / BZ_DEFAULT_FONT_PER_ROW) * 15 + gy;
        return bz_DefaultFont_Pixel(gxAt, gyAt) != 0;
    }
};

struct Quad
{
    bzV3 p[4];
    float uv[4][2];
    bzMaterial *material;
};

// The images and materials made for the scenery, kept until every tree that uses them is
// written.
struct Made
{
    std::vector<bz_IMGMAP *> images;
    std::vector<bzMaterial *> materials;
};

[[noreturn]] void Fail(const std::string &message);
void Check(int32_t code, const std::string &what);
// The host path of a data path written with "\".
std::string HostPath(const std::string &path);
void MakeFolderOf(const std::string &path);
void WriteText(const std::string &path, const std::string &text);
void WriteBytes(const std::string &path, const std::string &bytes);
void PutU16(std::string &out, uint32_t v);
void PutU32(std::string &out, uint32_t v);
// A small hash for procedural noise: the same inputs give the same value on every run.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt);
// -1 .. 1 from the hash.
float Noise(int32_t x, int32_t y, uint32_t salt);
uint8_t Clamp8(float v);
Rgba Shade(Rgba c, float amount);
// A new image map of the name (32-bit unless another format is asked for), every pixel from
// the function.
bz_IMGMAP *MakeImage(const char *name, int32_t width, int32_t height, const PixelFunction &pixel,
                     uint8_t format = BZ_IMAGE_8888);
// A label centred in a width x height picture, as large as fits (scale 1 to 3).
Label CentredLabel(const std::string &text, int32_t width, int32_t height, Rgba colour);
bzV3 Sub(bzV3 a, bzV3 b);
bzV3 Cross(bzV3 a, bzV3 b);
float Dot(bzV3 a, bzV3 b);
// A quad whose corners go round its edge, turned so that its face normal, (p1 - p0) x
// (p2 - p0), points along outward (the engine's front face).
void AddQuad(std::vector<Quad> &mesh, Quad q, bzV3 outward);
// A horizontal rectangle at height y facing up, its texture repeated every tile metres (the
// texture's u across x, v across z), or stretched once across x when stretchX is set.
void AddFloor(std::vector<Quad> &mesh, float x0, float z0, float x1, float z1, float y,
              bzMaterial *material, float tile, bool stretchX = false);
// A box's four walls and its top: walls of the wall material with the texture repeated every
// tile metres along and up the wall, the top of the roof material.
void AddBox(std::vector<Quad> &mesh, bzV3 lo, bzV3 hi, bzMaterial *wall, bzMaterial *roof,
            float tile);
// A model of the quads (two triangles each, vertices of their own), prepared for drawing; the
// hook, when given, adds to the model (its skin, say) just before it is prepared.
bzModel *BuildModel(const char *name, const std::vector<Quad> &mesh,
                    const std::function<void(bzModel *)> &beforePrepare = {});
// A MODEL lump of the model named like it, under the parent; the lump holds the model.
bzLump *AddModelLump(bzLump *parent, bzModel *model);
bzLump *MakeRoot(const char *name);
// A material of one texture layer with the image, full white.
bzMaterial *MakeMaterial(const char *name, bz_IMGMAP *image);
// A picture of the size from the function and a material of it, both named name.
bzMaterial *MakeTexturedMaterial(Made &made, const char *name, int32_t size,
                                 const PixelFunction &pixel);
// Writes the tree as path + ".CNT" with its models, materials and images beside it, and frees
// it. A level's scenery carries an octree over its models.
void ExportTree(bzLump *root, const std::string &path, bool octree = false);
// A box of one material, its model named as given.
struct NamedBox
{
    const char *name;
    bzV3 lo, hi;
    bzMaterial *material;
};
// A root of that name with a model lump of each box under it, written as path + ".CNT".
void ExportBoxes(const char *root, const std::vector<NamedBox> &boxes, const std::string &path);
// An 8 x 8 picture of the colour with a little noise (drawn by the salt) and its material.
bzMaterial *PlainMaterial(Made &made, const char *name, Rgba colour, uint32_t salt);

// ---------------------------------------------------------------------------------------------
// The layout of the square (metres; y up; the road runs along z through x = 0)

constexpr float kRoadHalf = 5.0f;     // the carriageway, x -5 .. 5
constexpr float kKerb = 0.3f;         // the kerb stones beside it
constexpr float kKerbHeight = 0.15f;  // standing above the road
constexpr float kPavement = 4.0f;     // paving beside the kerbs
constexpr float kGroundHalf = 120.0f; // the ground, x and z -120 .. 120

struct Building
{
    const char *name;
    bzV3 lo;
    bzV3 hi;
    bool facade; // walls with windows, else plain stone
};

// The shooter's building stands west of the road; its east wall holds the high window.
const Building kBuildings[] = {
    {"Depository", {-42.0f, 0.0f, -32.0f}, {-14.0f, 21.0f, -6.0f}, true},
    {"Annexe", {-42.0f, 0.0f, -6.0f}, {-20.0f, 12.0f, 14.0f}, false},
    {"CourtHouse", {-44.0f, 0.0f, 30.0f}, {-16.0f, 16.0f, 58.0f}, true},
    {"Records", {18.0f, 0.0f, -40.0f}, {46.0f, 18.0f, -12.0f}, true},
    {"Pergola", {26.0f, 0.0f, 40.0f}, {34.0f, 4.0f, 56.0f}, false},
    {"Terminal", {-30.0f, 0.0f, 96.0f}, {30.0f, 14.0f, 112.0f}, true},
};

// The cars' cabins over the front seats stand this high over the body (1 m up): a seated
// figure's head reaches 1.35 m over its seat, so a driver on his seat 0.3 m up keeps his head
// under the roof. The limousine's rear seat is open to the sky.
constexpr float kCabinHeight = 0.75f;

// The shooter's eye at the high window (east wall of "Depository", x = -14), and the aim
// offset: about 100 m into the square, down toward the road.
constexpr bzV3 kEyeLow = {-13.4f, 16.2f, -15.0f};
constexpr bzV3 kEyeHigh = {-13.4f, 16.9f, -15.0f};
constexpr bzV3 kAim = {38.0f, -16.0f, 91.0f};
} // namespace sample
