// Dynamics volumes: the callbacks a body hears as it moves through a tree, containment by test
// kind, the trees' periods and slots, links kept on both sides, and the inside factor.
#include "MechTestSupport.h"

#include "ClockVirtualCounter.h"
#include "core/Clock.h"
#include "core/Error.h"
#include "dynamics/mechanics/Behaviour.h"
#include "dynamics/mechanics/DynVolume.h"

#include <map>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> gHeard;
std::map<const bzDynVolume *, std::string> gNames;

std::string NameOf(const bzDynVolume *v)
{
    auto it = gNames.find(v);
    return it == gNames.end() ? "?" : it->second;
}
void Enter(bzLump *, bzDynVolume *v, int32_t word)
{
    gHeard.push_back("enter " + NameOf(v) + " " + std::to_string(word));
}
void Transition(bzLump *, bzDynVolume *v, int32_t word)
{
    gHeard.push_back("transition " + NameOf(v) + " " + std::to_string(word));
}
void Inside(bzLump *, bzDynVolume *v, int32_t)
{
    gHeard.push_back("inside " + NameOf(v));
}

class DynVolumeTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_EQ(bz_DynVolume_IsUp(), 1);
        gHeard.clear();
        gNames.clear();
    }
    void TearDown() override
    {
        for (bzDynVolumeTree *t : trees_)
            bz_DynVolumeTree_Destroy(t);
        MechTest::TearDown();
    }
    bzDynVolumeTree *Tree(bzDynVolume *root, float period = 0.0f)
    {
        bzDynVolumeTree *t = bz_DynVolumeTree_Create(root, 0, period, Enter, Transition, Inside, 7);
        if (t)
        {
            trees_.push_back(t);
            bz_DynVolumeTree_SetActive(t, 1);
        }
        return t;
    }
    bzDynVolume *Box(const char *name, bzV3 lo, bzV3 hi, uint32_t flags = 0)
    {
        bzDynVolume *v = bz_DynVolume_New(BoxForm(lo, hi), nullptr, nullptr);
        v->flags |= flags;
        gNames[v] = name;
        return v;
    }
    static void Place(bzLump *lump, bzV3 p) { bz_Mech_Body(lump)->startTransform.row[3] = p; }
    std::vector<std::string> Step()
    {
        gHeard.clear();
        bz_DynVolume_UpdateAll();
        return gHeard;
    }
    using Log = std::vector<std::string>;
    std::vector<bzDynVolumeTree *> trees_;
};

TEST_F(DynVolumeTest, ABodyMovingIntoTheRootIntoAChildBackAndOutHearsEachChange)
{
    bzDynVolume *root = Box("root", V(-10, -10, -10), V(10, 10, 10));
    bzDynVolume *a = Box("A", V(0, 0, 0), V(5, 5, 5));
    bzDynVolumeTree *tree = Tree(root);
    ASSERT_NE(tree, nullptr);
    bz_DynVolume_AddChild(root, a);
    bzLump *body = BodyLump();
    ASSERT_EQ(bz_DynVolume_AddLink(tree, body, 0), 0);

    Place(body, V(20, 0, 0));
    EXPECT_EQ(Step(), Log{});
    EXPECT_EQ(bz_DynVolume_CurrentOf(body, tree), nullptr);
    Place(body, V(-5, 0, 0));
    EXPECT_EQ(Step(), Log{"enter root 0"});
    EXPECT_EQ(bz_DynVolume_CurrentOf(body, tree), root);
    EXPECT_EQ(Step(), Log{"inside root"});
    Place(body, V(2, 2, 2));
    EXPECT_EQ(Step(), (Log{"enter A 0", "transition root 1"}));
    EXPECT_EQ(bz_DynVolume_CurrentOf(body, tree), a);
    EXPECT_EQ(Step(), Log{"inside A"});
    Place(body, V(-5, 0, 0));
    EXPECT_EQ(Step(), (Log{"transition A 0", "inside root"}));
    EXPECT_EQ(bz_DynVolume_CurrentOf(body, tree), root);
    Place(body, V(20, 0, 0));
    EXPECT_EQ(Step(), Log{"transition root 0"});
    EXPECT_EQ(bz_DynVolume_CurrentOf(body, tree), nullptr);
    // From outside straight into the child: the root hears of it and its enter says so.
    Place(body, V(2, 2, 2));
    EXPECT_EQ(Step(), (Log{"enter A 0", "transition root 1", "enter root 1"}));
}

