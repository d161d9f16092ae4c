// Character types read from type files written into a temporary DATA, over body forms made in
// code: the sections in their order, the animation keys and their suffixes, the shared table of
// animation entries and its bound, the spine weights, the body parts, accessories and head-wound
// details, the wound fields the shots read, the missing type's report, the table limits, and a
// fuzzed reader whose sets only ever hold entries of the shared table.
#include "game/characters/CharAnim.h"
#include "game/characters/CharType.h"
#include "game/characters/Character.h"

#include "CharacterFigure.h"
#include "core/Error.h"
#include "models/Animation.h"
#include "models/ModelAccess.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
const std::vector<const char *> kFullBones = {"pelvis",       "spine",     "spine1", "spine2",
                                              "neck",         "head",      "L Toe",  "R Toe",
                                              "Bip01 Spine1", "Bip01 Head"};

// An unturned frame (rows x, y, z) at the position.
void ExpectFrame(const bzM34 &m, const bzV3 &at)
{
    const bzV3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int32_t r = 0; r < 3; ++r)
    {
        EXPECT_NEAR(m.row[r].x, axes[r].x, 1e-5f) << "row " << r;
        EXPECT_NEAR(m.row[r].y, axes[r].y, 1e-5f) << "row " << r;
        EXPECT_NEAR(m.row[r].z, axes[r].z, 1e-5f) << "row " << r;
    }
    EXPECT_NEAR(m.row[3].x, at.x, 1e-5f);
    EXPECT_NEAR(m.row[3].y, at.y, 1e-5f);
    EXPECT_NEAR(m.row[3].z, at.z, 1e-5f);
}

class CharTypeTest : public ::testing::Test
{
protected:
    void SetUp() override { bz_Models_InstallSceneServices(); }
    void TearDown() override
    {
        CharType_Clear();
        bz_Models_RemoveSceneServices();
    }
    // An animation file of the figure's bone count.
    static void WriteAnim(const std::string &name, int32_t frames = 10, int32_t bones = 10)
    {
        ASSERT_TRUE(WriteCharAnim(name, frames, bones, 0.1f));
    }
    static int32_t Bone(const CharType *type, const char *name)
    {
        return bz_Skeleton_FindBone(type->bodyForm->model, nullptr, 0, name);
    }
    ScopedTempDir dir_;
};

const char *const kFullType = "[BODYFORM]\n"
                              "Man\n"
                              "[ANIMATIONS]\n"
                              "<AMBIENT>\n"
                              "Idle\n"
                              "Idle2\n"
                              "<alerted_TRANS>\n"
                              "Turn\n"
                              "<ALERTED>\n"
                              "Look\n"
                              "<INJURED_SPECIFIC>\n"
                              "Bip01 Head\n"
                              "1, -1, 0\n"
                              "HeadHit\n"
                              "<INJURED_DEPENDENT>\n"
                              "Look\n"
                              "Stagger\n"
                              "<DEAD_RAG_DOLL>\n"
                              "Limp\n"
                              "<PANICKED_RANDOM_SPECIFIC>\n"
                              "Bip01 Spine1\n"
                              "0 0 1\n"
                              "Panic\n"
                              "<WAVE>\n"
                              "Wave\n"
                              "[SEX]\n"
                              "female\n"
                              "[HEART]\n"
                              "0.1 0.2 0.3\n"
                              "0.4, 0.5, 0.6\n"
                              "[BODY_PARTS]\n"
                              "<BOX>\n"
                              "PART_CHEST\n"
                              "Bip01 Spine1\n"
                              "1 -1 1\n"
                              "-1 1 -1\n"
                              "<SPHERE>\n"
                              "PART_SKULL\n"
                              "Bip01 Head\n"
                              "0 0.1 0\n"
                              "0.05, 9\n"
                              "[ACCESSORIES]\n"
                              "<DETACHABLE>\n"
                              "Hat\n"
                              "Bip01 Head\n"
                              "<DETACHABLE2>\n"
                              "Glasses\n"
                              "head\n"
                              "<FIXED>\n"
                              "Coat\n"
                              "spine\n"
                              "<HEAD_WOUND>\n"
                              "Wound\n"
                              "Bip01 Head\n"
                              "Spurt\n"
                              "BLOOD\n"
                              "[HEAD_WOUND_DETAILS]\n"
                              "-0.1 -0.2 -0.3\n"
                              "0.1 0.2 0.3\n"
                              "Wound\n"
                              "Spurt\n"
                              "[PREPROCESS]\n";

