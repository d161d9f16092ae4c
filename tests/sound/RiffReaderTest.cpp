#include "sound/RiffReader.h"

#include "core/Memory.h"

#include "TestSupport.h"
#include "WaveTestWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A reader over a file holding the bytes; closes both at the end of the test.
class RiffFile
{
public:
    RiffFile(const std::string &name, const std::string &bytes) : name_(name)
    {
        WriteWholeFile(name_, bytes);
        reader_ = RiffReader_Open(name_.c_str());
    }
    ~RiffFile()
    {
        RiffReader_Close(reader_);
        std::remove(name_.c_str());
    }
    bzRiffReader *operator->() const { return reader_; }
    bzRiffReader *get() const { return reader_; }

private:
    std::string name_;
    bzRiffReader *reader_ = nullptr;
};

int Depth(const bzRiffReader *reader)
{
    return static_cast<int>(reader->top - reader->chunks);
}
} // namespace

TEST(RiffReaderTest, WalksNestedChunksAndStepsOverPadBytes)
{
    // RIFF at 0: size at 4, form type at 8; "fmt " header at 12, body 20..36; "LIST" header at
    // 36, odd body 44..47 and a pad byte at 47; "data" header at 48, body 56..64.
    const std::string fmt = WaveFormatBody(1, 1, 8000, 8);
    const std::string bytes =
        RiffForm("RIFF", "WAVE",
                 RiffChunk("fmt ", fmt) + RiffChunk("LIST", "abc") + RiffChunk("data", "12345678"));
    ASSERT_EQ(bytes.size(), 64u);
    RiffFile file("riff_walk.bin", bytes);
    ASSERT_NE(file.get(), nullptr);
    EXPECT_EQ(Depth(file.get()), 1);

    EXPECT_EQ(RiffReader_NextChunk(file.get()), bz_RiffTag("RIFF"));
    EXPECT_EQ(file->top->start, 8u);
    EXPECT_EQ(file->top->end, 64u);
    EXPECT_EQ(RiffReader_ReadU32(file.get()), bz_RiffTag("WAVE"));
    RiffReader_Descend(file.get());
    EXPECT_EQ(RiffReader_NextChunk(file.get()), bz_RiffTag("fmt "));
    EXPECT_EQ(RiffReader_ChunkSize(file.get()), 16u);
    EXPECT_EQ(RiffReader_ReadU16(file.get()), 1u);
    EXPECT_EQ(RiffReader_ReadU16(file.get()), 1u);
    EXPECT_EQ(RiffReader_ReadU32(file.get()), 8000u);
    EXPECT_EQ(RiffReader_NextChunk(file.get()), bz_RiffTag("LIST"));
    EXPECT_EQ(RiffReader_ChunkSize(file.get()), 3u);
    char text[8] = {};
    EXPECT_EQ(RiffReader_Read(file.get(), sizeof text, text), 3u);
    EXPECT_EQ(std::string(text), "abc");
    // The pad byte after the odd chunk is passed over.
    EXPECT_EQ(RiffReader_NextChunk(file.get()), bz_RiffTag("data"));
    EXPECT_EQ(file->top->start, 56u);
    EXPECT_EQ(RiffReader_NextChunk(file.get()), 0u);
    EXPECT_EQ(RiffReader_NextChunk(file.get()), 0u);
    // Back at the form's level: nothing follows the form.
    RiffReader_Ascend(file.get());
    EXPECT_EQ(RiffReader_NextChunk(file.get()), 0u);
}

TEST(RiffReaderTest, ReadsStopAtTheChunksEnd)
{
    // A chunk of 6 bytes, then another chunk the reads must not reach.
    std::string body;
    PutLE32(body, 0x11223344);
    PutLE16(body, 0x5566);
    const std::string bytes = RiffChunk("abcd", body) + RiffChunk("next", "ZZZZ");
    RiffFile file("riff_bounds.bin", bytes);
    ASSERT_EQ(RiffReader_NextChunk(file.get()), bz_RiffTag("abcd"));
    EXPECT_EQ(RiffReader_ReadU32(file.get()), 0x11223344u);
    // Two bytes before the end, a 32-bit read gives 0 and leaves the position at the end.
    EXPECT_EQ(file->position, 12u);
    EXPECT_EQ(RiffReader_ReadU32(file.get()), 0u);
    EXPECT_EQ(file->position, 14u);
    EXPECT_EQ(RiffReader_ReadU16(file.get()), 0u);
    char buffer[8];
    EXPECT_EQ(RiffReader_Read(file.get(), sizeof buffer, buffer), 0u);
    // Seeks go forwards only and no further than the end.
    EXPECT_EQ(RiffReader_NextChunk(file.get()), bz_RiffTag("next"));
    RiffReader_Seek(file.get(), 24);
    EXPECT_EQ(file->position, 24u);
    RiffReader_Seek(file.get(), 23);
    EXPECT_EQ(file->position, 24u);
    RiffReader_Seek(file.get(), 1000);
    EXPECT_EQ(file->position, 26u);
    EXPECT_EQ(RiffReader_Read(file.get(), 4, buffer), 0u);
}

