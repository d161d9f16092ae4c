// The sample content that make_sample_data writes, read back by the game's own loaders: the
// start-up's archive, the text table, the fonts, the keys file, the HUD images, the general
// settings, the level with its environment, sky and lights, the sound cues and the first-run
// car; the generator's output is the same on every run and it leaves a folder that is not its
// own alone; the formats it writes field by field match hand-written bytes; a damaged tree is
// reported by file name; the real program runs on the content; and the square drawn by the
// OpenGL back end through the game view, through the zoomed scope and toward the high window,
// written as pictures for a person to look at.
#include "controls/Controls.h"
#include "core/Bytes.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/RenderTable.h"
#include "files/Wad.h"
#include "game/view/Camera.h"
#include "game/characters/Character.h"
#include "game/frontend/ScoreSheet.h"
#include "game/common/ScoreRecord.h"
#include "game/common/ShotRecord.h"
#include "game/common/DataPaths.h"
#include "game/frontend/FrontEndScript.h"
#include "game/frontend/FrontEndSky.h"
#include "game/characters/CharacterActors.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameInput.h"
#include "game/shell/GameLoop.h"
#include "game/replay/ReplayControl.h"
#include "game/replay/ReplayViews.h"
#include "game/replay/TapeTransport.h"
#include "game/view/Hud.h"
#include "game/shell/Level.h"
#include "game/world/LevelLoad.h"
#include "game/shell/RenderDriver.h"
#include "game/common/GameServices.h"
#include "game/world/Accessories.h"
#include "game/world/ActiveItems.h"
#include "game/forensics/Casualties.h"
#include "dynamics/Dynamics.h"
#include "game/script/ScriptActors.h"
#include "game/script/ScriptPaths.h"
#include "game/script/Scripting.h"
#include "game/vehicles/GameVehicle.h"
#include "game/common/Settings.h"
#include "game/common/TextTable.h"
#include "game/view/ViewPorts.h"
#include "maths/Geometry.h"
#include "memdevice/MemDevice.h"
#include "models/ImgMap.h"
#include "models/LumpResources.h"
#include "models/Material.h"
#include "models/ModelAccess.h"
#include "models/ModelFile.h"
#include "models/SceneLink.h"
#include "pc/PcSystem.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "device/ViewportRecord.h"
#include "render/Viewport.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "sound/SoundTypes.h"
#include "sound/WaveFile.h"
#include "support/DrawnTexts.h"
#include "support/PictureColours.h"
#include "support/TestSupport.h"

#include "GameGlFrame.h"
#include "PngRead.h"
#include "SampleScene.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr const char *kSampleData = TOLVANE_SAMPLE_DATA;
constexpr const char *kGenerator = TOLVANE_SAMPLE_PROGRAM;

// The generator run on a folder: its exit code.
int Generate(const std::string &folder)
{
    const std::string command = std::string(kGenerator) + " '" + folder + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file under the folder by its path inside it, with its bytes.
std::vector<std::pair<std::string, std::string>> Tree(const fs::path &folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.emplace_back(fs::relative(e.path(), folder).string(),
                               ReadWholeFile(e.path().string()));
    std::sort(files.begin(), files.end());
    return files;
}

// Runs in the sample tree (or another) for its lifetime, with the start-up's archives mounted
// as the game mounts them.
class InTree
{
public:
    explicit InTree(const std::string &folder)
    {
        char here[1024] = {};
        PDGetCurrentDirectory(here, sizeof here);
        previous_ = here;
        ok_ = PDSetCurrentDirectory(folder.c_str()) == 1;
        if (ok_)
            MountSampleArchives();
    }
    ~InTree()
    {
        if (ok_)
            bz_WAD_Close();
        PDSetCurrentDirectory(previous_.c_str());
    }
    InTree(const InTree &) = delete;
    InTree &operator=(const InTree &) = delete;
    bool Ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

// The game's level loading on the in-memory back end: a scene "World" with its level root,
// the libraries open, keep-alive reports; everything the load made is freed afterwards.
class SampleLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene_.Open();
        reports_ = bz_Error_ReportCount();
        images_ = bzgImage_count;
    }
    void TearDown() override
    {
        Hud_Free();
        Text_FreeTable();
        scene_.CloseLevel();
        EXPECT_EQ(bzgImage_count, images_) << "an image map of the load was not released";
        scene_.CloseLibraries();
    }
    GameLevel *LoadLevel() { return scene_.LoadLevel(); }

    KeepAlive keep_;
    SampleScene scene_;
    uint32_t reports_ = 0;
    int32_t images_ = 0;
};

TEST_F(SampleLoadTest, TheStartUpFilesResolveEveryNameTheGameAsksFor)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok()) << kSampleData;
    // The HUD's and the front end's pictures come from the archive alone.
    EXPECT_FALSE(fs::exists("DATA/HUD"));
    EXPECT_NE(bz_WAD_FindFile("DATA\\HUD\\CROSSHAIR\\CROSSHAIR.IMG", nullptr), nullptr);

    Text_LoadTable();
    ASSERT_GT(gTextTable.count, 0);
    char text[TEXT_LINE_SIZE];
    for (const char *key : gHudTextKeys)
    {
        if (!key)
            continue;
        Text_Lookup(text, key);
        EXPECT_EQ(std::strstr(text, "NOT FOUND"), nullptr) << key;
        EXPECT_NE(text[0], 0) << key;
    }
    for (const char *key :
         {"LOADING_LEVEL_SCRIPT", "LOADING_ENVIRONMENT", "LOADING_ACTORS", "LOADING_SKYBOX",
          "LOADING_LIGHTS", "LOADING_PREPARE", "POS_LIMO", "POS_HARRAND", "POS_ROOFTOP"})
    {
        Text_Lookup(text, key);
        EXPECT_EQ(std::strstr(text, "NOT FOUND"), nullptr) << key;
    }
    // A "[PC_" heading serves this platform; its "[PS2_" twin is dropped.
    Text_Lookup(text, "CLICK_TO_CONTINUE");
    EXPECT_STREQ(text, "Click the mouse to continue");

    Hud_Load();
    for (int32_t i = 0; i < HUD_IMAGE_COUNT; ++i)
        if (gHudImageNames[i])
        {
            ASSERT_NE(gHud.images[i], nullptr) << gHudImageNames[i];
            EXPECT_GT(gHud.images[i]->width, 0) << gHudImageNames[i];
        }
    EXPECT_EQ(gHud.images[HUD_IMAGE_SCOPE]->width, 512);

    // The game's fonts, each a picture with its font data: none falls back to the built-in one.
    gGameViewPorts.screen.fontFolder = "Fonts";
    Text_LoadFonts();
    for (int32_t slot = 0; slot < TEXT_FONTS_LOADED; ++slot)
    {
        const bzFont *font = Text_GetFont(slot);
        ASSERT_NE(font, nullptr) << slot;
        // The built-in font's lines are 15 pixels high; these are drawn 1.2 to 2.25 times as
        // high, the smallest (the score sheet's) no higher than its rows, 18.75 apart.
        EXPECT_GE(font->lineHeight, 18.0f) << slot;
        EXPECT_LE(font->lineHeight, 34.0f) << slot;
        EXPECT_GT(font->glyphs['A'].advance, 0.0f) << slot;
        EXPECT_EQ(font->glyphs[10].advance, 0.0f) << slot;
        // Widths are proportional: an "i" takes at most three quarters of an "M", a blank a
        // little.
        EXPECT_LE(4.0f * font->glyphs['i'].advance, 3.0f * font->glyphs['M'].advance) << slot;
        EXPECT_GT(font->glyphs[' '].advance, 0.0f) << slot;
        EXPECT_LT(font->glyphs[' '].advance, font->glyphs['n'].advance) << slot;
    }
    Text_FreeFonts();

    // All the game's controls have keys: the loader reads the file for its four players.
    EXPECT_EQ(bz_Controls_LoadKeys(gGameControlNames, "DATA\\Controls", CONTROL_COUNT), 4);
    EXPECT_EQ(bz_Error_ReportCount(), reports_) << bz_Error_LastReportCaption();
}

// The front end's palette is stored only in the enciphered archive "core001.WAD" (flags bit 0,
// its bytes not the plain text) and the game reads it with the archive key the start-up
// installs: white, the menu blue (120, 160, 230), a warm highlight and a grey.
TEST_F(SampleLoadTest, TheFrontEndsPaletteIsReadFromTheEncipheredArchive)
{
    const std::string wad = ReadWholeFile(std::string(kSampleData) + "/core001.WAD");
    ASSERT_GE(wad.size(), 20u);
    const auto *bytes = reinterpret_cast<const uint8_t *>(wad.data());
    EXPECT_EQ(bz_GetU16LE(bytes), 0x1234);
    EXPECT_EQ(bz_GetU16LE(bytes + 2), 0x0101);
    EXPECT_EQ(bz_GetU32LE(bytes + 4) & 1u, 1u);
    EXPECT_EQ(wad.find("120 160 230"), std::string::npos);

    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok()) << kSampleData;
    EXPECT_FALSE(fs::exists("DATA/COLOURS.TXT"));
    bzWADFile *archive = nullptr;
    ASSERT_NE(bz_WAD_FindFile("DATA\\COLOURS.TXT", &archive), nullptr);
    FrontEnd_LoadLayoutFiles();
    ASSERT_EQ(gFrontEndScripts.paletteCount, 4);
    const uint32_t expected[4] = {0xFFFFFFFFu, 0xFF78A0E6u, 0xFFFAC85Au, 0xFF9696A0u};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(gFrontEndScripts.palette[i], expected[i]) << i;
    EXPECT_EQ(bz_Error_ReportCount(), reports_) << bz_Error_LastReportCaption();
    bz_MemFree(gFrontEndScripts.palette);
    gFrontEndScripts.palette = nullptr;
    gFrontEndScripts.paletteCount = 0;
}

// What a picture shows: its size and every pixel's colour.
std::string PixelsOf(bz_IMGMAP *image)
{
    std::string out = std::to_string(image->width) + "x" + std::to_string(image->height) + ":";
    if (bzgRenderTable.PDLockImgMap(image, BZ_LOCK_READ) != 0)
        return out + "unreadable";
    for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x)
        {
            uint8_t a = 0, r = 0, g = 0, b = 0;
            bzgRenderTable.PDGetImgMapPixel(image, x, y, &a, &r, &g, &b);
            out += {static_cast<char>(a), static_cast<char>(r), static_cast<char>(g),
                    static_cast<char>(b)};
        }
    bzgRenderTable.PDUnlockImgMap(image);
    return out;
}

