// The clean-up of a model's editable geometry takes its work arrays from temporary memory
// stack 1 and gives them back before it returns: the system heap is not touched, the engine's
// heap only for the arrays the model keeps, and without memory the model stays as it was.
#include "models/ModelCleanup.h"

#include "ModelsTestSupport.h"

#include "CountingNew.h"

#include <atomic>
#include <cstring>
#include <functional>

namespace
{
using ModelCleanupMemoryTest = ModelRecordsTest;

std::atomic<long> gRawCalls{0};
long gRawLeft = -1; // blocks the heap still gives; -1 for no limit
bzMemPrimitiveTable gSaved;

void *CountingAllocRaw(uint32_t kind, size_t size)
{
    gRawCalls++;
    if (gRawLeft == 0)
        return nullptr;
    if (gRawLeft > 0)
        --gRawLeft;
    return gSaved.allocRaw(kind, size);
}

// Counts the engine heap's raw blocks while installed, and gives only so many when told.
class RawCounter
{
public:
    explicit RawCounter(long blocks = -1)
    {
        gRawLeft = blocks;
        bz_Mem_GetPrimitives(&gSaved);
        bzMemPrimitiveTable counting = gSaved;
        counting.allocRaw = CountingAllocRaw;
        bz_Mem_SetPrimitives(&counting);
    }
    ~RawCounter()
    {
        gRawLeft = -1;
        bz_Mem_SetPrimitives(&gSaved);
    }
};

// Two triangles of a square, each with corners of its own (six vertices, of which two pairs
// coincide), and one vertex that no polygon names.
bzModel *SplitSquare()
{
    const bzV3 corners[7] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0},
                             {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
    bzModel *m = bz_CreateModel(2, 7);
    for (int32_t i = 0; i < 7; ++i)
    {
        m->vertexData->vertices[i].x = corners[i].x;
        m->vertexData->vertices[i].y = corners[i].y;
        m->vertexData->vertices[i].z = corners[i].z;
    }
    const uint32_t polygons[2][3] = {{0, 1, 2}, {3, 4, 5}};
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t k = 0; k < 3; ++k)
            m->vertexData->polygons[i].v[k] = polygons[i][k];
    return m;
}

TEST_F(ModelCleanupMemoryTest, WorkArraysComeFromTheTemporaryStack)
{
    struct Case
    {
        const char *what;
        std::function<void(bzModel *)> prepare; // before counting
        std::function<void(bzModel *)> run;
        long rawBlocks; // engine heap blocks the model keeps
        std::function<void(const bzModel *)> check;
    };
    const Case cases[] = {
        {"welding", nullptr, [](bzModel *m) { EXPECT_EQ(bz_WeldModelVertices(m), 0); }, 1,
         [](const bzModel *m) { EXPECT_EQ(m->vertexData->vertexCount, 4); }},
        {"removing unreferenced vertices", nullptr,
         [](bzModel *m) { EXPECT_EQ(bz_RemoveUnreferencedVertices(m), 0); }, 1,
         [](const bzModel *m) { EXPECT_EQ(m->vertexData->vertexCount, 6); }},
        {"counting", nullptr,
         [](bzModel *m)
         {
             int32_t unreferenced = -1, duplicates = -1, degenerate = -1, same = -1;
             EXPECT_EQ(bz_AnalyseModelGeometry(m, &unreferenced, &duplicates, &degenerate, &same),
                       0);
             EXPECT_EQ(unreferenced, 1);
             EXPECT_EQ(duplicates, 2);
             EXPECT_EQ(degenerate, 0);
             EXPECT_EQ(same, 0);
         },
         0, nullptr},
        {"cleaning a clean model",
         [](bzModel *m)
         {
             ASSERT_EQ(bz_WeldModelVertices(m), 0);
             ASSERT_EQ(bz_PrepareModelGeometry(m, 0xFFFFFBF), 0);
         },
         [](bzModel *m)
         {
             int32_t counts[4] = {-1, -1, -1, -1};
             EXPECT_EQ(bz_CleanModelGeometry(m, &counts[0], &counts[1], &counts[2], &counts[3]), 0);
             for (int32_t c : counts)
                 EXPECT_EQ(c, 0);
         },
         0, [](const bzModel *m) { EXPECT_EQ(m->vertexData->vertexCount, 4); }},
        {"marking the edges",
         [](bzModel *m)
         {
             ASSERT_EQ(bz_WeldModelVertices(m), 0);
             ASSERT_EQ(bz_PrepareModelGeometry(m, 0xFFFFFBF), 0);
         },
         [](bzModel *m) { EXPECT_EQ(bz_MarkModelEdges(m), 0); }, 0,
         [](const bzModel *m)
         {
             // The diagonal: edge 2 of the first polygon, edge 0 of the second.
             EXPECT_EQ(m->vertexData->polygons[0].flags & 0xE0, 0x80);
             EXPECT_EQ(m->vertexData->polygons[1].flags & 0xE0, 0x20);
         }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        bzModel *m = SplitSquare();
        if (c.prepare)
            c.prepare(m);
        const uint32_t stackLeft = bz_TempStack_SpaceLeft(1, 0);
        long raw = 0, news = 0;
        {
            RawCounter counter;
            const long rawBefore = gRawCalls.load(), newsBefore = gNewCalls.load();
            c.run(m);
            raw = gRawCalls.load() - rawBefore;
            news = gNewCalls.load() - newsBefore;
        }
        EXPECT_EQ(news, 0);
        EXPECT_EQ(raw, c.rawBlocks);
        EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), stackLeft);
        if (c.check)
            c.check(m);
        bz_ReleaseModel(m);
    }
}