TEST(RiffReaderTest, SizesThatLieAreCutAtTheEnclosingEnd)
{
    // An inner chunk claiming 0xFFFFFFFF bytes inside a form of 12, and a form claiming more
    // than the file holds.
    std::string inner = "huge";
    PutLE32(inner, 0xFFFFFFFFu);
    inner += "1234";
    const std::string bytes = RiffForm("RIFF", "TEST", inner);
    RiffFile file("riff_lying.bin", bytes);
    ASSERT_EQ(RiffReader_NextChunk(file.get()), bz_RiffTag("RIFF"));
    RiffReader_ReadU32(file.get());
    RiffReader_Descend(file.get());
    ASSERT_EQ(RiffReader_NextChunk(file.get()), bz_RiffTag("huge"));
    EXPECT_EQ(file->top->end, 24u);
    EXPECT_EQ(RiffReader_ChunkSize(file.get()), 4u);
    EXPECT_EQ(RiffReader_ReadU32(file.get()), 0x34333231u);
    EXPECT_EQ(RiffReader_NextChunk(file.get()), 0u);

    std::string lying = "RIFF";
    PutLE32(lying, 0xFFFFFFF0u);
    lying += "WAVEdata";
    RiffFile other("riff_lying2.bin", lying);
    ASSERT_EQ(RiffReader_NextChunk(other.get()), bz_RiffTag("RIFF"));
    EXPECT_EQ(other->top->end, 0xFFFFFFF8u);
    RiffReader_ReadU32(other.get());
    RiffReader_Descend(other.get());
    // The header of the inner chunk is cut short by the end of the file.
    EXPECT_EQ(RiffReader_NextChunk(other.get()), 0u);
    char buffer[16];
    EXPECT_EQ(RiffReader_Read(other.get(), sizeof buffer, buffer), 0u);
}

// A tag of four zero bytes names a chunk like any other: a search passes it by its size, and
// only the end of the enclosing data (or a header cut short) ends the search.
TEST(RiffReaderTest, AChunkTaggedWithZeroBytesIsPassedByItsSize)
{
    const std::string zero("\0\0\0\0", 4);
    // A zero-tagged chunk whose size lies: it claims more than the form holds.
    std::string lying = zero;
    PutLE32(lying, 0x7FFFFFFFu);
    lying += "abcd";
    struct Case
    {
        const char *what;
        std::string chunks; // the form's chunks
        bool found;         // whether "data" is found
    };
    const Case cases[] = {
        {"a zero-tagged chunk before", RiffChunk(zero.c_str(), "12345") + RiffChunk("data", "xy"),
         true},
        {"an empty one", RiffChunk(zero.c_str(), "") + RiffChunk("data", "xy"), true},
        {"several",
         RiffChunk(zero.c_str(), "1") + RiffChunk(zero.c_str(), "") + zero + zero +
             RiffChunk("data", "xy"),
         true},
        {"only zero-tagged chunks", RiffChunk(zero.c_str(), "abc") + zero + zero, false},
        {"one that claims more than the form", RiffChunk(zero.c_str(), "") + lying, false},
        {"a header cut short", RiffChunk(zero.c_str(), "") + zero, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string bytes = RiffForm("RIFF", "TEST", c.chunks);
        RiffFile file("riff_zero.bin", bytes);
        ASSERT_EQ(RiffReader_NextChunk(file.get()), bz_RiffTag("RIFF"));
        RiffReader_ReadU32(file.get());
        RiffReader_Descend(file.get());
        EXPECT_EQ(RiffReader_FindChunk(file.get(), bz_RiffTag("data")), c.found ? 1 : 0);
        if (c.found)
        {
            char text[4] = {};
            const uint32_t got = RiffReader_Read(file.get(), sizeof text, text);
            EXPECT_EQ(std::string(text, got), "xy");
        }
        else
        {
            // The search stopped inside the form, at most at its end.
            EXPECT_LE(file->position, bytes.size());
            EXPECT_EQ(RiffReader_NextChunk(file.get()), 0u);
        }
    }
}

TEST(RiffReaderTest, DescentsStopAtTwelveAndTheBottomIsNeverLeft)
{
    RiffFile file("riff_depth.bin", RiffChunk("abcd", "xy"));
    for (int i = 0; i < 10; ++i)
        RiffReader_Descend(file.get());
    EXPECT_EQ(Depth(file.get()), 11);
    RiffReader_Descend(file.get()); // the 13th entry is refused
    EXPECT_EQ(Depth(file.get()), 11);
    for (int i = 0; i < 20; ++i)
        RiffReader_Ascend(file.get());
    EXPECT_EQ(Depth(file.get()), 0);
    EXPECT_EQ(file->chunks[0].end, BZ_RIFF_END_OF_FILE);
    // The whole file's level holds no chunk of its own.
    EXPECT_EQ(RiffReader_NextChunk(file.get()), 0u);
    EXPECT_EQ(file->chunks[0].end, BZ_RIFF_END_OF_FILE);
}

TEST(RiffReaderTest, AMissingFileGivesNoReader)
{
    EXPECT_EQ(RiffReader_Open("no_such_riff_file.bin"), nullptr);
    EXPECT_EQ(RiffReader_Create(nullptr), nullptr);
}

TEST(RiffReaderTest, FreeingABlockGivesItBackAndANullOneIsPassedBy)
{
    bzMemStats before = {};
    bz_Mem_GetStats(&before);
    void *block = bz_MemAlloc(64, 0);
    ASSERT_NE(block, nullptr);
    bzMemStats held = {};
    bz_Mem_GetStats(&held);
    EXPECT_EQ(held.blockCount, before.blockCount + 1);
    RiffReader_Free(block);
    bzMemStats after = {};
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    RiffReader_Free(nullptr);
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);
}
