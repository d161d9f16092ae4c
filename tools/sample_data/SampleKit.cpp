// The sample content's common kit: files, pictures, models and materials.
#include "SampleKit.h"

#include "core/Error.h"
#include "device/RenderTable.h"
#include "display/LumpExport.h"
#include "models/ImgFile.h"
#include "models/ModelPrepare.h"
#include "render/DefaultFontBits.h"
#include "scene/Bounds.h"
#include "scene/Container.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace sample
{
[[noreturn]] void Fail(const std::string &message)
{
    std::fprintf(stderr, "make_sample_data: %s\n", message.c_str());
    std::exit(2);
}

void Check(int32_t code, const std::string &what)
{
    if (code != 0)
        Fail(what + " failed with engine error " + std::to_string(code));
}

// The host path of a data path written with "\".
std::string HostPath(const std::string &path)
{
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

void MakeFolderOf(const std::string &path)
{
    const fs::path folder = fs::path(HostPath(path)).parent_path();
    if (!folder.empty())
        fs::create_directories(folder);
}

void WriteText(const std::string &path, const std::string &text)
{
    if (text.find('\t') != std::string::npos)
        Fail(path + ": a text file must not hold tabs");
    MakeFolderOf(path);
    std::ofstream out(HostPath(path), std::ios::binary);
    out << text;
    if (!out)
        Fail("cannot write " + path);
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    MakeFolderOf(path);
    std::ofstream out(HostPath(path), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        Fail("cannot write " + path);
}

void PutU16(std::string &out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void PutU32(std::string &out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// A small hash for procedural noise: the same inputs give the same value on every run.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// -1 .. 1 from the hash.
float Noise(int32_t x, int32_t y, uint32_t salt)
{
    return static_cast<float>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), salt) &
                              0xFFFF) /
               32767.5f -
           1.0f;
}

uint8_t Clamp8(float v)
{
    return static_cast<uint8_t>(std::lround(std::min(255.0f, std::max(0.0f, v))));
}

Rgba Shade(Rgba c, float amount)
{
    return {c.r + amount, c.g + amount, c.b + amount, c.a};
}
// ---------------------------------------------------------------------------------------------
// Images

// A new 32-bit image map of the name, every pixel from the function.
bz_IMGMAP *MakeImage(const char *name, int32_t width, int32_t height, const PixelFunction &pixel,
                     uint8_t format)
{
    bz_IMGMAP *image = bz_CreateImgMap(name, format, static_cast<int16_t>(width),
                                       static_cast<int16_t>(height), BZ_IMGMAP_OPT_NO_COMPRESS);
    if (!image)
        Fail(std::string("cannot make the image ") + name);
    Check(bzgRenderTable.PDLockImgMap(image, BZ_LOCK_WRITE), std::string("locking ") + name);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const Rgba c = pixel(x, y);
            bzgRenderTable.PDPutImgMapPixel(image, x, y, Clamp8(c.a), Clamp8(c.r), Clamp8(c.g),
                                            Clamp8(c.b));
        }
    Check(bzgRenderTable.PDUnlockImgMap(image), std::string("unlocking ") + name);
    return image;
}

// A label centred in a width x height picture, as large as fits (scale 1 to 3).
Label CentredLabel(const std::string &text, int32_t width, int32_t height, Rgba colour)
{
    Label label{text, 0, 0, 1, colour};
    for (int32_t s = 3; s >= 1; --s)
    {
        label.scale = s;
        if (label.Width() <= width - 4 && Label::kGlyphHeight * s <= height - 2)
            break;
    }
    label.x = std::max(0, (width - label.Width()) / 2);
    label.y = std::max(0, (height - Label::kGlyphHeight * label.scale) / 2);
    return label;
}
// ---------------------------------------------------------------------------------------------
// Models: quads with texture coordinates, one material each

bzV3 Sub(bzV3 a, bzV3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

bzV3 Cross(bzV3 a, bzV3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(bzV3 a, bzV3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A quad whose corners go round its edge, turned so that its face normal, (p1 - p0) x
// (p2 - p0), points along outward (the engine's front face).
void AddQuad(std::vector<Quad> &mesh, Quad q, bzV3 outward)
{
    if (Dot(Cross(Sub(q.p[1], q.p[0]), Sub(q.p[2], q.p[0])), outward) < 0.0f)
    {
        std::swap(q.p[1], q.p[3]);
        std::swap(q.uv[1], q.uv[3]);
    }
    mesh.push_back(q);
}

// A horizontal rectangle at height y facing up, its texture repeated every tile metres (the
// texture's u across x, v across z), or stretched once across x when stretchX is set.
void AddFloor(std::vector<Quad> &mesh, float x0, float z0, float x1, float z1, float y,
              bzMaterial *material, float tile, bool stretchX)
{
    Quad q{};
    q.material = material;
    const float xs[4] = {x0, x1, x1, x0}, zs[4] = {z0, z0, z1, z1};
    for (int32_t i = 0; i < 4; ++i)
    {
        q.p[i] = {xs[i], y, zs[i]};
        q.uv[i][0] = stretchX ? (xs[i] == x0 ? 0.0f : 1.0f) : xs[i] / tile;
        q.uv[i][1] = zs[i] / tile;
    }
    AddQuad(mesh, q, {0, 1, 0});
}

// A box's four walls and its top: walls of the wall material with the texture repeated every
// tile metres along and up the wall, the top of the roof material.
void AddBox(std::vector<Quad> &mesh, bzV3 lo, bzV3 hi, bzMaterial *wall, bzMaterial *roof,
            float tile)
{
    const bzV3 centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const float xs[4] = {lo.x, hi.x, hi.x, lo.x};
    const float zs[4] = {lo.z, lo.z, hi.z, hi.z};
    for (int32_t side = 0; side < 4; ++side)
    {
        const bzV3 a = {xs[side], 0, zs[side]};
        const bzV3 b = {xs[(side + 1) % 4], 0, zs[(side + 1) % 4]};
        const float length = std::fabs(b.x - a.x) + std::fabs(b.z - a.z);
        Quad q{};
        q.material = wall;
        q.p[0] = {a.x, lo.y, a.z};
        q.p[1] = {b.x, lo.y, b.z};
        q.p[2] = {b.x, hi.y, b.z};
        q.p[3] = {a.x, hi.y, a.z};
        const float u1 = length / tile, v0 = lo.y / tile, v1 = hi.y / tile;
        const float uv[4][2] = {{0, v1}, {u1, v1}, {u1, v0}, {0, v0}};
        std::memcpy(q.uv, uv, sizeof uv);
        const bzV3 mid = {(a.x + b.x) / 2, centre.y, (a.z + b.z) / 2};
        AddQuad(mesh, q, Sub(mid, centre));
    }
    AddFloor(mesh, lo.x, lo.z, hi.x, hi.z, hi.y, roof, tile);
}

// A model of the quads (two triangles each, vertices of their own), prepared for drawing.
bzModel *BuildModel(const char *name, const std::vector<Quad> &mesh,
                    const std::function<void(bzModel *)> &beforePrepare)
{
    const int32_t quads = static_cast<int32_t>(mesh.size());
    bzModel *model = bz_CreateModel(2 * quads, 4 * quads);
    if (!model || !model->vertexData)
        Fail(std::string("cannot make the model ") + name);
    bzModelVertexData *data = model->vertexData;
    for (int32_t i = 0; i < quads; ++i)
    {
        const Quad &q = mesh[static_cast<size_t>(i)];
        for (int32_t k = 0; k < 4; ++k)
        {
            bzModelDataVertex &v = data->vertices[4 * i + k];
            v.x = q.p[k].x;
            v.y = q.p[k].y;
            v.z = q.p[k].z;
        }
        static const int32_t kCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int32_t t = 0; t < 2; ++t)
        {
            bzModelPolygon &p = data->polygons[2 * i + t];
            p.material = q.material;
            p.smoothing = 0;
            for (int32_t k = 0; k < 3; ++k)
            {
                const int32_t c = kCorners[t][k];
                p.v[k] = static_cast<uint32_t>(4 * i + c);
                p.uv[k][0] = q.uv[c][0];
                p.uv[k][1] = q.uv[c][1];
                p.uv[k][2] = q.uv[c][0];
                p.uv[k][3] = q.uv[c][1];
                p.colours[k] = 0xFFFFFFFFu;
            }
        }
    }
    std::memset(model->name, 0, sizeof model->name);
    std::strncat(model->name, name, sizeof model->name - 1);
    if (beforePrepare)
        beforePrepare(model);
    Check(bz_PrepareModelGeometry(model, 0xFFBF), std::string("preparing ") + name);
    return model;
}

// A MODEL lump of the model named like it, under the parent; the lump holds the model.
bzLump *AddModelLump(bzLump *parent, bzModel *model)
{
    bzLump *lump = bz_Lump_CreateModel(model);
    if (!lump)
        Fail("cannot make a model lump");
    bz_ReleaseModel(model);
    std::snprintf(lump->name, sizeof lump->name, "%.16s", model->name);
    bz_Lump_Attach(parent, lump);
    return lump;
}

bzLump *MakeRoot(const char *name)
{
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name);
    if (!root)
        Fail("cannot make a lump");
    return root;
}

// A material of one texture layer with the image, full white.
bzMaterial *MakeMaterial(const char *name, bz_IMGMAP *image)
{
    bzMaterial *material = bz_CreateMaterial(name, 0);
    if (!material)
        Fail(std::string("cannot make the material ") + name);
    material->red = material->green = material->blue = 1.0f;
    material->layers[0].image = bz_AddRefImgMap(image);
    material->layers[0].blendKind = 0;
    bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
    return material;
}

// A picture of the size from the function and a material of it, both named name.
bzMaterial *MakeTexturedMaterial(Made &made, const char *name, int32_t size,
                                 const PixelFunction &pixel)
{
    // The textures of the square are opaque: an image with an alpha channel would make its
    // material blended (drawn late, without depth writes).
    bz_IMGMAP *image = MakeImage(name, size, size, pixel, BZ_IMAGE_888);
    made.images.push_back(image);
    bzMaterial *material = MakeMaterial(name, image);
    made.materials.push_back(material);
    return material;
}

// Writes the tree as path + ".CNT" with its models, materials and images beside it, and frees
// it. A level's scenery carries an octree over its models.
void ExportTree(bzLump *root, const std::string &path, bool octree)
{
    MakeFolderOf(path);
    if (octree && !bz_Lump_BuildOctree(root))
        Fail("cannot build the octree of " + path);
    Check(bz_Lump_Export(root, path.c_str(),
                         BZ_EXPORT_CONTAINER | BZ_EXPORT_MODELS | BZ_EXPORT_MATERIALS |
                             BZ_EXPORT_IMAGES),
          "writing " + path);
    bz_Lump_DestroyTree(root);
}
void ExportBoxes(const char *root, const std::vector<NamedBox> &boxes, const std::string &path)
{
    bzLump *lump = MakeRoot(root);
    for (const NamedBox &b : boxes)
    {
        std::vector<Quad> mesh;
        AddBox(mesh, b.lo, b.hi, b.material, b.material, 1.0f);
        AddModelLump(lump, BuildModel(b.name, mesh));
    }
    ExportTree(lump, path);
}

bzMaterial *PlainMaterial(Made &made, const char *name, Rgba colour, uint32_t salt)
{
    return MakeTexturedMaterial(made, name, 8,
                                [colour, salt](int32_t x, int32_t y)
                                { return Shade(colour, 0.06f * Noise(x, y, salt)); });
}
void ReleaseMade(Made &made)
{
    for (bzMaterial *m : made.materials)
        bz_ReleaseMaterial(m);
    for (bz_IMGMAP *i : made.images)
        bz_ReleaseImgMap(i);
    made = Made{};
}
} // namespace sample