// Every image name the HUD, the tape panel's view pop-up and the screen scripts ask for, loaded
// as the game loads it, is a picture of its own: no two names load the same image, and no two
// pictures show the same pixels (the content names no pictures that are meant to be alike).
TEST_F(SampleLoadTest, EveryImageNameTheGameAsksForLoadsAPictureOfItsOwn)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok()) << kSampleData;
    struct Named
    {
        std::string name;
        bz_IMGMAP *image;
    };
    std::vector<Named> pictures;
    Hud_Load();
    for (int32_t i = 0; i < HUD_IMAGE_COUNT; ++i)
        if (gHudImageNames[i])
        {
            ASSERT_NE(gHud.images[i], nullptr) << gHudImageNames[i];
            pictures.push_back({gHudImageNames[i], gHud.images[i]});
        }
    std::vector<bz_IMGMAP *> loaded;
    for (int32_t i = 1; i <= 12; ++i)
    {
        const std::string name = "Sequence" + std::to_string(i);
        char path[GAME_PATH_SIZE];
        ASSERT_TRUE(Path_MakeDataFilePath(path, "HUD", "TapeTransport", name.c_str()));
        bz_IMGMAP *image = bz_GetImgMap(path);
        ASSERT_NE(image, nullptr) << path;
        loaded.push_back(image);
        pictures.push_back({"TapeTransport\\" + name, image});
    }
    // The screen scripts' pictures, by the names their "<IMAGEMAP>" lines give.
    const std::string archive = ReadWholeFile(std::string(kSampleData) + "/core000.WAD");
    std::vector<std::string> scriptNames;
    for (size_t at = archive.find("<IMAGEMAP>\n"); at != std::string::npos;
         at = archive.find("<IMAGEMAP>\n", at + 1))
    {
        const size_t start = at + 11;
        const std::string name = archive.substr(start, archive.find('\n', start) - start);
        if (std::find(scriptNames.begin(), scriptNames.end(), name) == scriptNames.end())
            scriptNames.push_back(name);
    }
    ASSERT_FALSE(scriptNames.empty());
    std::vector<bzMaterial *> materials;
    for (const std::string &name : scriptNames)
    {
        bzMaterial *material = FrontEnd_MakeImageMaterial(name.c_str(), "Check", "FrontEnd", 1.0f);
        ASSERT_NE(material, nullptr) << name;
        materials.push_back(material);
        pictures.push_back({"FRONTEND\\" + name, FrontEnd_MaterialImage(material)});
    }
    EXPECT_GE(pictures.size(), 77u + 12u);
    // The names by the picture they load (one image, or pixels alike).
    std::map<std::string, std::vector<std::string>> byPicture;
    std::map<const bz_IMGMAP *, std::vector<std::string>> byImage;
    for (const Named &p : pictures)
    {
        byPicture[PixelsOf(p.image)].push_back(p.name);
        byImage[p.image].push_back(p.name);
    }
    std::string same;
    for (const auto &[image, names] : byImage)
        if (names.size() > 1)
        {
            same += "\n  one image:";
            for (const std::string &n : names)
                same += " " + n;
        }
    for (const auto &[picture, names] : byPicture)
        if (names.size() > 1)
        {
            same += "\n  alike:";
            for (const std::string &n : names)
                same += " " + n;
        }
    EXPECT_EQ(byImage.size(), pictures.size()) << "names that show one picture:" << same;
    EXPECT_EQ(byPicture.size(), pictures.size()) << "names that show one picture:" << same;
    for (bzMaterial *m : materials)
        bz_ReleaseMaterial(m);
    for (bz_IMGMAP *image : loaded)
        bz_ReleaseImgMap(image);
}

// The fullest run's score and forensic record: the four key characters with outcomes 0 to 3
// (the first with no points), three shots of eight paths, each path with a long line of its own
// and a bonus, ticked on every other path; the final row's score 12345 of 20000.
struct FullestRun
{
    std::unique_ptr<ScoreResult> score = std::make_unique<ScoreResult>();
    std::unique_ptr<ForensicRecord> record = std::make_unique<ForensicRecord>();

    FullestRun()
    {
        *score = {};
        std::memset(record.get(), 0, sizeof(ForensicRecord));
        score->shotsFired = SCORE_SHOTS;
        for (int32_t slot = 0; slot < SCORE_SLOTS; ++slot)
        {
            score->casualtyState[slot] = static_cast<uint32_t>(slot);
            score->casualtyPoints[slot] = 250 * slot;
        }
        for (int32_t s = 0; s < SCORE_SHOTS; ++s)
        {
            score->shots[s].used = SCORE_ENTRIES;
            score->shots[s].timingPoints = 150;
            score->shots[s].timingPossible = 200;
            for (int32_t j = 0; j < SCORE_ENTRIES; ++j)
            {
                ScoreWoundEntry &e = score->shots[s].entries[j];
                e.description = j + 1;
                e.correctTarget = j % 2;
                e.points = 1500;
                e.accuracy = 350;
                std::snprintf(record->shots[s].paths[j].description, SHOT_DESCRIPTION_SIZE,
                              "Shot %d path %d exited the Target's left upper arm and hit the "
                              "Minister's Wife in the chest, killing her",
                              s + 1, j + 1);
            }
        }
        score->rating = 12345;
        score->ratingPossible = 20000;
    }
};

// The sample's texts, HUD pictures and fonts loaded as the game loads them.
void LoadSheetContent()
{
    Text_LoadTable();
    Hud_Load();
    gGameViewPorts.screen.fontFolder = "Fonts";
    Text_LoadFonts();
}

// The score sheet of the fullest run (three shots of eight paths, each with a long line and a
// bonus, the final row naming the score) drawn with the sample's fonts and texts at 1024 x 768
// and at 640 x 480, scrolled to its top and to its end: every text lies inside the screen and
// no two texts overlap, their boxes those of the fonts' widths.
TEST_F(SampleLoadTest, TheScoreSheetsTextsKeepToTheirColumnsAtBothScreenSizes)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok()) << kSampleData;
    LoadSheetContent();
    FullestRun run;
    const std::unique_ptr<ScoreResult> &score = run.score;
    const std::unique_ptr<ForensicRecord> &record = run.record;
    bzgTextDrawnHook = KeepDrawnTextBox;
    for (const float screen : {1.0f, 0.625f})
        for (const float scroll : {0.0f, 1.0f})
        {
            SCOPED_TRACE("screen " + std::to_string(screen) + " scroll " + std::to_string(scroll));
            DrawnTextBoxes().clear();
            bzTextScaleX = bzTextScaleY = screen;
            gScoreSheet.scroll = scroll;
            ScoreSheet_Draw(score.get(), record.get());
            ASSERT_GT(DrawnTextBoxes().size(), 30u);
            for (const DrawnTextBox &t : DrawnTextBoxes())
            {
                EXPECT_GE(t.box[0], -0.5f) << t.text;
                EXPECT_GE(t.box[1], -0.5f) << t.text;
                EXPECT_LE(t.box[2], 1024.0f * screen + 0.5f) << t.text;
                EXPECT_LE(t.box[3], 768.0f * screen + 0.5f) << t.text;
                EXPECT_EQ(t.text.find("NOT FOUND"), std::string::npos) << t.text;
                EXPECT_EQ(t.text.find("%a"), std::string::npos) << t.text;
            }
            const std::vector<DrawnTextBox> &all = DrawnTextBoxes();
            for (size_t a = 0; a < all.size(); ++a)
                for (size_t b = a + 1; b < all.size(); ++b)
                {
                    const float *p = all[a].box, *q = all[b].box;
                    const bool overlap = p[0] < q[2] && q[0] < p[2] && p[1] < q[3] && q[1] < p[3];
                    EXPECT_FALSE(overlap)
                        << "\"" << all[a].text << "\" and \"" << all[b].text << "\"";
                }
        }
    // The final row names the run's score: its words and the score stand on one line.
    char words[TEXT_LINE_SIZE];
    Text_Lookup(words, "YOUR_SCORE", sizeof words);
    const DrawnTextBox *label = nullptr, *figure = nullptr;
    for (const DrawnTextBox &t : DrawnTextBoxes())
    {
        if (t.text.find(words) != std::string::npos)
            label = &t;
        if (t.text.find("12345") != std::string::npos)
            figure = &t;
    }
    ASSERT_NE(label, nullptr) << words;
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(label->box[1] < figure->box[3] && figure->box[1] < label->box[3])
        << "\"" << label->text << "\" and \"" << figure->text << "\"";
    bzgTextDrawnHook = nullptr;
    bzTextScaleX = bzTextScaleY = 1.0f;
    gScoreSheet = {};
    Text_FreeFonts();
}

// A picture the sheet drew, in 2-D units (1024 x 768).
struct DrawnPicture
{
    const bz_IMGMAP *image;
    float top, bottom;
};

std::vector<DrawnPicture> &DrawnPictures()
{
    static std::vector<DrawnPicture> pictures;
    return pictures;
}

int32_t KeepDrawnPicture(float, float y, float, float h, uint32_t, int32_t, bz_IMGMAP *image,
                         const float *)
{
    DrawnPictures().push_back({image, y, y + h});
    return 0;
}

// Keeps the sheet's pictures and texts while it lives; puts the drawing back as it was after.
class KeepSheetDrawing
{
public:
    KeepSheetDrawing() : saved_(bzgRenderTable.PDDraw2DRect)
    {
        bzgRenderTable.PDDraw2DRect = KeepDrawnPicture;
        bzgTextDrawnHook = KeepDrawnTextBox;
    }
    ~KeepSheetDrawing()
    {
        bzgRenderTable.PDDraw2DRect = saved_;
        bzgTextDrawnHook = nullptr;
        bzTextScaleX = bzTextScaleY = 1.0f;
        gScoreSheet = {};
        Text_FreeFonts();
    }
    KeepSheetDrawing(const KeepSheetDrawing &) = delete;
    KeepSheetDrawing &operator=(const KeepSheetDrawing &) = delete;

private:
    decltype(bzgRenderTable.PDDraw2DRect) saved_;
};

// The fullest run's sheet, 36.25 rows, scrolled from its top to its end at both screen sizes:
// no text and no picture of its rows or its scroll bar reaches above the frame's doubled top
// line (90 and 91) or below its bottom line (648), the rows that fit are drawn (the title at
// the top, the final row at the end), and each row's tick or cross stands on the row's line:
// its middle inside the box of that row's text, a tick for a path that hit its target and for
// a key character with points, a cross otherwise.
TEST_F(SampleLoadTest, AScrolledScoreSheetKeepsItsRowsInsideTheFrameWithEachMarkOnItsRow)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok()) << kSampleData;
    LoadSheetContent();
    FullestRun run;
    const bz_IMGMAP *tick = gHud.images[8];
    const bz_IMGMAP *cross = gHud.images[9];
    ASSERT_NE(tick, nullptr);
    ASSERT_NE(cross, nullptr);
    // The rows that carry a mark, by their text: whether the mark is a tick.
    std::map<std::string, bool> marked;
    for (int32_t slot = 0; slot < SCORE_SLOTS; ++slot)
        marked[Forensic_CasualtyName(slot)] = slot > 0;
    for (int32_t s = 0; s < SCORE_SHOTS; ++s)
        for (int32_t j = 0; j < SCORE_ENTRIES; ++j)
            marked[run.record->shots[s].paths[j].description] = j % 2 != 0;
    ASSERT_EQ(marked.size(), size_t{SCORE_SLOTS + SCORE_SHOTS * SCORE_ENTRIES});
    const char *title = gHud.texts[16];
    ASSERT_NE(title, nullptr);
    KeepSheetDrawing keep;
    for (const float screen : {1.0f, 0.625f})
        for (const float scroll : {0.0f, 0.3f, 0.55f, 1.0f})
        {
            SCOPED_TRACE("screen " + std::to_string(screen) + " scroll " + std::to_string(scroll));
            DrawnTextBoxes().clear();
            DrawnPictures().clear();
            bzTextScaleX = bzTextScaleY = screen;
            gScoreSheet.scroll = scroll;
            ScoreSheet_Draw(run.score.get(), run.record.get());
            ASSERT_GT(DrawnTextBoxes().size(), 30u);
            bool titleDrawn = false, finalDrawn = false;
            size_t rowsWithMarks = 0;
            std::vector<const DrawnPicture *> marks;
            for (const DrawnPicture &p : DrawnPictures())
            {
                EXPECT_GE(p.top, 92.0f - 0.01f);
                EXPECT_LE(p.bottom, 648.0f + 0.01f);
                if (p.image == tick || p.image == cross)
                    marks.push_back(&p);
            }
            for (const DrawnTextBox &t : DrawnTextBoxes())
            {
                // Text boxes are in screen pixels.
                const float top = t.box[1] / screen, bottom = t.box[3] / screen;
                EXPECT_GE(top, 92.0f - 0.5f) << t.text;
                EXPECT_LE(bottom, 648.0f + 0.5f) << t.text;
                titleDrawn = titleDrawn || t.text == title;
                finalDrawn = finalDrawn || t.text == "12345";
                const auto row = marked.find(t.text);
                if (row == marked.end())
                    continue;
                ++rowsWithMarks;
                std::vector<const DrawnPicture *> on;
                for (const DrawnPicture *m : marks)
                {
                    const float middle = (m->top + m->bottom) * 0.5f;
                    if (middle >= top && middle <= bottom)
                        on.push_back(m);
                }
                ASSERT_EQ(on.size(), 1u) << "marks on the line of \"" << t.text << "\"";
                EXPECT_EQ(on[0]->image, row->second ? tick : cross) << t.text;
            }
            EXPECT_EQ(marks.size(), rowsWithMarks);
            EXPECT_GT(rowsWithMarks, 10u);
            EXPECT_EQ(titleDrawn, scroll == 0.0f);
            EXPECT_EQ(finalDrawn, scroll == 1.0f);
        }
}