TEST_F(CharTypeTest, ATypeFileFillsEverySection)
{
    ASSERT_NE(Character_AddBodyForm("Man", MakeFigureTree(kFullBones)), nullptr);
    for (const char *a :
         {"Idle", "Idle2", "Turn", "Look", "HeadHit", "Stagger", "Limp", "Panic", "Wave"})
        WriteAnim(a);
    WriteCharType("Lady", kFullType);
    CharType *t = Character_FindType("lady");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Character_FindType("LADY"), t);
    EXPECT_EQ(t->index, 0);
    ASSERT_NE(t->bodyForm, nullptr);
    ASSERT_NE(t->bodyForm->model, nullptr);
    EXPECT_EQ(t->female, 1);
    EXPECT_EQ(t->flags, CHAR_TYPE_PREPROCESS);

    // The normal and transition sets.
    const CharAnimSet &ambient = t->sets[CHAR_AMBIENT][0];
    ASSERT_EQ(ambient.count, 2);
    EXPECT_STREQ(ambient.anims[0]->name, "Idle");
    EXPECT_STREQ(ambient.anims[1]->name, "Idle2");
    EXPECT_NE(ambient.anims[0]->animation, nullptr);
    ASSERT_EQ(t->sets[CHAR_ALERTED][1].count, 1);
    EXPECT_STREQ(t->sets[CHAR_ALERTED][1].anims[0]->name, "Turn");
    ASSERT_EQ(t->sets[CHAR_ALERTED][0].count, 1);
    EXPECT_EQ(t->sets[CHAR_AMBIENT][1].count, 0);

    // "_SPECIFIC": the bone and the direction; "_DEPENDENT": the animation that must play.
    const CharAnimSet &injured = t->sets[CHAR_INJURED][0];
    ASSERT_EQ(injured.count, 2);
    EXPECT_EQ(injured.anims[0]->bone, Bone(t, "Bip01 Head"));
    EXPECT_GE(injured.anims[0]->bone, 0);
    EXPECT_EQ(injured.anims[0]->direction.x, 1.0f);
    EXPECT_EQ(injured.anims[0]->direction.y, -1.0f);
    EXPECT_EQ(injured.anims[1]->bone, -1);
    ASSERT_NE(injured.anims[1]->dependency, nullptr);
    EXPECT_STREQ(injured.anims[1]->dependency->name, "Look");
    // The dependency is an entry of its own, apart from the ALERTED one of that name.
    EXPECT_NE(injured.anims[1]->dependency, t->sets[CHAR_ALERTED][0].anims[0]);

    // "_RAG_DOLL"; and only the first suffix found counts: "_SPECIFIC" before "_RANDOM".
    ASSERT_EQ(t->sets[CHAR_DEAD][0].count, 1);
    EXPECT_EQ(t->sets[CHAR_DEAD][0].anims[0]->flags, CHAR_ANIM_RAG_DOLL_ONLY);
    ASSERT_EQ(t->sets[CHAR_PANICKED][0].count, 1);
    EXPECT_EQ(t->sets[CHAR_PANICKED][0].anims[0]->flags, 0u);
    EXPECT_EQ(t->sets[CHAR_PANICKED][0].anims[0]->bone, Bone(t, "Bip01 Spine1"));
    // A key naming no state fills state 0.
    ASSERT_EQ(t->sets[CHAR_STATE_NONE][0].count, 1);
    EXPECT_STREQ(t->sets[CHAR_STATE_NONE][0].anims[0]->name, "Wave");

    // Heart, bones and weights.
    EXPECT_EQ(t->heart[0].x, 0.1f);
    EXPECT_EQ(t->heart[1].z, 0.6f);
    EXPECT_EQ(t->spine, Bone(t, "spine"));
    EXPECT_EQ(t->spine1, 2);
    EXPECT_EQ(t->spine2, 3);
    EXPECT_EQ(t->leftToe, 6);
    EXPECT_EQ(t->rightToe, 7);
    for (float w : t->spineWeights)
        EXPECT_FLOAT_EQ(w, 1.0f / 3.0f);
    // The spine's neutral frame: the figure stands straight (its bones unturned), each spine
    // bone's bind position 0.1 above its parent, a third each.
    ExpectFrame(t->spineFrame, {0.0f, 0.1f, 0.0f});
    EXPECT_EQ(t->headBone, 9);
    EXPECT_EQ(t->spineBone, 8);

    // Body parts: the box ordered per axis, the sphere's radius the first token.
    ASSERT_EQ(t->partCount, 2);
    EXPECT_EQ(t->parts[0].bone, 8);
    EXPECT_EQ(t->parts[0].box.min.x, -1.0f);
    EXPECT_EQ(t->parts[0].box.max.x, 1.0f);
    EXPECT_EQ(t->parts[0].box.min.z, -1.0f);
    EXPECT_NE(std::string(t->parts[0].name).find("PART_CHEST"), std::string::npos);
    EXPECT_EQ(t->parts[1].sphere, 1);
    EXPECT_EQ(t->parts[1].radius, 0.05f);
    const bzV3 inSkull = {0.0f, 0.12f, 0.01f}, outside = {0.0f, 0.3f, 0.0f};
    Character holder = {};
    holder.type = t;
    EXPECT_NE(Character_FindBodyPart(&holder, 9, &inSkull), nullptr);
    EXPECT_EQ(Character_FindBodyPart(&holder, 9, &outside), nullptr);
    EXPECT_EQ(Character_GetBodyPartName(Character_FindBodyPart(&holder, 8, &inSkull)),
              t->parts[0].name);

    // Accessories with their flags; the head wound with its two extra lines.
    ASSERT_EQ(t->accessoryCount, 4);
    EXPECT_EQ(t->accessories[0].flags, 0x1u);
    EXPECT_EQ(t->accessories[1].flags, 0x9u);
    EXPECT_STREQ(t->accessories[1].bone, "head");
    EXPECT_EQ(t->accessories[2].flags, 0u);
    EXPECT_EQ(t->accessories[3].flags, 0x2u);
    EXPECT_STREQ(t->accessories[3].animation, "Spurt");
    EXPECT_STREQ(t->accessories[3].impact, "BLOOD");
    EXPECT_EQ(t->headWoundSet, 1);
    EXPECT_EQ(t->headWound[0].x, -0.1f);
    EXPECT_STREQ(t->headWoundLump, "Wound");
    EXPECT_STREQ(t->headWoundAnim, "Spurt");

    // What the wound rules read.
    EXPECT_EQ(t->shot.vitalBone, 9);
    EXPECT_EQ(t->shot.secondKeyBone, 8);
    EXPECT_EQ(t->shot.firstWoundBoxSet, 1);
    EXPECT_EQ(t->shot.firstWoundBox.max.y, 0.2f);
    EXPECT_EQ(t->shot.secondWoundBox.min.z, 0.3f);
    EXPECT_EQ(t->shot.female, 1);

    // Prepared for the skeleton: root motion taken out, started at the origin.
    bzAnimation *idle = ambient.anims[0]->animation;
    EXPECT_EQ(ambient.anims[0]->prepared, 1);
    ASSERT_NE(idle->motionPositions, nullptr);
    EXPECT_EQ(idle->motionPositions[0].x, 0.0f);
    EXPECT_EQ(idle->motionPositions[0].z, 0.0f);
}

