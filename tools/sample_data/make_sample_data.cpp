// make_sample_data: writes the game's sample content, a small town square, into a folder that
// the program then runs in ("tolvane --root FOLDER"). Everything is made here, procedurally,
// and written with the engine's own writers: the lump containers, models, materials and image
// files of the scenery, the sky box and the lights; the text files the game reads (general
// settings, text table, keys, level, environment, level script); the HUD images, packed with
// the front end's pictures into the archive "core000.WAD" and the front end's palette, enciphered
// with the game's archive key, into "core001.WAD"; the game's sound cues as wave files;
// the car of the first-run measurement; and a registry file for tests. The output is the same,
// byte for byte, on every run.
//
// Usage: make_sample_data FOLDER. The folder is made when missing; an existing folder is
// refused unless it holds this program's mark (a tree written by it before, which is then
// written anew). Exit code 0, or 2 with a message on standard error.
#include "CharacterAccessories.h"
#include "Characters.h"
#include "FrontEndSky.h"
#include "Fonts.h"
#include "HudPictures.h"
#include "Items.h"
#include "SampleKit.h"
#include "Texts.h"
#include "Vehicles.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/RenderTable.h"
#include "display/DisplayLumps.h"
#include "display/LumpExport.h"
#include "files/Cipher.h"
#include "files/File.h"
#include "game/common/ArchiveKey.h"
#include "game/shell/GameInput.h"
#include "game/view/Hud.h"
#include "memdevice/MemDevice.h"
#include "models/ImgFile.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/ModelPrepare.h"
#include "pc/PcSystem.h"
#include "render/DefaultFontBits.h"
#include "scene/Bounds.h"
#include "scene/Container.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "settings/Registry.h"
#include "startup/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace sample;

