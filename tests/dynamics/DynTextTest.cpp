// The "[DYNAMICS]" section: reading it into a body (defaults, mass rules, shapes, flags and
// groups, joints), writing it back, the rewriting of a text buffer, the joint text, and a
// bounded fuzz of the readers whose property is that whatever reads back writes the same text.
#include "MechTestSupport.h"
#include "TextTestSupport.h"
#include "core/Error.h"
#include "dynamics/files/DynText.h"
#include "dynamics/mechanics/Springs.h"
#include "dynamics/DynServices.h"
#include "dynamics/objects/JointBreak.h"
#include "dynamics/objects/Medium.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/files/JointText.h"
#include "physics/Physics.h"
#include "scene/Bounds.h"
#include "support/TestSupport.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>

namespace
{
// What the media and joint code would do, recorded: the default medium is a record the body
// points at, joints are kept per lump.
int gMediumPlacements = 0;
int gMediumRecord = 0;
void PlaceInMedium(bzLump *lump)
{
    gMediumPlacements++;
    bz_Mech_Body(lump)->mech.mediumParameters = &gMediumRecord;
    bz_Mech_Body(lump)->mech.mediumMode = 1;
    bz_Mech_Body(lump)->mech.mediumForceFlags = 3;
}
struct HeldJoint
{
    bzLump *lump;
    int32_t world;
    bzDynJointText joint;
};
std::vector<HeldJoint> gJoints;
int32_t SetJoint(bzLump *lump, int32_t world, const bzDynJointText *joint)
{
    gJoints.push_back({lump, world, *joint});
    return 0;
}
int32_t GetJoint(bzLump *lump, int32_t world, bzDynJointText *out)
{
    for (const HeldJoint &h : gJoints)
        if (h.lump == lump && h.world == world)
        {
            *out = h.joint;
            return 1;
        }
    return 0;
}

const char kBox[] = "<shape>\nSteel\n1\nAlignedCuboid\n-1,-2,-3\n1,2,3\n";

class DynTextTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        gMediumPlacements = 0;
        gJoints.clear();
        const bzDynIOServices services = {SetJoint, GetJoint, nullptr,
                                          nullptr,  nullptr,  PlaceInMedium};
        bz_DynIO_SetServices(&services);
    }
    void TearDown() override
    {
        bz_DynIO_SetServices(nullptr);
        bz_Substance_ClearNamed();
        for (bzTextReader *r : readers_)
            bz_Text_Close(r);
        for (bzLump *root : trees_)
        {
            for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
                if (bz_Mech_Body(l))
                    bz_Mech_DestroyElement(l, 1);
            bz_Lump_DestroyTree(root);
        }
        MechTest::TearDown();
        std::remove("DYN.TXT");
    }
    // A reader over the text, standing after its first section header.
    bzTextReader *Reader(const std::string &text)
    {
        bzTextReader *r = ReaderOver(text, false, "DYN.TXT");
        EXPECT_NE(r, nullptr);
        readers_.push_back(r);
        if (r && bz_Text_NextSection(r))
            bz_Text_NextLine(r, 0);
        return r;
    }
    bzLump *Named(const char *name)
    {
        bzLump *l = bz_Lump_Create(0, name);
        lumps_.push_back(l);
        return l;
    }
    // A root lump whose tree goes as a whole.
    bzLump *Tree(const char *name)
    {
        bzLump *l = bz_Lump_Create(0, name);
        trees_.push_back(l);
        return l;
    }
    // The lump of the given tree whose element the reader gave, or null when it gave none.
    bzLump *Read(const std::string &text, bzLump *lump)
    {
        const auto *element = bz_DynIO_ReadObject(Reader(text), lump);
        if (!element)
            return nullptr;
        for (bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
            if (l->dynamicsElement == element)
                return l;
        ADD_FAILURE() << "the reader gave an element of no lump of the tree";
        return nullptr;
    }
    // A new lump of the name read from a section naming it, of mass 2, with the keys and the
    // box; null (a failure) when the reader did not give that lump.
    bzLump *ReadMass2(const char *name, const std::string &keys)
    {
        bzLump *lump = Named(name);
        bzLump *read = Read(
            std::string("[DYNAMICS]\n<lump_name>\n") + name + "\n<mass>\n2\n" + keys + kBox, lump);
        EXPECT_EQ(read, lump);
        return read == lump ? lump : nullptr;
    }
    std::vector<bzTextReader *> readers_;
    std::vector<bzLump *> trees_;
    KeepAlive keep_;
};

TEST_F(DynTextTest, OnlyTheLumpNameGivesABoxOverTheTreeTheNoMassReportAndTheDefaultMedium)
{
    bzLump *crate = Tree("crate");
    bzLump *child = bz_Lump_Create(0, "lid");
    bz_Lump_Attach(crate, child);
    child->matrix.row[3] = V(2, 4, -6);
    bzBox tree{};
    bz_Lump_GetBoundingBox(crate, &tree);
    // Lumps without models measure nothing: the box is then the point at the lump's origin.
    if (tree.min.x > tree.max.x)
        tree = bzBox{};

    const uint32_t reports = bz_Error_ReportCount();
    bz_SetErrorOrigin("an earlier report", 0, 7); // left over: must not be named
    const auto *element = bz_DynIO_ReadObject(Reader("[DYNAMICS]\n<lump_name>\ncrate\n"), crate);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element, crate->dynamicsElement) << "the reader gives the new body's element";
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Dynamics object has no mass");
    EXPECT_EQ(std::strncmp(bz_Error_LastReportText(), "crate\nbz_DynIO ", 15), 0)
        << bz_Error_LastReportText();

    BZDObject *body = bz_Mech_Body(crate);
    ASSERT_NE(body->form, nullptr);
    const bzShape *shape = body->form->firstShape;
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, BZ_SHAPE_ALIGNED_CUBOID);
    EXPECT_EQ(shape->next, nullptr);
    const bzBox *box = bz_Shape_Bounds(shape);
    EXPECT_FLOAT_EQ(box->min.x, tree.min.x);
    EXPECT_FLOAT_EQ(box->max.y, tree.max.y);
    EXPECT_FLOAT_EQ(body->centreOfMass.x, (tree.min.x + tree.max.x) * 0.5f);
    EXPECT_FLOAT_EQ(body->centreOfMass.y, (tree.min.y + tree.max.y) * 0.5f);
    EXPECT_FLOAT_EQ(body->centreOfMass.z, (tree.min.z + tree.max.z) * 0.5f);
    EXPECT_EQ(gMediumPlacements, 1);
    EXPECT_EQ(body->mech.mediumMode, 1u);
    EXPECT_EQ(body->mech.mediumForceFlags, 3u);
    // Groups and ignore mask are always set, and marked as set explicitly.
    EXPECT_EQ(body->groupMask, 0u);
    EXPECT_EQ(body->ignoreMask, 0u);
    EXPECT_EQ(body->mech.parameterMask & 0x6u, 0x6u);
}