TEST_F(CharTypeTest, WithoutSpine2TheSpineBlendsHalfAndHalf)
{
    ASSERT_NE(
        Character_AddBodyForm("Thin", MakeFigureTree({"pelvis", "spine", "spine1", "Bip01 Head"})),
        nullptr);
    WriteCharType("Thin", "[BODYFORM]\nthin\n[SEX]\nMale\n");
    const CharType *t = Character_FindType("Thin");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bodyForm, Character_FindBodyForm("THIN"));
    EXPECT_EQ(t->spine2, 0);
    EXPECT_EQ(t->spineWeights[0], 0.5f);
    EXPECT_EQ(t->spineWeights[1], 0.5f);
    EXPECT_EQ(t->spineWeights[2], 0.0f);
    // The neutral frame of spine and spine1 (each 0.1 above its parent), half each.
    ExpectFrame(t->spineFrame, {0.0f, 0.1f, 0.0f});
    EXPECT_EQ(t->female, 0);
    // No "[HEART]": the default box; no head-wound details: the first box unset.
    EXPECT_EQ(t->shot.secondWoundBox.min.x, 0.001536f);
    EXPECT_EQ(t->shot.secondWoundBox.max.y, 0.084268f);
    EXPECT_EQ(t->shot.firstWoundBoxSet, 0);
    EXPECT_EQ(t->shot.secondKeyBone, -1);
    // No "[ANIMATIONS]": every set empty.
    for (const auto &pair : t->sets)
        EXPECT_EQ(pair[0].count + pair[1].count, 0);
}

