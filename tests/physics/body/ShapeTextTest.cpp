// The dynamics shape text read into forms (every kind, the chain in reverse order, the
// substance line as a number or a label name, and texts that cannot be read), and the
// substance labels it names substances by.
#include "TextTestSupport.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Error.h"
#include "physics/body/ShapeText.h"
#include "physics/body/SubstanceLabel.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// A form read from a shape text at the start of a file, with the line the reader stops at.
struct ReadForm
{
    bzForm *form = nullptr;
    std::string next;
    explicit ReadForm(const std::string &text, uint32_t flags = BZ_DYNIO_NAMED)
    {
        bzTextReader *reader = ReaderOver(text, false, "SHAPETXT.TXT");
        EXPECT_NE(reader, nullptr);
        if (!reader)
            return;
        EXPECT_EQ(bz_DynIO_ReadShapeRef(reader, &form, flags), 0);
        if (const char *line = bz_Text_ReadLine(reader))
            next = line;
        bz_Text_Close(reader);
        std::remove("SHAPETXT.TXT");
    }
    ~ReadForm() { bz_Form_Free(form); }
    ReadForm(const ReadForm &) = delete;
    ReadForm &operator=(const ReadForm &) = delete;
    std::vector<bzShapeKind> Kinds() const
    {
        std::vector<bzShapeKind> kinds;
        for (const bzShape *s = form ? form->firstShape : nullptr; s; s = s->next)
            kinds.push_back(s->kind);
        return kinds;
    }
};