// With the start-up's own services, a body read from text is placed in the default medium
// with mode 1: the medium's forces reach its child bodies too.
TEST_F(DynTextTest, TheStartUpPlacesATextBodyInTheDefaultMediumWithItsChildren)
{
    const bzDynIOServices standIns = bz_DynIO_GetServices();
    const bzDynIOServices real = bz_Dyn_TextServices();
    bz_DynIO_SetServices(&real);
    bzLump *crate = Named("crate");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\ncrate\n<mass>\n2\n") + kBox, crate),
              crate);
    const BZDObject *body = bz_Mech_Body(crate);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->mech.mediumMode, 1u);
    EXPECT_EQ(body->mech.mediumForceFlags, 3u);
    EXPECT_EQ(body->mech.mediumParameters, bz_Medium_Air());
    EXPECT_EQ(bz_DynVolume_IsInTree(crate, bz_Medium_Tree()), 1);
    // A child body, itself in no medium, is weighed with its parent.
    bzLump *lid = BodyLump();
    ASSERT_EQ(
        bz_Mech_AddToWorld(crate, bz_Mech_DefaultWorld(), nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AttachChild(crate, lid, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    EXPECT_EQ(bz_DynVolume_IsInTree(lid, bz_Medium_Tree()), 0);
    ASSERT_EQ(bz_Mech_Body(crate)->firstChild, bz_Mech_Body(lid)) << "a child body of the physics";
    const float gravity = bz_Medium_GetGravity();
    bz_Medium_SetGravity(9.80665f);
    bz_DynVolume_UpdateAll();
    EXPECT_NE(bz_Mech_Body(crate)->specialContacts[0], nullptr) << "the crate's weight";
    EXPECT_NE(bz_Mech_Body(lid)->specialContacts[0], nullptr) << "the lid's weight";
    bz_Medium_SetGravity(gravity);
    bz_Mech_RemoveFromWorld(crate);
    bz_DynIO_SetServices(&standIns);
}

TEST_F(DynTextTest, SolidGivesATonneAndIsWrittenAsSolid)
{
    bzLump *rock = Named("rock");
    const uint32_t reports = bz_Error_ReportCount();
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\nrock\n<solid>\n") + kBox, rock), rock);
    EXPECT_EQ(bz_Error_ReportCount(), reports);
    BZDObject *body = bz_Mech_Body(rock);
    EXPECT_FLOAT_EQ(body->mass, 1000.0f);
    EXPECT_EQ(body->physicsFlags & 0x6080u, 0x6080u);
    EXPECT_EQ(body->mech.parameterMask & 0x681u, 0x681u); // parameters 0, 7, 9 and 10
    EXPECT_EQ(bz_DynCollision_GetCache(rock), nullptr);
    const std::string text = bz_DynIO_DynamicsSectionText(rock, 1);
    EXPECT_NE(text.find("<solid>\n\n"), std::string::npos);
    EXPECT_EQ(text.find("<inf_mi>"), std::string::npos);
    EXPECT_EQ(text.find("<inf_mass>"), std::string::npos);
    EXPECT_EQ(text.find("<ignore_world>"), std::string::npos);
    EXPECT_EQ(text.rfind("[DYNAMICS]\n\n<lump_name>\nrock\n\n", 0), 0u);
}

// A "mass" key whose line does not parse leaves the mass at its default, the mass from the
// substance's density, as a section without the key has it (but without the no-mass report);
// with "solid" too, which gives a tonne only when no "mass" key is given.
TEST_F(DynTextTest, AMassLineThatDoesNotParseLeavesTheMassToTheDensity)
{
    bzLump *plain = Named("plain");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\nplain\n") + kBox, plain), plain);
    const float fromDensity = bz_Mech_Body(plain)->mass;
    ASSERT_GT(fromDensity, 0.0f);
    for (const char *keys : {"<mass>\nheavy\n", "<mass>\nheavy\n<solid>\n", "<mass>\n<solid>\n"})
    {
        bzLump *lump = Named("bad");
        const uint32_t reports = bz_Error_ReportCount();
        ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\nbad\n") + keys + kBox, lump), lump)
            << keys;
        EXPECT_EQ(bz_Error_ReportCount(), reports) << keys << bz_Error_LastReportText();
        EXPECT_FLOAT_EQ(bz_Mech_Body(lump)->mass, fromDensity) << keys;
    }
}

// The dynamics start-up lends the text the real springs and dampers: a section's axis spring and
// angular damper become records of the body's list (held to the world) and are written back.
TEST_F(DynTextTest, TheStartUpLendsTheTextRealSpringsAndDampers)
{
    const bzDynIOServices standIns = bz_DynIO_GetServices();
    const bzDynIOServices real = bz_Dyn_TextServices();
    bz_DynIO_SetServices(&real);
    bzLump *top = Named("top");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\ntop\n<mass>\n2\n") + kBox +
                       "<axis_spring>\n2\n0,1,0\n<angular_damper>\n0.5\n",
                   top),
              top);
    const BZDObject *body = bz_Mech_Body(top);
    ASSERT_NE(body, nullptr);
    const auto *spring = static_cast<const bzSpring *>(body->mech.springs);
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->kind, 1);
    EXPECT_EQ(spring->b, nullptr);
    EXPECT_FLOAT_EQ(spring->stiffness, 2.0f);
    EXPECT_FLOAT_EQ(spring->axisGiven.y, 1.0f);
    ASSERT_NE(spring->nextOfBody, nullptr);
    EXPECT_EQ(spring->nextOfBody->kind, 5);
    EXPECT_FLOAT_EQ(spring->nextOfBody->coefficient, 0.5f);
    const std::string text = bz_DynIO_DynamicsSectionText(top, 1);
    EXPECT_NE(text.find("<axis_spring>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<angular_damper>\n"), std::string::npos) << text;
    // However many the body holds, every one is written.
    for (int k = 0; k < 40; k++)
        ASSERT_NE(bz_Spring_CreateAngularDamper(top, nullptr, 1.0f + static_cast<float>(k)),
                  nullptr);
    const std::string many = bz_DynIO_DynamicsSectionText(top, 1);
    int dampers = 0;
    for (size_t at = many.find("<angular_damper>\n"); at != std::string::npos;
         at = many.find("<angular_damper>\n", at + 1))
        dampers++;
    EXPECT_EQ(dampers, 41);
    EXPECT_NE(many.find("<angular_damper>\n40.000000\n\n"), std::string::npos);
    bz_Spring_RemoveAllOfLump(top);
    bz_DynIO_SetServices(&standIns);
}