namespace
{
// The file whose presence marks a tree as this program's own.
constexpr const char *kMarkFile = "SAMPLE_DATA.TXT";
// A second mark that the build does not name as its output: a build tool deletes the output of a
// failed or interrupted run, and the tree must still be known as this program's the next time.
constexpr const char *kKeptMarkFile = ".make_sample_data";
constexpr const char *kMarkText = "Tolvane sample data: written by make_sample_data.\n";

// ---------------------------------------------------------------------------------------------
// The scenery's textures (128 x 128, tiling)

constexpr int32_t kTexture = 128;

Rgba Brick(int32_t x, int32_t y)
{
    // Bricks of 32 x 16 with 2-pixel mortar, every other row shifted by half a brick.
    const int32_t row = y / 16;
    const int32_t bx = (x + (row % 2) * 16) % kTexture;
    if (y % 16 < 2 || bx % 32 < 2)
        return Shade({178, 170, 156}, 10.0f * Noise(x, y, 1));
    const float brick = 18.0f * Noise(bx / 32, row, 2);
    return Shade({150, 62, 44}, brick + 8.0f * Noise(x, y, 3));
}

// Brick with a window every 64 pixels (a storey of 4 m over 4 m of wall).
Rgba Facade(int32_t x, int32_t y)
{
    const int32_t cx = x % 64, cy = y % 64;
    if (cx >= 18 && cx < 46 && cy >= 14 && cy < 50)
    {
        if (cx < 20 || cx >= 44 || cy < 16 || cy >= 48)
            return {230, 226, 214};
        if (cx == 31 || cx == 32 || cy == 31)
            return {200, 196, 184};
        return Shade({40, 56, 74}, 12.0f * Noise(x / 4, y / 4, 4));
    }
    return Brick(x, y);
}

Rgba Stone(int32_t x, int32_t y)
{
    if (y % 32 < 1 || (x + (y / 32) * 24) % 48 < 1)
        return {120, 118, 112};
    return Shade({186, 180, 166}, 14.0f * Noise(x / 2, y / 2, 5) + 6.0f * Noise(x, y, 6));
}

Rgba Grass(int32_t x, int32_t y)
{
    const float n = 22.0f * Noise(x, y, 7) + 14.0f * Noise(x / 4, y / 4, 8);
    return {62 + n * 0.6f, 122 + n, 48 + n * 0.4f};
}

// Asphalt across the road's width (u 0..1 is one side to the other) with a dashed centre line.
Rgba Road(int32_t x, int32_t y)
{
    if (x >= 62 && x < 66 && (y % 64) < 36)
        return {228, 206, 80};
    return Shade({70, 70, 74}, 10.0f * Noise(x, y, 9));
}

Rgba Paving(int32_t x, int32_t y)
{
    if (x % 32 < 1 || y % 32 < 1)
        return {110, 108, 104};
    return Shade({168, 164, 156}, 8.0f * Noise(x / 32, y / 32, 10) + 5.0f * Noise(x, y, 11));
}

Rgba Roof(int32_t x, int32_t y)
{
    return Shade({78, 74, 72}, 8.0f * Noise(x, y, 12) + (y % 16 < 1 ? -20.0f : 0.0f));
}

Rgba SkySide(int32_t x, int32_t y)
{
    // Top of the picture light blue, toward the horizon paler, a few soft clouds.
    const float t = static_cast<float>(y) / 127.0f;
    Rgba c{70 + 120 * t, 130 + 90 * t, 215 + 30 * t};
    const float cloud = std::max(0.0f, Noise(x / 16, y / 8, 13)) * (1.0f - t) * 60.0f;
    return Shade(c, cloud);
}

void WriteScenery(Made &made)
{
    auto texture = [&](const char *name, Rgba (*fn)(int32_t, int32_t))
    { return MakeTexturedMaterial(made, name, kTexture, fn); };
    bzMaterial *brick = texture("Brick", Brick);
    bzMaterial *facade = texture("Facade", Facade);
    bzMaterial *stone = texture("Stone", Stone);
    bzMaterial *grass = texture("Grass", Grass);
    bzMaterial *road = texture("Road", Road);
    bzMaterial *paving = texture("Paving", Paving);
    bzMaterial *roof = texture("Roof", Roof);

    // The environment: ground, road, kerbs, pavements and the buildings.
    bzLump *town = MakeRoot(kEnvironment);
    std::vector<Quad> ground;
    const float g = kGroundHalf, edge = kRoadHalf + kKerb + kPavement;
    AddFloor(ground, -g, -g, -edge, g, 0.0f, grass, 8.0f);
    AddFloor(ground, edge, -g, g, g, 0.0f, grass, 8.0f);
    AddModelLump(town, BuildModel("Ground", ground));

    std::vector<Quad> street;
    // The carriageway, its texture once across and repeated every 10 m along.
    {
        Quad q{};
        q.material = road;
        const float xs[4] = {-kRoadHalf, kRoadHalf, kRoadHalf, -kRoadHalf};
        const float zs[4] = {-g, -g, g, g};
        for (int32_t i = 0; i < 4; ++i)
        {
            q.p[i] = {xs[i], 0.0f, zs[i]};
            q.uv[i][0] = i == 0 || i == 3 ? 0.0f : 1.0f;
            q.uv[i][1] = zs[i] / 10.0f;
        }
        AddQuad(street, q, {0, 1, 0});
    }
    for (float side : {-1.0f, 1.0f})
    {
        const float inner = side * kRoadHalf, outer = side * (kRoadHalf + kKerb);
        // The kerb: its top and the face toward the road.
        AddFloor(street, std::min(inner, outer), -g, std::max(inner, outer), g, kKerbHeight, stone,
                 2.0f);
        Quad face{};
        face.material = stone;
        face.p[0] = {inner, 0.0f, -g};
        face.p[1] = {inner, 0.0f, g};
        face.p[2] = {inner, kKerbHeight, g};
        face.p[3] = {inner, kKerbHeight, -g};
        const float uv[4][2] = {{0, 0}, {120, 0}, {120, 0.1f}, {0, 0.1f}};
        std::memcpy(face.uv, uv, sizeof uv);
        AddQuad(street, face, {-side, 0, 0});
        // The pavement behind it.
        const float p0 = side * (kRoadHalf + kKerb), p1 = side * edge;
        AddFloor(street, std::min(p0, p1), -g, std::max(p0, p1), g, kKerbHeight, paving, 4.0f);
    }
    AddModelLump(town, BuildModel("Street", street));

    for (const Building &b : kBuildings)
    {
        std::vector<Quad> mesh;
        AddBox(mesh, b.lo, b.hi, b.facade ? facade : brick, roof, 4.0f);
        AddModelLump(town, BuildModel(b.name, mesh));
    }
    AddBuildingWindows(made, town);
    ExportTree(town, std::string(kEnvironmentFolder) + kEnvironment, true);

    // The level's own container: the square's fittings (a plinth with a monument, benches).
    bzLump *square = MakeRoot(kLevel);
    std::vector<Quad> fittings;
    AddBox(fittings, {12.0f, 0.0f, 18.0f}, {16.0f, 1.2f, 22.0f}, stone, stone, 2.0f);
    AddBox(fittings, {13.2f, 1.2f, 19.2f}, {14.8f, 6.0f, 20.8f}, stone, stone, 2.0f);
    for (int32_t i = 0; i < 3; ++i)
    {
        const float z = 26.0f + 6.0f * static_cast<float>(i);
        AddBox(fittings, {9.5f, 0.0f, z}, {10.2f, 0.5f, z + 2.0f}, brick, stone, 2.0f);
    }
    AddModelLump(square, BuildModel("Fittings", fittings));

    // The shooter's high window in the east wall of "Depository": a stone sill, lintel and
    // jambs standing proud of the wall around the eye, the opening behind them dark.
    std::vector<Quad> window;
    const float wall = kBuildings[0].hi.x, out = wall + 0.25f;
    const float z0 = kEyeLow.z - 1.1f, z1 = kEyeLow.z + 1.1f;
    const float sill = kEyeLow.y - 0.9f, top = kEyeHigh.y + 0.8f;
    AddBox(window, {wall, sill - 0.2f, z0 - 0.2f}, {out, sill, z1 + 0.2f}, stone, stone, 2.0f);
    AddBox(window, {wall, top, z0 - 0.2f}, {out, top + 0.3f, z1 + 0.2f}, stone, stone, 2.0f);
    AddBox(window, {wall, sill, z0 - 0.2f}, {out, top, z0}, stone, stone, 2.0f);
    AddBox(window, {wall, sill, z1}, {out, top, z1 + 0.2f}, stone, stone, 2.0f);
    bzMaterial *opening =
        MakeTexturedMaterial(made, "Opening", 16,
                             [](int32_t x, int32_t y) {
                                 return Shade({18, 20, 24}, 4.0f * Noise(x, y, 17));
                             });
    Quad pane{};
    pane.material = opening;
    pane.p[0] = {wall + 0.01f, sill, z0};
    pane.p[1] = {wall + 0.01f, sill, z1};
    pane.p[2] = {wall + 0.01f, top, z1};
    pane.p[3] = {wall + 0.01f, top, z0};
    const float paneUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    std::memcpy(pane.uv, paneUV, sizeof paneUV);
    AddQuad(window, pane, {1, 0, 0});
    AddModelLump(square, BuildModel("HighWindow", window));
    ExportTree(square, std::string(kLevelFolder) + kLevel, true);
}

void WriteSky(Made &made)
{
    char names[6][32] = {};
    for (int32_t i = 0; i < 6; ++i)
    {
        std::snprintf(names[i], sizeof names[i], "SkySide%d", i);
        PixelFunction fn = SkySide;
        // The top is the pale zenith, the bottom a dull ground colour.
        if (i == 4)
            fn = [](int32_t x, int32_t y) {
                return Shade({200, 220, 245}, 4.0f * Noise(x, y, 14));
            };
        if (i == 5)
            fn = [](int32_t x, int32_t y) { return Shade({96, 110, 80}, 6.0f * Noise(x, y, 15)); };
        made.images.push_back(MakeImage(names[i], kTexture, kTexture, fn));
    }
    bzMaterial *sides[6] = {};
    bzLump *sky = bz_CreateSkyBoxLump(names, sides);
    if (!sky)
        Fail("cannot make the sky box");
    std::snprintf(sky->name, sizeof sky->name, "Sky");
    ExportTree(sky, std::string(kEnvironmentFolder) + "Sky");
    for (bzMaterial *m : sides)
        bz_ReleaseMaterial(m);
}

void WriteLights()
{
    bzLump *root = MakeRoot("Lights");
    // The sun: a warm directional light from the south-west, high up.
    bzM34 sun = {};
    const bzV3 z = {0.45f, -0.75f, 0.48f};
    const float n = std::sqrt(Dot(z, z));
    const bzV3 zAxis = {z.x / n, z.y / n, z.z / n};
    bzV3 xAxis = Cross({0, 1, 0}, zAxis);
    const float xn = std::sqrt(Dot(xAxis, xAxis));
    xAxis = {xAxis.x / xn, xAxis.y / xn, xAxis.z / xn};
    sun.row[0] = xAxis;
    sun.row[1] = Cross(zAxis, xAxis);
    sun.row[2] = zAxis;
    sun.row[3] = {0.0f, 80.0f, 0.0f};
    const bzLightParameters sunLight = {0xFFFFF2DCu, 0x461C4000u /* 10000.0f */, nullptr};
    bzLump *light = bz_Lump_CreateLight(BZ_LUMP_TYPE_DIRLIGHT, &sun, &sunLight);
    bzM34 identity = {};
    identity.row[0].x = identity.row[1].y = identity.row[2].z = 1.0f;
    const bzLightParameters skyLight = {0xFF606878u, 0, nullptr};
    bzLump *ambient = bz_Lump_CreateLight(BZ_LUMP_TYPE_AMBIENTLIGHT, &identity, &skyLight);
    if (!light || !ambient)
        Fail("cannot make the lights");
    std::snprintf(light->name, sizeof light->name, "Sun");
    std::snprintf(ambient->name, sizeof ambient->name, "SkyLight");
    bz_Lump_Attach(root, light);
    bz_Lump_Attach(root, ambient);
    MakeFolderOf(std::string(kEnvironmentFolder) + "Lights");
    Check(bz_Lump_SaveCNT((std::string(kEnvironmentFolder) + "Lights").c_str(), root, 0),
          "writing the lights");
    bz_Lump_DestroyTree(root);
}

// The car the first-run measurement draws: a body and a cabin.
void WriteCar(Made &made)
{
    bzMaterial *material =
        MakeTexturedMaterial(made, "LimoPaint", 32,
                             [](int32_t x, int32_t y) {
                                 return Shade({20, 24, 34}, 6.0f * Noise(x, y, 16));
                             });
    bzLump *car = MakeRoot("CARBODY");
    std::vector<Quad> body;
    AddBox(body, {-1.0f, 0.3f, -3.0f}, {1.0f, 1.0f, 3.0f}, material, material, 2.0f);
    // The cabin covers the front seats; the target rides in the open rear seat behind it.
    AddBox(body, {-0.9f, 1.0f, -0.4f}, {0.9f, 1.0f + kCabinHeight, 1.4f}, material, material, 2.0f);
    AddLimoWindows(made, body);
    AddModelLump(car, BuildModel("LimoBody", body));
    ExportTree(car, "DATA\\VEHICLES\\LIMO\\CARBODY");
}

// ---------------------------------------------------------------------------------------------
// HUD and front-end pictures

// The HUD images the game loads, as data paths without extension.
std::vector<std::string> HudImagePaths()
{
    std::vector<std::string> paths;
    auto add = [&](const std::string &name)
    {
        std::string path = "DATA\\HUD\\" + name;
        // "..\" steps out of HUD, as the file layer resolves it.
        const std::string up = "DATA\\HUD\\..\\";
        if (path.compare(0, up.size(), up) == 0)
            path = "DATA\\" + path.substr(up.size());
        paths.push_back(path);
    };
    for (const char *name : gHudImageNames)
        if (name)
            add(name);
    for (int32_t i = 1; i <= 12; ++i)
        add("TapeTransport\\Sequence" + std::to_string(i));
    return paths;
}

void WriteHudImages()
{
    for (const std::string &path : HudImagePaths())
    {
        int32_t width = 0, height = 0;
        const PixelFunction fn = HudPicture(path, width, height);
        const std::string leaf = path.substr(path.find_last_of('\\') + 1);
        bz_IMGMAP *image = MakeImage(("Hud" + leaf).c_str(), width, height, fn);
        MakeFolderOf(path);
        Check(bz_Image_Save((path + ".img").c_str(), image), "writing " + path);
        bz_ReleaseImgMap(image);
    }
}

// ---------------------------------------------------------------------------------------------
// The front end: the palette, the two layout grids, the button frames and backdrop pictures, and
// the thirteen screen scripts the menus are made of

void WriteFrontEndImages()
{
    struct Picture
    {
        const char *name;
        int32_t width, height;
        PixelFunction pixel;
    };
    // The button frames are HUD images (see HudPicture).
    const std::vector<Picture> pictures = {
        // The menus' backdrop: a dark skyline along the bottom, clear above it, where the 3-D
        // sky shows through (the screens name its pictures), with a faint veil that keeps the
        // texts readable.
        {"BACKDROP", 512, 256,
         [](int32_t x, int32_t y)
         {
             const int32_t roof =
                 200 - static_cast<int32_t>(Hash(static_cast<uint32_t>(x / 24), 0, 5) % 50);
             if (y > roof)
                 return Shade(Rgba{18, 18, 26, 255}, 6.0f * Noise(x, y, 9));
             return Rgba{8.0f, 10.0f, 24.0f, 40.0f + 50.0f * static_cast<float>(y) / 255.0f};
         }},
        // The "recorded" notice: a red dot and the word on a dark red plate, shown at twice
        // its size on the main menu after a scored run.
        {"RECORDED", 128, 16,
         [](int32_t x, int32_t y)
         {
             static const Label label = CentredLabel("RECORDED", 128, 16, Rgba{255, 255, 255});
             const float dx = static_cast<float>(x) - 9.5f, dy = static_cast<float>(y) - 7.5f;
             if (dx * dx + dy * dy < 20.0f)
                 return Rgba{236, 30, 30};
             if (label.Covers(x + 6, y))
                 return label.colour;
             return Rgba{90, 14, 14, 210};
         }},
        // The score sheet's backdrop: a dusk gradient with the skyline, solid, since the sheet
        // shows with the sky put away and the analysis behind the front end.
        {"BACKDROP_SOLID", 512, 256,
         [](int32_t x, int32_t y)
         {
             const float t = static_cast<float>(y) / 255.0f;
             Rgba c{20.0f + 60.0f * t, 24.0f + 40.0f * t, 48.0f + 30.0f * t, 255.0f};
             const int32_t roof =
                 200 - static_cast<int32_t>(Hash(static_cast<uint32_t>(x / 24), 0, 5) % 50);
             if (y > roof)
                 c = Shade(Rgba{18, 18, 26, 255}, 6.0f * Noise(x, y, 9));
             return c;
         }},
        {"SCROLL_TRACK", 16, 64,
         [](int32_t, int32_t) {
             return Rgba{90, 90, 110, 200};
         }},
        {"SCROLL_THUMB", 16, 16,
         [](int32_t, int32_t) {
             return Rgba{200, 200, 220, 255};
         }},
    };
    for (const Picture &p : pictures)
    {
        const std::string path = std::string("DATA\\FRONTEND\\") + p.name;
        bz_IMGMAP *image =
            MakeImage(("FrontEnd" + std::string(p.name)).c_str(), p.width, p.height, p.pixel);
        MakeFolderOf(path);
        Check(bz_Image_Save((path + ".img").c_str(), image), "writing " + path);
        bz_ReleaseImgMap(image);
    }
}

// One text element: a text key at a place, in a font, optionally a button.
std::string TextElement(const std::string &key, int32_t x, int32_t y, int32_t font,
                        const std::string &extra = "")
{
    return "[ELEMENT]\n<TAGTEXT>\n" + key + "\n<FONT>\n" + std::to_string(font) +
           "\n<X_POSITION>\nLEFT\n" + std::to_string(x) + "\nCENTRE\n0\n<Y_POSITION>\nTOP\n" +
           std::to_string(y) + "\nCENTRE\n0\n" + extra;
}

std::string Button(const std::string &key, int32_t x, int32_t y, int32_t w = 300, int32_t h = 50)
{
    return TextElement(key, x, y, 0,
                       "<BUTTON>\n" + std::to_string(w) + "\n" + std::to_string(h) +
                           "\n<ACTION>\nPROCEED\n");
}

std::string Radio(const std::string &key, int32_t x, int32_t y)
{
    return TextElement(key, x, y, 0, "<RADIO_BUTTON>\n120\n30\n<ACTION>\nSELECT\n");
}

const std::string kBackdrop = "[ELEMENT]\n<IMAGEMAP>\nBACKDROP\n<SCALE>\nFILL\n"
                              "<X_POSITION>\nLEFT\n0\nLEFT\n0\n<Y_POSITION>\nTOP\n0\nTOP\n0\n";
const std::string kSolidBackdrop = "[ELEMENT]\n<IMAGEMAP>\nBACKDROP_SOLID\n<SCALE>\nFILL\n"
                                   "<X_POSITION>\nLEFT\n0\nLEFT\n0\n<Y_POSITION>\nTOP\n0\nTOP\n0\n";

std::string Item(const std::string &callback, int32_t x, int32_t y, const std::string &align)
{
    return "[ELEMENT]\n<DISPLAYITEM>\n" + callback + "\n<X_POSITION>\nLEFT\n" + std::to_string(x) +
           "\n" + align + "\n0\n<Y_POSITION>\nTOP\n" + std::to_string(y) + "\nTOP\n0\n";
}

// A screen's elements by number: unset numbers are hidden place holders, so that each element
// keeps the number the game's choices use.
std::string Screen(const std::string &flags, const std::map<int32_t, std::string> &elements)
{
    std::string text = "// A front-end screen of the sample content.\n[VERSION]\n1\n" + flags;
    const int32_t count = elements.empty() ? 0 : elements.rbegin()->first + 1;
    for (int32_t i = 0; i < count; ++i)
    {
        const auto found = elements.find(i);
        text += found != elements.end() ? found->second : "[ELEMENT]\n<HIDDEN>\n";
    }
    return text;
}

std::map<std::string, std::string> FrontEndScripts()
{
    const std::string mouse = "[MOUSEPOINTER]\n";
    std::map<std::string, std::string> s;
    // The title shows while the level loads: the loaders' text of each step under the subtitle.
    const std::map<int32_t, std::string> splash = {{0, kBackdrop},
                                                   {1, TextElement("TITLE_NAME", 512, 330, 3)},
                                                   {2, TextElement("TITLE_SUBTITLE", 512, 420, 0)},
                                                   {3, Item("VERSION_NUMBER", 994, 730, "RIGHT")},
                                                   {4, Item("DRAW_ACTIVE_TEXT", 287, 560, "LEFT")}};
    s["SPLASH_PUB"] = s["SPLASH_DEV"] = s["SPLASH_PROD"] = Screen(SkyBackground("DUSK"), splash);

    std::map<int32_t, std::string> main = {{0, kBackdrop}};
    const char *const mainKeys[] = {"MENU_PRACTICE", "MENU_SCORED", "MENU_HOME_PAGE",
                                    "MENU_OPTIONS",  "MENU_QUIT",   "MENU_HELP"};
    for (int32_t i = 0; i < 6; ++i)
        main[i + 1] = Button(mainKeys[i], 512, 250 + 70 * i);
    main[7] = TextElement("MENU_TITLE", 512, 130, 3);
    main[8] = Item("VERSION_NUMBER", 994, 730, "RIGHT");
    main[9] = TextElement("RUN_RECORDED", 512, 700, 0, "<HIDDEN>\n");
    main[10] = Item("RECORDED_MESSAGE", 512, 648, "CENTRE");
    s["MAINMENUFULL"] = Screen(mouse + SkyBackground("DUSK") + "[INITIAL_SELECTION]\n1\n", main);

    std::map<int32_t, std::string> pause = {{0, kBackdrop}};
    const char *const pauseKeys[] = {"MENU_RESUME", "MENU_RESTART", "MENU_OPTIONS", "MENU_QUIT",
                                     "MENU_HELP"};
    for (int32_t i = 0; i < 5; ++i)
        pause[i + 1] = Button(pauseKeys[i], 512, 270 + 70 * i);
    pause[6] = TextElement("MENU_PAUSED", 512, 130, 3);
    s["MAINMENUPAUSE"] = Screen(mouse + SkyBackground("NIGHT"), pause);

    // The options: the detail set 2-5, the on/off pairs 8-9, 11-12, 14-15 and 17-18, "done" 19,
    // the reaction set 22-24 and the extra options 26; labels beside them.
    std::map<int32_t, std::string> options = {{0, kBackdrop}};
    options[1] = TextElement("OPTION_DETAIL", 110, 150, 0);
    for (int32_t i = 0; i < 4; ++i)
        options[2 + i] = Radio("OPTION_DETAIL_" + std::to_string(i), 430 + 140 * i, 150);
    const char *const pairs[] = {"OPTION_BLOOD", "OPTION_MUSIC", "OPTION_AMBIENT",
                                 "OPTION_INVERT_MOUSE"};
    for (int32_t i = 0; i < 4; ++i)
    {
        const int32_t y = 220 + 60 * i;
        options[7 + 3 * i] = TextElement(pairs[i], 110, y, 0);
        options[8 + 3 * i] = Radio("OPTION_ON", 430, y);
        options[9 + 3 * i] = Radio("OPTION_OFF", 570, y);
    }
    options[19] = Button("OPTION_DONE", 512, 680, 240, 50);
    options[21] = TextElement("OPTION_REACTION", 110, 480, 0);
    for (int32_t i = 0; i < 3; ++i)
        options[22 + i] = Radio("OPTION_REACTION_" + std::to_string(i), 430 + 140 * i, 480);
    options[26] = Button("OPTION_EXTRA", 512, 600, 300, 50);
    options[27] = TextElement("OPTION_TITLE", 512, 70, 3);
    s["OPTIONS"] = Screen(mouse + SkyBackground("NIGHT") + "[BACK_LINK]\nMAINMENUFULL\n", options);

    // The score sheet stands on a solid backdrop: the sky and the knot are put away while it
    // shows.
    s["SCORES"] = Screen(mouse + "[BACKGROUND]\n<SUPPRESS>\n",
                         {{0, kSolidBackdrop},
                          {1, Item("DRAW_SCORES", 0, 0, "LEFT")},
                          {2, Button("SCORES_MAIL", 330, 710, 260, 44)},
                          {3, Button("SCORES_AGAIN", 694, 710, 260, 44)},
                          {4, TextElement("MAIL_STATUS", 512, 665, 0)}});
    s["SCHEMATIC"] =
        Screen("[BACKGROUND]\n<SUPPRESS>\n", {{0, TextElement("SCHEM_TITLE", 512, 40, 3)},
                                              {1, TextElement("SCHEM_HINT", 512, 730, 0)}});
    s["FIRSTRUN"] =
        Screen(mouse + SkyBackground("DAWN"), {{0, kBackdrop},
                                               {1, TextElement("FIRSTRUN_TEXT", 512, 300, 3)},
                                               {2, Button("FIRSTRUN_CONTINUE", 512, 480)}});
    s["FORENSIC_WARNING"] =
        Screen(mouse + SkyBackground("NIGHT"), {{0, kBackdrop},
                                                {1, Button("WARNING_YES", 360, 480, 240, 50)},
                                                {2, Button("WARNING_NO", 664, 480, 240, 50)},
                                                {3, TextElement("WARNING_TEXT", 512, 320, 3)}});
    s["ANNOUNCE"] =
        Screen("[BACKGROUND]\n<KILL>\n", {{0, Item("ANNOUNCE_SCREEN", 512, 384, "CENTRE")}});
    s["POLLING"] =
        Screen(mouse + SkyBackground("DAWN"), {{0, kBackdrop},
                                               {1, Item("DRAW_POLLING", 512, 100, "CENTRE")},
                                               {2, Button("POLL_RETRY", 360, 480, 240, 50)},
                                               {3, Button("POLL_SKIP", 664, 480, 240, 50)}});
    std::map<int32_t, std::string> help = {{0, kBackdrop},
                                           {1, TextElement("HELP_TITLE", 512, 120, 3)}};
    for (int32_t i = 0; i < 4; ++i)
        help[2 + i] = TextElement("HELP_LINE_" + std::to_string(i + 1), 512, 250 + 60 * i, 0);
    help[6] = Button("HELP_BACK", 512, 620);
    s["HELP"] = Screen(mouse + SkyBackground("DAWN"), help);
    return s;
}

void WriteFrontEnd()
{
    WriteFrontEndImages();
    for (const auto &[name, text] : FrontEndScripts())
        WriteText("DATA\\FRONTEND\\" + name + ".TXT", text);
    // The palette: white, the menu blue, a warm highlight and a grey.
    WriteText("DATA\\COLOURS.TXT", "255 255 255 255\n120 160 230 255\n250 200 90 255\n"
                                   "150 150 160 255\n");
    // The layout grids: fractions of the view, tenths.
    std::string grid;
    for (int32_t i = 0; i <= 10; ++i)
        grid += std::to_string(i / 10) + "." + std::to_string(i % 10) + "\n";
    WriteText("DATA\\FRONTEND\\XGRID.TXT", grid);
    WriteText("DATA\\FRONTEND\\YGRID.TXT", grid);
}

// ---------------------------------------------------------------------------------------------
// The archive: folders of the tree packed into one WAD file (names upper case; the root
// directory first, each directory followed by its sub-directories, each whole, then its files)

struct ArchiveFolder
{
    std::string name;
    std::map<std::string, ArchiveFolder> folders;
    std::map<std::string, std::string> files; // name, contents
};

std::string Upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void Gather(ArchiveFolder &into, const fs::path &folder)
{
    std::vector<fs::path> entries;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        entries.push_back(e.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path &p : entries)
    {
        const std::string name = Upper(p.filename().string());
        if (fs::is_directory(p))
        {
            ArchiveFolder &sub = into.folders[name];
            sub.name = name;
            Gather(sub, p);
        }
        else
        {
            std::ifstream in(p, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            into.files[name] = bytes.str();
        }
    }
}

// With enciphered set the archive's flags word has bit 0 and every file is stored enciphered
// with the game's archive key, each from its first byte on.
std::string BuildArchive(const ArchiveFolder &root, bool enciphered)
{
    struct Entry
    {
        uint32_t nameOffset, a, b;
        const std::string *contents;
    };
    std::string names;
    std::vector<Entry> entries;
    uint32_t fileCount = 0, folderCount = 0;
    auto addName = [&](const std::string &name)
    {
        const uint32_t at = static_cast<uint32_t>(names.size());
        names += name;
        names += '\0';
        return at;
    };
    std::function<void(const ArchiveFolder &)> walk = [&](const ArchiveFolder &folder)
    {
        entries.push_back({addName(folder.name), static_cast<uint32_t>(folder.files.size()),
                           static_cast<uint32_t>(folder.folders.size()), nullptr});
        ++folderCount;
        for (const auto &sub : folder.folders)
            walk(sub.second);
        for (const auto &file : folder.files)
        {
            entries.push_back(
                {addName(file.first), static_cast<uint32_t>(file.second.size()), 0, &file.second});
            ++fileCount;
        }
    };
    walk(root);
    // Version 0x0101: magic, version, flags, name-block size, file count, folder count.
    constexpr uint32_t kHeader = 20;
    uint32_t dataAt =
        kHeader + static_cast<uint32_t>(names.size()) + 16u * static_cast<uint32_t>(entries.size());
    for (Entry &e : entries)
        if (e.contents)
        {
            e.b = dataAt;
            dataAt += static_cast<uint32_t>(e.contents->size());
        }
    std::string out;
    PutU16(out, 0x1234);
    PutU16(out, 0x0101);
    PutU32(out, enciphered ? 1u : 0u);
    PutU32(out, static_cast<uint32_t>(names.size()));
    PutU32(out, fileCount);
    PutU32(out, folderCount);
    out += names;
    for (const Entry &e : entries)
    {
        PutU32(out, e.nameOffset);
        PutU32(out, e.a);
        PutU32(out, e.b);
        PutU32(out, 0);
    }
    uint32_t keyLength = 0;
    const uint8_t *key = Game_ArchiveKey(&keyLength);
    for (const Entry &e : entries)
        if (e.contents)
        {
            std::string stored = *e.contents;
            if (enciphered && !stored.empty())
                bz_CipherBytes(reinterpret_cast<uint8_t *>(stored.data()), 0, key,
                               static_cast<int32_t>(keyLength),
                               reinterpret_cast<const uint8_t *>(e.contents->data()),
                               static_cast<int32_t>(stored.size()), nullptr);
            out += stored;
        }
    return out;
}

// The HUD's and the front end's pictures go into "core000.WAD" (the start-up mounts the
// archives named "core" and three digits) and leave the loose tree.
void PackArchive()
{
    ArchiveFolder root{"DATA", {}, {}};
    for (const char *folder : {"HUD", "FRONTEND"})
    {
        ArchiveFolder &sub = root.folders[folder];
        sub.name = folder;
        Gather(sub, fs::path("DATA") / folder);
        fs::remove_all(fs::path("DATA") / folder);
    }
    WriteBytes("core000.WAD", BuildArchive(root, false));
}

// The front end's palette goes, enciphered, into "core001.WAD" and leaves the loose tree: the
// game reads it with the archive key its start-up installs.
void PackEncipheredArchive()
{
    ArchiveFolder root{"DATA", {}, {}};
    std::ifstream in(fs::path("DATA") / "COLOURS.TXT", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    in.close();
    root.files["COLOURS.TXT"] = bytes.str();
    fs::remove(fs::path("DATA") / "COLOURS.TXT");
    WriteBytes("core001.WAD", BuildArchive(root, true));
}

// ---------------------------------------------------------------------------------------------
// Sound cues: 16-bit mono PCM wave files at 22,050 Hz

constexpr int32_t kRate = 22050;

std::string WaveFile(const std::vector<int16_t> &samples)
{
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    PutU32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    PutU32(out, 16);
    PutU16(out, 1); // PCM
    PutU16(out, 1); // mono
    PutU32(out, kRate);
    PutU32(out, kRate * 2);
    PutU16(out, 2);
    PutU16(out, 16);
    out += "data";
    PutU32(out, dataBytes);
    for (int16_t s : samples)
        PutU16(out, static_cast<uint16_t>(s));
    return out;
}

enum class CueKind
{
    Tone,  // a short beep
    Burst, // a noise burst that dies away (shots, crashes, smashes)
    Loop,  // a steady loop (murmur, applause, breathing, music)
};

struct Cue
{
    const char *name;
    CueKind kind;
    float pitch; // Hz for tones and loops
};

const Cue kCues[] = {
    {"FE_UP", CueKind::Tone, 880},          {"FE_DOWN", CueKind::Tone, 660},
    {"FE_LEFT", CueKind::Tone, 740},        {"FE_RIGHT", CueKind::Tone, 784},
    {"FE_ACCEPT", CueKind::Tone, 1046},     {"FE_BACK", CueKind::Tone, 523},
    {"Shot", CueKind::Burst, 90},           {"Reload", CueKind::Burst, 1400},
    {"NoBullets", CueKind::Tone, 220},      {"Cops", CueKind::Loop, 700},
    {"ButtonSelected", CueKind::Tone, 990}, {"ButtonIn", CueKind::Tone, 1175},
    {"ButtonOut", CueKind::Tone, 587},      {"Crowd murmer loop", CueKind::Loop, 180},
    {"Clap loop", CueKind::Loop, 2500},     {"Panic loop", CueKind::Loop, 420},
    {"SlowBreath", CueKind::Loop, 60},      {"Information Ask", CueKind::Loop, 300},
    {"Men Injured", CueKind::Loop, 320},    {"End of info", CueKind::Loop, 340},
    {"Target down", CueKind::Loop, 360},    {"Want ambulance", CueKind::Loop, 380},
    {"Post mortem", CueKind::Loop, 400},    {"Wheres the deputy", CueKind::Loop, 440},
    {"SombreMusic", CueKind::Loop, 110},    {"Smash", CueKind::Burst, 3000},
    {"Ricochet", CueKind::Burst, 2200},     {"CamMech", CueKind::Loop, 24},
    {"CRASH1", CueKind::Burst, 60},         {"CRASH2", CueKind::Burst, 70},
    {"CRASH3", CueKind::Burst, 80},         {"CRASH4", CueKind::Burst, 100},
    {"CRASH5", CueKind::Burst, 120},        {"CRASH6", CueKind::Burst, 140},
};

std::vector<int16_t> Synthesize(const Cue &cue, uint32_t salt)
{
    const int32_t count = cue.kind == CueKind::Tone    ? kRate / 8
                          : cue.kind == CueKind::Burst ? kRate / 2
                                                       : kRate;
    std::vector<int16_t> samples(static_cast<size_t>(count));
    float low = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const float t = static_cast<float>(i) / kRate;
        float v = 0.0f;
        if (cue.kind == CueKind::Tone)
        {
            const float envelope =
                std::min(1.0f, 40.0f * (0.125f - t)) * std::min(1.0f, 400.0f * t);
            v = 0.5f * envelope * std::sin(2.0f * kPi * cue.pitch * t);
        }
        else if (cue.kind == CueKind::Burst)
        {
            // Noise through a one-pole low-pass whose corner follows the pitch, dying away.
            const float white = Noise(i, 0, salt);
            const float k = std::min(1.0f, cue.pitch / 4000.0f);
            low += k * (white - low);
            v = 0.9f * std::exp(-8.0f * t) * low / std::sqrt(k);
        }
        else
        {
            // A whole number of cycles over the second, so that the loop joins without a click.
            const float cycles = std::round(cue.pitch);
            const float tone = std::sin(2.0f * kPi * cycles * t);
            const float swell = 0.6f + 0.4f * std::sin(2.0f * kPi * 2.0f * t);
            v = 0.25f * swell * tone + 0.05f * Noise(i, 1, salt);
        }
        samples[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32000.0f));
    }
    return samples;
}

void WriteSounds()
{
    uint32_t salt = 100;
    for (const Cue &cue : kCues)
        WriteBytes(std::string("DATA\\SOUNDS\\") + cue.name + ".WAV",
                   WaveFile(Synthesize(cue, salt++)));
}

// ---------------------------------------------------------------------------------------------
// Text files

std::string Vector(bzV3 v)
{
    char line[96];
    std::snprintf(line, sizeof line, "%.2f, %.2f, %.2f\n", static_cast<double>(v.x),
                  static_cast<double>(v.y), static_cast<double>(v.z));
    return line;
}

void WriteGeneral()
{
    WriteText("DATA\\General.TXT", std::string("// The game's general settings.\n") + "[LEVEL]\n" +
                                       kLevel +
                                       "\n"
                                       "[FIELD_OF_VIEW]\n60\n"
                                       "// The normal camera and the second variant.\n"
                                       "[NEAR_CLIP]\n0.25\n0.5\n"
                                       "[FAR_CLIP]\n600\n1200\n"
                                       "[MAGNIFICATION_LEVEL]\n4\n");
}

void WriteControls()
{
    // Every control of the game's table, one combination a line. The keys file may use at most
    // 30 different keys, so the cheats are combinations of keys used already.
    static const std::map<std::string, std::vector<std::string>> kKeys = {
        {"QUIT", {"PC_LALT,PC_F4"}},
        {"INTERRUPT", {"PC_I"}},
        {"ACCEPT", {"PC_RETURN", "PC_MOUSE_LEFT"}},
        {"BACK", {"PC_ESC", "PC_MOUSE_RIGHT"}},
        {"BACK_NO_MOUSE", {"PC_ESC"}},
        {"FRONT_END_LEFT", {"PC_LEFT"}},
        {"FRONT_END_RIGHT", {"PC_RIGHT"}},
        {"FRONT_END_UP", {"PC_UP"}},
        {"FRONT_END_DOWN", {"PC_DOWN"}},
        {"FIRE", {"PC_MOUSE_LEFT", "PC_LCONTROL"}},
        {"SCOPE", {"PC_MOUSE_RIGHT"}},
        {"FORWARD", {"PC_W"}},
        {"BACKWARD", {"PC_S"}},
        {"LEFT_STRAFE", {"PC_A"}},
        {"RIGHT_STRAFE", {"PC_D"}},
        {"CROUCH", {"PC_C"}},
        {"JUMP", {"PC_SPACE"}},
        {"CHANGE_WEAPON", {"PC_LSHIFT,PC_C"}},
        {"RUN", {"PC_LSHIFT"}},
        // Escape is the analysis view's way back into the replay (BACK_NO_MOUSE): the in-game
        // menu, which every state with a view checks first, has a key of its own.
        {"PAUSE", {"PC_P"}},
        {"CAMERA_CHANGE_TARGET", {"PC_MOUSE_LEFT"}},
        {"CAMERA_CHANGE_MOUNT", {"PC_MOUSE_RIGHT"}},
        {"AR_FORWARD", {"PC_RIGHT"}},
        {"AR_BACKWARD", {"PC_LEFT"}},
        {"AR_PAUSE", {"PC_SPACE"}},
        {"AR_START", {"PC_HOME"}},
        {"AR_END", {"PC_END"}},
        {"AR_FFWD", {"PC_F"}},
        {"AR_REWIND", {"PC_R"}},
        {"AR_FRAME_ADVANCE", {"PC_PERIOD"}},
        {"AR_FRAME_RETREAT", {"PC_COMMA"}},
        {"AR_ZOOM_IN", {"PC_EQUALS", "PC_MOUSE_WHEEL_UP"}},
        {"AR_ZOOM_OUT", {"PC_MINUS", "PC_MOUSE_WHEEL_DOWN"}},
        {"SCHEM_PREV_SHOT", {"PC_LEFT"}},
        {"SCHEM_NEXT_SHOT", {"PC_RIGHT"}},
        {"SCHEMATIC_ZOOM_IN", {"PC_EQUALS"}},
        {"SCHEMATIC_ZOOM_OUT", {"PC_MINUS"}},
        {"CHEAT", {"PC_LCONTROL,PC_LSHIFT,PC_C"}},
        {"CHEAT_CAM", {"PC_LCONTROL,PC_LSHIFT,PC_F"}},
        {"CHEAT_TOGGLE_FREEZE_SCRIPT", {"PC_LCONTROL,PC_LSHIFT,PC_P"}},
        {"CHEAT_TOGGLE_RESET_SCRIPT", {"PC_LCONTROL,PC_LSHIFT,PC_R"}},
        {"CHEAT_NEXT_ACTOR", {"PC_LCONTROL,PC_LSHIFT,PC_RIGHT"}},
        {"CHEAT_PREV_ACTOR", {"PC_LCONTROL,PC_LSHIFT,PC_LEFT"}},
        {"CHEAT_DISABLE_HUD", {"PC_LCONTROL,PC_LSHIFT,PC_D"}},
        {"CHEAT_HALT_CARS", {"PC_LCONTROL,PC_LSHIFT,PC_S"}},
        {"CHEAT_DRIVE_CAR", {"PC_LCONTROL,PC_LSHIFT,PC_W"}},
        {"CHEAT_AMBREL", {"PC_LCONTROL,PC_LSHIFT,PC_A"}},
    };
    std::string text = "// The game's keys: one [CONTROL] section each, one combination a "
                       "line, keys joined by commas.\n";
    for (const char *name : gGameControlNames)
    {
        const auto found = kKeys.find(name);
        if (found == kKeys.end())
            Fail(std::string("no keys for the control ") + name);
        text += std::string("[") + name + "]\n";
        for (const std::string &keys : found->second)
            text += keys + "\n";
    }
    WriteText("DATA\\Controls", text);
}

void WriteLevelFiles()
{
    // The level file, which is also the level's description.
    std::string level = "// The town square.\n"
                        "[ENVIRONMENT]\nTown\n"
                        "[SCRIPT]\nEvent\n"
                        "// The lowered eye at the high window, the aim offset, the raised eye "
                        "and a spare row.\n"
                        "[VIEWPOINT]\n";
    level += Vector(kEyeLow) + Vector(kAim) + Vector(kEyeHigh) + "0.00, 0.00, 0.00\n";
    level += "[LUMP]\nSquare\n";
    WriteText(std::string(kLevelFolder) + "Level.TXT", level);

    WriteText(std::string(kEnvironmentFolder) + "Environment.TXT",
              "// The town around the square.\n"
              "[LUMP]\nTown\n"
              "[LIGHT]\nLights\n"
              "[AMBIENT]\n96, 100, 112\n"
              "[SKYBOX]\nSky\n"
              "[SKYCAM]\n0, 0, 0\n"
              "// Red, green, blue, then the fog's strength.\n"
              "[FOG]\n186, 198, 214, 255\n");

    // The level script: the named positions of the replay's targets and of the dismount, and
    // the camera's box.
    struct Position
    {
        const char *name;
        bzV3 at;
    };
    const Position positions[] = {
        {"DEFAULT_AR_ROOF_POSITION", {-28.0f, 23.0f, -19.0f}},
        {"HARRAND_WINDOW_POSITION", kEyeLow},
        // The film-maker's stand: the pergola's flat roof (4 m up) east of the road, from
        // where his long lens looks down the road over the crowd on the pavements.
        {"AMBREL", {30.0f, 4.0f, 48.0f}},
        {"EMBANKMENT", {12.0f, 0.0f, 46.0f}},
        {"FENNICK", {-8.5f, 0.15f, 24.0f}},
        {"BROLLY", {7.5f, 0.15f, 40.0f}},
        {"QUARRIE", {-7.0f, 0.15f, 52.0f}},
        {"FENNICK_2", {-8.5f, 0.15f, 30.0f}},
        {"ROOF_SHOOTER", {30.0f, 18.0f, -26.0f}},
        {"KELB_DOORWAY", {-20.2f, 0.0f, 4.0f}},
        {"KELB_DOORWAY2", {-20.2f, 0.0f, 10.0f}},
        {"CAR_PARK", {-60.0f, 0.0f, 20.0f}},
        {"REAR_OF_KELB", {-45.0f, 0.0f, 0.0f}},
        {"PERGOLA_NEAR", {24.0f, 0.0f, 44.0f}},
        {"PERGOLA_FAR", {36.0f, 0.0f, 52.0f}},
        {"PERGOLA_NEAR2", {24.0f, 0.0f, 50.0f}},
        {"PERGOLA_FAR2", {36.0f, 0.0f, 44.0f}},
    };
    std::string script = "// The event's script: named positions and the camera's box; the "
                         "actors come with the event.\n";
    for (const Position &p : positions)
        script += std::string("[POSITION]\n") + p.name + "\n" + Vector(p.at);
    script +=
        "[CAMERA_BOUNDS]\n" + Vector({-110.0f, 0.5f, -110.0f}) + Vector({110.0f, 60.0f, 110.0f});
    script += MotorcadeScript();
    script += CharacterActorsScript();
    WriteText(std::string(kLevelFolder) + "Event.TXT", script);
}

// The registry values a test gives the game: the first load and the measurement done, the
// OpenGL renderer, the ambient sound on.
void WriteRegistry()
{
    const std::string file = (fs::current_path() / "registry.dat").string();
    setenv("TOLVANE_REGISTRY_FILE", file.c_str(), 1);
    if (bz_Registry_WriteValue("Software\\Tolvane", BZ_REGISTRY_LOCAL_MACHINE, "INIT_STATE", 6) !=
            1 ||
        bz_Registry_WriteValue("Software\\Tolvane", BZ_REGISTRY_LOCAL_MACHINE, "API", 2) != 1 ||
        bz_Registry_WriteValue("Software\\Tolvane", BZ_REGISTRY_LOCAL_MACHINE, "AMBIENT_STATE",
                               1) != 1)
        Fail("cannot write the registry file");
}

// An existing folder is taken only when it is this program's own; its old tree is removed.
void PrepareFolder(const fs::path &folder)
{
    if (fs::exists(folder))
    {
        if (!fs::is_directory(folder))
            Fail(folder.string() + " exists and is not a folder");
        const bool empty = fs::directory_iterator(folder) == fs::directory_iterator();
        if (!empty && !fs::exists(folder / kMarkFile) && !fs::exists(folder / kKeptMarkFile))
            Fail(folder.string() +
                 " exists and was not written by make_sample_data; it is left alone");
        for (const fs::directory_entry &e : fs::directory_iterator(folder))
            fs::remove_all(e.path());
    }
    fs::create_directories(folder);
    std::ofstream(folder / kKeptMarkFile, std::ios::binary) << kMarkText;
    std::ofstream(folder / kMarkFile, std::ios::binary) << kMarkText;
}

void StartEngine()
{
    bzInitRecord record = {};
    if (bz_InitEngine(&record) != 0)
        Fail("the engine did not start");
    // Pictures are made and read back in memory: the engine's default material goes with the
    // renderer that made it, and the libraries open again under the in-memory device.
    bz_ReleaseMaterial(bz_GetDefaultMaterial());
    bzgRenderTable = {};
    bz_MemDevice_Install(&bzgRenderTable);
    bz_OpenImgMapLibrary();
    bz_OpenMaterialLibrary();
}
} // namespace