// One link updated on its own from a volume of the caller's choice: down into the child that
// holds the body, up through the parents when the body has left, nothing from a volume that
// never held it.
TEST_F(DynVolumeTest, OneLinkIsUpdatedFromTheVolumeItIsGiven)
{
    bzDynVolume *root = Box("root", V(-10, -10, -10), V(10, 10, 10));
    bzDynVolume *a = Box("A", V(0, 0, 0), V(5, 5, 5));
    bzDynVolume *b = Box("B", V(1, 1, 1), V(2, 2, 2), BZ_DYNVOLUME_NO_PARENT_NOTICE);
    bzDynVolumeTree *tree = Tree(root);
    ASSERT_NE(tree, nullptr);
    bz_DynVolume_AddChild(root, a);
    bz_DynVolume_AddChild(a, b);
    bzLump *body = BodyLump();
    ASSERT_EQ(bz_DynVolume_AddLink(tree, body, 0), 0);
    bzDynVolumeLink *link = bz_DynVolume_FindLink(body, tree);
    ASSERT_NE(link, nullptr);

    Place(body, V(1.5f, 1.5f, 1.5f));
    gHeard.clear();
    EXPECT_EQ(bz_DynVolume_UpdateLink(link, root, 0), 1);
    // B gives its parent no notice; A tells the root, whose enter says a child took the body.
    EXPECT_EQ(gHeard, (Log{"enter B 0", "enter A 0", "transition root 1", "enter root 1"}));
    EXPECT_EQ(bz_DynVolume_CurrentOf(body, tree), b);

    // Out of B and A, still in the root: up from B.
    Place(body, V(-5, 0, 0));
    gHeard.clear();
    EXPECT_EQ(bz_DynVolume_UpdateLink(link, b, 1), 1);
    EXPECT_EQ(gHeard, (Log{"transition B 0", "transition A 0", "inside root"}));
    EXPECT_EQ(bz_DynVolume_CurrentOf(body, tree), root);

    // A volume that does not hold a body that was not in it: nothing heard, nothing changed.
    gHeard.clear();
    EXPECT_EQ(bz_DynVolume_UpdateLink(link, a, 0), 0);
    EXPECT_EQ(gHeard, Log{});
    EXPECT_EQ(bz_DynVolume_CurrentOf(body, tree), root);
    EXPECT_EQ(bz_DynVolume_UpdateLink(nullptr, root, 0), 0);
    EXPECT_EQ(bz_DynVolume_UpdateLink(link, nullptr, 1), 0);
}

// Entering and leaving a volume run the body's own bindings of trigger classes 20 and 21,
// after the volume's callbacks.
int32_t HeardBinding(bzDynSlot *, bzDynLinkHandlers *trigger)
{
    gHeard.push_back(trigger == bz_Behaviour_Trigger(BZ_TRIGGER_VOLUME_ENTER) ? "binding enter"
                                                                              : "binding leave");
    return 0;
}

TEST_F(DynVolumeTest, EnteringAndLeavingRunTheBodysVolumeBindings)
{
    ASSERT_EQ(bz_Behaviour_Init(), 0);
    bzDynVolume *root = Box("root", V(-10, -10, -10), V(10, 10, 10));
    bzDynVolumeTree *tree = Tree(root);
    ASSERT_NE(tree, nullptr);
    bzLump *body = BodyLump();
    bzLump *other = BodyLump();
    ASSERT_EQ(bz_DynVolume_AddLink(tree, body, 0), 0);
    auto *slot = reinterpret_cast<bzDynSlot *>(&body->dynamicsElement);
    const bzBehaviourCallback fn = HeardBinding;
    for (int32_t cls : {BZ_TRIGGER_VOLUME_ENTER, BZ_TRIGGER_VOLUME_LEAVE})
    {
        ASSERT_NE(bz_Dyn_AddLink(slot, bz_Behaviour_Trigger(cls),
                                 bz_Behaviour_Action(BZ_BEHAVIOUR_BODY_CONTROL, 0), 0, nullptr,
                                 &fn),
                  nullptr);
        // Another body's bindings are not run.
        ASSERT_NE(bz_Dyn_AddLink(reinterpret_cast<bzDynSlot *>(&other->dynamicsElement),
                                 bz_Behaviour_Trigger(cls),
                                 bz_Behaviour_Action(BZ_BEHAVIOUR_BODY_CONTROL, 0), 0, nullptr,
                                 &fn),
                  nullptr);
    }
    Place(body, V(20, 0, 0));
    EXPECT_EQ(Step(), Log{});
    Place(body, V(0, 0, 0));
    EXPECT_EQ(Step(), (Log{"enter root 0", "binding enter"}));
    EXPECT_EQ(Step(), Log{"inside root"});
    Place(body, V(20, 0, 0));
    EXPECT_EQ(Step(), (Log{"transition root 0", "binding leave"}));
    bz_Dyn_DestroyElementLinks(slot);
    bz_Dyn_DestroyElementLinks(reinterpret_cast<bzDynSlot *>(&other->dynamicsElement));
}

