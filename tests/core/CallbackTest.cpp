/*
 * Tests the registry that maps names to callback functions: registering, lookup in both
 * directions, and freeing every record. The registry is shared by all tests in the process, so
 * each test ends with bz_FreeNamedCallbacks to hand the next one an empty registry. Memory
 * statistics taken around the calls check that freeing releases the copied names and their
 * records, and that a registration that cannot allocate leaves nothing behind.
 */
#include "core/Callback.h"
#include "core/Memory.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
void First() {}
void Second() {}
void Third() {}

// Converts a plain function pointer to bzCallbackFunction, so registration and each EXPECT_EQ
// comparison use the callback type.
bzCallbackFunction F(void (*fn)())
{
    return fn;
}

TEST(CallbackTest, NewestRegistrationWins)
{
    ASSERT_EQ(bz_RegisterNamedCallback(F(First), "JointWeakness"), 0);
    ASSERT_EQ(bz_RegisterNamedCallback(F(Third), "Other"), 0);
    // A second registration under an existing name succeeds rather than being refused, and name
    // lookup then returns this later function.
    ASSERT_EQ(bz_RegisterNamedCallback(F(Second), "JointWeakness"), 0);
    EXPECT_EQ(bz_FindNamedCallback("JointWeakness"), F(Second));
    EXPECT_EQ(bz_FindNamedCallback("Other"), F(Third));
    // Names match only exactly: a different case, a prefix, an empty string and a null pointer all
    // find nothing.
    EXPECT_EQ(bz_FindNamedCallback("jointweakness"), nullptr); // case matters
    EXPECT_EQ(bz_FindNamedCallback("JointWeak"), nullptr);
    EXPECT_EQ(bz_FindNamedCallback(""), nullptr);
    EXPECT_EQ(bz_FindNamedCallback(nullptr), nullptr);
    // The reverse lookup for the first function still finds the name even though that name now
    // resolves to another function.
    EXPECT_STREQ(bz_FindCallbackName(F(First)), "JointWeakness");
    EXPECT_STREQ(bz_FindCallbackName(F(Third)), "Other");
    EXPECT_EQ(bz_FindCallbackName(nullptr), nullptr);
    // Freeing empties both directions of lookup.
    bz_FreeNamedCallbacks();
    EXPECT_EQ(bz_FindNamedCallback("Other"), nullptr);
    EXPECT_EQ(bz_FindCallbackName(F(First)), nullptr);
}

TEST(CallbackTest, NamesAreCopiedAndFreed)
{
    bz_FreeNamedCallbacks(); // the engine's start-up registers handlers of its own
    bzMemStats before;
    bz_Mem_GetStats(&before);
    {
        std::string name = "Handler";
        ASSERT_EQ(bz_RegisterNamedCallback(F(First), name.c_str()), 0);
        // Changing the caller's buffer after registration, and then destroying it, must not
        // disturb the stored name, so the registry keeps its own copy.
        name[0] = 'X';
    }
    EXPECT_EQ(bz_FindNamedCallback("Handler"), F(First));
    for (int i = 0; i < 100; ++i) // beyond one block of the record pool
        ASSERT_EQ(bz_RegisterNamedCallback(F(Second), ("n" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(bz_FindNamedCallback("n0"), F(Second));
    EXPECT_EQ(bz_FindNamedCallback("Handler"), F(First));
    bz_FreeNamedCallbacks();
    bzMemStats after;
    bz_Mem_GetStats(&after);
    // Equal block and byte counts before and after show that freeing returns everything the 101
    // registrations took.
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    // The chain starts again after a free.
    ASSERT_EQ(bz_RegisterNamedCallback(F(Third), "Again"), 0);
    EXPECT_EQ(bz_FindNamedCallback("Again"), F(Third));
    bz_FreeNamedCallbacks();
}

TEST(CallbackTest, FailedRegistrationLeavesNothingBehind)
{
    // A null name is refused with 29, the code whose text is "Invalid parameter/object".
    EXPECT_EQ(bz_RegisterNamedCallback(F(First), nullptr), 29);
    ASSERT_EQ(bz_RegisterNamedCallback(F(First), "Kept"), 0);
    bzMemPrimitiveTable saved;
    bz_Mem_GetPrimitives(&saved);
    bzMemPrimitiveTable failing = saved;
    // With raw allocation failing, the copy of the name cannot be made, and registration returns
    // 14, "Out of memory for operation".
    failing.allocRaw = [](uint32_t, size_t) -> void * { return nullptr; };
    bz_Mem_SetPrimitives(&failing); // no memory for the copy of a name
    bzMemStats before;
    bz_Mem_GetStats(&before);
    EXPECT_EQ(bz_RegisterNamedCallback(F(Second), "NoRoom"), 14);
    // The saved primitives are restored before anything else in the test allocates.
    bz_Mem_SetPrimitives(&saved);
    bzMemStats after;
    bz_Mem_GetStats(&after);
    // No bytes stay in use after the failed attempt, and the earlier record is untouched.
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(bz_FindNamedCallback("NoRoom"), nullptr);
    EXPECT_EQ(bz_FindNamedCallback("Kept"), F(First));
    bz_FreeNamedCallbacks();
}
} // namespace
