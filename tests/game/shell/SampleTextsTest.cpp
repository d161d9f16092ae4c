// The sample's text table against everything that asks it for words: the keys of the game's own
// tables (the HUD's texts, the replay's view targets and tape buttons, the loading steps, the
// briefing, the upload's and the mail's status lines), the keys the content's files name (the
// screen scripts' texts, the character types' body parts, the accessories' names) and the bones
// of every skeleton in the sample. Each has words of its own: not the not-found form, not the
// key spelled out, no "%a" placeholder. And the wound lines, put together from those words as
// the game puts them, read as sentences.
#include "files/Wad.h"
#include "game/shell/FrontEndChoices.h"
#include "game/frontend/FrontEndScript.h"
#include "game/forensics/HitReactions.h"
#include "game/view/Hud.h"
#include "game/shell/Level.h"
#include "game/replay/ReplayControl.h"
#include "game/common/ShotRecord.h"
#include "game/common/TextTable.h"
#include "models/Model.h"
#include "models/ModelLoad.h"
#include "models/Skeleton.h"
#include "pc/PcSystem.h"
#include "scene/Lump.h"

#include "FakeShotWorld.h"
#include "SampleScene.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
constexpr const char *kSampleData = TOLVANE_SAMPLE_DATA;

std::string Upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string &line)
{
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

struct AskedKey
{
    std::string key;
    std::string where;
};

void Ask(std::vector<AskedKey> &keys, const std::string &key, const std::string &where)
{
    for (const AskedKey &k : keys)
        if (k.key == key)
            return;
    keys.push_back({key, where});
}

// The keys a content file names: the line after "<TAGTEXT>", "<BOX>", "<SPHERE>" or "[NAME]",
// the second after "[LOAD_STRING]"; comments and blank lines skipped.
void AskContent(std::vector<AskedKey> &keys, const std::string &text, const std::string &where)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        line = Trimmed(line);
        if (!line.empty() && line.rfind("//", 0) != 0)
            lines.push_back(line);
    }
    for (size_t i = 0; i + 1 < lines.size(); ++i)
    {
        const std::string word = Upper(lines[i]);
        if (word == "<TAGTEXT>" || word == "<BOX>" || word == "<SPHERE>" || word == "[NAME]")
            Ask(keys, lines[i + 1], where);
        else if (word == "[LOAD_STRING]" && i + 2 < lines.size())
            Ask(keys, lines[i + 2], where);
    }
}

// A file of the tree (through the archive while it is mounted), whole.
std::string ReadThroughEngine(const std::string &name)
{
    bzFileHandle *file = bz_FileOpen(name.c_str(), "rb");
    if (!file)
        return "";
    const int32_t length = bz_FileLength(file);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    const size_t read = length > 0 ? bz_FileRead(file, text.data(), text.size()) : 0;
    bz_FileClose(file);
    text.resize(read);
    return text;
}

