// The controller's costs against plain code doing the same work in one run: a read of an
// attribute outside the interest masks (the inline read test, then the field) against a plain
// field read; a watched set brought to its subscriber by a read against a plain write and a
// direct call; and a flush of 10,000 elements with a pending change each against a loop that
// calls the subscriber for each. Built as bench_dynamics; not run by the tests.
#include "dynamics/controller/DynController.h"
#include "dynamics/controller/DynFlush.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
struct Object
{
    bzDynSlot slot = nullptr;
    float value = 0.0f;
    float watched = 0.0f;
};

int64_t gHeard;

void Heard(bzDynSlot *, bzDynSubscriber *, uint32_t, uint32_t, bzDynDependency *)
{
    ++gHeard;
}

// A class with an unwatched attribute 0 and a watched attribute 1, and n elements of it.
struct Fixture
{
    bzDynElementClass *cls = nullptr;
    std::vector<std::unique_ptr<Object>> objects;

    explicit Fixture(size_t n)
    {
        bz_DynCtl_Init();
        cls = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0));
        bz_DynCtl_AddFloatAttribute(cls, offsetof(Object, value));
        bz_DynCtl_AddFloatAttribute(cls, offsetof(Object, watched));
        bz_DynCtl_AddSubscriber(cls, 0x2, Heard);
        for (size_t i = 0; i < n; ++i)
        {
            objects.push_back(std::make_unique<Object>());
            bz_DynCtl_AddElement(&objects.back()->slot, cls);
        }
    }
    ~Fixture()
    {
        for (auto &o : objects)
            bz_DynCtl_DestroyElement(&o->slot);
        bz_DynCtl_DestroyClass(cls);
    }
};

void BM_Read_PlainField(benchmark::State &state)
{
    Fixture f(1);
    Object *o = f.objects[0].get();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(o);
        float v = o->value;
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_Read_PlainField);

// The engine's inline read: the interest test of the element, then the field.
void BM_Read_Unwatched(benchmark::State &state)
{
    Fixture f(1);
    Object *o = f.objects[0].get();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(o);
        bz_DynCtl_MarkChanged(static_cast<bzDynElement *>(o->slot), 0);
        float v = o->value;
        benchmark::DoNotOptimize(v);
    }
    if (bz_DynCtl_GetAttributeState(&o->slot, 0) != 0)
        state.SkipWithError("an unwatched read left something pending");
}
BENCHMARK(BM_Read_Unwatched);

// The general form by slot and index: the test, then the address through the class's table.
void BM_Read_UnwatchedByIndex(benchmark::State &state)
{
    Fixture f(1);
    Object *o = f.objects[0].get();
    o->value = 3.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(o);
        float v = *static_cast<float *>(bz_DynCtl_ReadAddress(&o->slot, 0));
        benchmark::DoNotOptimize(v);
    }
    if (*static_cast<float *>(bz_DynCtl_ReadAddress(&o->slot, 0)) != 3.0f)
        state.SkipWithError("wrong value read");
}
BENCHMARK(BM_Read_UnwatchedByIndex);

void BM_WatchedSet_Plain(benchmark::State &state)
{
    Fixture f(1);
    Object *o = f.objects[0].get();
    void (*volatile call)(bzDynSlot *, bzDynSubscriber *, uint32_t, uint32_t, bzDynDependency *) =
        Heard;
    float x = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(o);
        o->watched = x;
        call(&o->slot, nullptr, 0x2, 0, nullptr);
        x += 1.0f;
    }
}
BENCHMARK(BM_WatchedSet_Plain);

// A set of the watched attribute, then the read that brings it to its subscriber.
void BM_WatchedSet_Controller(benchmark::State &state)
{
    Fixture f(1);
    Object *o = f.objects[0].get();
    float x = 0.0f;
    gHeard = 0;
    for (auto _ : state)
    {
        bz_DynCtl_SetAttributeChecked(&o->slot, 1, &x);
        float v = *static_cast<float *>(bz_DynCtl_ReadAddress(&o->slot, 1));
        benchmark::DoNotOptimize(v);
        x += 1.0f;
    }
    if (gHeard != static_cast<int64_t>(state.iterations()))
        state.SkipWithError("the subscriber missed sets");
}
BENCHMARK(BM_WatchedSet_Controller);

constexpr size_t kElements = 10000;

void BM_Flush10000_Plain(benchmark::State &state)
{
    Fixture f(kElements);
    void (*volatile call)(bzDynSlot *, bzDynSubscriber *, uint32_t, uint32_t, bzDynDependency *) =
        Heard;
    float x = 0.0f;
    for (auto _ : state)
    {
        for (auto &o : f.objects)
            o->watched = x;
        for (auto &o : f.objects)
            call(&o->slot, nullptr, 0x2, 0, nullptr);
        x += 1.0f;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kElements));
}
BENCHMARK(BM_Flush10000_Plain);

// Sets of the watched attribute on 10,000 elements, then one class flush.
void BM_Flush10000_Controller(benchmark::State &state)
{
    Fixture f(kElements);
    float x = 0.0f;
    gHeard = 0;
    for (auto _ : state)
    {
        for (auto &o : f.objects)
            bz_DynCtl_SetAttributeChecked(&o->slot, 1, &x);
        bz_DynCtl_FlushClass(f.cls, 0x2);
        x += 1.0f;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kElements));
    if (gHeard != static_cast<int64_t>(state.iterations() * kElements))
        state.SkipWithError("the flush missed elements");
}
BENCHMARK(BM_Flush10000_Controller);
} // namespace