TEST_F(DynVolumeTest, AChildThatGivesNoNoticeLeavesItsParentUntold)
{
    bzDynVolume *root = Box("root", V(-10, -10, -10), V(10, 10, 10));
    bzDynVolume *a = Box("A", V(0, 0, 0), V(5, 5, 5), BZ_DYNVOLUME_NO_PARENT_NOTICE);
    bzDynVolumeTree *tree = Tree(root);
    bz_DynVolume_AddChild(root, a);
    bzLump *body = BodyLump();
    ASSERT_EQ(bz_DynVolume_AddLink(tree, body, 0), 0);
    Place(body, V(-5, 0, 0));
    Step();
    Place(body, V(2, 2, 2));
    EXPECT_EQ(Step(), Log{"enter A 0"});
    Place(body, V(20, 0, 0));
    Step();
    Place(body, V(2, 2, 2));
    EXPECT_EQ(Step(), (Log{"enter A 0", "enter root 0"}));
}

TEST_F(DynVolumeTest, ContainmentByTestKind)
{
    // The unit box volume 10 along x reports points; the body's form is a box of half-size
    // 0.25 about its origin and its centre of mass lies 0.5 along x.
    bzM34 placed = *bz_M34_Identity();
    placed.row[3] = V(10, 0, 0);
    bzDynVolume *volume = bz_DynVolume_New(BoxForm(V(0, 0, 0), V(1, 1, 1)), &placed, nullptr);
    volume->flags |= BZ_DYNVOLUME_REPORT_POINT;
    bzDynVolume *everywhere = bz_DynVolume_New(nullptr, nullptr, nullptr);
    bzLump *lump = Lump();
    ASSERT_EQ(bz_Mech_CreateBody(lump, nullptr,
                                 BoxForm(V(-0.25f, -0.25f, -0.25f), V(0.25f, 0.25f, 0.25f))),
              lump);
    bz_Mech_Body(lump)->centreOfMass = V(0.5f, 0, 0);
    struct Case
    {
        int32_t kind;
        float x; // the body's x; y and z are 0.5
        int32_t inside;
    };
    const Case cases[] = {
        {0, 10.5f, 1}, {0, 11.2f, 0},  {0, 9.9f, 0}, // the position
        {1, 10.3f, 1}, {1, 10.7f, 0},  {1, 9.6f, 1}, // the centre of mass
        {2, 11.1f, 1}, {2, 11.3f, 0},  {2, 9.8f, 1}, // the form box's diagonal
        {3, 11.2f, 1}, {3, 11.3f, 0},  {3, 9.7f, 0}, // the form
        {7, 10.5f, 0}, {-1, 10.5f, 0},               // no such kind
    };
    for (const Case &c : cases)
    {
        Place(lump, V(c.x, 0.5f, 0.5f));
        bzV3 point{{{9, 9, 9}}};
        EXPECT_EQ(bz_DynVolume_Contains(volume, lump, c.kind, &point), c.inside)
            << "kind " << c.kind << " at " << c.x;
        // Kinds 0 and 1 report the point they tested, in the volume's frame, hit or miss
        // (the position, or the centre of mass 0.5 beyond it); kinds 2 and 3 the position on
        // a hit, else (0, 0, 0), as every other kind.
        if (c.kind == 0 || c.kind == 1)
        {
            EXPECT_NEAR(point.x, c.x - 10.0f + (c.kind == 1 ? 0.5f : 0.0f), 1e-5f)
                << "kind " << c.kind << " at " << c.x;
            EXPECT_NEAR(point.y, 0.5f, 1e-5f) << "kind " << c.kind << " at " << c.x;
        }
        else if (c.inside)
        {
            EXPECT_NEAR(point.x, c.x - 10.0f, 1e-5f) << "kind " << c.kind;
        }
        else
        {
            EXPECT_EQ(point.x, 0.0f) << "kind " << c.kind << " at " << c.x;
        }
        // A volume without form holds every body, whatever the kind.
        EXPECT_EQ(bz_DynVolume_Contains(everywhere, lump, c.kind, nullptr), 1);
    }
    // Without the report flag the point is zero.
    volume->flags &= ~BZ_DYNVOLUME_REPORT_POINT;
    Place(lump, V(10.5f, 0.5f, 0.5f));
    bzV3 point{{{9, 9, 9}}};
    EXPECT_EQ(bz_DynVolume_Contains(volume, lump, 0, &point), 1);
    EXPECT_EQ(point.x, 0.0f);
    bz_DynVolume_Free(volume);
    bz_DynVolume_Free(everywhere);
}