TEST_F(DynTextTest, InfiniteMassLeavesTheMediumAndWritesNoIgnoreGravity)
{
    bzLump *post = Named("post");
    ASSERT_EQ(
        Read(std::string("[DYNAMICS]\n<lump_name>\npost\n<mass>\n5\n<inf_mass>\n") + kBox, post),
        post);
    EXPECT_EQ(gMediumPlacements, 0);
    const std::string text = bz_DynIO_DynamicsSectionText(post, 0);
    EXPECT_NE(text.find("<inf_mass>\n\n"), std::string::npos);
    EXPECT_EQ(text.find("ignore_gravity"), std::string::npos);
    // Without the medium and without infinite mass the key is written, one line feed after it.
    bzLump *ball = Named("ball");
    ASSERT_EQ(
        Read(std::string("[DYNAMICS]\n<lump_name>\nball\n<mass>\n5\n<ignore_gravity>\n") + kBox,
             ball),
        ball);
    EXPECT_EQ(gMediumPlacements, 0);
    const std::string own = bz_DynIO_DynamicsSectionText(ball, 0);
    const size_t at = own.find("<ignore_gravity>\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(own.compare(at, 18, "<ignore_gravity>\n\n"), 0);
}

TEST_F(DynTextTest, GroupsAccumulateAndAreWrittenLowestFirst)
{
    bzLump *a = ReadMass2("a", "<group>\n5\n<group>\n3\n<ignore_group>\n4\n<group>\n35\n");
    ASSERT_NE(a, nullptr);
    BZDObject *body = bz_Mech_Body(a);
    EXPECT_EQ(body->groupMask, 0x28u); // 35 is taken modulo 32: bit 3 again
    EXPECT_EQ(body->ignoreMask, 0x10u);
    const std::string text = bz_DynIO_DynamicsSectionText(a, 0);
    EXPECT_NE(text.find("<group>\n3\n\n<group>\n5\n\n<ignore_group>\n4\n\n"), std::string::npos);
    EXPECT_EQ(text.find("<substance>"), std::string::npos); // no substance key, none written
}

// "group" and "substance" are read as "%i" reads: hexadecimal after "0x", octal after a leading
// 0; "ignore_group" is "%u", decimal only.
TEST_F(DynTextTest, GroupAndSubstanceNumbersReadInEveryBaseOfTheIntegerForm)
{
    bzLump *a =
        ReadMass2("based", "<group>\n0x10\n<group>\n010\n<ignore_group>\n12\n<substance>\n0x3\n");
    ASSERT_NE(a, nullptr);
    BZDObject *body = bz_Mech_Body(a);
    EXPECT_EQ(body->groupMask, (1u << 16) | (1u << 8));
    EXPECT_EQ(body->ignoreMask, 1u << 12);
    EXPECT_EQ(
        bz_DynCtl_GetInt32(reinterpret_cast<bzDynSlot *>(&a->dynamicsElement), BZ_MECH_SUBSTANCE),
        3);
}

TEST_F(DynTextTest, ShapesChainInReverseAndAreWrittenInChainOrder)
{
    bzLump *a = Named("two");
    ASSERT_EQ(Read("[DYNAMICS]\n<lump_name>\ntwo\n<mass>\n1\n<shape>\nRubber\n2\nSphere\n0,0,0\n"
                   "0.5\nTicTac\n0,0,0\n0,1,0\n0.25\n",
                   a),
              a);
    const bzForm *form = bz_Mech_Body(a)->form;
    ASSERT_NE(form->firstShape, nullptr);
    EXPECT_EQ(form->firstShape->kind, BZ_SHAPE_TIC_TAC);
    ASSERT_NE(form->firstShape->next, nullptr);
    EXPECT_EQ(form->firstShape->next->kind, BZ_SHAPE_SPHERE);
    const std::string text = bz_DynIO_DynamicsSectionText(a, 0);
    EXPECT_NE(text.find("<shape>\nRubber\n2\nTicTac\n0.000000,0.000000,0.000000\n"
                        "0.000000,1.000000,0.000000\n0.250000\nSphere\n"),
              std::string::npos);
}

TEST_F(DynTextTest, AnUnnamedSubstanceIsWrittenAsAWordThatReadsBackAsAUserLabel)
{
    bzLump *a = Named("odd");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\nodd\n<mass>\n1\n") + kBox, a), a);
    bz_Mech_Body(a)->form->substance = 40000;
    const std::string text = bz_DynIO_DynamicsSectionText(a, 1);
    ASSERT_NE(text.find("<shape>\nunnamed_shape\n1\n"), std::string::npos);
    EXPECT_EQ(bz_Substance_IdFromName("unnamed_shape"), BZ_LABEL_NONE);
    bzLump *b = Named("odd");
    ASSERT_EQ(Read(text, b), b);
    const uint16_t id = bz_Mech_Body(b)->form->substance;
    EXPECT_GE(id, BZ_LABEL_FIRST_USER);
    EXPECT_STREQ(bz_Substance_NameFromId(id), "unnamed_shape");
}

// A substance name of 200 characters is taken whole: it becomes a label of that name, is
// written back whole and reads back as the same label.
TEST_F(DynTextTest, ALongSubstanceNameRoundTripsWhole)
{
    const std::string name(200, 'q');
    bzLump *a = Named("long");
    ASSERT_EQ(Read("[DYNAMICS]\n<lump_name>\nlong\n<mass>\n1\n<shape>\n" + name +
                       "\n1\nSphere\n0,0,0\n1\n",
                   a),
              a);
    const uint16_t id = bz_Mech_Body(a)->form->substance;
    EXPECT_GE(id, BZ_LABEL_FIRST_USER);
    const char *label = bz_Substance_NameFromId(id);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::string(label), name);
    const std::string text = bz_DynIO_DynamicsSectionText(a, 1);
    EXPECT_NE(text.find("<shape>\n" + name + "\n1\n"), std::string::npos) << text;
    bzLump *b = Named("long");
    ASSERT_EQ(Read(text, b), b);
    EXPECT_EQ(bz_Mech_Body(b)->form->substance, id);
}