void ExpectV3(const bzV3 &v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// Every kind with its values; the chain holds the shapes in the reverse of the text's order
// and the form is prepared: its box spans the bounded shapes.
TEST(ShapeText, EveryKindReadsItsValues)
{
    ReadForm r("Steel\n9\n"
               "AlignedCuboid\n-1,-2,-3\n1,2,3\n"
               "Sphere\n0.5, 4, 0\n1.5\n"
               "TicTac\n0,0,-1\n0,0,1\n0.25\n"
               "Cuboid\n-1,-1,-1\n1,1,1\n1,0,0\n0,1,0\n0,0,1\n10,0,0\n"
               "AlignedHalfSpace\nyminus\n-7\n"
               "HalfSpace\n0,1,0,-5\n"
               "Polyhedron\n4\n0,0,0\n1,0,0\n0,1,0\n0,0,1\n"
               "RoundedPolyhedron\n0.2\n4\n0,0,0\n2,0,0\n0,2,0\n0,0,2\n"
               "Polygon\n3\n0,0,0\n1,0,0\n0,0,1\n"
               "<Mass>\n100\n");
    ASSERT_NE(r.form, nullptr);
    EXPECT_EQ(r.form->substance, 12); // the label "Steel"
    const std::vector<bzShapeKind> want = {BZ_SHAPE_POLYGON,
                                           BZ_SHAPE_ROUNDED_POLYHEDRON,
                                           BZ_SHAPE_POLYHEDRON,
                                           BZ_SHAPE_HALF_SPACE,
                                           BZ_SHAPE_ALIGNED_HALF_SPACE,
                                           BZ_SHAPE_CUBOID,
                                           BZ_SHAPE_TIC_TAC,
                                           BZ_SHAPE_SPHERE,
                                           BZ_SHAPE_ALIGNED_CUBOID};
    EXPECT_EQ(r.Kinds(), want);
    EXPECT_EQ(r.next, "<Mass>");
    bzShape *s = r.form->firstShape;
    EXPECT_EQ(bz_Shape_Hull(s)->vertexCount, 3);
    s = s->next;
    EXPECT_FLOAT_EQ(bz_Shape_AsPolyhedron(s)->roundingRadius, 0.2f);
    s = s->next;
    EXPECT_EQ(bz_Shape_Hull(s)->vertexCount, 4);
    EXPECT_EQ(bz_Shape_Hull(s)->faceCount, 4); // a tetrahedron's hull
    s = s->next;
    ExpectV3(bz_Shape_AsHalfSpace(s)->plane.n, 0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(bz_Shape_AsHalfSpace(s)->plane.d, -5.0f);
    s = s->next;
    EXPECT_EQ(bz_Shape_AsHalfSpace(s)->direction, BZ_DIRECTION_Y_MINUS);
    EXPECT_FLOAT_EQ(bz_Shape_AsHalfSpace(s)->distance, -7.0f);
    s = s->next;
    ExpectV3(bz_Shape_AsCuboid(s)->localMax, 1.0f, 1.0f, 1.0f);
    ExpectV3(bz_Shape_AsCuboid(s)->placement.row[3], 10.0f, 0.0f, 0.0f);
    s = s->next;
    EXPECT_FLOAT_EQ(bz_Shape_AsTicTac(s)->radius, 0.25f);
    ExpectV3(bz_Shape_AsTicTac(s)->segmentEnd, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(bz_Shape_AsTicTac(s)->endFlag, 0u); // a dynamics file holds no end flag
    s = s->next;
    EXPECT_FLOAT_EQ(bz_Shape_AsSphere(s)->radius, 1.5f);
    ExpectV3(bz_Shape_AsSphere(s)->centre, 0.5f, 4.0f, 0.0f);
    s = s->next;
    ExpectV3(bz_Shape_Bounds(s)->min, -1.0f, -2.0f, -3.0f);
    // The form's box spans them all: the cuboid placed at x = 10 reaches x = 11, the sphere
    // y = 5.5.
    EXPECT_FLOAT_EQ(r.form->bounds.max.x, 11.0f);
    EXPECT_FLOAT_EQ(r.form->bounds.max.y, 5.5f);
    EXPECT_FLOAT_EQ(r.form->bounds.min.z, -3.0f);
}

// The substance line: a number when it begins with a digit, else a label name (an unknown one
// becomes a user label); the marker "(no_shape)" gives no form; the other kind name of a
// rounded polyhedron is taken.
TEST(ShapeText, SubstanceLineMarkerAndKindNames)
{
    {
        ReadForm r("(NO_SHAPE)\n<Mass>\n");
        EXPECT_EQ(r.form, nullptr);
        EXPECT_EQ(r.next, "<Mass>");
    }
    {
        ReadForm r("41\n1\nSphere\n0,0,0\n1\n");
        ASSERT_NE(r.form, nullptr);
        EXPECT_EQ(r.form->substance, 41);
    }
    {
        ReadForm r(
            "Sticky\n1\nRoundedPolyhedronCrushableCuboid\n0.1\n4\n0,0,0\n1,0,0\n0,1,0\n0,0,1\n");
        ASSERT_NE(r.form, nullptr);
        EXPECT_EQ(r.form->substance, 41);
        EXPECT_EQ(r.Kinds(), std::vector<bzShapeKind>{BZ_SHAPE_ROUNDED_POLYHEDRON});
    }
    const uint32_t before = bz_Substance_NamedCount();
    {
        ReadForm r("sticky\n1\nSphere\n0,0,0\n1\n");
        ASSERT_NE(r.form, nullptr);
        EXPECT_GE(r.form->substance, BZ_LABEL_FIRST_USER);
        EXPECT_STREQ(bz_Substance_NameFromId(r.form->substance), "sticky");
        bz_Substance_RemoveNamed(r.form->substance);
    }
    EXPECT_EQ(bz_Substance_NamedCount(), before);
    // Without the named flag nothing is read.
    ReadForm unnamed("Steel\n1\nSphere\n0,0,0\n1\n", 0);
    EXPECT_EQ(unnamed.form, nullptr);
    EXPECT_EQ(unnamed.next, "Steel");
}

// The shape count and the vertex counts are read as "%i" reads a number: hexadecimal after
// "0x", octal after a leading 0.
TEST(ShapeText, CountsReadInEveryBaseOfTheIntegerForm)
{
    struct
    {
        const char *shapes, *vertices;
    } const rows[] = {{"1", "4"}, {"0x1", "0x4"}, {"01", "04"}, {"0X1", "004"}};
    for (const auto &row : rows)
    {
        ReadForm r(std::string("Steel\n") + row.shapes + "\nPolyhedron\n" + row.vertices +
                   "\n0,0,0\n1,0,0\n0,1,0\n0,0,1\n<Mass>\n");
        ASSERT_NE(r.form, nullptr) << row.shapes << " " << row.vertices;
        EXPECT_EQ(r.Kinds(), std::vector<bzShapeKind>{BZ_SHAPE_POLYHEDRON});
        EXPECT_EQ(r.next, "<Mass>") << "all four vertices taken";
    }
    // "0x10" is sixteen vertices, not zero: the four lines given are too few.
    ReadForm sixteen("Steel\n1\nPolyhedron\n0x10\n0,0,0\n1,0,0\n0,1,0\n0,0,1\n<Mass>\n");
    EXPECT_EQ(sixteen.form, nullptr);
}

// A text holds as many shapes as its count gives: three hundred spheres make a form of three
// hundred shapes, the last one read at the head of the chain.
TEST(ShapeText, EveryShapeOfALongTextIsRead)
{
    std::string text = "Steel\n300\n";
    for (int k = 0; k < 300; k++)
        text += "Sphere\n0," + std::to_string(k) + ",0\n1\n";
    ReadForm r(text + "<Mass>\n");
    ASSERT_NE(r.form, nullptr);
    EXPECT_EQ(r.Kinds(), std::vector<bzShapeKind>(300, BZ_SHAPE_SPHERE));
    EXPECT_EQ(r.next, "<Mass>");
    EXPECT_FLOAT_EQ(bz_Shape_AsSphere(r.form->firstShape)->centre.y, 299.0f);
    EXPECT_FLOAT_EQ(r.form->bounds.min.y, -1.0f);
    EXPECT_FLOAT_EQ(r.form->bounds.max.y, 300.0f);
}

// Texts that cannot be read give no form, without a report, a label or a leak: truncated,
// an unknown or empty kind, a bad direction, counts out of range, numbers that are not numbers
// or not finite, and a key where a value should be.
TEST(ShapeText, BadTextsGiveNoForm)
{
    const char *texts[] = {
        "Steel\n",
        "Steel\nx\nSphere\n0,0,0\n1\n",
        "Steel\n-1\n",
        "Steel\n300\n",
        "Steel\n2\nSphere\n0,0,0\n1\n",
        "Steel\n1\nBlob\n0,0,0\n",
        "Steel\n1\nNull\n",
        "Steel\n1\nCrushableCuboid\n",
        "Steel\n1\nSphere\n0,0\n1\n",
        "Steel\n1\nSphere\n0,0,zero\n1\n",
        "Steel\n1\nSphere\n0,0,1e60\n1\n",
        "Steel\n1\nSphere\n0,0,nan\n1\n",
        "Steel\n1\nAlignedHalfSpace\nUp\n1\n",
        "Steel\n1\nPolyhedron\n193\n",
        "Steel\n1\nPolyhedron\n4\n0,0,0\n1,0,0\n<Mass>\n",
        "Steel\n1\nHalfSpace\n0,1,0\n",
        "Steel\n1\nCuboid\n0,0,0\n1,1,1\n1,0,0\n0,1,0\n0,0,1\n",
        "99999\n1\nSphere\n0,0,0\n1\n",
        "Unobtainium\n1\nNull\n",
        "Unobtainium\n1\nSphere\n0,0,0\n",
    };
    const uint32_t reports = bz_Error_ReportCount();
    const uint32_t labels = bz_Substance_NamedCount();
    for (const char *text : texts)
    {
        ReadForm r(text);
        EXPECT_EQ(r.form, nullptr) << text;
    }
    EXPECT_EQ(bz_Error_ReportCount(), reports);
    EXPECT_EQ(bz_Substance_NamedCount(), labels); // an unread text adds no label
}

// Every cut of a whole text, and every byte of it turned into a letter, reads without a fault
// under the sanitizers: a form comes back only with all three shapes of the text, each of a
// kind the text names.
TEST(ShapeText, CutAndSpoiledTextsNeverGiveAPartForm)
{
    const std::string whole = "Steel\n3\nSphere\n0,0,0\n1\nPolyhedron\n4\n0,0,0\n1,0,0\n0,1,0\n"
                              "0,0,1\nAlignedHalfSpace\nZPlus\n2\n<Mass>\n";
    const std::vector<bzShapeKind> want = {BZ_SHAPE_ALIGNED_HALF_SPACE, BZ_SHAPE_POLYHEDRON,
                                           BZ_SHAPE_SPHERE};
    std::vector<std::string> texts;
    for (size_t n = 0; n < whole.size(); n++)
        texts.push_back(whole.substr(0, n));
    for (size_t k = 0; k < whole.size(); k++)
        if (whole[k] != '\n')
        {
            std::string spoiled = whole;
            spoiled[k] = 'q';
            texts.push_back(spoiled);
        }
    const uint32_t labels = bz_Substance_NamedCount();
    for (const std::string &text : texts)
    {
        ReadForm r(text);
        if (r.form)
        {
            EXPECT_EQ(r.Kinds(), want) << text;
        }
        if (r.form && r.form->substance >= BZ_LABEL_FIRST_USER)
            bz_Substance_RemoveNamed(r.form->substance);
    }
    EXPECT_EQ(bz_Substance_NamedCount(), labels);
}

// Labels: built-in names exactly as they stand; user labels from 32768 up, a freed id given
// to the next name, the highest id of a gap, and names found back by id.
TEST(SubstanceLabels, BuiltInAndUserLabels)
{
    ASSERT_EQ(bz_Substance_NamedCount(), 0u);
    EXPECT_EQ(bz_Substance_IdFromName("Sticky"), 41);
    EXPECT_EQ(bz_Substance_IdFromName("(default label)"), 0);
    EXPECT_EQ(bz_Substance_IdFromName("Default medium volume tree"), 42);
    EXPECT_EQ(bz_Substance_IdFromName("sticky"), BZ_LABEL_NONE);
    EXPECT_EQ(bz_Substance_NameFromId(43), nullptr);
    EXPECT_STREQ(bz_Substance_NameFromId(11), "Gold");
    const uint16_t a = bz_Substance_Intern("sticky");
    const uint16_t b = bz_Substance_AddNamed("b");
    const uint16_t c = bz_Substance_AddNamed("c");
    const uint16_t d = bz_Substance_AddNamed("d");
    EXPECT_EQ(a, 32768);
    EXPECT_EQ(b, 32769);
    EXPECT_EQ(c, 32770);
    EXPECT_EQ(d, 32771);
    EXPECT_EQ(bz_Substance_Intern("sticky"), a);
    // A name like a built-in one is never found by name, but its id gives it.
    const uint16_t gold = bz_Substance_AddNamed("Gold");
    EXPECT_EQ(gold, 32772);
    EXPECT_EQ(bz_Substance_IdFromName("Gold"), 11);
    EXPECT_STREQ(bz_Substance_NameFromId(gold), "Gold");
    // A gap of two ids: the add takes its highest.
    bz_Substance_RemoveNamed(b);
    bz_Substance_RemoveNamed(c);
    EXPECT_EQ(bz_Substance_NameFromId(b), nullptr);
    EXPECT_EQ(bz_Substance_AddNamed("e"), 32770);
    // With 32768 gone the next add takes it at the head.
    bz_Substance_RemoveNamed(a);
    EXPECT_EQ(bz_Substance_AddNamed("f"), 32768);
    bz_Substance_RenameNamed(32768, "g");
    EXPECT_STREQ(bz_Substance_NameFromId(32768), "g");
    bz_Substance_RemoveNamed(5); // built-in: left alone
    EXPECT_STREQ(bz_Substance_NameFromId(5), "CarpetedFloor");
    EXPECT_EQ(bz_Substance_NamedCount(), 4u);
    bz_Substance_ClearNamed();
    EXPECT_EQ(bz_Substance_NamedCount(), 0u);
    EXPECT_EQ(bz_Substance_NameFromId(32768), nullptr);
}
} // namespace