std::vector<fs::path> Sorted(const fs::path &folder, bool folders)
{
    std::vector<fs::path> out;
    if (fs::is_directory(folder))
        for (const fs::directory_entry &e : fs::directory_iterator(folder))
            if (folders ? e.is_directory() : e.is_regular_file())
                out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

bool HasExtension(const fs::path &path, const char *extension)
{
    return Upper(path.extension().string()) == extension;
}

// Runs in the sample tree with the start-up's archive mounted and the libraries open, the
// sample's text table loaded.
class SampleTextsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char here[1024] = {};
        PDGetCurrentDirectory(here, sizeof here);
        previous_ = here;
        ASSERT_EQ(PDSetCurrentDirectory(kSampleData), 1) << kSampleData;
        inTree_ = true;
        MountSampleArchives();
        scene_.Open();
        Text_LoadTable();
        ASSERT_GT(gTextTable.count, 0);
    }
    void TearDown() override
    {
        Text_FreeTable();
        if (!inTree_)
            return;
        scene_.CloseLevel();
        scene_.CloseLibraries();
        bz_WAD_Close();
        PDSetCurrentDirectory(previous_.c_str());
    }

    // Every key the game's code and the sample's content ask the text table for.
    std::vector<AskedKey> AskedKeys()
    {
        std::vector<AskedKey> keys;
        for (const char *key : gHudTextKeys)
            if (key)
                Ask(keys, key, "the HUD's texts");
        Replay_ResetModule();
        for (const ReplayTarget &t : gReplayViews.targets)
            Ask(keys, t.captionKey, std::string("the replay target ") + t.actorName);
        for (const TapeButton &b : gTapeTransport.buttons)
            Ask(keys, b.caption, "the tape buttons");
        for (const char *key : gLoadingTextKeys)
            Ask(keys, key, "the loading steps");
        for (const char *key : gBriefingTextKeys)
            Ask(keys, key, "the briefing");
        for (const char *key : gUploadStatusTextKeys)
            if (key)
                Ask(keys, key, "the upload's status");
        for (const char *key : gMailStatusTextKeys)
            Ask(keys, key, "the mail's status");
        // The screen scripts, from the archive.
        for (int32_t i = 0; i < FRONTEND_SCREEN_SLOTS; ++i)
            if (const char *name = FrontEnd_ScreenName(i))
            {
                const std::string file = std::string("DATA\\FRONTEND\\") + name + ".TXT";
                const std::string text = ReadThroughEngine(file);
                EXPECT_FALSE(text.empty()) << file;
                AskContent(keys, text, file);
            }
        // The character types' body parts, the accessories' names and the bones of every
        // skeleton of the body forms.
        for (const fs::path &file : Sorted("DATA/CHARACTERS/TYPES", false))
            if (HasExtension(file, ".TXT"))
                AskContent(keys, ReadWholeFile(file.string()), file.string());
        for (const fs::path &folder : Sorted("DATA/CHARACTERS/COMMON", true))
            for (const fs::path &file : Sorted(folder, false))
                if (HasExtension(file, ".TXT"))
                    AskContent(keys, ReadWholeFile(file.string()), file.string());
        for (const fs::path &folder : Sorted("DATA/CHARACTERS/BODYFORMS", true))
            for (const fs::path &file : Sorted(folder, false))
                if (HasExtension(file, ".MDL"))
                {
                    const std::string name = "DATA\\CHARACTERS\\BODYFORMS\\" +
                                             folder.filename().string() + "\\" +
                                             file.stem().string();
                    bzModel *model = bz_LoadModel(name.c_str());
                    EXPECT_NE(model, nullptr) << name;
                    const bzSkeleton *skeleton =
                        model && model->part ? model->part->skeleton : nullptr;
                    if (!skeleton)
                        ADD_FAILURE() << name << " has no skeleton";
                    for (int32_t b = 0; skeleton && b < skeleton->boneCount; ++b)
                        Ask(keys,
                            std::string(skeleton->bones[b].name,
                                        strnlen(skeleton->bones[b].name, BZ_BONE_NAME_LENGTH)),
                            "the skeleton of " + name);
                    if (model)
                        bz_ReleaseModel(model);
                }
        return keys;
    }

    SampleScene scene_;
    std::string previous_;
    bool inTree_ = false;
};

TEST_F(SampleTextsTest, EveryKeyAskedForHasWordsOfItsOwn)
{
    const std::vector<AskedKey> keys = AskedKeys();
    // The code's tables alone ask for the 71 HUD texts, 11 targets, 14 captions, 6 loading
    // steps, 5 briefing lines and 4 upload lines (the 6 mail lines are HUD texts too); the
    // content adds the screens' texts, 3 body parts, 4 accessories and 18 bones.
    EXPECT_GT(keys.size(), 71u + 11u + 14u + 6u + 5u + 4u + 3u + 4u + 18u);
    int32_t bones = 0;
    for (const AskedKey &k : keys)
        bones += k.where.find("skeleton") != std::string::npos;
    EXPECT_EQ(bones, 18);
    for (const AskedKey &k : keys)
    {
        SCOPED_TRACE(k.key + " (" + k.where + ")");
        char text[TEXT_LINE_SIZE];
        Text_Lookup(text, k.key.c_str());
        const std::string words = text;
        EXPECT_EQ(words.find("NOT FOUND"), std::string::npos) << words;
        EXPECT_FALSE(Trimmed(words).empty());
        // Never the key itself, nor (for a key of several words) its words with blanks for its
        // "_" and a capital first ("Verb hit", "Button email self"); the "%a" and "%b" of the
        // polling screen's numbers appear nowhere.
        EXPECT_NE(Trimmed(words), k.key);
        std::string spelled;
        for (size_t i = 0; i < k.key.size(); ++i)
            spelled += k.key[i] == '_' ? ' '
                                       : static_cast<char>(i == 0 ? std::toupper(k.key[i])
                                                                  : std::tolower(k.key[i]));
        if (k.key.find('_') != std::string::npos)
        {
            EXPECT_NE(Trimmed(words), spelled) << words;
        }
        EXPECT_EQ(Upper(words).find("%A"), std::string::npos) << words;
        EXPECT_EQ(Upper(words).find("%B"), std::string::npos) << words;
    }
}