TEST_F(DynTextTest, KeyCaseIsIgnoredAndOverlongKeysAreNoKeys)
{
    bzLump *a = Named("Case");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<LUMP_NAME>\nCase\n<Mass>\n7.5\n"
                               "<mass_and_a_great_deal_more_than_31>\n9\n<INF_MI>\n") +
                       kBox,
                   a),
              a);
    EXPECT_FLOAT_EQ(bz_Mech_Body(a)->mass, 7.5f);
    EXPECT_EQ(bz_Mech_Body(a)->physicsFlags & 0x2000u, 0x2000u);
    EXPECT_EQ(bz_DynIO_IsDynamicsKey("<Centre_Of_Mass>"), 1);
    EXPECT_EQ(bz_DynIO_IsDynamicsKey("<density>"), 1);
    EXPECT_EQ(bz_DynIO_IsDynamicsKey("<colour>"), 0);
    EXPECT_EQ(bz_DynIO_IsDynamicsKey(("<" + std::string(40, 'm') + ">").c_str()), 0);
    EXPECT_EQ(bz_DynIO_IsDynamicsKey("mass"), 0);
    // The key word runs from "<" to ">" or the line's end: a line without its ">" is a key (the
    // updater drops it with the old section; the reader's key search passes it by).
    EXPECT_EQ(bz_DynIO_IsDynamicsKey("<mass"), 1);
    EXPECT_EQ(bz_DynIO_IsDynamicsKey("<>"), 0);
}

// A body is made from its centre of mass: without "moments" its box moments are those about
// the centre the section gives. The box (-1,-2,-3)-(1,2,3), mass 12, distribution 0.5 and the
// centre 0.9 along x (offset clamped to a sixth of the 2 wide extent): solid moments 52, 40, 20;
// less 12/9 about y and z; times u = w = 2 (1 - 0.5)(1 - 0.5) = 0.5.
TEST_F(DynTextTest, BoxMomentsAreTakenAboutTheCentreOfMassTheSectionGives)
{
    bzLump *a = Named("offset");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\noffset\n<mass>\n12\n"
                               "<centre_of_mass>\n0.9,0,0\n") +
                       kBox,
                   a),
              a);
    const BZDObject *body = bz_Mech_Body(a);
    EXPECT_FLOAT_EQ(body->centreOfMass.x, 0.9f);
    EXPECT_NEAR(body->principalMoments.x, 26.0f, 1e-4f);
    EXPECT_NEAR(body->principalMoments.y, (40.0f - 12.0f / 9.0f) * 0.5f, 1e-4f);
    EXPECT_NEAR(body->principalMoments.z, (20.0f - 12.0f / 9.0f) * 0.5f, 1e-4f);
    // Moments the section gives stand as given.
    bzLump *b = Named("given");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\ngiven\n<mass>\n12\n"
                               "<centre_of_mass>\n0.9,0,0\n<moments>\n1,2,3\n") +
                       kBox,
                   b),
              b);
    EXPECT_FLOAT_EQ(bz_Mech_Body(b)->principalMoments.y, 2.0f);
}

TEST_F(DynTextTest, ANamedLumpIsSearchedBelowTheGivenOneAndAnUnknownNameGivesNull)
{
    bzLump *root = Tree("root");
    bzLump *a = bz_Lump_Create(0, "a");
    bzLump *deep = bz_Lump_Create(0, "wheel");
    bz_Lump_Attach(root, a);
    bz_Lump_Attach(a, deep);
    EXPECT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\nwheel\n<mass>\n3\n") + kBox, root), deep);
    EXPECT_NE(bz_Mech_Body(deep), nullptr);
    EXPECT_EQ(bz_Mech_Body(root), nullptr);
    EXPECT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\nnobody\n<mass>\n3\n") + kBox, root),
              nullptr);
    EXPECT_EQ(bz_DynIO_ReadObject(Reader("[DYNAMICS]\n<mass>\n3\n"), nullptr), nullptr);
}

