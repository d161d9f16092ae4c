// Sound sets loaded by name, from folders and from sound scripts, counted by reference, and
// the source tree that groups them; bad folders and scripts, and a bounded fuzz of the script
// reader.
#include "sound/Sound.h"
#include "sound/SoundSource.h"

#include "core/Random.h"

#include "SoundLayerSupport.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>

#include <sys/stat.h>

namespace
{
void MakeFolder(const std::string &path)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

std::set<std::string> SetNames(const bzSoundSource *source)
{
    std::set<std::string> names;
    for (const bzSoundSet *s = source->firstSet; s; s = s->nextInSource)
        names.insert(s->name);
    return names;
}
} // namespace

TEST_F(SoundLayerTest, TheSamePathTwiceGivesOneSetWithTwoReferences)
{
    WriteToneWave("Door", 0.25f);
    bzSoundSet *first = bz_SoundSet_Load("Door", nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "Door");
    EXPECT_STREQ(first->path, "Door.WAV");
    EXPECT_EQ(first->references, 1);
    EXPECT_EQ(bz_SoundSet_Load("DOOR", "other name"), first); // the same file, case-blind
    EXPECT_EQ(first->references, 2);
    EXPECT_EQ(bz_SoundSet_GetCount(), 1);
    EXPECT_EQ(bz_SoundSet_FindByName("door"), first);
    EXPECT_EQ(bz_SoundSet_FindByPath("dOOr.wav"), first);
    EXPECT_EQ(bz_SoundSet_FindByName("window"), nullptr);
    bz_SoundSet_Release(first);
    EXPECT_EQ(bz_SoundSet_GetCount(), 1);
    bz_SoundSet_Release(first);
    EXPECT_EQ(bz_SoundSet_GetCount(), 0);

    // A name longer than 31 characters is cut; a missing file gives nothing, unless the sound
    // folder holds it.
    WriteToneWave("a_rather_long_name_for_a_sound_file", 0.25f);
    bzSoundSet *longName = bz_SoundSet_Load("a_rather_long_name_for_a_sound_file", nullptr);
    ASSERT_NE(longName, nullptr);
    EXPECT_EQ(std::strlen(longName->name), 31u);
    EXPECT_EQ(bz_SoundSet_Load("missing", nullptr), nullptr);
    MakeFolder("bank");
    WriteToneWave("bank/missing", 0.25f);
    bz_Sound_SetFolder("bank\\");
    bzSoundSet *found = bz_SoundSet_Load("elsewhere\\missing", nullptr);
    bz_Sound_SetFolder(nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->name, "missing");
    EXPECT_EQ(bz_SoundSet_Load(nullptr, nullptr), nullptr);
}

TEST_F(SoundLayerTest, AFolderOfWavesGivesASourceOfThemWithoutTheirExtensions)
{
    MakeFolder("sfx");
    for (const char *name : {"sfx/one.wav", "sfx/Two.WAV", "sfx/three.Wav"})
    {
        std::string base = name;
        WriteToneWave(base.substr(0, base.find('.')), 0.1f);
        std::rename((base.substr(0, base.find('.')) + ".WAV").c_str(), name);
    }
    WriteWholeFile("sfx/notes.txt", "not a sound");
    WriteWholeFile("sfx/broken.wav", "RIFF\x10\0\0\0WAVEjunk"); // a wave in name only
    bzSoundSource *source = bz_SoundSource_LoadFolder("effects", "sfx");
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->name, "effects");
    EXPECT_EQ(source->setCount, 3);
    EXPECT_EQ(SetNames(source), (std::set<std::string>{"one", "Two", "three"}));
    EXPECT_EQ(bz_SoundSet_GetCount(), 3);
    EXPECT_EQ(bz_SoundSource_FindSet(source, "TWO")->source, source);
    EXPECT_EQ(bz_SoundSource_FindSet(source, "four"), nullptr);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_NE(bz_SoundSource_GetSet(source, k), nullptr);
    EXPECT_EQ(bz_SoundSource_GetSet(source, 3), nullptr);
    EXPECT_EQ(bz_SoundSource_GetSet(source, -1), nullptr);

    // A uniformly drawn set, never past the count.
    std::set<const bzSoundSet *> drawn;
    for (int k = 0; k < 200; ++k)
    {
        const bzSoundSet *set = bz_SoundSource_RandomSet(source);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->source, source);
        drawn.insert(set);
    }
    EXPECT_EQ(drawn.size(), 3u);
    // The source held the only references: releasing it frees the sets.
    bz_SoundSource_Release(source);
    EXPECT_EQ(bz_SoundSet_GetCount(), 0);

    bzSoundSource *none = bz_SoundSource_LoadFolder("none", "no_such_folder");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->setCount, 0);
    EXPECT_EQ(bz_SoundSource_RandomSet(none), nullptr);
    bz_SoundSource_Release(none);
}