// Kind 2 asks whether the diagonal of the body's form box meets the volume's form, of any shape
// kind: here a tic-tac along x from -1 to 1 of radius 0.5, and a body box of half-size 2 about
// its position.
TEST_F(DynVolumeTest, TheFormBoxDiagonalMeetsATicTacVolume)
{
    bzForm *capsule = bz_Form_Alloc(nullptr, BZ_SHAPE_TIC_TAC);
    auto *tictac = static_cast<bzTicTacShape *>(capsule->firstShape);
    tictac->segmentStart = V(-1, 0, 0);
    tictac->segmentEnd = V(1, 0, 0);
    tictac->radius = 0.5f;
    bz_Form_CalcBounds(capsule, 1);
    forms_.push_back(capsule);
    bzDynVolume *volume = bz_DynVolume_New(capsule, nullptr, nullptr);
    bzLump *lump = Lump();
    ASSERT_EQ(bz_Mech_CreateBody(lump, nullptr, BoxForm(V(-2, -2, -2), V(2, 2, 2))), lump);
    struct Case
    {
        bzV3 at;
        int32_t inside;
    };
    const Case cases[] = {
        {V(0, 0, 0), 1},       // through the middle, both ends far outside
        {V(0.5f, 0, 0.5f), 1}, // through again, off the middle
        {V(2.5f, 2, 2), 1},    // the lower corner (0.5, 0, 0) inside, the upper outside
        {V(0, 5, 0), 0},       // well above
        {V(3, 0, -3), 0},      // beside it: the diagonal passes the end cap by
    };
    for (const Case &c : cases)
    {
        Place(lump, c.at);
        EXPECT_EQ(bz_DynVolume_Contains(volume, lump, 2, nullptr), c.inside)
            << c.at.x << "," << c.at.y << "," << c.at.z;
    }
    bz_DynVolume_Free(volume);
}

TEST_F(DynVolumeTest, ATreeWithAPeriodUpdatesOnWholePeriodsFromItsFirstUpdate)
{
    VirtualCounter counter;
    counter.StartTimer();
    counter.AdvanceMs(1000);
    bz_Timer_SmoothFrame();
    bzDynVolume *root = Box("root", V(-10, -10, -10), V(10, 10, 10));
    bzDynVolumeTree *tree = Tree(root, 0.5f);
    bzLump *body = BodyLump();
    ASSERT_EQ(bz_DynVolume_AddLink(tree, body, 0), 0);
    const int start = bz_GetTimeMs();
    // Milliseconds after the first frame, and whether the tree is updated then: due at 0.5 s,
    // 1.0 s, 1.5 s ... however late the frame that takes each.
    // (The frame clock may smooth a frame by a millisecond or two.)
    const std::pair<int, bool> frames[] = {{0, true},     {200, false}, {480, false},  {520, true},
                                           {700, false},  {1100, true}, {1400, false}, {1520, true},
                                           {1970, false}, {2020, true}};
    for (const auto &[at, updated] : frames)
    {
        for (int32_t guard = 0; bz_GetTimeMs() < start + at && guard < 1000; ++guard)
        {
            counter.AdvanceMs(5);
            bz_Timer_SmoothFrame();
        }
        ASSERT_NEAR(bz_GetTimeMs(), start + at, 10);
        EXPECT_EQ(Step().empty(), !updated) << at;
    }
}