const char kJoint[] =
    "joint\n515\n0.500000\n"
    "1.000000,0.000000,0.000000\n0.000000,1.000000,0.000000\n"
    "0.000000,0.000000,1.000000\n1.000000,1.000000,0.000000\n"
    "0.000000,1.000000,1.000000\n1.000000,0.000000,1.000000\n"
    "2.000000,0.000000,0.000000\n0.000000,2.000000,0.000000\n"
    "2\n"
    "1\n0.100000\n0.200000\n1.000000,2.000000,3.000000\n4.000000,5.000000,6.000000\n"
    "0.300000\nLimitHandler\n7.000000,8.000000,9.000000\n1.000000,1.000000,1.000000\n"
    "4\n1.100000\n1.200000\n0.000000,0.000000,0.000000\n0.000000,0.000000,0.000000\n"
    "1.300000\n(null)\n0.000000,0.000000,0.000000\n0.000000,0.000000,0.000000\n"
    "weakness\nConstraintTorqueWeaknessCallBack\n1.000000,0.000000,0.000000\n"
    "50.000000\n(null)\n0.000000,1.000000,0.000000\n-1.000000\n";

TEST_F(DynTextTest, TheJointTextReadsIntoARecordWhoseLimitsAreReversed)
{
    bzDynJointText joint;
    int32_t present = 0;
    ASSERT_EQ(bz_DynIO_ReadJoint(Reader(std::string("[J]\n") + kJoint), &joint, &present), 0);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(joint.mode, 515);
    EXPECT_FLOAT_EQ(joint.textFloat, 0.5f);
    EXPECT_FLOAT_EQ(joint.vectors[7].y, 2.0f);
    ASSERT_EQ(joint.limits.size(), 2u);
    EXPECT_EQ(joint.limits[0].kind, 4);
    EXPECT_EQ(joint.limits[0].handler, "");
    EXPECT_EQ(joint.limits[1].kind, 1);
    EXPECT_EQ(joint.limits[1].handler, "LimitHandler");
    EXPECT_FLOAT_EQ(joint.limits[1].vector3.z, 9.0f);
    ASSERT_TRUE(joint.hasWeakness);
    EXPECT_EQ(joint.weaknessHandler[0], "ConstraintTorqueWeaknessCallBack");
    EXPECT_FLOAT_EQ(joint.weaknessThreshold[1], -1.0f);
    // Written back, the limits come out in list order: the second text limit first.
    std::string text;
    bz_DynIO_WriteJoint(text, &joint);
    EXPECT_EQ(text.find("4\n1.100000\n"), text.find("2\n4\n") + 2);
    bzDynJointText again;
    ASSERT_EQ(bz_DynIO_ReadJoint(Reader("[J]\n" + text), &again, &present), 0);
    EXPECT_EQ(again.limits[0].kind, 1);

    ASSERT_EQ(bz_DynIO_ReadJoint(Reader("[J]\n(no_joint)\n"), &joint, &present), 0);
    EXPECT_EQ(present, 0);
    // The markers are words of the text: any case will do.
    present = 1;
    ASSERT_EQ(bz_DynIO_ReadJoint(Reader("[J]\n(No_Joint)\n"), &joint, &present), 0);
    EXPECT_EQ(present, 0);
    std::string upper = kJoint;
    upper.replace(upper.find("weakness\n"), 8, "WEAKNESS");
    // So are the words for no handler, "(null)" and "null".
    upper.replace(upper.find("(null)"), 6, "(NULL)");
    upper.replace(upper.find("(null)"), 6, "Null");
    ASSERT_EQ(bz_DynIO_ReadJoint(Reader("[J]\n" + upper), &joint, &present), 0);
    EXPECT_TRUE(joint.hasWeakness);
    EXPECT_EQ(joint.limits[0].handler, "");
    EXPECT_EQ(joint.weaknessHandler[1], "");
    std::string without = kJoint;
    without.erase(without.find("weakness\n"));
    ASSERT_EQ(bz_DynIO_ReadJoint(Reader("[J]\n" + without + "(NO_WEAKNESS)\n"), &joint, &present),
              0);
    EXPECT_FALSE(joint.hasWeakness);
    std::string none;
    bz_DynIO_WriteJoint(none, nullptr);
    EXPECT_EQ(none, "(no_joint)\n");
}

TEST_F(DynTextTest, AJointWithAnUnreadableLimitLineMakesTheObjectAndGivesNull)
{
    std::string bad = kJoint;
    bad.replace(bad.find("0.100000"), 8, "wobbly");
    bzLump *a = Named("hinge");
    EXPECT_EQ(
        Read(std::string("[DYNAMICS]\n<lump_name>\nhinge\n<mass>\n1\n<world_joint>\n") + bad + kBox,
             a),
        nullptr);
    EXPECT_NE(bz_Mech_Body(a), nullptr);
    EXPECT_TRUE(gJoints.empty());
    // The good text is handed to the joint code and written back from it.
    bzLump *b = Named("hinge");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\nhinge\n<mass>\n1\n<world_joint>\n") +
                       kJoint + kBox,
                   b),
              b);
    ASSERT_EQ(gJoints.size(), 1u);
    EXPECT_EQ(gJoints[0].world, 1);
    const std::string text = bz_DynIO_DynamicsSectionText(b, 0);
    EXPECT_NE(text.find("<world_joint>\njoint\n515\n"), std::string::npos);
    EXPECT_EQ(text.find("<child_joint>"), std::string::npos);
}

