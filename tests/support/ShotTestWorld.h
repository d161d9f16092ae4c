// A world for bullets: a "World" root installed as the game's world, quads (walls and floors)
// and boxes (buildings) added as shootable model lumps with a material each, and materials of
// a chosen hardness through registered substances. Everything is given back at the end.
#pragma once

#include "game/common/LumpWords.h"
#include "game/view/ViewPorts.h"
#include "models/Material.h"
#include "models/SceneLink.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/ModelGeometry.h"

#include "CubeModel.h"

#include <cmath>
#include <vector>

class ShotTestWorld
{
public:
    ShotTestWorld() : saved_(gGameViewPorts)
    {
        bz_Models_InstallSceneServices();
        bz_Substance_RegisterBuiltIns();
        world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        gGameViewPorts.world = world;
    }
    ~ShotTestWorld()
    {
        gGameViewPorts = saved_;
        if (world)
            bz_Lump_DestroyTree(world);
        for (bzMaterial *m : materials_)
            bz_ReleaseMaterial(m);
        for (uint32_t slot : slots_)
            bz_Substance_Unregister(slot);
    }
    ShotTestWorld(const ShotTestWorld &) = delete;
    ShotTestWorld &operator=(const ShotTestWorld &) = delete;

    // A material whose substance has the hardness.
    bzMaterial *Material(const char *name, float hardness)
    {
        BZDSubstance row = {};
        row.density = 1000.0f;
        row.hardness = hardness;
        const uint32_t slot = bz_Substance_Register(&row);
        slots_.push_back(slot);
        bzMaterial *m = bz_CreateMaterialWithColour(name, 0xFF808080u);
        if (m)
        {
            m->materialWord = slot;
            materials_.push_back(m);
        }
        return m;
    }
    // A square of side 2 x half facing the normal (unit), centred at the point, shootable; cut
    // into cells x cells squares of two faces each.
    bzLump *Quad(const bzV3 &centre, const bzV3 &normal, float half, bzMaterial *material,
                 bool shootable = true, int32_t cells = 1)
    {
        std::vector<bzV3> corners;
        std::vector<bzModelFace> faces;
        const int32_t n = cells < 1 ? 1 : cells;
        const float step = 2.0f * half / static_cast<float>(n);
        for (int32_t j = 0; j <= n; ++j)
            for (int32_t i = 0; i <= n; ++i)
                corners.push_back({{{-half + step * static_cast<float>(i),
                                     -half + step * static_cast<float>(j), 0.0f}}});
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i)
            {
                const uint32_t a = static_cast<uint32_t>(j * (n + 1) + i);
                const uint32_t b = a + 1, c = a + static_cast<uint32_t>(n) + 2, d = c - 1;
                // Face normals (p0 - p1) x (p0 - p2) along +z, the quad's normal.
                faces.push_back({{a, b, c}, 0, 0});
                faces.push_back({{a, c, d}, 0, 0});
            }
        bzLump *lump = bz_Lump_CreateModel(
            bz_Scene_CreateModel("Quad", corners.data(), static_cast<uint32_t>(corners.size()),
                                 faces.data(), static_cast<uint32_t>(faces.size()), material));
        if (!lump)
            return nullptr;
        // Rows: x, y, the normal as z, the centre; right-handed.
        bzV3 up =
            std::fabs(normal.y) > 0.9f ? bzV3{{{0.0f, 0.0f, 1.0f}}} : bzV3{{{0.0f, 1.0f, 0.0f}}};
        bzV3 x = Cross(up, normal);
        Normalise(x);
        const bzV3 y = Cross(normal, x);
        lump->matrix.row[0] = x;
        lump->matrix.row[1] = y;
        lump->matrix.row[2] = normal;
        lump->matrix.row[3] = centre;
        if (shootable)
            lump->queryFlags |= GAME_LUMP_SHOOTABLE;
        bz_Lump_Attach(world, lump);
        return lump;
    }
    // An axis-aligned box from lo to hi (a building), shootable, its face planes facing out.
    bzLump *Box(const bzV3 &lo, const bzV3 &hi, bzMaterial *material)
    {
        bzLump *lump = bz_Lump_CreateModel(MakeCubeModel("Box", material, -1.0f, 1.0f));
        if (!lump)
            return nullptr;
        lump->matrix.row[0] = {{{(hi.x - lo.x) * 0.5f, 0.0f, 0.0f}}};
        lump->matrix.row[1] = {{{0.0f, (hi.y - lo.y) * 0.5f, 0.0f}}};
        lump->matrix.row[2] = {{{0.0f, 0.0f, (hi.z - lo.z) * 0.5f}}};
        lump->matrix.row[3] = {
            {{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f}}};
        lump->queryFlags |= GAME_LUMP_SHOOTABLE;
        bz_Lump_Attach(world, lump);
        return lump;
    }

    // The sample square: a ground of 200 m x 200 m, buildings on three sides and the shooter's
    // building on the fourth, hard stone and tarmac. The shooter's eye E0 is at a window of the
    // shooter's building, 18 m up, looking north (+z) over the square.
    struct Building
    {
        bzV3 lo, hi;
    };
    static constexpr Building kSquare[] = {
        {{{{-80.0f, 0.0f, 60.0f}}}, {{{-25.0f, 22.0f, 80.0f}}}},
        {{{{-25.0f, 0.0f, 60.0f}}}, {{{25.0f, 16.0f, 80.0f}}}},
        {{{{25.0f, 0.0f, 60.0f}}}, {{{80.0f, 25.0f, 80.0f}}}},
        {{{{60.0f, 0.0f, -55.0f}}}, {{{80.0f, 20.0f, 60.0f}}}},
        {{{{-80.0f, 0.0f, -55.0f}}}, {{{-60.0f, 12.0f, 60.0f}}}},
        {{{{-80.0f, 0.0f, -80.0f}}}, {{{80.0f, 24.0f, -60.0f}}}},
    };
    static constexpr bzV3 kE0 = {{{0.0f, 18.0f, -59.5f}}};
    void BuildSquare()
    {
        bzMaterial *tarmac = Material("Tarmac", 0.9f);
        bzMaterial *stone = Material("Stone", 0.9f);
        Quad({{{0.0f, 0.0f, 0.0f}}}, {{{0.0f, 1.0f, 0.0f}}}, 100.0f, tarmac);
        for (const Building &b : kSquare)
            Box(b.lo, b.hi, stone);
    }

    // A rifle's (or any lump's) matrix at the point, looking along the direction (made unit; not
    // vertical), its y axis up.
    static void Aim(bzM34 *m, const bzV3 &at, const bzV3 &along)
    {
        bzV3 z = along;
        Normalise(z);
        bzV3 x = Cross({{{0.0f, 1.0f, 0.0f}}}, z);
        Normalise(x);
        m->row[0] = x;
        m->row[1] = Cross(z, x);
        m->row[2] = z;
        m->row[3] = at;
    }

    bzLump *world = nullptr;

private:
    static bzV3 Cross(const bzV3 &a, const bzV3 &b)
    {
        return {{{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}}};
    }
    static void Normalise(bzV3 &v)
    {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        v = {{{v.x / l, v.y / l, v.z / l}}};
    }
    GameViewPorts saved_;
    std::vector<bzMaterial *> materials_;
    std::vector<uint32_t> slots_;
};