// The set-ups of forced materials the back end was told of (slot 65 with mask 128, the material
// already carrying flag bits 0xC00), passed on to the back end's own.
std::vector<const bzMaterial *> gForcedSetUps;
int32_t (*gOwnSetUp)(bzMaterial *, int32_t);
int32_t RecordForcedSetUp(bzMaterial *material, int32_t mask)
{
    if (material && mask == 128 && (material->flags & 0xC00u) == 0xC00u)
        gForcedSetUps.push_back(material);
    return gOwnSetUp ? gOwnSetUp(material, mask) : 0;
}

TEST_F(SampleLoadTest, TheLevelLoadsWithItsSceneryAroundTheSquare)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok());
    // The HUD keeps the game view's ambient colour, which the environment's "AMBIENT" replaces.
    const bzColour savedAmbient = gHud.ambient;
    Hud_InitAmbientColour();
    gForcedSetUps.clear();
    gOwnSetUp = bzgRenderTable.PDSetupMaterial;
    bzgRenderTable.PDSetupMaterial = RecordForcedSetUp;
    GameLevel *level = LoadLevel();
    bzgRenderTable.PDSetupMaterial = gOwnSetUp;
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(gHud.ambient, 0xFF606470u);
    if (const bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME])
    {
        EXPECT_EQ(view->ambient, 0xFF606470u);
    }
    gHud.ambient = savedAmbient;
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
    EXPECT_STREQ(level->name, "Square");
    EXPECT_STREQ(level->environmentName, "Town");
    EXPECT_GT(gGameSettings.magnification, 1.0f);
    ASSERT_NE(gLevel.environment, nullptr);
    ASSERT_NE(gLevel.level, nullptr);
    ASSERT_NE(gLevel.skyBox, nullptr);
    ASSERT_NE(gLevel.lights, nullptr);
    EXPECT_EQ(gLevel.missingOctree, 0);
    // Every material of the sky box is forced to flags 0xC00, and the back end is told of it
    // (here with no game view to take the sky box as its foreground).
    EXPECT_EQ(gGameViewPorts.view[GAME_VIEW_GAME], nullptr);
    int32_t skyMaterials = 0;
    bz_Lump_ForEachMaterial(
        gLevel.skyBox,
        [](bzMaterial *m, void *count) -> intptr_t
        {
            EXPECT_EQ(m->flags & 0xC00u, 0xC00u);
            EXPECT_NE(std::find(gForcedSetUps.begin(), gForcedSetUps.end(), m), gForcedSetUps.end())
                << (m->shortName ? m->shortName : "");
            ++*static_cast<int32_t *>(count);
            return 0;
        },
        &skyMaterials);
    EXPECT_GT(skyMaterials, 0);
    gForcedSetUps.clear();
    EXPECT_EQ(gLevel.ambient, 0xFF606470u);
    // Every model of the scenery came with its material and the material's picture.
    int32_t models = 0;
    for (bzLump *l = gLevel.world; l; l = bz_Lump_NextPreOrder(l, gLevel.world))
    {
        if (l->type != BZ_LUMP_TYPE_MODEL)
            continue;
        ++models;
        bz_Lump_ForEachMaterial(
            l,
            [](bzMaterial *m, void *name) -> intptr_t
            {
                EXPECT_NE(m, bzgMaterial_default) << static_cast<const char *>(name);
                EXPECT_NE(m->layers[0].image, nullptr) << static_cast<const char *>(name);
                return 0;
            },
            l->name);
    }
    EXPECT_GE(models, 8);

    // The bounds hold the square, the road and the shooter's window.
    const bzBox &b = level->bounds;
    EXPECT_LE(b.min.x, -100.0f);
    EXPECT_GE(b.max.x, 100.0f);
    EXPECT_LE(b.min.z, -100.0f);
    EXPECT_GE(b.max.z, 100.0f);
    EXPECT_LE(b.min.y, 0.0f);
    EXPECT_GE(b.max.y, 20.0f);
    const bzV3 &eye = gLevel.viewPoint[0];
    EXPECT_TRUE(eye.x > b.min.x && eye.x < b.max.x && eye.y < b.max.y && eye.z > b.min.z);
    // The aim offset is long, about 100 m, and points down into the square.
    const bzV3 &d = gLevel.viewPoint[1];
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 100.0f, 5.0f);
    EXPECT_LT(d.y, 0.0f);

    // Below the road the ground ray meets the road at the ground's height, facing up.
    for (const bzV3 &above : {bzV3{0.0f, 10.0f, 20.0f}, bzV3{2.5f, 3.0f, -60.0f}})
    {
        bzV3 hit{}, normal{};
        ASSERT_EQ(Level_FindGround(&above, &hit, &normal), 1);
        EXPECT_NEAR(hit.y, 0.0f, 1e-3f);
        EXPECT_NEAR(normal.y, 1.0f, 1e-3f);
    }
    // On the kerb the ground stands a little higher.
    const bzV3 kerb = {5.15f, 5.0f, 0.0f};
    bzV3 hit{};
    ASSERT_EQ(Level_FindGround(&kerb, &hit, nullptr), 1);
    EXPECT_NEAR(hit.y, 0.15f, 1e-3f);

    // The script holds the named positions the replay and the dismount ask for, and the box.
    ASSERT_NE(level->script, nullptr);
    for (const char *name :
         {"DEFAULT_AR_ROOF_POSITION", "HARRAND_WINDOW_POSITION", "AMBREL", "EMBANKMENT", "FENNICK",
          "BROLLY", "QUARRIE", "FENNICK_2", "ROOF_SHOOTER", "KELB_DOORWAY", "KELB_DOORWAY2",
          "CAR_PARK", "REAR_OF_KELB", "PERGOLA_NEAR", "PERGOLA_FAR", "PERGOLA_NEAR2",
          "PERGOLA_FAR2"})
    {
        bool found = false;
        for (const ScriptPosition *p = level->script->positions; p; p = p->next)
            found = found || strcasecmp(p->name, name) == 0;
        EXPECT_TRUE(found) << name;
    }
    EXPECT_LT(level->script->cameraMin.x, level->script->cameraMax.x);
    EXPECT_LT(level->script->cameraMin.y, level->script->cameraMax.y);
}

// The environment's active items find their accessories by name before the accessories are
// placed: one loading frame shows the swinging sign's trigger bound to its sign while the
// detail level has not yet hidden the bench whose name asks for complexity 2; the next shows
// the bench hidden at complexity 0.
TEST_F(SampleLoadTest, TheActiveItemsFindTheirAccessoriesAFrameBeforeTheAccessoriesArePlaced)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok());
    Game_ReadProfile();
    ASSERT_NE(gGameSettings.level, nullptr);
    gGameSettings.reg.environmentComplexity = 0;

    struct Seen
    {
        bool resolved, benchShown;
    };
    static std::vector<Seen> sFrames;
    sFrames.clear();
    const GameServices saved = gGameServices;
    gGameServices.renderFrame = [](float, float, GameContext *)
    {
        const ActiveItem *sign = ActiveItems_Find("SwingingSign");
        const bzLump *bench = nullptr;
        for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
            if (std::strcmp(gAccessories.instances[i].lump->name, "2Bench2") == 0)
                bench = gAccessories.instances[i].lump;
        sFrames.push_back({sign && sign->triggers && sign->triggers->object != nullptr,
                           bench && (bench->flags & BZ_LUMP_ACTIVE) != 0});
    };
    GameLevel *level = Level_Load(gGameSettings.level);
    ASSERT_NE(level, nullptr);
    Level_LoadEnvironment(level);
    gGameServices = saved;

    size_t bound = sFrames.size();
    for (size_t i = 0; i < sFrames.size() && bound == sFrames.size(); ++i)
        if (sFrames[i].resolved)
            bound = i;
    ASSERT_LT(bound, sFrames.size()) << "the sign's trigger never found its sign";
    EXPECT_TRUE(sFrames[bound].benchShown) << "the accessories were placed before the items";
    ASSERT_LT(bound + 1, sFrames.size());
    EXPECT_TRUE(sFrames[bound + 1].resolved);
    EXPECT_FALSE(sFrames[bound + 1].benchShown) << "placing applies the detail level";
}

// The sign's colour variation names its board's material: a placed sign draws its board with a
// coloured copy of that material (the same picture, a colour drawn from the variation's range)
// while its post keeps the library's own iron, picture and all; the library's board material is
// left alone. A break and the reset that stands the sign up again keep it so.
TEST_F(SampleLoadTest, ASignsColourVariationRecoloursItsBoardAlone)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok());
    ASSERT_NE(LoadLevel(), nullptr);
    bzMaterial *iron = bz_FindMaterial("LampIron");
    bzMaterial *board = bz_FindMaterial("SignBoard");
    ASSERT_TRUE(iron && board);
    const float boardRed = board->red;
    AccessoryInstanceData *sign = nullptr;
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
        if (std::strcmp(gAccessories.instances[i].lump->name, "Sign1") == 0)
            sign = &gAccessories.instances[i];
    ASSERT_NE(sign, nullptr);
    // What each part is drawn with: the lump's override, else its model's materials.
    auto drawn = [](const bzLump *l)
    {
        std::vector<const bzMaterial *> out;
        if (l->flags & BZ_LUMP_HAS_MATERIAL)
            out.push_back(l->material);
        else if (const bzModel *m = bz_Lump_GetModel(l); m && m->part)
            for (int32_t e = 0; e < m->part->entryCount; ++e)
                out.push_back(m->part->entries[e].material);
        return out;
    };
    auto check = [&](const char *when)
    {
        SCOPED_TRACE(when);
        int32_t parts = 0;
        for (bzLump *l = sign->lump; l; l = bz_Lump_NextPreOrder(l, sign->lump))
        {
            if (l->type != BZ_LUMP_TYPE_MODEL)
                continue;
            ++parts;
            const std::vector<const bzMaterial *> materials = drawn(l);
            ASSERT_FALSE(materials.empty()) << l->name;
            for (const bzMaterial *m : materials)
            {
                ASSERT_NE(m, nullptr) << l->name;
                if (std::strcmp(l->name, "SignBoard") != 0)
                {
                    EXPECT_EQ(m, iron) << l->name << " keeps its own material";
                    continue;
                }
                EXPECT_NE(m, board) << "the board is drawn with the instance's copy";
                EXPECT_EQ(m->layers[0].image, board->layers[0].image) << "its picture kept";
                // RANDOM_DIFFUSE_RGB SignBoard 40 80 150 60 110 200
                EXPECT_GE(m->red * 255.0f, 39.5f);
                EXPECT_LE(m->red * 255.0f, 60.5f);
                EXPECT_GE(m->green * 255.0f, 79.5f);
                EXPECT_LE(m->green * 255.0f, 110.5f);
                EXPECT_GE(m->blue * 255.0f, 149.5f);
                EXPECT_LE(m->blue * 255.0f, 200.5f);
            }
        }
        EXPECT_EQ(parts, 2) << "the post and the board";
        EXPECT_FLOAT_EQ(board->red, boardRed);
    };
    check("placed");
    ASSERT_NE(bz_Lump_FindByName(sign->lump, "SignBoard"), nullptr);
    Accessories_ApplyHit(sign->lump, 1.0e6f, nullptr);
    ASSERT_NE(sign->lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_EQ(bz_Lump_FindByName(sign->lump, "SignBoard"), nullptr) << "the board broke away";
    Accessories_ResetAll();
    ASSERT_NE(bz_Lump_FindByName(sign->lump, "SignBoard"), nullptr);
    check("after the reset");
}