TEST_F(SoundLayerTest, AScriptGivesASourceTreeOfItsSets)
{
    MakeFolder("scripts");
    MakeFolder("common");
    WriteToneWave("scripts/shot", 0.1f);
    WriteToneWave("scripts/ricochet", 0.1f);
    WriteToneWave("scripts/engine", 0.1f);
    WriteToneWave("common/bell", 0.1f);
    WriteToneWave("common/horn", 0.1f);
    WriteWholeFile("scripts/bank.txt", "[OTHER]\n"
                                       "engine\n"
                                       "[WEAPONS]\n"
                                       "shot\n"
                                       "Whine, ricochet.wav\n"
                                       "  \t\n"
                                       "// a comment\n"
                                       "<Town>\n"
                                       "Bell\tcommon\\bell\n"
                                       "engine three tokens\n"
                                       "nothing_here\n"
                                       "<Far>\n"
                                       "common\\horn\n"
                                       "[NEXT]\n"
                                       "engine\n");
    bzSoundSource *root = bz_SoundSource_LoadScript("scripts\\bank.txt", "Guns", "WEAPONS");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "Guns");
    EXPECT_EQ(SetNames(root), (std::set<std::string>{"shot", "Whine"}));
    bzSoundSource *town = bz_SoundSource_Find(root, "town");
    bzSoundSource *far = bz_SoundSource_Find(root, "Far");
    ASSERT_TRUE(town && far);
    EXPECT_EQ(town->parent, root);
    EXPECT_EQ(root->firstChild, far); // each child is the first child when made
    EXPECT_EQ(SetNames(town), (std::set<std::string>{"Bell"}));
    EXPECT_EQ(SetNames(far), (std::set<std::string>{"horn"}));
    EXPECT_EQ(town->firstSet->references, 1); // the loader's reference went to the source
    EXPECT_EQ(bz_SoundSource_FindSet(root, "bell"), town->firstSet);
    EXPECT_EQ(bz_SoundSet_FindByName("engine"), nullptr); // other sections are not read
    EXPECT_EQ(bz_SoundSet_GetCount(), 4);

    // Releasing the root releases its children first, and with them every set.
    bz_SoundSource_Release(root);
    EXPECT_EQ(bz_SoundSet_GetCount(), 0);

    // The name names the section when none is given; a missing one or a missing file: none.
    bzSoundSource *other = bz_SoundSource_LoadScript("scripts\\bank.txt", "OTHER", nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->setCount, 1);
    bz_SoundSource_Release(other);
    EXPECT_EQ(bz_SoundSource_LoadScript("scripts\\bank.txt", "Guns", "NO SUCH"), nullptr);
    EXPECT_EQ(bz_SoundSource_LoadScript("scripts\\none.txt", "Guns", "WEAPONS"), nullptr);
    EXPECT_EQ(bz_SoundSource_LoadScript(nullptr, "Guns", nullptr), nullptr);
}

TEST_F(SoundLayerTest, BadScriptsLoadWhatTheyCanAndNothingElse)
{
    WriteToneWave("good", 0.1f);
    WriteWholeFile("bad.wav", "RIFF");
    std::string script = "[BANK]\n";
    script += std::string(4000, 'x') + "\n";              // a long line
    script += "missing\n";                                // no such file
    script += "one two three\n";                          // three tokens
    script += std::string("\x01\xff\x80 \x02", 5) + "\n"; // binary bytes
    script += "bad\n";                                    // not a wave
    script += "<>\n";                                     // an empty key ends the list
    script += "good\n";
    WriteWholeFile("bad.txt", script);
    bzSoundSource *source = bz_SoundSource_LoadScript("bad.txt", "BANK", nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->setCount, 0);
    bz_SoundSource_Release(source);

    WriteWholeFile("empty.txt", "[EMPTY]\n[BANK]\ngood\n");
    source = bz_SoundSource_LoadScript("empty.txt", "EMPTY", nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->setCount, 0);
    EXPECT_EQ(source->firstChild, nullptr);
    bz_SoundSource_Release(source);
    EXPECT_EQ(bz_SoundSet_GetCount(), 0);
}