TEST_F(CharTypeTest, AMissingTypeIsReportedAndGivesNone)
{
    KeepAlive keep;
    EXPECT_EQ(Character_FindType("Nobody"), nullptr);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't load char type");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Name = Nobody"), std::string::npos);
    EXPECT_EQ(CharType_Count(), 0);
}

TEST_F(CharTypeTest, AMissingSkinIsAScriptError)
{
    KeepAlive keep;
    ASSERT_NE(Character_AddBodyForm("Man", MakeFigureTree(kFullBones)), nullptr);
    WriteCharType("Pale", "[BODYFORM]\nMan\n[SKIN]\nnothing.img\n");
    const CharType *t = Character_FindType("Pale");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->skins[CHAR_SKIN_NORMAL], nullptr);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Script Error");
    EXPECT_NE(
        std::string(bz_Error_LastReportText()).find("references unknown material 'nothing.img'"),
        std::string::npos);
}

// The line after a "_SPECIFIC" key's bone is its direction: one that is not three numbers, or
// a key that ends before it, is reported and the direction stays zero; the line is never taken
// for an animation to load.
TEST_F(CharTypeTest, ASpecificKeysBadDirectionIsReportedNotLoadedAsAnAnimation)
{
    KeepAlive keep;
    ASSERT_NE(Character_AddBodyForm("Man", MakeFigureTree(kFullBones)), nullptr);
    for (const char *a : {"HeadHit", "Idle"})
        WriteAnim(a);
    struct Case
    {
        const char *file;
        const char *reported; // the bad line as the report quotes it
        int32_t injured;      // entries of the injured set
    } cases[] = {
        {"[BODYFORM]\nMan\n[ANIMATIONS]\n<INJURED_SPECIFIC>\nBip01 Head\nsideways\nHeadHit\n",
         "Bad direction 'sideways' in <INJURED_SPECIFIC>", 1},
        {"[BODYFORM]\nMan\n[ANIMATIONS]\n<INJURED_SPECIFIC>\nBip01 Head\n1, 2\nHeadHit\n",
         "Bad direction '1, 2' in <INJURED_SPECIFIC>", 1},
        {"[BODYFORM]\nMan\n[ANIMATIONS]\n<INJURED_SPECIFIC>\nBip01 Head\n<AMBIENT>\nIdle\n",
         "Bad direction '' in <INJURED_SPECIFIC>", 0},
    };
    int32_t n = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string name = "Bent" + std::to_string(n++);
        WriteCharType(name, c.file);
        const uint32_t reports = bz_Error_ReportCount();
        const int32_t entries = CharAnim_Count();
        const CharType *t = Character_FindType(name.c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(bz_Error_ReportCount(), reports + 1u);
        EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't load char type");
        EXPECT_NE(std::string(bz_Error_LastReportText()).find("Name = " + name), std::string::npos);
        EXPECT_NE(std::string(bz_Error_LastReportText()).find(c.reported), std::string::npos)
            << bz_Error_LastReportText();
        const CharAnimSet &injured = t->sets[CHAR_INJURED][0];
        ASSERT_EQ(injured.count, c.injured);
        for (int32_t i = 0; i < injured.count; ++i)
        {
            EXPECT_STREQ(injured.anims[i]->name, "HeadHit");
            EXPECT_EQ(injured.anims[i]->bone, Bone(t, "Bip01 Head"));
            EXPECT_EQ(injured.anims[i]->direction.x, 0.0f);
            EXPECT_EQ(injured.anims[i]->direction.y, 0.0f);
            EXPECT_EQ(injured.anims[i]->direction.z, 0.0f);
        }
        // No entry was made of the bad line.
        for (int32_t i = entries; i < CharAnim_Count(); ++i)
            EXPECT_TRUE(std::string(CharAnim_Get(i)->name) == "HeadHit" ||
                        std::string(CharAnim_Get(i)->name) == "Idle")
                << CharAnim_Get(i)->name;
    }
}