// When the heap has no block for an array the model would keep, the operation reports 14 and
// leaves every vertex and polygon as it was; with one block it either ends or reports 14 the
// same way, never half done. The work arrays are given back all the same.
TEST_F(ModelCleanupMemoryTest, WithoutMemoryTheGeometryStaysAsItWas)
{
    struct Case
    {
        const char *what;
        std::function<int32_t(bzModel *)> run;
    };
    const Case cases[] = {
        {"welding", [](bzModel *m) { return bz_WeldModelVertices(m); }},
        {"removing unreferenced vertices",
         [](bzModel *m) { return bz_RemoveUnreferencedVertices(m); }},
        {"cleaning",
         [](bzModel *m) { return bz_CleanModelGeometry(m, nullptr, nullptr, nullptr, nullptr); }},
    };
    for (const Case &c : cases)
        for (long blocks : {0L, 1L})
        {
            SCOPED_TRACE(testing::Message() << c.what << ", " << blocks << " heap blocks");
            bzModel *m = SplitSquare();
            const bzModelVertexData before = *m->vertexData;
            bzModelDataVertex vertices[7];
            bzModelPolygon polygons[2];
            std::memcpy(vertices, m->vertexData->vertices, sizeof vertices);
            std::memcpy(polygons, m->vertexData->polygons, sizeof polygons);
            const uint32_t stackLeft = bz_TempStack_SpaceLeft(1, 0);
            int32_t result = 0;
            {
                RawCounter counter(blocks);
                result = c.run(m);
            }
            EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), stackLeft);
            if (blocks == 0)
            {
                EXPECT_EQ(result, BZ_ERROR_NO_MEMORY);
            }
            if (result == 0)
            {
                EXPECT_LT(m->vertexData->vertexCount, before.vertexCount);
                bz_ReleaseModel(m);
                continue;
            }
            EXPECT_EQ(result, BZ_ERROR_NO_MEMORY);
            ASSERT_EQ(m->vertexData->vertexCount, before.vertexCount);
            ASSERT_EQ(m->vertexData->polygonCount, before.polygonCount);
            EXPECT_EQ(m->vertexData->vertices, before.vertices);
            EXPECT_EQ(m->vertexData->polygons, before.polygons);
            EXPECT_EQ(std::memcmp(vertices, m->vertexData->vertices, sizeof vertices), 0);
            EXPECT_EQ(std::memcmp(polygons, m->vertexData->polygons, sizeof polygons), 0);
            bz_ReleaseModel(m);
        }
}
} // namespace