TEST_F(DynVolumeTest, TheThirtyThirdTreeIsRefused)
{
    const int32_t free = bz_DynVolumeTree_FreeSlots();
    ASSERT_GT(free, 0);
    for (int32_t i = 0; i < free; ++i)
        ASSERT_NE(Tree(nullptr), nullptr) << i;
    EXPECT_EQ(bz_DynVolumeTree_FreeSlots(), 0);
    EXPECT_EQ(bz_DynVolumeTree_Create(nullptr, 1, 0, nullptr, nullptr, nullptr, 0), nullptr);
    int32_t used = 0;
    for (bzDynVolumeTree *t = bz_DynVolumeTree_First(); t; t = bz_DynVolumeTree_Next(t))
        ++used;
    EXPECT_EQ(used, 32);
}

TEST_F(DynVolumeTest, DestroyingATreeTakesItsLinksOffTheBodies)
{
    bzDynVolumeTree *kept = Tree(Box("kept", V(-1, -1, -1), V(1, 1, 1)));
    bzDynVolumeTree *gone = bz_DynVolumeTree_Create(nullptr, 1, 0, Enter, Transition, Inside, 1);
    ASSERT_NE(gone, nullptr);
    bzLump *a = BodyLump();
    bzLump *b = BodyLump();
    for (bzLump *l : {a, b})
    {
        ASSERT_EQ(bz_DynVolume_AddLink(kept, l, 0), 0);
        ASSERT_EQ(bz_DynVolume_AddLink(gone, l, 0), 0);
    }
    const uint32_t reports = bz_Error_ReportCount();
    bz_DynVolumeTree_Destroy(gone);
    // The destroyed tree takes no new links and a second destroy does nothing.
    EXPECT_EQ(bz_DynVolume_AddLink(gone, a, 0), BZ_MECH_NOT_ELEMENT);
    bz_DynVolumeTree_Destroy(gone);
    for (bzLump *l : {a, b})
    {
        EXPECT_EQ(bz_DynVolume_IsInTree(l, gone), 0);
        ASSERT_NE(bz_DynVolume_FirstLink(l), nullptr);
        EXPECT_EQ(bz_DynVolume_FirstLink(l)->tree, kept);
        EXPECT_EQ(bz_DynVolume_NextLink(bz_DynVolume_FirstLink(l)), nullptr);
    }
    EXPECT_EQ(bz_DynVolume_CheckIntegrity(kept), 0);
    EXPECT_EQ(bz_Error_ReportCount(), reports);
    // Removing a link twice: the second finds none.
    EXPECT_EQ(bz_DynVolume_RemoveLink(a, kept), 0);
    EXPECT_EQ(bz_DynVolume_RemoveLink(a, kept), BZ_DYNVOLUME_NO_LINK);
    // A body destroyed while linked leaves the tree's list too.
    EXPECT_EQ(bz_Mech_DestroyElement(b, 1), 0);
    EXPECT_EQ(kept->links, nullptr);
    EXPECT_EQ(bz_DynVolume_CheckIntegrity(kept), 0);
    EXPECT_EQ(Step(), Log{});
}

TEST_F(DynVolumeTest, ALinkMissingFromItsBodysListIsReported)
{
    bzDynVolumeTree *tree = Tree(nullptr);
    bzLump *lump = BodyLump();
    ASSERT_EQ(bz_DynVolume_AddLink(tree, lump, 0), 0);
    // The body's list loses the link behind the tree's back.
    bzDynVolumeLink *link = bz_DynVolume_FirstLink(lump);
    bz_Mech_Body(lump)->mech.volumeLinks = nullptr;
    const uint32_t reports = bz_Error_ReportCount();
    EXPECT_EQ(bz_DynVolume_CheckIntegrity(tree), 1);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    bz_Mech_Body(lump)->mech.volumeLinks = link;
}