// A skinned body model that came prepared but without skeleton data (its file held source bones
// and no skeleton block) gets the data from its source bones when its body form is taken in,
// with a skin instance that holds a pose per bone; a model that has the data keeps it as it is.
TEST_F(CharTypeTest, ABodyFormsSkinnedModelWithoutSkeletonDataGetsItOnce)
{
    KeepAlive keep;
    for (const bool bare : {true, false})
    {
        SCOPED_TRACE(bare ? "without skeleton data" : "with skeleton data");
        bzModel *model = MakeFigureModel(kFullBones);
        ASSERT_NE(model->part, nullptr);
        if (bare) // rebuilt as a file's prepared part comes: render geometry, no skeleton data
        {
            ASSERT_EQ(bz_PrepareModelGeometry(model, BZ_PREPARE_REBUILD), 0);
        }
        const bzSkeleton *before = model->part->skeleton;
        ASSERT_EQ(before == nullptr, bare);
        bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Bodyform");
        bzLump *skin = bz_Lump_CreateSkinnedModel(model);
        bz_ReleaseModel(model);
        ASSERT_NE(skin, nullptr);
        bz_Lump_Attach(root, skin);
        const CharBodyForm *form = Character_AddBodyForm(bare ? "Bare" : "Boned", root);
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->model, model);
        const bzSkeleton *s = model->part->skeleton;
        ASSERT_NE(s, nullptr);
        if (!bare)
        {
            EXPECT_EQ(s, before);
        }
        EXPECT_EQ(s->boneCount, 10);
        EXPECT_EQ(bz_Skeleton_FindBone(model, nullptr, 0, "spine1"), 2);
        // Every part vertex is moved by one bone.
        EXPECT_EQ(s->influenceCount, static_cast<uint32_t>(model->part->vertexCount));
        const auto *instance = static_cast<const bzSkinInstance *>(skin->object);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(bz_Lump_GetSkinModel(instance), model);
        EXPECT_NE(instance->poses, nullptr);
    }
}

TEST_F(CharTypeTest, TheTablesStopAtAHundredTypesAndFiftyBodyForms)
{
    KeepAlive keep;
    for (int32_t i = 0; i < 101; ++i)
        WriteCharType("T" + std::to_string(i), "[BODYFORM]\nF" + std::to_string(i) + "\n");
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_NE(Character_FindType(("T" + std::to_string(i)).c_str()), nullptr) << i;
    EXPECT_EQ(Character_FindType("T100"), nullptr);
    EXPECT_EQ(CharType_Count(), 100);
    // Types 50 to 99 found no room for their body forms.
    EXPECT_NE(CharType_Get(49)->bodyForm, nullptr);
    EXPECT_EQ(CharType_Get(50)->bodyForm, nullptr);
    EXPECT_EQ(Character_FindBodyForm("Another"), nullptr);
    // A body form that did not load is kept without a model, and the type says so.
    EXPECT_EQ(CharType_Get(0)->bodyForm->model, nullptr);
}