// The motorcade's route keeps to the open road: neither a node of it nor any point of its
// links, walked from its start, lies inside one of the square's buildings (their models' boxes
// in the world), and it ends short of the "Terminal" across the road's far end.
TEST_F(SampleLoadTest, TheMotorcadesRouteRunsClearOfTheBuildings)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok());
    GameLevel *level = LoadLevel();
    ASSERT_NE(level, nullptr);
    ASSERT_NE(level->script, nullptr);
    const ScriptPath *route = Scripting_FindPath(level->script, "Route", level->name, 0.0f);
    ASSERT_NE(route, nullptr);
    std::vector<std::pair<std::string, bzBox>> buildings;
    for (const char *name :
         {"Depository", "Annexe", "CourtHouse", "Records", "Pergola", "Terminal"})
    {
        bzLump *lump = bz_Lump_FindByName(gLevel.world, name);
        ASSERT_NE(lump, nullptr) << name;
        bzModel *model = bz_Lump_GetModel(lump);
        ASSERT_NE(model, nullptr) << name;
        bzV3 *corners = bz_GetModelBox(model, nullptr);
        ASSERT_NE(corners, nullptr) << name;
        const bzBox local = {corners[0], corners[1]};
        bzM34 toWorld;
        bz_Lump_GetRelativeMatrix(&toWorld, lump, nullptr);
        bzBox box;
        bz_Box_TransformInto(&local, &toWorld, &box);
        EXPECT_GT(box.max.y - box.min.y, 3.0f) << name;
        buildings.push_back({name, box});
    }
    auto inside = [&](const bzV3 &p) -> std::string
    {
        for (const auto &[name, b] : buildings)
            if (p.x >= b.min.x && p.x <= b.max.x && p.z >= b.min.z && p.z <= b.max.z &&
                p.y >= b.min.y - 1.0f && p.y <= b.max.y)
                return name;
        return "";
    };
    int32_t node = Scripting_PathStartNode(route);
    ASSERT_GE(node, 0);
    int32_t previous = -1;
    int32_t visited = 0;
    bzV3 last = route->nodes[node].position;
    while (node >= 0 && visited <= route->nodeCount)
    {
        const bzV3 a = route->nodes[node].position;
        EXPECT_EQ(inside(a), "") << "node " << node << " at z " << a.z;
        const int32_t next = Scripting_ChainNext(route, node, previous);
        if (next >= 0)
        {
            const bzV3 b = route->nodes[next].position;
            for (int32_t i = 1; i < 100; ++i)
            {
                const float f = static_cast<float>(i) / 100.0f;
                const bzV3 p = {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f,
                                a.z + (b.z - a.z) * f};
                EXPECT_EQ(inside(p), "") << "link " << node << "-" << next << " at z " << p.z;
            }
        }
        last = a;
        previous = node;
        node = next;
        ++visited;
    }
    EXPECT_EQ(visited, route->nodeCount);
    // The route runs north up the road to the "Terminal", whose south wall it stops short of.
    const bzBox &terminal = buildings.back().second;
    EXPECT_LT(last.z, terminal.min.z);
    EXPECT_GT(last.z, terminal.min.z - 5.0f);
    EXPECT_GT(last.x, terminal.min.x);
    EXPECT_LT(last.x, terminal.max.x);
}

TEST_F(SampleLoadTest, TheCuesAndTheFirstRunCarParse)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok());
    bz_SoundSet_CreateRecords();
    for (const char *name : {"FE_UP",          "FE_DOWN",
                             "FE_LEFT",        "FE_RIGHT",
                             "FE_ACCEPT",      "FE_BACK",
                             "Shot",           "Reload",
                             "NoBullets",      "Cops",
                             "ButtonSelected", "ButtonIn",
                             "ButtonOut",      "Crowd murmer loop",
                             "Clap loop",      "Panic loop",
                             "SlowBreath",     "Information Ask",
                             "Men Injured",    "End of info",
                             "Target down",    "Want ambulance",
                             "Post mortem",    "Wheres the deputy",
                             "SombreMusic",    "Smash",
                             "Ricochet",       "CamMech",
                             "CRASH1",         "CRASH2",
                             "CRASH3",         "CRASH4",
                             "CRASH5",         "CRASH6"})
    {
        const std::string path = std::string("data\\sounds\\") + name + ".WAV";
        bzSoundSet *set = bz_SoundSet_LoadWave(path.c_str());
        ASSERT_NE(set, nullptr) << name;
        bz_SoundSet_FreeRecord(set);
    }
    bz_SoundSet_DestroyRecords();

    bzLump *car = bz_Lump_LoadCNT("DATA\\VEHICLES\\LIMO\\CARBODY");
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->firstChild, nullptr);
    EXPECT_EQ(car->firstChild->type, BZ_LUMP_TYPE_MODEL);
    bz_Lump_DestroyTree(car);
}

// The materials each hook saw while the level loaded, by their full names.
std::vector<std::string> gHookedMaterials;

// With ENHANCEDVISUALSOFF the water-aware reduction serves the environment's and the level's
// own scenery; the sky box and what loads after the scenery take the reduction the game start
// installed again.
TEST_F(SampleLoadTest, UnderLowVisualsOnlyTheSceneryTakesTheWaterAwareReduction)
{
    InTree tree(kSampleData);
    ASSERT_TRUE(tree.Ok());
    void (*const saved)(bzMaterial *) = bzgModel_materialHook;
    // Stands for the game start's reduction: it notes each material and leaves it whole.
    void (*const startHook)(bzMaterial *) = [](bzMaterial *m)
    { gHookedMaterials.push_back(m && m->fullName ? m->fullName : ""); };
    gHookedMaterials.clear();
    bzgModel_materialHook = startHook;
    gGameSettings.reg.enhancedVisualsOff = 1;
    GameLevel *level = LoadLevel();
    const std::vector<std::string> hooked = gHookedMaterials;
    const bool restored = bzgModel_materialHook == startHook;
    bzgModel_materialHook = saved;
    ASSERT_NE(level, nullptr);
    ASSERT_NE(gLevel.skyBox, nullptr);
    EXPECT_TRUE(restored);
    const auto seen = [&](const char *part)
    {
        return std::any_of(hooked.begin(), hooked.end(),
                           [&](const std::string &name)
                           { return name.find(part) != std::string::npos; });
    };
    // The sky box's faces are of the materials "skybox0" to "skybox5".
    EXPECT_TRUE(seen("skybox")) << ::testing::PrintToString(hooked);
    // The street's paving and the road are scenery of the environment alone.
    EXPECT_FALSE(seen("Paving")) << ::testing::PrintToString(hooked);
    EXPECT_FALSE(seen("Road")) << ::testing::PrintToString(hooked);
}