TEST_F(DynVolumeTest, InsideFactorsOfATicTacAndABox)
{
    bzForm *capsule = bz_Form_Alloc(nullptr, BZ_SHAPE_TIC_TAC);
    forms_.push_back(capsule);
    bzTicTacShape *t = bz_Shape_AsTicTac(capsule->firstShape);
    t->radius = 1.0f;
    t->segmentStart = V(0, 0, 0);
    t->segmentEnd = V(0, 2, 0);
    bz_Form_CalcBounds(capsule, 1);
    bzDynVolume *pill = bz_DynVolume_New(capsule, nullptr, nullptr);
    pill->flags |= BZ_DYNVOLUME_REPORT_POINT;
    bzDynVolume *box = Box("box", V(0, 0, 0), V(1, 1, 1), BZ_DYNVOLUME_REPORT_POINT);
    bzDynVolumeTree *pillTree = Tree(pill);
    bzDynVolumeTree *boxTree = Tree(box);
    bzLump *lump = BodyLump();
    EXPECT_EQ(bz_DynVolume_InsideFactor(lump, pill, 1.0f), 0.0f) << "no link";
    ASSERT_EQ(bz_DynVolume_AddLink(pillTree, lump, 0), 0);
    ASSERT_EQ(bz_DynVolume_AddLink(boxTree, lump, 0), 0);

    // 0.5 from the capsule's axis: 0.5 deep.
    Place(lump, V(0.5f, 1.0f, 0.0f));
    Step();
    EXPECT_NEAR(bz_DynVolume_InsideFactor(lump, pill, 1.0f), 0.5f, 1e-5f);
    EXPECT_NEAR(bz_DynVolume_InsideFactor(lump, pill, 0.5f), 1.0f, 1e-5f);
    EXPECT_EQ(bz_DynVolume_InsideFactor(lump, pill, 0.25f), 1.0f);
    // 0.1 inside the box's nearest face.
    Place(lump, V(0.1f, 0.5f, 0.5f));
    Step();
    EXPECT_NEAR(bz_DynVolume_InsideFactor(lump, box, 0.2f), 0.5f, 1e-5f);
    EXPECT_EQ(bz_DynVolume_InsideFactor(lump, box, 0.05f), 1.0f);
    // A volume that keeps no point counts as wholly inside.
    box->flags &= ~BZ_DYNVOLUME_REPORT_POINT;
    EXPECT_EQ(bz_DynVolume_InsideFactor(lump, box, 0.2f), 1.0f);
}

TEST_F(DynVolumeTest, AChainThirtyTwoDeepTakesTheBodyToItsDeepestVolume)
{
    bzDynVolume *root = bz_DynVolume_New(nullptr, nullptr, nullptr);
    bzDynVolumeTree *tree = Tree(root);
    bzDynVolume *deepest = root;
    for (int32_t i = 1; i < 32; ++i)
    {
        bzDynVolume *v = bz_DynVolume_New(BoxForm(V(-1, -1, -1), V(1, 1, 1)), nullptr, nullptr);
        bz_DynVolume_AddChild(deepest, v);
        deepest = v;
    }
    bzLump *lump = BodyLump();
    ASSERT_EQ(bz_DynVolume_AddLink(tree, lump, 0), 0);
    Place(lump, V(0.5f, 0, 0));
    Step();
    EXPECT_EQ(bz_DynVolume_CurrentOf(lump, tree), deepest);
    // Out of every box: back up the chain to the root, which has no form.
    Place(lump, V(5, 0, 0));
    Step();
    EXPECT_EQ(bz_DynVolume_CurrentOf(lump, tree), root);
    // A volume taken out of the tree leaves no link standing in it or below it.
    Place(lump, V(0.5f, 0, 0));
    Step();
    bzDynVolume *taken = root->firstChild;
    bz_DynVolume_Detach(taken);
    EXPECT_EQ(bz_DynVolume_CurrentOf(lump, tree), nullptr);
    EXPECT_EQ(root->firstChild, nullptr);
    bz_DynVolume_Walk(
        taken,
        [](bzDynVolume *v, void *)
        {
            bz_DynVolume_Free(v);
            return 0;
        },
        nullptr);
}
} // namespace