TEST_F(CharTypeTest, TypesShareEntriesAndRandomMakesASecond)
{
    ASSERT_NE(Character_AddBodyForm("Man", MakeFigureTree(kFullBones)), nullptr);
    WriteAnim("Idle");
    WriteCharType("A", "[BODYFORM]\nMan\n[ANIMATIONS]\n<AMBIENT>\nIdle\n");
    WriteCharType("B", "[BODYFORM]\nMan\n[ANIMATIONS]\n<ambient>\nIDLE\n<AMBIENT_RANDOM>\nIdle\n");
    const CharType *a = Character_FindType("A");
    const CharType *b = Character_FindType("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->sets[CHAR_AMBIENT][0].count, 2);
    EXPECT_EQ(a->sets[CHAR_AMBIENT][0].anims[0], b->sets[CHAR_AMBIENT][0].anims[0]);
    EXPECT_NE(b->sets[CHAR_AMBIENT][0].anims[1], a->sets[CHAR_AMBIENT][0].anims[0]);
    EXPECT_EQ(b->sets[CHAR_AMBIENT][0].anims[1]->flags, CHAR_ANIM_RANDOM_START);
    EXPECT_EQ(CharAnim_Count(), 2);
    EXPECT_EQ(CharAnim_IndexOf(b->sets[CHAR_AMBIENT][0].anims[1]), 1);
}

TEST_F(CharTypeTest, BadAnimationFilesLeaveEntriesWithoutAnimation)
{
    ASSERT_NE(Character_AddBodyForm("Man", MakeFigureTree(kFullBones)), nullptr);
    WriteAnim("Whole");
    const std::string whole = ReadWholeFile("DATA/CHARACTERS/ANIMATIONS/Whole.ANM");
    WriteDataFile("DATA/CHARACTERS/ANIMATIONS/Cut.ANM", whole.substr(0, whole.size() / 2));
    WriteDataFile("DATA/CHARACTERS/ANIMATIONS/Empty.ANM", "");
    // Bones that the skeleton does not have: loaded, never prepared for it.
    WriteAnim("Wide", 4, 12);
    WriteCharType("Odd", "[BODYFORM]\nMan\n[ANIMATIONS]\n<AMBIENT>\nCut\nEmpty\nGone\nWide\n"
                         "<MYSTERY>\n[NONSENSE]\n<KEY>\nvalue\n");
    const CharType *t = Character_FindType("Odd");
    ASSERT_NE(t, nullptr);
    const CharAnimSet &set = t->sets[CHAR_AMBIENT][0];
    ASSERT_EQ(set.count, 4);
    EXPECT_EQ(set.anims[0]->animation, nullptr);
    EXPECT_EQ(set.anims[1]->animation, nullptr);
    EXPECT_EQ(set.anims[2]->animation, nullptr);
    ASSERT_NE(set.anims[3]->animation, nullptr);
    EXPECT_EQ(set.anims[3]->prepared, 0);
}

// An animation with bone names is matched to the skeleton by name, whatever its bone count: it
// is prepared for the skeleton like any other, its root motion following the spine.
TEST_F(CharTypeTest, NamedAnimationsOfAnotherBoneCountArePreparedThroughTheNames)
{
    ASSERT_NE(Character_AddBodyForm("Man", MakeFigureTree(kFullBones)), nullptr);
    // The skeleton's bones backwards, and one more.
    std::vector<std::string> names(kFullBones.rbegin(), kFullBones.rend());
    names.emplace_back("tail");
    std::string packed;
    for (const std::string &n : names)
        packed += n + std::string(32 - n.size(), '\0');
    bzAnimation *a = bz_CreateAnimation(0, 10, static_cast<int32_t>(names.size()));
    ASSERT_NE(a, nullptr);
    a->nameTable = static_cast<int16_t>(
        bz_GetBoneNameTable(packed.data(), static_cast<int32_t>(names.size()), 32, nullptr));
    for (int32_t f = 0; f < 10; ++f)
        a->rootPositions[f] = {0.0f, 0.0f, 0.1f * static_cast<float>(f)};
    std::filesystem::create_directories("DATA/CHARACTERS/ANIMATIONS");
    const int32_t saved = bz_SaveAnimation(a, "DATA/CHARACTERS/ANIMATIONS/Named.ANM");
    bz_ReleaseAnimation(a, 0);
    ASSERT_EQ(saved, 0);
    WriteCharType("Walker", "[BODYFORM]\nMan\n[ANIMATIONS]\n<RUNNING>\nNamed\n");
    const CharType *t = Character_FindType("Walker");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->sets[CHAR_RUNNING][0].count, 1);
    const CharAnim *named = t->sets[CHAR_RUNNING][0].anims[0];
    ASSERT_NE(named->animation, nullptr);
    EXPECT_EQ(named->animation->boneCount, 11);
    EXPECT_EQ(named->prepared, 1);
    ASSERT_NE(named->animation->motionPositions, nullptr);
    // The spine rides the root 0.1 a frame along z; the track lies on the ground.
    EXPECT_NEAR(named->animation->motionPositions[9].x, 0.0f, 1e-5f);
    EXPECT_EQ(named->animation->motionPositions[9].y, 0.0f);
    EXPECT_NEAR(named->animation->motionPositions[9].z, 0.9f, 1e-5f);
}