TEST_F(SampleLoadTest, ADamagedTreeIsReportedByTheNameOfTheFile)
{
    ScopedTempDir dir;
    const fs::path copy = fs::path(dir.path()) / "copy";
    fs::copy(kSampleData, copy, fs::copy_options::recursive);
    InTree tree(copy.string());
    ASSERT_TRUE(tree.Ok());
    // The environment's container cut short: the level loads without it, and the report
    // names the file.
    const fs::path container = "DATA/TRACKS/ENVIRONMENTS/Town/Town.CNT";
    const std::string bytes = ReadWholeFile(container.string());
    ASSERT_GT(bytes.size(), 64u);
    WriteWholeFile(container.string(), bytes.substr(0, bytes.size() / 3));
    const uint32_t refusals = bz_Error_RefusalCount();
    GameLevel *level = LoadLevel();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(gLevel.environment, nullptr);
    EXPECT_NE(gLevel.level, nullptr);
    // Loading goes on: the developer is told by the file's name, and the program is not ended.
    EXPECT_EQ(bz_Error_ReportCount(), reports_);
    EXPECT_EQ(bz_Error_RefusalCount(), refusals + 1);
    EXPECT_STREQ(bz_Error_LastRefusalCaption(), "Can't load container");
    EXPECT_NE(std::string(bz_Error_LastRefusalText()).find("ENVIRONMENTS\\Town\\Town.CNT"),
              std::string::npos)
        << bz_Error_LastRefusalText();
    Level_Destroy(gLevel.currentLevel);
    gLevel = LevelState{};

    // The level file removed: the level is reported missing by its name.
    fs::remove("DATA/TRACKS/LEVELS/Square/Level.TXT");
    reports_ = bz_Error_ReportCount();
    EXPECT_EQ(LoadLevel(), nullptr);
    EXPECT_EQ(bz_Error_ReportCount(), reports_ + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't load level");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Square"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The generator itself

TEST(SampleGeneratorTest, TwoRunsWriteTheSameBytes)
{
    ScopedTempDir dir;
    ASSERT_EQ(Generate(dir.path() + "/first"), 0);
    ASSERT_EQ(Generate(dir.path() + "/second"), 0);
    const auto first = Tree(fs::path(dir.path()) / "first");
    const auto second = Tree(fs::path(dir.path()) / "second");
    ASSERT_GT(first.size(), 50u);
    ASSERT_EQ(first.size(), second.size());
    uint64_t bytes = 0;
    for (size_t i = 0; i < first.size(); ++i)
    {
        EXPECT_EQ(first[i].first, second[i].first);
        EXPECT_TRUE(first[i].second == second[i].second) << first[i].first;
        bytes += first[i].second.size();
    }
    EXPECT_LT(bytes, 20u * 1024u * 1024u);
    // Its own tree is written anew: the same bytes again, a stray file gone.
    WriteWholeFile(dir.path() + "/first/stray.txt", "left over");
    ASSERT_EQ(Generate(dir.path() + "/first"), 0);
    EXPECT_TRUE(Tree(fs::path(dir.path()) / "first") == first);
    // So is a tree whose mark a build tool deleted after a failed or interrupted run.
    fs::remove(fs::path(dir.path()) / "first" / "SAMPLE_DATA.TXT");
    ASSERT_EQ(Generate(dir.path() + "/first"), 0);
    EXPECT_TRUE(Tree(fs::path(dir.path()) / "first") == first);
}

TEST(SampleGeneratorTest, AFolderThatIsNotItsOwnIsLeftAlone)
{
    ScopedTempDir dir;
    fs::create_directories(dir.path() + "/mine/DATA");
    WriteWholeFile(dir.path() + "/mine/DATA/notes.txt", "keep me");
    EXPECT_EQ(Generate(dir.path() + "/mine"), 2);
    EXPECT_EQ(ReadWholeFile(dir.path() + "/mine/DATA/notes.txt"), "keep me");
    EXPECT_FALSE(fs::exists(dir.path() + "/mine/core000.WAD"));
    // A file in the folder's place is refused too.
    WriteWholeFile(dir.path() + "/plain", "x");
    EXPECT_EQ(Generate(dir.path() + "/plain"), 2);
    EXPECT_EQ(ReadWholeFile(dir.path() + "/plain"), "x");
}

// The formats the engine has no writer for, checked against bytes written out here by hand.
TEST(SampleGeneratorTest, TheWaveFontAndArchiveBytesAreThoseOfTheFormats)
{
    // The shortest cue: 1/8 s of 16-bit mono PCM at 22,050 Hz, 2,756 frames.
    const std::string wave = ReadWholeFile(std::string(kSampleData) + "/DATA/SOUNDS/FE_UP.WAV");
    const unsigned char header[44] = {
        'R',  'I',  'F',  'F',  0xAC, 0x15, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
        ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00, 0x44, 0xAC,
        0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x88, 0x15, 0x00, 0x00};
    ASSERT_EQ(wave.size(), 44u + 2756u * 2u);
    EXPECT_EQ(wave.substr(0, 44), std::string(reinterpret_cast<const char *>(header), 44));
    // The tone starts from silence.
    EXPECT_EQ(wave[44], 0);
    EXPECT_EQ(wave[45], 0);

    // A font: the picture's extra block at the end of its file is the font data of format 0,
    // the line height of the built-in font's 15 pixels at 1.5 times the size (22.5, rounded),
    // then x, y and width of 128 glyphs. The cells of the 512-pixel wide picture are 16 pixels
    // wide (12 of glyph and 2 blank on either side), 32 to a row, the rows 25 pixels apart: 'A'
    // (the 34th glyph) sits in the second cell of the second row, cut to its ink.
    const std::string font = ReadWholeFile(std::string(kSampleData) + "/DATA/Fonts/iso_37.img");
    ASSERT_GT(font.size(), 24u + 4u + 1540u);
    EXPECT_EQ(font.substr(0, 8), "IMAGEMAP");
    const std::string block = font.substr(font.size() - 1544);
    const unsigned char blockStart[8] = {0x04, 0x06, 0x00, 0x00, 23, 0x00, 0x00, 0x00};
    EXPECT_EQ(block.substr(0, 8), std::string(reinterpret_cast<const char *>(blockStart), 8));
    auto field = [&](int32_t glyph, int32_t k)
    {
        const size_t at = 8 + static_cast<size_t>(glyph) * 12 + static_cast<size_t>(k) * 4;
        return uint32_t(uint8_t(block[at])) | uint32_t(uint8_t(block[at + 1])) << 8 |
               uint32_t(uint8_t(block[at + 2])) << 16 | uint32_t(uint8_t(block[at + 3])) << 24;
    };
    EXPECT_GE(field('A', 0), 16u);
    EXPECT_LT(field('A', 0) + field('A', 2), 32u);
    EXPECT_EQ(field('A', 1), 25u);
    EXPECT_GE(field('A', 2), 8u);
    EXPECT_LE(field('A', 2), 14u);
    const std::string none(12, '\0');
    EXPECT_EQ(block.substr(8 + 10 * 12, 12), none); // a control character has no glyph

    // The archive: magic 0x1234, version 0x0101, flags 0, then the name block's size, the file
    // and directory counts; the names start with the root "DATA" and its first sub-directory.
    const std::string wad = ReadWholeFile(std::string(kSampleData) + "/core000.WAD");
    ASSERT_GT(wad.size(), 64u);
    const unsigned char start[8] = {0x34, 0x12, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(wad.substr(0, 8), std::string(reinterpret_cast<const char *>(start), 8));
    auto u32 = [&](size_t at)
    {
        return uint32_t(uint8_t(wad[at])) | uint32_t(uint8_t(wad[at + 1])) << 8 |
               uint32_t(uint8_t(wad[at + 2])) << 16 | uint32_t(uint8_t(wad[at + 3])) << 24;
    };
    const uint32_t names = u32(8), files = u32(12), folders = u32(16);
    EXPECT_EQ(wad.substr(20, 14), std::string("DATA\0FRONTEND\0", 14));
    // The 77 HUD images (two of the 79 slots are unused) and the 12 sequence buttons, in the
    // HUD's and the front end's folders; the 13 screen scripts, the two grids, the backdrop, the
    // score sheet's solid backdrop, the scroll-track, scroll-thumb and "recorded" pictures of the
    // front end; in FRONTEND\SKY the six sky pictures and the sky container (its file, model, two
    // materials and plain picture), in FRONTEND\SKY\KNOT the knot container (file, model,
    // material, picture).
    EXPECT_EQ(files, 109u + 11u + 4u);
    // DATA, FRONTEND, SKY, KNOT, HUD, CROSSHAIR, MOUSE, TAPETRANSPORT.
    EXPECT_EQ(folders, 8u);
    // The root's entry: its name at 0, no files of its own, two sub-directories, 0.
    const size_t entries = 20 + names;
    EXPECT_EQ(u32(entries), 0u);
    EXPECT_EQ(u32(entries + 4), 0u);
    EXPECT_EQ(u32(entries + 8), 2u);
    EXPECT_EQ(u32(entries + 12), 0u);
    // The data follows the entries; the last file ends the archive.
    EXPECT_GE(wad.size(), entries + 16u * (files + folders));
}

// ---------------------------------------------------------------------------------------------
// The real program on the content

class SampleProgramTest : public ::testing::Test
{
protected:
    void SetUp() override { TOLVANE_SKIP_WITHOUT_X_DISPLAY(); }
    // Runs the program on the tree with a copy of the content's registry file: its exit code;
    // its standard error in errors_.
    int Run(const std::string &root, const std::string &arguments)
    {
        const std::string registry = dir_.path() + "/registry.dat";
        fs::copy_file(fs::path(kSampleData) / "registry.dat", registry,
                      fs::copy_options::overwrite_existing);
        const std::string command = "TOLVANE_REGISTRY_FILE='" + registry + "' " + wrapper_ +
                                    TOLVANE_GAME_PROGRAM + " --root '" + root + "' " + arguments +
                                    " > " + dir_.path() + "/stdout.txt 2> " + dir_.path() +
                                    "/stderr.txt";
        const int status = std::system(command.c_str());
        errors_ = ReadWholeFile(dir_.path() + "/stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the program, its random numbers started at 7, for 200 frames of 33 ms with the pointer
    // moved to the top left, then onto the main menu's first button (centred at 512, 250), the
    // button pressed and let go over it and a later click that ends the briefing, writing the
    // picture of the pass: its exit code; the trace in trace_.
    int RunClickingIntoTheGame(int32_t pass, const std::string &picture)
    {
        const std::string script = dir_.path() + "/input.txt";
        WriteWholeFile(script, "70 move -2000 -2000\n71 move 512 250\n75 button 0 down\n"
                               "77 button 0 up\n160 button 0 down\n162 button 0 up\n");
        trace_ = dir_.path() + "/trace.txt";
        return Run(kSampleData, "--random-start 7 --frame-ms 33 --max-frames 200 --input-script " +
                                    script + " --trace " + trace_ + " --screenshot " +
                                    std::to_string(pass) + ":" + picture);
    }

    ScopedTempDir dir_;
    std::string errors_;
    std::string wrapper_; // a command the program runs under
    std::string trace_;
};

TEST_F(SampleProgramTest, TheProgramLoadsTheLevelAndRunsToTheFrameLimit)
{
    // Every report is fatal in the program: reaching the frame limit after the level's
    // loading state began means that the start-up and the level loaded without one.
    const std::string trace = dir_.path() + "/trace.txt";
    const std::string picture = dir_.path() + "/program.png";
    EXPECT_EQ(Run(kSampleData,
                  "--frame-ms 33 --max-frames 90 --trace " + trace + " --screenshot 80:" + picture),
              3)
        << errors_;
    const std::string text = ReadWholeFile(trace);
    EXPECT_NE(text.find("state 2 phase 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("frame limit in state 2 phase 3\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(picture));

    // Without the level file the same run ends at the level's report, which names it.
    const fs::path copy = fs::path(dir_.path()) / "copy";
    fs::copy(kSampleData, copy, fs::copy_options::recursive);
    fs::remove(copy / "DATA/TRACKS/LEVELS/Square/Level.TXT");
    EXPECT_NE(Run(copy.string(), "--frame-ms 33 --max-frames 90"), 3);
    EXPECT_NE(errors_.find("Can't load level"), std::string::npos) << errors_;
    EXPECT_NE(errors_.find("Name = Square"), std::string::npos) << errors_;
}

// While the level loads, the title screen shows the loaders' text of each step: the program's
// trace of the texts drawn holds each step's line, in the order the loaders take them; once the
// level is ready the text is gone.
TEST_F(SampleProgramTest, TheTitleShowsEachLoadingStepAsTheLevelLoads)
{
    const std::string trace = dir_.path() + "/trace.txt";
    EXPECT_EQ(Run(kSampleData, "--frame-ms 33 --max-frames 90 --trace " + trace), 3) << errors_;
    const std::string text = ReadWholeFile(trace);
    // The sample's texts of LOADING_LEVEL_SCRIPT, LOADING_ENVIRONMENT, LOADING_ACTORS,
    // LOADING_SKYBOX, LOADING_LIGHTS and LOADING_PREPARE, each drawn as a text of its own.
    const char *const steps[] = {
        "Reading the event's script", "Building the square", "Placing the people and the cars",
        "Painting the sky",           "Lighting the square", "Getting the motorcade ready"};
    size_t at = 0;
    for (const char *step : steps)
    {
        const size_t found = text.find(std::string("\"") + step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << text;
        at = found;
    }
    // Drawn in the passes up to the one whose end shows the main menu (screen 3), and none
    // after: the text is cleared once the level is ready.
    int32_t menuPass = -1;
    int32_t lastStepPass = -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        int32_t pass = -1;
        if (std::sscanf(line.c_str(), "pass %d", &pass) != 1)
            continue;
        if (line.size() > 9 && line.compare(line.size() - 9, 9, " screen 3") == 0 && menuPass < 0)
            menuPass = pass;
        for (const char *step : steps)
            if (line.find(std::string("\"") + step) != std::string::npos)
                lastStepPass = pass;
    }
    ASSERT_GE(menuPass, 0) << text;
    EXPECT_GE(lastStepPass, 0);
    EXPECT_LE(lastStepPass, menuPass);
}

TEST_F(SampleProgramTest, AClickOnTheMainMenusFirstButtonLeadsThroughTheBriefingToTheGameView)
{
    // The program runs on a display of its own window's size, where the pointer's moves are its
    // own.
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    wrapper_ = OwnDisplayCommand();
    const std::string picture = dir_.path() + "/menu.png";
    EXPECT_EQ(RunClickingIntoTheGame(74, picture), 3) << errors_;
    const std::string script = dir_.path() + "/input.txt";
    const std::string trace = trace_;
    const std::string text = ReadWholeFile(trace);
    // The main menu, the briefing's pause once the button is let go, then the run.
    EXPECT_NE(text.find("screen 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pass 78 state 13 phase 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("state 3 phase 7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("frame limit in state 3 phase 8\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(picture));

    // Held through the click's screen change, the button chooses nothing on the next screen:
    // pressed before the menu shows and let go over the button, it starts no run.
    WriteWholeFile(script, "50 move -2000 -2000\n51 move 512 250\n55 button 0 down\n"
                           "77 button 0 up\n");
    EXPECT_EQ(Run(kSampleData,
                  "--frame-ms 33 --max-frames 100 --input-script " + script + " --trace " + trace),
              3)
        << errors_;
    EXPECT_EQ(ReadWholeFile(trace).find("state 13 phase 0"), std::string::npos);
}

// The share of a rectangle's pixels whose red, green and blue pass the test.
template <typename Test>
double ShareOf(const std::vector<uint8_t> &rgba, int32_t width, int32_t x0, int32_t y0, int32_t x1,
               int32_t y1, Test test)
{
    int64_t hits = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
        {
            const uint8_t *p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            if (test(int32_t(p[0]), int32_t(p[1]), int32_t(p[2])))
                ++hits;
        }
    return static_cast<double>(hits) / static_cast<double>((x1 - x0) * (y1 - y0));
}

TEST_F(SampleProgramTest, TheMenusStandBeforeTheSkyAndTheKnotAndCrossFadeToTheNextScreensSky)
{
    // The main menu shows the dusk sky through its backdrop with the knot to the right of the
    // buttons; a click on "Options" (centred at 512, 460) cross-fades to the night sky, which
    // stands in full 1.5 s after the screen's one-second fade in from black.
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    wrapper_ = OwnDisplayCommand();
    const std::string script = dir_.path() + "/input.txt";
    WriteWholeFile(script, "100 move -2000 -2000\n101 move 512 460\n105 button 0 down\n"
                           "107 button 0 up\n");
    const std::string menu = dir_.path() + "/menu_sky.png";
    const std::string options = dir_.path() + "/options_sky.png";
    trace_ = dir_.path() + "/trace.txt";
    EXPECT_EQ(Run(kSampleData, "--frame-ms 33 --max-frames 180 --input-script " + script +
                                   " --trace " + trace_ + " --screenshot 98:" + menu +
                                   " --screenshot 175:" + options),
              3)
        << errors_;
    const std::string text = ReadWholeFile(trace_);
    ASSERT_NE(text.find("screen 7\n"), std::string::npos) << text;
    int32_t w = 0;
    int32_t h = 0;
    const std::vector<uint8_t> before = ReadPngRgba(menu, &w, &h);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    const std::vector<uint8_t> after = ReadPngRgba(options, &w, &h);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    // Above the skyline, left of the buttons: the dusk's orange glow (red well over blue), then
    // the night's deep blue (blue well over red); the black clear colour is neither.
    auto orange = [](int32_t r, int32_t, int32_t b) { return r > b + 40; };
    auto night = [](int32_t r, int32_t, int32_t b) { return b > r + 20; };
    EXPECT_GT(ShareOf(before, w, 200, 420, 340, 460, orange), 0.9);
    EXPECT_GT(ShareOf(after, w, 200, 420, 340, 460, night), 0.9);
    EXPECT_GT(ShareOf(after, w, 200, 20, 400, 120, night), 0.9);
    // The knot's gold (red at least green, green over blue) to the right of the menus, and none
    // of it in the night sky at the top.
    auto gold = [](int32_t r, int32_t g, int32_t b) { return r >= g && g > b + 20; };
    EXPECT_GT(ShareOf(after, w, 750, 215, 970, 430, gold), 0.1);
    EXPECT_LT(ShareOf(after, w, 200, 20, 400, 120, gold), 0.02);
    EXPECT_GT(ShareOf(before, w, 750, 215, 970, 430, gold), 0.1);
}

TEST_F(SampleProgramTest, TheGameViewReachedFromTheMainMenuShowsTheSquare)
{
    // The run begins with a one-second fade in from black; 36 frames of 33 ms after the
    // briefing's click the shooter's view of the square stands in full. The aim sways by the
    // random numbers, so the run starts them at a fixed place to see the same view each time.
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    wrapper_ = OwnDisplayCommand();
    const std::string picture = dir_.path() + "/game.png";
    EXPECT_EQ(RunClickingIntoTheGame(198, picture), 3) << errors_;
    EXPECT_NE(ReadWholeFile(trace_).find("frame limit in state 3 phase 8\n"), std::string::npos);
    int32_t w = 0;
    int32_t h = 0;
    const std::vector<uint8_t> rgba = ReadPngRgba(picture, &w, &h);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);

    // Nearly all of the view is lit scene, not the black clear colour or the fade.
    int64_t dark = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i] + rgba[i + 1] + rgba[i + 2] < 24)
            ++dark;
    EXPECT_LT(dark, int64_t(w) * h / 20);

    // From the window the road runs ahead at the bottom, grass to its right, the brick wall of
    // the shooter's own building at the left edge and the sky above.
    const auto asphalt = [](int32_t r, int32_t g, int32_t b)
    { return std::abs(r - g) + std::abs(g - b) < 16 && g > 40 && g < 110; };
    const auto grass = [](int32_t r, int32_t g, int32_t b) { return g > r + 30 && g > b + 30; };
    const auto brick = [](int32_t r, int32_t g, int32_t b) { return r > g + 25 && r > b + 25; };
    const auto sky = [](int32_t r, int32_t, int32_t b) { return b > r + 40 && b > 150; };
    EXPECT_GT(ShareOf(rgba, w, 400, 700, 800, 768, asphalt), 0.3);
    EXPECT_GT(ShareOf(rgba, w, 850, 550, 950, 650, grass), 0.9);
    EXPECT_GT(ShareOf(rgba, w, 0, 400, 60, 700, brick), 0.2);
    EXPECT_GT(ShareOf(rgba, w, 150, 50, 300, 150, sky), 0.9);
}

// ---------------------------------------------------------------------------------------------
// The square drawn by the OpenGL back end

using namespace game_gl_frame;

class SampleSquareGlTest : public GameGlTest
{
protected:
    void SetUp() override
    {
        GameGlTest::SetUp();
        if (IsSkipped())
            return;
        bz_OpenImgMapLibrary();
        bz_OpenMaterialLibrary();
        bz_Models_InstallSceneServices();
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            Level_Destroy(gLevel.currentLevel);
            gLevel = LevelState{};
            // The vehicles' script calls the motorcade put in go with its level, also when a
            // test stopped early: left in, the next test's level would load real cars.
            Vehicle_RemoveScriptCalls();
            Hud_Free();
            gHud = {};
            Text_FreeTable();
            Text_FreeFonts();
            ViewPorts_Shutdown();
            gGameFlow = savedFlow_;
            Game_ResetSettings();
            gGameSettings = savedSettings_;
            bz_Models_RemoveSceneServices();
            bz_ReleaseMaterial(bzgMaterial_default);
        }
        GlTest::TearDown();
    }
    // The sample level prepared as the game prepares it: false when its folder cannot be had.
    static bool PrepareSampleLevel()
    {
        InTree tree(kSampleData);
        if (!tree.Ok())
            return false;
        Game_ReadProfile();
        Text_LoadTable();
        Hud_Load();
        Game_PrepareLevel();
        return true;
    }
    // How many pixels of the picture differ from the colour by more than a little.
    static int64_t PixelsOtherThan(const std::vector<uint8_t> &rgba, const uint8_t *colour)
    {
        int64_t count = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (std::abs(rgba[i] - colour[0]) + std::abs(rgba[i + 1] - colour[1]) +
                    std::abs(rgba[i + 2] - colour[2]) >
                12)
                ++count;
        return count;
    }

    // The render started, the dynamics up and the sample level prepared with its motorcade: the
    // game camera, or null when any of that failed.
    static GameCamera *StartTheMotorcade()
    {
        if (StartRender() != 0 || bz_Dynamics_Init() != 0)
            return nullptr;
        GameCamera *camera = Camera_Get();
        if (!camera)
            return nullptr;
        Vehicle_InstallScriptCalls();
        return PrepareSampleLevel() && gLevel.currentLevel ? camera : nullptr;
    }
    // The track camera at the offset from the limousine, looking at the point the height above
    // its place; the game view in play. False without the limousine.
    static bool LookAtTheLimousine(GameCamera *camera, bzV3 offset, float height)
    {
        ScriptActor *limo = Scripting_FindActor("the State Limo");
        bzLump *car = limo ? Scripting_GetActorLump(limo) : nullptr;
        if (!car)
            return false;
        bzM34 world;
        bz_Lump_GetRelativeMatrix(&world, car, nullptr);
        const bzV3 at = world.row[3];
        Camera_Reset(camera, gLevel.viewPoint);
        Camera_SetMode(CAMERA_MODE_TRACK);
        const bzV3 from = {{{at.x + offset.x, at.y + offset.y, at.z + offset.z}}};
        Camera_SetAnchor(nullptr, 1, nullptr, &from);
        const bzV3 middle = {{{at.x, at.y + height, at.z}}};
        Camera_SetLookAt(nullptr, 1, &middle);
        ViewPorts_UseGameView();
        gGameFlow.state = GAME_STATE_PLAY;
        return true;
    }
};

// The render started anew at w x h in the sample's tree (the caller's InTree), its text table
// and fonts loaded: false when that failed.
bool RestartRenderIn(const InTree &tree, int32_t w, int32_t h)
{
    ViewPorts_Shutdown();
    Text_FreeFonts();
    gGameSettings.reg.width = w;
    gGameSettings.reg.height = h;
    if (!tree.Ok())
        return false;
    Text_FreeTable(); // before the fonts: freeing the table forgets them
    Text_LoadTable();
    return StartRender() == 0 && bzgOGLDisplay.screenWidth == w;
}

// The sample's main menu, options screen and score sheet (of the fullest run) drawn by the
// OpenGL back end as the game shows them on a display of a size: each screen's frame with the
// texts drawn on it.
struct ShownScreen
{
    int32_t screen;
    std::vector<uint8_t> rgba; // rows from the bottom
    std::vector<DrawnTextBox> texts;
};

class SampleFrontEndGlTest : public SampleSquareGlTest
{
protected:
    void TearDown() override
    {
        if (!IsSkipped())
        {
            bzgTextDrawnHook = nullptr;
            FrontEnd_FreeAllScreens();
            FrontEndSky_Destroy();
            bz_Engine_ClearFade();
        }
        SampleSquareGlTest::TearDown();
    }
    // The three screens at w x h, each after 3 s of its own (its fades and moves done).
    // The front end's clock runs on from one call to the next.
    static std::vector<ShownScreen> ShowScreens(int32_t w, int32_t h, float *clock)
    {
        std::vector<ShownScreen> shown;
        InTree tree(kSampleData);
        if (!RestartRenderIn(tree, w, h))
            return shown;
        Hud_Free();
        Hud_Load();
        FrontEnd_Init();
        // The sheet opens at its top: a finished upload (another test's) leaves it at its end.
        gScoreSheet = {};
        FullestRun run;
        GameContext context = {};
        context.score = run.score.get();
        context.forensic = run.record.get();
        ViewPorts_UseFrontEndView();
        gGameFlow.frontEndActive = 1;
        gGameFlow.state = GAME_STATE_MENU;
        gGameFlow.menuOpen = 0;
        if (!bzgTextDrawnHook)
            bzgTextDrawnHook = KeepDrawnTextBox;
        float &time = *clock;
        for (const int32_t screen : {3, 7, 8})
        {
            FrontEnd_GotoScreen(screen, -1, -1);
            for (int32_t i = 0; i < 30; ++i, time += 0.1f)
                FrontEnd_Update(0.1f, time, &context);
            bz_Engine_ClearFade();
            DrawnTextBoxes().clear();
            ShownScreen s{screen, DrawFrame(time, &context), DrawnTextBoxes()};
            shown.push_back(std::move(s));
        }
        bzgTextDrawnHook = nullptr;
        gGameFlow.frontEndActive = 0;
        // As the front end's shut-down does: the screens' sky goes with the screens, before the
        // next restart frees the materials under it.
        FrontEnd_FreeAllScreens();
        FrontEndSky_Destroy();
        gScoreSheet = {};
        return shown;
    }
};

// Luminance of pixel (x, y), y from the top, of a frame w wide and h high (rows from the bottom).
float Luma(const std::vector<uint8_t> &rgba, int32_t w, int32_t h, int32_t x, int32_t y)
{
    const uint8_t *p = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

// A text the screens drew, with the slot of its font.
struct ScreenText
{
    std::string text;
    int32_t font;
    bool operator<(const ScreenText &o) const
    {
        return font != o.font ? font < o.font : text < o.text;
    }
};

std::vector<ScreenText> &KeptScreenTexts()
{
    static std::vector<ScreenText> texts;
    return texts;
}

void KeepScreenText(const bzFont *font, const char *text, const float *box)
{
    KeepDrawnTextBox(font, text, box);
    KeptScreenTexts().push_back({text, font ? font->slot : -1});
}

// The texts, each alone in white on the game view's black in a row of its own (60 units apart,
// from (40, 40)), in the sample's fonts at their own size on a display of w x h as the front end
// scales them: the frame, and each text's box (in display pixels) in boxes.
std::vector<uint8_t> DrawTextsAlone(int32_t w, int32_t h, const std::vector<ScreenText> &texts,
                                    std::vector<DrawnTextBox> *boxes)
{
    InTree tree(kSampleData);
    if (!RestartRenderIn(tree, w, h))
        return {};
    ViewPorts_UseGameView();
    bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME];
    view->background[0] = view->background[1] = view->background[2] = 0;
    gGameFlow.frontEndActive = 0;
    gGameFlow.state = GAME_STATE_LOAD_LEVEL;
    bz_Text_SetScale(static_cast<float>(w) / 1024.0f, static_cast<float>(h) / 768.0f);
    bzg2DDrawMode = nullptr; // the texts are drawn on the whole display
    bzgTextDrawnHook = KeepDrawnTextBox;
    DrawnTextBoxes().clear();
    for (size_t i = 0; i < texts.size(); ++i)
    {
        Text_SetWhite();
        bz_Font_PrintString(Text_GetFont(texts[i].font), texts[i].text.c_str(), 1u | 8u, 40.0f,
                            40.0f + 60.0f * static_cast<float>(i), 0.0f);
    }
    bzgTextDrawnHook = nullptr;
    *boxes = DrawnTextBoxes();
    std::vector<uint8_t> frame = DrawFrame(1.0f, nullptr);
    Text_FreeFonts();
    return frame;
}

// At 640 x 480 every text of the main menu, the options screen and the score sheet reads as at
// 1024 x 768: drawn alone in its font at both sizes, inside its box the 640 x 480 frame matches
// the 1024 x 768 frame shrunk to its size (each pixel the mean of the 1.6 x 1.6 pixels it
// covers): no pixel that the shrunk text covers at least half is left (nearly) empty, and none
// that it leaves (nearly) empty is covered at least half: no
// stroke of a glyph is lost or joined to its neighbour ("Practioe nun" for "Practice run"). And
// every text keeps its height, the sheet's figures too: its ink spans as many rows as at
// 1024 x 768 shrunk, one row given.
// The screens and the texts are written as pictures.
TEST_F(SampleFrontEndGlTest, AtSixFortyByFourEightyEveryTextReadsAsAtTenTwentyFour)
{
    KeepAlive keep;
    float clock = 1.0f;
    const char *names[] = {"menu", "options", "scores"};
    // The screens as the player sees them, with the texts they draw.
    KeptScreenTexts().clear();
    std::vector<ShownScreen> small;
    {
        bzgTextDrawnHook = KeepScreenText;
        small = ShowScreens(640, 480, &clock);
    }
    ASSERT_EQ(small.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        SavePicture(std::string("sample_") + names[i] + "_640x480", 640, 480, small[i].rgba);
    std::vector<ScreenText> texts;
    for (const ScreenText &t : KeptScreenTexts())
        if (t.text.size() <= 24 && t.font >= 0)
            texts.push_back(t);
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end(),
                            [](const ScreenText &a, const ScreenText &b)
                            { return a.text == b.text && a.font == b.font; }),
                texts.end());
    for (const char *word : {"Practice run", "Forensic run", "Crowd reaction", "250", "750"})
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [&](const ScreenText &t) { return t.text == word; }))
            << word;

    // Twelve texts a frame.
    int32_t batch = 0;
    for (size_t from = 0; from < texts.size(); from += 12, ++batch)
    {
        const std::vector<ScreenText> part(
            texts.begin() + static_cast<std::ptrdiff_t>(from),
            texts.begin() + static_cast<std::ptrdiff_t>(std::min(from + 12, texts.size())));
        std::vector<DrawnTextBox> largeBoxes, smallBoxes;
        const std::vector<uint8_t> large = DrawTextsAlone(1024, 768, part, &largeBoxes);
        const std::vector<uint8_t> little = DrawTextsAlone(640, 480, part, &smallBoxes);
        ASSERT_EQ(large.size(), 1024u * 768u * 4u);
        ASSERT_EQ(little.size(), 640u * 480u * 4u);
        ASSERT_EQ(smallBoxes.size(), part.size());
        SavePicture("sample_texts_" + std::to_string(batch) + "_640x480", 640, 480, little);
        SavePicture("sample_texts_" + std::to_string(batch) + "_1024x768", 1024, 768, large);
        // How much of a pixel of the small frame the text covers, 0 to 1, and the same of the
        // large frame shrunk by area.
        auto ink = [&](int32_t x, int32_t y) { return Luma(little, 640, 480, x, y) / 247.0f; };
        auto shrunk = [&](int32_t x, int32_t y)
        {
            float sum = 0.0f;
            for (int32_t v = (y * 8) / 5; v < ((y + 1) * 8 + 4) / 5; ++v)
                for (int32_t u = (x * 8) / 5; u < ((x + 1) * 8 + 4) / 5; ++u)
                {
                    const float wu =
                        std::min((x + 1) * 1.6f, u + 1.0f) - std::max(x * 1.6f, float(u));
                    const float wv =
                        std::min((y + 1) * 1.6f, v + 1.0f) - std::max(y * 1.6f, float(v));
                    sum += wu * wv * Luma(large, 1024, 768, u, v);
                }
            return sum / (1.6f * 1.6f) / 247.0f;
        };
        for (size_t i = 0; i < part.size(); ++i)
        {
            SCOPED_TRACE("\"" + part[i].text + "\" in font " + std::to_string(part[i].font));
            const float *b = smallBoxes[i].box;
            int32_t strong = 0, lost = 0, joined = 0, rowsSmall = 0, rowsLarge = 0;
            for (int32_t y = std::max(0, int32_t(b[1]) - 1); y <= std::min(479, int32_t(b[3]) + 1);
                 ++y)
            {
                bool inkSmall = false;
                for (int32_t x = std::max(0, int32_t(b[0]) - 1);
                     x <= std::min(639, int32_t(b[2]) + 1); ++x)
                {
                    const float want = shrunk(x, y), got = ink(x, y);
                    strong += want >= 0.5f;
                    lost += want >= 0.5f && got < 0.15f;
                    joined += want < 0.15f && got >= 0.5f;
                    inkSmall = inkSmall || got >= 0.25f;
                }
                rowsSmall += inkSmall;
            }
            const float *B = largeBoxes[i].box;
            for (int32_t y = std::max(0, int32_t(B[1]) - 1); y <= std::min(767, int32_t(B[3]) + 1);
                 ++y)
            {
                bool inkLarge = false;
                for (int32_t x = std::max(0, int32_t(B[0]) - 1);
                     x <= std::min(1023, int32_t(B[2]) + 1); ++x)
                    inkLarge = inkLarge || Luma(large, 1024, 768, x, y) / 247.0f >= 0.25f;
                rowsLarge += inkLarge;
            }
            EXPECT_GT(strong, 0);
            EXPECT_EQ(lost, 0);
            EXPECT_EQ(joined, 0);
            EXPECT_GE(rowsSmall, static_cast<int32_t>(static_cast<float>(rowsLarge) * 0.625f) - 1);
        }
    }
}

TEST_F(SampleSquareGlTest, TheSquareIsDrawnFromTheWindowAndThroughTheScope)
{
    KeepAlive keep;
    ASSERT_EQ(StartRender(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(PrepareSampleLevel());
    ASSERT_NE(gLevel.currentLevel, nullptr);
    ASSERT_NE(gLevel.environment, nullptr);

    // The shooter's view as a practice run starts it: random start 0 turns the aim by -7 on
    // every axis.
    Camera_Reset(camera, gLevel.viewPoint);
    Camera_SetMode(CAMERA_MODE_SHOOTER);
    Camera_SetStartPosition(0, gLevel.viewPoint);
    gGameCamera.eyeStart = 0.0f;
    gGameCamera.eyeState = 0;
    Camera_UpdateUserControl(0.0f, 0.0f, 1.0f);
    ViewPorts_UseGameView();
    gGameFlow.state = GAME_STATE_PLAY;
    GameContext context = {};

    const bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME];
    ASSERT_NE(view, nullptr);
    const uint8_t clear[3] = {view->background[0], view->background[1], view->background[2]};
    const std::vector<uint8_t> plain = DrawFrame(1.0f, &context);
    ASSERT_EQ(plain.size(), size_t(kScreenW) * kScreenH * 4);
    SavePicture("sample_square_view", kScreenW, kScreenH, plain);
    EXPECT_GT(PixelsOtherThan(plain, clear), int64_t(kScreenW) * kScreenH / 2);
    EXPECT_GT(DistinctColours(plain), 40u);

    // Through the scope from the lowered eye: the HUD follows the camera's zoom, black at the
    // frame's corners.
    Camera_ToggleZoom(camera);
    ASSERT_EQ(gGameCamera.zoomed, 1);
    Camera_UpdateUserControl(0.0f, 0.0f, 1.0f);
    const std::vector<uint8_t> scoped = DrawFrame(2.0f, &context);
    SavePicture("sample_square_scope", kScreenW, kScreenH, scoped);
    EXPECT_GT(PixelsOtherThan(scoped, clear), int64_t(kScreenW) * kScreenH / 8);
    EXPECT_GT(DistinctColours(scoped), 20u);
    EXPECT_FALSE(scoped == plain);
    for (auto [x, y] :
         {std::pair{2, 2}, {kScreenW - 3, 2}, {2, kScreenH - 3}, {kScreenW - 3, kScreenH - 3}})
    {
        const size_t i = (size_t(kScreenH - 1 - y) * kScreenW + x) * 4;
        EXPECT_EQ(scoped[i] + scoped[i + 1] + scoped[i + 2], 0) << x << ", " << y;
    }

    // The high window seen from across the road, as a replay camera would see it.
    Camera_ToggleZoom(camera);
    Camera_SetFieldOfView(camera);
    Camera_SetMode(CAMERA_MODE_TRACK);
    const bzV3 across = {{{12.0f, 12.0f, -4.0f}}};
    Camera_SetAnchor(nullptr, 1, nullptr, &across);
    const bzV3 window = gLevel.viewPoint[0];
    Camera_SetLookAt(nullptr, 1, &window);
    const std::vector<uint8_t> outside = DrawFrame(3.0f, &context);
    SavePicture("sample_square_window", kScreenW, kScreenH, outside);
    EXPECT_GT(PixelsOtherThan(outside, clear), int64_t(kScreenW) * kScreenH / 2);
}

// The people of the event drawn in the square: the crowd on the east pavement seen from across
// the road, with them and with their lump put out of the scene.
// The replay's free view over the square with the panel shut: the cursor at the mouse carries
// the sample's badge of the input's pick: a red cross on no actor, an amber dot on a still one,
// a blue ring on a moving one.
TEST_F(SampleSquareGlTest, TheReplaysFreeViewCursorShowsWhatThePointerStandsOn)
{
    KeepAlive keep;
    GameCamera *camera = StartTheMotorcade();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(LookAtTheLimousine(camera, {{{12.0f, 4.0f, 12.0f}}}, 1.0f));
    gGameFlow.state = GAME_STATE_REPLAY;
    Replay_ResetModule();
    TapePanel_Layout();
    gReplayViews.viewMode = REPLAY_VIEW_FREE;
    gTapeTransport.openFraction = 0.0f;
    gTapeTransport.mouseX = 512;
    gTapeTransport.mouseY = 300;
    // The badge's middle stands 23 units right of and below the mouse.
    const int bx = 512 + 23, by = 300 + 23;
    const auto at = [](const std::vector<uint8_t> &f, int x, int y)
    {
        const size_t i = (size_t(kScreenH - 1 - y) * kScreenW + x) * 4;
        return std::array<int, 3>{f[i], f[i + 1], f[i + 2]};
    };
    const auto near = [](const std::array<int, 3> &c, std::array<int, 3> want)
    { return std::abs(c[0] - want[0]) + std::abs(c[1] - want[1]) + std::abs(c[2] - want[2]) < 40; };
    const struct
    {
        int32_t mounted, moving;
        const char *name;
        int dx; // where the badge's colour shows: the ring is hollow
        std::array<int, 3> colour;
    } cases[] = {{0, 0, "none", 0, {240, 60, 50}},
                 {1, 0, "still", 0, {255, 210, 80}},
                 {1, 1, "moving", 5, {80, 200, 255}}};
    for (const auto &c : cases)
    {
        Hud_SetMouseMount(c.mounted, c.moving);
        const std::vector<uint8_t> frame = DrawFrame(1.0f, nullptr);
        ASSERT_EQ(frame.size(), size_t(kScreenW) * kScreenH * 4);
        SavePicture(std::string("replay_free_view_cursor_") + c.name, kScreenW, kScreenH, frame);
        EXPECT_TRUE(near(at(frame, bx + c.dx, by), c.colour))
            << c.name << ": " << at(frame, bx + c.dx, by)[0] << " " << at(frame, bx + c.dx, by)[1]
            << " " << at(frame, bx + c.dx, by)[2];
    }
    Hud_SetMouseMount(0, 0);
    Replay_ResetModule();
}

TEST_F(SampleSquareGlTest, ThePeopleOfTheEventStandOnThePavement)
{
    KeepAlive keep;
    ASSERT_EQ(StartRender(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    const ScriptPersonCalls saved = gScriptPersonCalls;
    Character_RegisterDebugVariables(gGameViewPorts.world);
    CharacterActors_Install();
    ASSERT_TRUE(PrepareSampleLevel());
    ASSERT_NE(gLevel.currentLevel, nullptr);
    EXPECT_GE(Character_Count(), 18);
    for (Character *c = Character_First(); c; c = c->next)
        Character_Update(c, 0.5f);

    Camera_Reset(camera, gLevel.viewPoint);
    Camera_SetMode(CAMERA_MODE_TRACK);
    const bzV3 across = {{{-3.0f, 1.7f, 3.0f}}};
    Camera_SetAnchor(nullptr, 1, nullptr, &across);
    const bzV3 crowd = {{{7.0f, 1.0f, 14.0f}}};
    Camera_SetLookAt(nullptr, 1, &crowd);
    ViewPorts_UseGameView();
    gGameFlow.state = GAME_STATE_PLAY;
    GameContext context = {};
    const std::vector<uint8_t> people = DrawFrame(1.0f, &context);
    bzLump *chars = Character_NonOctreeLump();
    ASSERT_NE(chars, nullptr);
    chars->flags &= ~static_cast<uint32_t>(BZ_LUMP_ACTIVE);
    const std::vector<uint8_t> empty = DrawFrame(1.0f, &context);
    chars->flags |= BZ_LUMP_ACTIVE;
    ASSERT_EQ(people.size(), empty.size());
    int64_t changed = 0;
    for (size_t i = 0; i + 3 < people.size(); i += 4)
        if (std::abs(people[i] - empty[i]) + std::abs(people[i + 1] - empty[i + 1]) +
                std::abs(people[i + 2] - empty[i + 2]) >
            30)
            ++changed;
    // Several figures of about 1.8 m a few metres away cover a good part of the picture.
    EXPECT_GT(changed, int64_t(kScreenW) * kScreenH / 100) << changed;
    EXPECT_LT(changed, int64_t(kScreenW) * kScreenH / 2) << changed;

    Character_DestroyAll();
    CharType_Clear();
    gScriptPersonCalls = saved;
}
// The motorcade drawn on the road: the limousine seen from the pavement a few metres off, with
// the cars and with their root put out of the scene.
TEST_F(SampleSquareGlTest, TheMotorcadeIsDrawnOnTheRoad)
{
    KeepAlive keep;
    GameCamera *camera = StartTheMotorcade();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(LookAtTheLimousine(camera, {{{-6.0f, 2.0f, 5.0f}}}, 0.7f));
    GameContext context = {};
    const std::vector<uint8_t> cars = DrawFrame(1.0f, &context);
    SavePicture("sample_square_limousine", kScreenW, kScreenH, cars);
    bzLump *vehicles = gGameViewPorts.vehicles;
    ASSERT_NE(vehicles, nullptr);
    vehicles->flags &= ~static_cast<uint32_t>(BZ_LUMP_ACTIVE);
    const std::vector<uint8_t> none = DrawFrame(1.0f, &context);
    vehicles->flags |= BZ_LUMP_ACTIVE;
    ASSERT_EQ(cars.size(), none.size());
    int64_t changed = 0;
    for (size_t i = 0; i + 3 < cars.size(); i += 4)
        if (std::abs(cars[i] - none[i]) + std::abs(cars[i + 1] - none[i + 1]) +
                std::abs(cars[i + 2] - none[i + 2]) >
            30)
            ++changed;
    // A car of about 5 x 2 m some 8 m away covers a good part of the picture.
    EXPECT_GT(changed, int64_t(kScreenW) * kScreenH / 20) << changed;
}

// The cars' shadows on the road: the limousine seen from the north-east, the side the sun
// throws them to, with its shadows and with every car's shadow lumps put out of the scene. Where
// the two pictures differ the shadowed road is darkened by half (the car itself is drawn over
// its own shadow), over a patch of road round the car's foot.
TEST_F(SampleSquareGlTest, TheCarsCastTheirShadowsOnTheRoad)
{
    KeepAlive keep;
    GameCamera *camera = StartTheMotorcade();
    ASSERT_NE(camera, nullptr);
    std::vector<bzLump *> shadows;
    for (GameVehicle *v = Vehicle_First(); v; v = Vehicle_Next(v))
        for (bzLump *l = v->body; l; l = bz_Lump_NextPreOrder(l, v->body))
            if (l->type == BZ_LUMP_TYPE_STENCIL_SHADOW)
                shadows.push_back(l);
    ASSERT_EQ(shadows.size(), 20u); // a body and four wheels on each of the three cars and the bike
    ASSERT_TRUE(LookAtTheLimousine(camera, {{{5.0f, 2.5f, 6.0f}}}, 0.3f));
    GameContext context = {};
    const uint32_t reports = bz_Error_ReportCount();
    const std::vector<uint8_t> shaded = DrawFrame(1.0f, &context);
    SavePicture("sample_square_car_shadows", kScreenW, kScreenH, shaded);
    for (bzLump *l : shadows)
        l->flags &= ~static_cast<uint32_t>(BZ_LUMP_ACTIVE);
    const std::vector<uint8_t> plain = DrawFrame(1.0f, &context);
    SavePicture("sample_square_car_no_shadows", kScreenW, kScreenH, plain);
    for (bzLump *l : shadows)
        l->flags |= BZ_LUMP_ACTIVE;
    EXPECT_EQ(bz_Error_ReportCount(), reports)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
    ASSERT_EQ(shaded.size(), plain.size());
    int64_t halved = 0, otherwise = 0;
    for (size_t i = 0; i + 3 < plain.size(); i += 4)
    {
        int32_t diff = 0;
        bool half = true;
        for (size_t c = 0; c < 3; ++c)
        {
            diff += std::abs(shaded[i + c] - plain[i + c]);
            half = half && std::abs(2 * shaded[i + c] - plain[i + c]) <= 4;
        }
        if (diff <= 6)
            continue;
        ++(half ? halved : otherwise);
    }
    // The body's shadow alone, some 2 x 6 m a few metres off, covers a good patch.
    EXPECT_GT(halved, int64_t(kScreenW) * kScreenH / 50) << halved;
    EXPECT_LT(otherwise, halved / 50) << otherwise;
}
} // namespace
namespace
{
// The escort motorcycle's rider sits astride it: seen from the road's side, the figure drawn
// over the bike (the characters put out of the scene for a second picture) stands up from its
// saddle, its head over the bike's middle line.
TEST_F(SampleSquareGlTest, TheEscortMotorcyclesRiderSitsAstrideIt)
{
    KeepAlive keep;
    const ScriptPersonCalls saved = gScriptPersonCalls;
    ASSERT_EQ(StartRender(), 0);
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    Character_RegisterDebugVariables(gGameViewPorts.world);
    CharacterActors_Install();
    Vehicle_InstallScriptCalls();
    ASSERT_TRUE(PrepareSampleLevel());
    ASSERT_NE(gLevel.currentLevel, nullptr);
    ScriptActor *bike = Scripting_FindActor("EscortBike");
    bzLump *body = bike ? Scripting_GetActorLump(bike) : nullptr;
    Character *rider = Character_OfActor(Scripting_FindActor("BikeRider"));
    ASSERT_TRUE(body && rider);
    for (int32_t i = 0; i < 10; ++i)
        Character_Update(rider, 0.1f);
    ASSERT_NE(rider->current, nullptr);
    EXPECT_STREQ(rider->current->name, "Straddle");
    EXPECT_EQ(rider->lump->parent, body);
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, body, nullptr);
    const bzM34 *head = Character_GetBoneMatrix(rider, rider->type->headBone);
    ASSERT_NE(head, nullptr);
    bzV3 headAt;
    bz_M34_InverseTransformPointInto(&world, &headAt, &head->row[3]);
    EXPECT_LT(std::fabs(headAt.x), 0.25f);
    EXPECT_GT(headAt.y, 1.2f);

    const bzV3 at = world.row[3];
    Camera_Reset(camera, gLevel.viewPoint);
    Camera_SetMode(CAMERA_MODE_TRACK);
    const bzV3 from = {{{at.x - 4.0f, at.y + 1.5f, at.z + 1.0f}}};
    Camera_SetAnchor(nullptr, 1, nullptr, &from);
    const bzV3 middle = {{{at.x, at.y + 0.9f, at.z}}};
    Camera_SetLookAt(nullptr, 1, &middle);
    ViewPorts_UseGameView();
    gGameFlow.state = GAME_STATE_PLAY;
    GameContext context = {};
    const std::vector<uint8_t> riding = DrawFrame(1.0f, &context);
    SavePicture("sample_square_bike_rider", kScreenW, kScreenH, riding);
    bzLump *chars = Character_NonOctreeLump();
    ASSERT_NE(chars, nullptr);
    rider->lump->flags &= ~static_cast<uint32_t>(BZ_LUMP_ACTIVE);
    const std::vector<uint8_t> bare = DrawFrame(1.0f, &context);
    rider->lump->flags |= BZ_LUMP_ACTIVE;
    ASSERT_EQ(riding.size(), bare.size());
    // Where the two differ: the figure, counted above and below the picture's middle (the bike
    // stands round the middle, the rider's body over it).
    int64_t above = 0, changed = 0;
    for (size_t i = 0; i + 3 < riding.size(); i += 4)
        if (std::abs(riding[i] - bare[i]) + std::abs(riding[i + 1] - bare[i + 1]) +
                std::abs(riding[i + 2] - bare[i + 2]) >
            30)
        {
            ++changed;
            if (i / 4 / kScreenW >= kScreenH / 2) // the rows run from the bottom up
                ++above;
        }
    EXPECT_GT(changed, int64_t(kScreenW) * kScreenH / 100) << changed;
    EXPECT_GT(above, changed / 2) << above << " of " << changed;
    Character_DestroyAll();
    CharType_Clear();
    for (ScriptActor *a = gScriptActors.script ? gScriptActors.script->lastActor : nullptr; a;
         a = a->previous)
        if (a->type == SCRIPT_ACTOR_PERSON)
            a->object = nullptr;
    gScriptPersonCalls = saved;
}
} // namespace