// The start-up lends the text the real joints: a world joint's text becomes the body's world
// joint record (its limits in list order, handler names resolved or kept) and is written back;
// a child joint goes to the joint with the body's parent.
class DynTextJointTest : public DynTextTest
{
protected:
    void SetUp() override
    {
        DynTextTest::SetUp();
        // The dynamics layer holds the joint pools and the named handlers: made when missing
        // and left up, as it leaves them.
        if (!bz_Joint_PoolsUp())
        {
            ASSERT_EQ(bz_Joint_InitPools(), 0);
        }
        if (!bz_FindNamedCallback("ConstraintTorqueWeaknessCallBack"))
        {
            ASSERT_EQ(bz_JointBreak_Init(), 0);
        }
        real_ = bz_Dyn_TextServices();
        bz_DynIO_SetServices(&real_);
    }
    bzDynIOServices real_{};
};

TEST_F(DynTextJointTest, AWorldJointTextBecomesTheBodysJointAndIsWrittenBack)
{
    bzLump *a = Named("hinge");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\nhinge\n<mass>\n1\n<world_joint>\n") +
                       kJoint + kBox,
                   a),
              a);
    const BZDObject *body = bz_Mech_Body(a);
    ASSERT_NE(body, nullptr);
    const BZDJoint *joint = body->worldJoint;
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->kind, 515);
    EXPECT_FLOAT_EQ(joint->textValue, 0.5f);
    EXPECT_FLOAT_EQ(joint->childAnchor.x, 1.0f);
    EXPECT_FLOAT_EQ(joint->parentAnchor.y, 1.0f);
    EXPECT_FLOAT_EQ(joint->linearAxis[1].y, 1.0f);
    EXPECT_FLOAT_EQ(joint->childHingeAxis.y, 2.0f);
    // The text's second limit heads the list.
    const bzJointLimit *first = joint->limits;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, 4u);
    EXPECT_FLOAT_EQ(first->threshold, 1.3f);
    EXPECT_EQ(first->weakness, nullptr);
    EXPECT_EQ(first->handlerName, nullptr);
    const bzJointLimit *second = first->next;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->kind, 1u);
    EXPECT_FLOAT_EQ(second->value2, 0.2f);
    EXPECT_FLOAT_EQ(second->secondaryAxes[0].z, 9.0f);
    EXPECT_EQ(second->weakness, nullptr); // no handler has that name: the name is kept
    ASSERT_NE(second->handlerName, nullptr);
    EXPECT_STREQ(second->handlerName, "LimitHandler");
    EXPECT_EQ(second->next, nullptr);
    ASSERT_NE(joint->weakness, nullptr);
    EXPECT_EQ(reinterpret_cast<bzCallbackFunction>(joint->weakness->linear),
              bz_FindNamedCallback("ConstraintTorqueWeaknessCallBack"));
    EXPECT_FLOAT_EQ(joint->weakness->linearThreshold, 50.0f);
    EXPECT_EQ(joint->weakness->angular, nullptr);
    EXPECT_FLOAT_EQ(joint->weakness->angularThreshold, -1.0f);

    // Written back from the record: after two trips the text is the same again.
    const std::string text = bz_DynIO_DynamicsSectionText(a, 1);
    EXPECT_NE(text.find("<world_joint>\njoint\n515\n"), std::string::npos) << text;
    EXPECT_NE(text.find("LimitHandler"), std::string::npos);
    EXPECT_NE(text.find("weakness\nConstraintTorqueWeaknessCallBack\n"), std::string::npos);
    bzLump *b = Named("hinge");
    ASSERT_EQ(Read(text, b), b);
    const std::string second_trip = bz_DynIO_DynamicsSectionText(b, 1);
    bzLump *c = Named("hinge");
    ASSERT_EQ(Read(second_trip, c), c);
    EXPECT_EQ(bz_DynIO_DynamicsSectionText(c, 1), text);
    for (bzLump *l : {a, b, c})
        bz_Joint_FreeAll(l);
}

// A section is read before its body hangs anywhere: its child joint is the body's joint to its
// parent all the same, written back from there and kept when the body is attached under its
// parent.
TEST_F(DynTextJointTest, AChildJointIsMadeBeforeTheParentAndKeptByTheAttach)
{
    bzLump *child = Named("arm");
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\narm\n<mass>\n1\n<child_joint>\n") +
                       kJoint + kBox,
                   child),
              child);
    const BZDJoint *joint = bz_Mech_Body(child)->parentJoint;
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->kind, 515);
    EXPECT_FLOAT_EQ(joint->childHingeAxis.y, 2.0f);
    EXPECT_EQ(bz_Mech_Body(child)->worldJoint, nullptr);
    const std::string text = bz_DynIO_DynamicsSectionText(child, 0);
    EXPECT_NE(text.find("<child_joint>\njoint\n515\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("<world_joint>"), std::string::npos);

    bzLump *parent = BodyLump();
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0), 0);
    BZDJoint *found = nullptr;
    EXPECT_EQ(bz_Joint_Find(child, parent, &found), 1);
    EXPECT_EQ(found, joint);
    bzDynJointText read;
    int32_t present = 0;
    ASSERT_EQ(bz_DynIO_ReadJoint(Reader(std::string("[J]\n") + kJoint), &read, &present), 0);
    bzDynJointText back;
    ASSERT_EQ(bz_Joint_GetText(child, 0, &back), 1);
    std::string written, expected;
    bz_DynIO_WriteJoint(written, &back);
    bz_DynIO_WriteJoint(expected, &read);
    EXPECT_EQ(written, expected);
    // Set again, the joint is replaced, not added to.
    ASSERT_EQ(bz_Joint_SetFromText(child, 0, &read), 0);
    ASSERT_EQ(bz_Joint_GetText(child, 0, &back), 1);
    EXPECT_EQ(back.limits.size(), 2u);
    EXPECT_EQ(bz_Joint_SetFromText(Lump(), 1, &read), 160);
    bz_Mech_DetachChild(child);
    bz_Joint_FreeAll(child);
}