TEST_F(CharTypeTest, TheThousandAndFirstAnimationIsRefused)
{
    KeepAlive keep;
    for (int32_t i = 0; i < CHAR_ANIM_MAX; ++i)
        ASSERT_NE(
            Character_FindOrLoadAnim(("A" + std::to_string(i)).c_str(), -1, nullptr, nullptr, 0, 0),
            nullptr)
            << i;
    EXPECT_EQ(Character_FindOrLoadAnim("A1000", -1, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Too many animations");
    EXPECT_EQ(CharAnim_Count(), 1000);
    // An entry already there is still found.
    EXPECT_EQ(Character_FindOrLoadAnim("a5", -1, nullptr, nullptr, 0, 0), CharAnim_Get(5));
    // A type asking for more keeps what it had room for.
    WriteCharType("Late", "[ANIMATIONS]\n<AMBIENT>\nA1\nNew\n");
    const CharType *t = Character_FindType("Late");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->sets[CHAR_AMBIENT][0].count, 1);
    EXPECT_EQ(t->sets[CHAR_AMBIENT][0].anims[0], CharAnim_Get(1));
}

// Random type files of sections, keys and names: every set holds only entries of the table.
TEST_F(CharTypeTest, FuzzedTypeFilesHoldOnlyTableEntries)
{
    KeepAlive keep;
    ASSERT_NE(Character_AddBodyForm("Man", MakeFigureTree(kFullBones)), nullptr);
    const char *const words[] = {"[BODYFORM]",
                                 "Man",
                                 "[ANIMATIONS]",
                                 "<AMBIENT>",
                                 "<DEAD_TRANS>",
                                 "<RUNNING_SPECIFIC>",
                                 "<MOUNT_DEPENDENT>",
                                 "<ALARMED_RAG_DOLL_RANDOM>",
                                 "<X_RANDOM>",
                                 "Bip01 Head",
                                 "1 0 -1",
                                 "Walk",
                                 "Run",
                                 "[SEX]",
                                 "FEMALE",
                                 "[BODY_PARTS]",
                                 "<BOX>",
                                 "<SPHERE>",
                                 "0.5",
                                 "[ACCESSORIES]",
                                 "<HEAD_WOUND>",
                                 "<FIXED>",
                                 "[HEAD_WOUND_DETAILS]",
                                 "[PREPROCESS]",
                                 "",
                                 "<",
                                 "[",
                                 "}",
                                 "//c"};
    const int32_t wordCount = static_cast<int32_t>(sizeof words / sizeof words[0]);
    uint32_t state = 12345;
    for (int32_t round = 0; round < 60; ++round)
    {
        std::string text;
        for (int32_t k = 0; k < 40; ++k)
        {
            state = state * 1664525u + 1013904223u;
            text += words[(state >> 8) % static_cast<uint32_t>(wordCount)];
            text += "\n";
        }
        const std::string name = "F" + std::to_string(round);
        WriteCharType(name, text);
        const CharType *t = Character_FindType(name.c_str());
        ASSERT_NE(t, nullptr) << text;
        for (const auto &pair : t->sets)
            for (const auto &set : pair)
                for (int32_t i = 0; i < set.count; ++i)
                {
                    ASSERT_GE(CharAnim_IndexOf(set.anims[i]), 0) << text;
                    if (set.anims[i]->dependency)
                    {
                        ASSERT_GE(CharAnim_IndexOf(set.anims[i]->dependency), 0) << text;
                    }
                }
    }
}
} // namespace