namespace sample
{
void WriteImpacts(Made &made); // Items.cpp
void WriteAccessoryTypes(Made &made);
void AppendAccessoryEntries();
void WriteAccessoryBodies();     // AccessoryBodies.cpp
void WriteAccessoryAnimations(); // AccessoryAnimations.cpp
} // namespace sample

int main(int argc, char **argv)
{
    if (argc != 2 || argv[1][0] == '-')
    {
        std::fprintf(stderr, "usage: make_sample_data FOLDER\n");
        return 2;
    }
    const fs::path folder = fs::absolute(argv[1]);
    PrepareFolder(folder);
    if (PDSetCurrentDirectory(folder.string().c_str()) != 1)
        Fail("cannot change to " + folder.string());
    StartEngine();

    Made made;
    WriteScenery(made);
    WriteSky(made);
    WriteCar(made);
    WriteVehicles(made);
    WriteCharacters();
    WriteCharacterAccessories(made);
    WriteLights();
    WriteImpacts(made);
    WriteAccessoryTypes(made);
    ReleaseMade(made);

    WriteHudImages();
    WriteFrontEnd();
    WriteFrontEndSky();
    PackArchive();
    PackEncipheredArchive();
    WriteFonts();
    WriteSounds();
    WriteGeneral();
    {
        std::vector<std::string> screens;
        for (const auto &[name, text] : FrontEndScripts())
            screens.push_back(text);
        WriteTextTable(screens);
    }
    WriteControls();
    WriteLevelFiles();
    AppendAccessoryEntries();
    WriteAccessoryBodies();
    WriteAccessoryAnimations();
    WriteRegistry();

    bz_ReleaseMaterial(bzgMaterial_default);
    bz_CloseImgMapLibrary();
    bz_MemPools_DestroyAll();
    return 0;
}