TEST_F(DynTextTest, AccelerationsAreAddedToTheBodyAndWrittenBack)
{
    bzLump *a = Named("fan");
    ASSERT_EQ(
        Read(std::string("[DYNAMICS]\n<lump_name>\nfan\n<mass>\n1\n"
                         "<linear_acceleration>\n0,-10,0\n<angular_acceleration>\n0,0,2.5\n") +
                 kBox,
             a),
        a);
    const std::string text = bz_DynIO_DynamicsSectionText(a, 0);
    EXPECT_NE(text.find("<linear_acceleration>\n0,-10,0\n\n"), std::string::npos);
    EXPECT_NE(text.find("<angular_acceleration>\n0,0,2.5\n\n"), std::string::npos);
}

// The writer's "%f" rounds, so texts are compared from the first write on.
TEST_F(DynTextTest, WriteReadWriteGivesTheSameText)
{
    bzLump *a = Named("thing");
    ASSERT_EQ(Read("[DYNAMICS]\n<lump_name>\nthing\n<mass>\n12.3456789\n<inf_mi>\n"
                   "<ignore_world>\n<centre_of_mass>\n0.1,0.2,0.3\n<moments>\n1,2,3.33333\n"
                   "<group>\n1\n<ignore_group>\n7\n<double_omega_limit>\n<world_joint>\n" +
                       std::string(kJoint) +
                       "<shape>\nSticky\n3\nAlignedHalfSpace\nYMinus\n-0.5\nHalfSpace\n0,1,0,2\n"
                       "RoundedPolyhedron\n0.05\n4\n0,0,0\n1,0,0\n0,1,0\n0,0,1\n",
                   a),
              a);
    // Each read reverses the shapes and the limits, so the text comes back after two trips;
    // one trip gives the same keys with the lists turned round.
    const std::string first = bz_DynIO_DynamicsSectionText(a, 1);
    bzLump *b = Named("thing");
    ASSERT_EQ(Read(first, b), b);
    const std::string second = bz_DynIO_DynamicsSectionText(b, 1);
    EXPECT_NE(second, first);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_LT(second.find("AlignedHalfSpace"), second.find("RoundedPolyhedron"));
    EXPECT_GT(first.find("AlignedHalfSpace"), first.find("RoundedPolyhedron"));
    bzLump *c = Named("thing");
    ASSERT_EQ(Read(second, c), c);
    EXPECT_EQ(bz_DynIO_DynamicsSectionText(c, 1), first);
    // A single shape and a joint with one limit come back after one trip.
    bzLump *d = Named("single");
    std::string oneLimit = kJoint;
    oneLimit.replace(oneLimit.find("\n2\n1\n") + 1, 1, "1");
    oneLimit.erase(oneLimit.find("4\n1.100000"),
                   oneLimit.find("weakness") - oneLimit.find("4\n1.100000"));
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\nsingle\n<mass>\n3\n<child_joint>\n") +
                       oneLimit + kBox,
                   d),
              d);
    const std::string single = bz_DynIO_DynamicsSectionText(d, 1);
    EXPECT_NE(single.find("<child_joint>\njoint\n"), std::string::npos);
    bzLump *e = Named("single");
    ASSERT_EQ(Read(single, e), e);
    EXPECT_EQ(bz_DynIO_DynamicsSectionText(e, 1), single);
    // The buffer form: the size of the whole text, as much as fits.
    char small[16];
    EXPECT_EQ(bz_DynIO_WriteDynamicsSection(small, sizeof small, b, 1),
              static_cast<int32_t>(first.size()));
    EXPECT_EQ(std::string(small, sizeof small), first.substr(0, sizeof small));
    EXPECT_EQ(bz_DynIO_WriteDynamicsSection(small, sizeof small, Named("bodiless"), 1), 0);
}

TEST_F(DynTextTest, TheUpdaterKeepsForeignKeysAndDropsSectionsOfLumpsWithoutBodies)
{
    bzLump *root = Tree("root");
    bzLump *a = bz_Lump_Create(0, "a");
    bzLump *b = bz_Lump_Create(0, "b");
    bz_Lump_Attach(root, a);
    bz_Lump_Attach(root, b);
    ASSERT_EQ(Read(std::string("[DYNAMICS]\n<lump_name>\na\n<mass>\n4\n") + kBox, root), a);
    bzTextReader *text = Reader("[MODEL]\n<file>\nbox.mdl\n\n"
                                "[DYNAMICS]\n<lump_name>\na\n<mass>\n1\n<sound>\nthud\nclunk\n\n"
                                "[DYNAMICS]\n<lump_name>\nb\n<mass>\n1\n\n"
                                "[OTHER]\n<x>\n1\n");
    ASSERT_EQ(bz_DynIO_UpdateDynamicsText(text, root), 0);
    EXPECT_EQ(text->changed, 1);
    const std::string out(reinterpret_cast<const char *>(text->text), text->size);
    const std::string section = bz_DynIO_DynamicsSectionText(a, 1);
    EXPECT_EQ(out, "[MODEL]\n<file>\nbox.mdl\n\n[OTHER]\n<x>\n1\n\n" + section +
                       "<sound>\nthud\nclunk\n\n");
}