TEST_F(SoundLayerTest, SourcesAttachDetachAndNeverLoop)
{
    bzSoundSource *a = bz_SoundSource_Create("a");
    bzSoundSource *b = bz_SoundSource_Create("b");
    bzSoundSource *c = bz_SoundSource_Create("c");
    bz_SoundSource_Attach(a, b);
    bz_SoundSource_Attach(b, c);
    bz_SoundSource_Attach(c, a); // would make a loop: refused
    EXPECT_EQ(a->parent, nullptr);
    EXPECT_EQ(bz_SoundSource_Find(a, "C"), c);
    bz_SoundSource_Detach(c);
    EXPECT_EQ(bz_SoundSource_Find(a, "c"), nullptr);
    // A set moved to another source leaves the first.
    bzSoundSet *set = Tone("moved", 0.1f);
    bz_SoundSource_AddSet(b, set);
    bz_SoundSource_AddSet(c, set);
    EXPECT_EQ(b->setCount, 0);
    EXPECT_EQ(c->setCount, 1);
    EXPECT_EQ(set->references, 2);
    bz_SoundSource_RemoveSet(set);
    EXPECT_EQ(set->references, 1);
    EXPECT_EQ(c->setCount, 0);
    bz_SoundSource_Release(a);
    bz_SoundSource_Release(c);
    bz_SoundSet_Release(set);
    EXPECT_EQ(bz_SoundSet_GetCount(), 0);
}

// Scripts of random lines over a few generated waves, for a bounded time: every set the
// source tree holds is a loaded set, and releasing the tree frees every set.
TEST_F(SoundLayerTest, ScriptFuzz)
{
    MakeFolder("fz");
    const char *names[] = {"a", "b", "c"};
    for (const char *n : names)
        WriteToneWave(std::string("fz/") + n, 0.05f);
    TestRandom random(68);
    auto Int = [&random](int lo, int hi)
    { return std::uniform_int_distribution<int>(lo, hi)(random.rng); };
    const char *pieces[] = {"a",   "b", "c", "fz\\a", "fz\\B", "nope", "<k>",   "<",    "[",
                            "[X]", ",", " ", "\t",    "//",    "\xff", "<kid>", "name", ".wav"};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int rounds = 0;
    // A fixed number of cases first, so that a busy machine tries as many as an idle one; more
    // while the time lasts.
    while (rounds < 40 || (std::chrono::steady_clock::now() < until && rounds < 400))
    {
        ++rounds;
        std::string text = "[S]\n";
        const int lines = Int(0, 12);
        for (int l = 0; l < lines; ++l)
        {
            const int parts = Int(0, 4);
            for (int p = 0; p < parts; ++p)
                text += pieces[Int(0, static_cast<int>(std::size(pieces)) - 1)];
            text += Int(0, 5) == 0 ? "\r\n" : "\n";
        }
        WriteWholeFile("fz/s.txt", text);
        bzSoundSource *root = bz_SoundSource_LoadScript("fz\\s.txt", "S", nullptr);
        ASSERT_NE(root, nullptr) << text;
        int32_t held = 0;
        for (const bzSoundSource *s : {root, root->firstChild})
            for (; s; s = s->nextSibling)
            {
                for (const bzSoundSet *set = s->firstSet; set; set = set->nextInSource)
                {
                    EXPECT_EQ(set->source, s);
                    EXPECT_NE(bz_SoundSet_FindByPath(set->path), nullptr);
                }
                held += s->setCount;
                if (s == root)
                    break;
            }
        EXPECT_LE(bz_SoundSet_GetCount(), 3);
        EXPECT_LE(bz_SoundSet_GetCount(), held);
        bz_SoundSource_Release(root);
        ASSERT_EQ(bz_SoundSet_GetCount(), 0) << text;
    }
}