// What the player reads in the key texts: the help names the menu's real key, the six mail
// lines are the front end's own words, the replay's caption reads as a sentence.
TEST_F(SampleTextsTest, TheTextsReadAsTheGameShowsThem)
{
    char text[TEXT_LINE_SIZE];
    bool menuKey = false;
    for (const char *key : {"HELP_LINE_1", "HELP_LINE_2", "HELP_LINE_3", "HELP_LINE_4"})
    {
        Text_Lookup(text, key);
        EXPECT_EQ(std::strstr(text, "Esc"), nullptr) << key << ": " << text;
        menuKey = menuKey || std::strncmp(text, "P:", 2) == 0;
    }
    EXPECT_TRUE(menuKey) << "no help line names P for the menu";
    Text_Lookup(text, "BUTTON_EMAIL_SELF");
    EXPECT_STREQ(text, "Mail the report to yourself");
    char watching[TEXT_LINE_SIZE], from[TEXT_LINE_SIZE], limo[TEXT_LINE_SIZE],
        window[TEXT_LINE_SIZE];
    Text_Lookup(watching, "WATCHING");
    Text_Lookup(from, "FROM");
    Text_Lookup(limo, "POS_LIMO");
    Text_Lookup(window, "POS_HARRAND");
    EXPECT_EQ(std::string(watching) + " " + limo + " " + from + " " + window,
              "Watching the State Limo from the high window");
}

// The wound lines of Forensic_DescribePath with the sample's words, on stand-in actors: the
// possessive joined to the name, the article carried by the link only.
class SampleWoundLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string table = ReadWholeFile(std::string(kSampleData) + "/DATA/Text.TXT");
        ASSERT_FALSE(table.empty());
        mkdir("DATA", 0755);
        WriteWholeFile("DATA/Text.TXT", table);
        Text_LoadTable();
        car_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Limo");
        world_.car = car_;
        target_ = world_.Actor("VESSAR", SCRIPT_ACTOR_PERSON);
        limo_ = world_.Actor("the State Limo", SCRIPT_ACTOR_VEHICLE, car_);
    }
    void TearDown() override
    {
        Text_FreeTable();
        bz_Lump_DestroyTree(car_);
    }
    std::string Line(ScriptActor *actor, uint32_t flags, const char *bone,
                     const char *part = nullptr)
    {
        BulletPath p{};
        p.actor = actor;
        p.flags = flags;
        p.boneCount = 1;
        p.bones[0] = 3;
        std::strncpy(p.boneNames[0], bone, SHOT_BONE_NAME_SIZE - 1);
        world_.bodyPart = part;
        Forensic_DescribePath(&p, nullptr);
        return p.description;
    }

    ScopedTempDir dir_;
    FakeShotWorld world_;
    bzLump *car_ = nullptr;
    ScriptActor *target_ = nullptr;
    ScriptActor *limo_ = nullptr;
};

TEST_F(SampleWoundLineTest, TheLinesReadAsSentences)
{
    char head[TEXT_LINE_SIZE];
    Text_Lookup(head, "BODY_PART_HEAD");
    EXPECT_EQ(
        Line(target_, PATH_CHARACTER | PATH_VITAL_BONE | PATH_REACTION_SENT, "Bip01 Head", head),
        "Hit VESSAR in the head and killed him");
    EXPECT_EQ(Line(target_, PATH_CHARACTER | PATH_EXIT | PATH_BODY_PASSED, "Bip01 L UpperArm"),
              "Exited VESSAR's left upper arm");
    EXPECT_EQ(Line(target_, PATH_CHARACTER | PATH_BODY_PASSED, "Bip01 R Toe0"),
              "Hit VESSAR in his right toes");
    EXPECT_EQ(Line(limo_, PATH_VEHICLE | PATH_AT_REST, ""), "Hit the State Limo and lodged there");
    EXPECT_EQ(Line(limo_, PATH_VEHICLE | PATH_SMASHED, ""), "Smashed a window of the State Limo");
    EXPECT_EQ(Line(nullptr, PATH_GLANCED, ""), "Hit the scenery and glanced off");
}
} // namespace