// The rewritten text of a whole tree is not bounded by a fixed output area.
TEST_F(DynTextTest, TheUpdaterGrowsPastThirtyTwoKilobytes)
{
    bzLump *root = Tree("root");
    std::string expected;
    for (int k = 0; k < 160; k++)
    {
        const std::string name = "part" + std::to_string(k);
        bzLump *l = bz_Lump_Create(0, name.c_str());
        bz_Lump_Attach(root, l);
    }
    for (bzLump *l = root->firstChild; l; l = l->next)
    {
        const std::string name = bz_Lump_GetName(l);
        ASSERT_EQ(Read("[DYNAMICS]\n<lump_name>\n" + name + "\n<mass>\n1\n" + kBox, root), l);
    }
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        expected += bz_DynIO_DynamicsSectionText(l, 1);
    ASSERT_GT(expected.size(), 32768u);
    bzTextReader *text = Reader("[MODEL]\n<file>\nx\n");
    ASSERT_EQ(bz_DynIO_UpdateDynamicsText(text, root), 0);
    const std::string out(reinterpret_cast<const char *>(text->text), text->size);
    EXPECT_EQ(out, "[MODEL]\n<file>\nx\n\n" + expected);
}

// Whether the text holds any of the words, letters of either case alike.
bool Holds(std::string text, std::initializer_list<const char *> words)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *w : words)
        if (text.find(w) != std::string::npos)
            return true;
    return false;
}

// Random and mutated section texts, the same ones on every run: no read past a buffer, every
// loop ends, a body whose section says nothing of its mass is reported, and whatever reads back
// into a body writes the same text again, which reads without a report.
TEST_F(DynTextTest, FuzzedSectionsReadSafelyAndRoundTrip)
{
    const std::string good =
        "[DYNAMICS]\n<lump_name>\nf\n<mass>\n2\n<moments>\n1,1,1\n<group>\n2\n"
        "<world_joint>\n" +
        std::string(kJoint) +
        "<shape>\nSteel\n2\nPolyhedron\n4\n0,0,0\n1,0,0\n0,1,0\n0,0,1\nCuboid\n0,0,0\n1,1,1\n"
        "1,0,0\n0,1,0\n0,0,1\n0,0,0\n<axis_spring>\n2\n0,1,0\n";
    const char *pieces[] = {"<",
                            ">",
                            "\n",
                            "[",
                            "]",
                            "{",
                            "}",
                            "//",
                            ",",
                            "-",
                            "999999999",
                            "-5",
                            "65536",
                            "1e39",
                            "nan",
                            "(no_shape)",
                            "(no_joint)",
                            "\x01\xff",
                            "<shape>\n",
                            "Polyhedron\n70000\n",
                            "<lump_name>\nf\n",
                            "<"
                            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                            ">\n"};
    // A fixed number of rounds from a fixed start: the same inputs on every machine.
    constexpr int kRounds = 2000;
    std::mt19937 random(20261212u);
    int bodies = 0, massless = 0;
    for (int round = 0; round < kRounds; round++)
    {
        std::string text = good;
        const int edits = 1 + static_cast<int>(random() % 6);
        for (int e = 0; e < edits; e++)
        {
            const size_t at = random() % (text.size() + 1);
            switch (random() % 4)
            {
            case 0: text.erase(at, random() % 12); break;
            case 1: text.insert(at, pieces[random() % std::size(pieces)]); break;
            case 2:
                if (at < text.size())
                    text[at] = static_cast<char>(random() % 256);
                break;
            default:
                text.insert(at,
                            std::string(random() % 300, static_cast<char>('a' + random() % 26)));
            }
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ":\n" << text);
        bzLump *lump = Named("f");
        const uint32_t reportsBefore = bz_Error_ReportCount();
        const bzDynElement *element = bz_DynIO_ReadObject(Reader(text), lump);
        // An element given is the new body's.
        if (element)
        {
            ASSERT_NE(bz_Mech_Body(lump), nullptr);
            ASSERT_EQ(element, lump->dynamicsElement);
        }
        if (!bz_Mech_Body(lump))
            continue;
        bodies++;
        // A body from a section with no word of its mass at all (no "mass" key, no "solid") is
        // reported for it. The report comes once the keys are read; only the text's own check
        // of its curly brackets, while a joint is read, can report after it.
        if (!Holds(text, {"mass", "solid", "{", "}"}))
        {
            massless++;
            EXPECT_GT(bz_Error_ReportCount(), reportsBefore);
            EXPECT_STREQ(bz_Error_LastReportCaption(), "Dynamics object has no mass");
        }
        const std::string first = bz_DynIO_DynamicsSectionText(lump, 1);
        // Shapes and limits turn round on each read: the text returns after two trips. What the
        // writer writes names its mass, so it reads back without a report (unless a name it
        // kept carries a curly bracket, which the text reports as unmatched).
        const bool bracketed = Holds(first, {"{", "}"});
        const uint32_t reports = bz_Error_ReportCount();
        bzLump *again = Named("f");
        bz_DynIO_ReadObject(Reader(first), again);
        ASSERT_NE(bz_Mech_Body(again), nullptr) << first;
        if (!bracketed)
        {
            EXPECT_EQ(bz_Error_ReportCount(), reports) << first << bz_Error_LastReportText();
        }
        const std::string second = bz_DynIO_DynamicsSectionText(again, 1);
        ASSERT_EQ(second.size(), first.size()) << first << "\n=====\n" << second;
        bzLump *third = Named("f");
        bz_DynIO_ReadObject(Reader(second), third);
        ASSERT_NE(bz_Mech_Body(third), nullptr) << second;
        if (!bracketed)
        {
            EXPECT_EQ(bz_Error_ReportCount(), reports) << second << bz_Error_LastReportText();
        }
        ASSERT_EQ(bz_DynIO_DynamicsSectionText(third, 1), first) << text;
        // Keep the lists short: each round's lumps go now.
        for (bzLump *l : {lump, again, third})
            bz_Mech_DestroyElement(l, 1);
        for (bzTextReader *r : readers_)
            bz_Text_Close(r);
        readers_.clear();
        gJoints.clear();
    }
    EXPECT_GT(bodies, kRounds / 10);
    EXPECT_GT(massless, 0) << "some rounds lose the mass";
}
} // namespace
