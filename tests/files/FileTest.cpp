/*
 * Exercises the file layer through its public calls: handle records (at most 32 open at once),
 * positions the wrappers track apart from the stream, whole-file loads into heap and temp-stack
 * blocks, range copies, path splitting, the replaceable handler table, replacement saves through a
 * "<name>.new" sibling, and the loading callback's turns. Most tests work in a ScopedTempDir with
 * relative names. Tests that swap handler slots hold a SavedHandlers so the table is written back
 * when the scope ends. Error paths clear bzgLastError to 0 before the call, so the code compared
 * afterwards can only have come from that call.
 */
#include "files/File.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Builds n bytes whose value depends only on the offset, (i*7+3)&0xff, so any read can be checked
// against Bytes(n)[offset]; e.g. offset 10 gives 73 and offset 240 gives 1683&0xff = 147.
std::string Bytes(size_t n)
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return s;
}

// Restores the hook table a test changed.
class SavedHandlers
{
public:
    // Copies the whole table at construction and writes it back in the destructor, so the table is
    // restored even when an ASSERT leaves the test early.
    SavedHandlers() { bz_FileIO_GetHandlers(&saved_); }
    ~SavedHandlers() { bz_FileIO_SetHandlers(&saved_); }

private:
    // Holds the table as it was before the test changed it.
    bzFileIOHandlers saved_;
};
} // namespace

TEST(FileHandles, ThirtyThirdOpenFailsWhileThirtyTwoStayUsable)
{
    ScopedTempDir dir;
    WriteWholeFile("f.bin", Bytes(64));
    std::vector<bzFileHandle *> open;
    // Fills every one of the 32 handle slots; the index is streamed so a failure names the open
    // that failed.
    for (int i = 0; i < 32; ++i)
    {
        bzFileHandle *f = bz_FileOpen("f.bin", "rb");
        ASSERT_NE(f, nullptr) << i;
        open.push_back(f);
    }
    // The 33rd open fails, and so does a temporary file, which draws on the same slots.
    EXPECT_EQ(bz_FileOpen("f.bin", "rb"), nullptr);
    EXPECT_EQ(bz_FileTemp(), nullptr);
    const std::string expected = Bytes(64);
    // Each handle keeps its own position: every one of the 32 reads the same first 64 bytes.
    for (bzFileHandle *f : open)
    {
        char buffer[64];
        ASSERT_EQ(bz_FileRead(f, buffer, sizeof buffer), sizeof buffer);
        EXPECT_EQ(std::string(buffer, sizeof buffer), expected);
    }
    // Closing one handle frees exactly one slot, so the following open succeeds again.
    EXPECT_EQ(bz_FileClose(open.back()), 0);
    open.pop_back();
    bzFileHandle *again = bz_FileOpen("f.bin", "rb");
    EXPECT_NE(again, nullptr);
    open.push_back(again);
    for (bzFileHandle *f : open)
        bz_FileClose(f);
}

TEST(FileHandles, ReadingPastTheEndCountsRequestedBytesAndSetsEndOfFile)
{
    ScopedTempDir dir;
    WriteWholeFile("f.bin", Bytes(250));
    bzFileHandle *f = bz_FileOpen("f.bin", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bz_FileLength(f), 250);
    char buffer[100];
    // Reads 0-99 and 100-199 fill; end-of-file is not yet set because 50 bytes remain.
    EXPECT_EQ(bz_FileRead(f, buffer, 100), 100u);
    EXPECT_EQ(bz_FileRead(f, buffer, 100), 100u);
    EXPECT_EQ(bz_FileEof(f), 0);
    EXPECT_EQ(bz_FileRead(f, buffer, 100), 0u); // short read
    // The position counts what was asked for, not what arrived: 100+100+100 = 300, past the
    // 250-byte end.
    EXPECT_EQ(bz_FileTell(f), 300);
    EXPECT_NE(bz_FileEof(f), 0);

    // Origin 2 is end-relative; offset 0 lands on 250.
    EXPECT_EQ(bz_FileSeek(f, 0, 2), 0);
    EXPECT_EQ(bz_FileTell(f), 250);
    // End-relative offsets count back from the end.
    EXPECT_EQ(bz_FileSeek(f, 10, 2), 0);
    EXPECT_EQ(bz_FileTell(f), 240);
    EXPECT_EQ(bz_FileGetc(f), static_cast<unsigned char>(Bytes(250)[240]));
    EXPECT_EQ(bz_FileSeek(f, 5, 0), 0);
    // Origin 0 sets 5, then origin 1 adds 5 from there, giving 10.
    EXPECT_EQ(bz_FileSeek(f, 5, 1), 0);
    EXPECT_EQ(bz_FileTell(f), 10);
    EXPECT_EQ(bz_FileGetChar(f), static_cast<unsigned char>(Bytes(250)[10]));
    // Rewind returns to offset 0, and the next read is Bytes(250)[0].
    bz_FileRewind(f);
    EXPECT_EQ(bz_FileTell(f), 0);
    EXPECT_EQ(bz_FileGetChar(f), static_cast<unsigned char>(Bytes(250)[0]));
    EXPECT_EQ(bz_FileClose(f), 0);
    // A second close of the same record closes no stream twice.
    EXPECT_EQ(bz_FileClose(f), 0);
}

// A seek the stream refuses leaves the position where it was and gives the failure: tell and
// the next read then agree.
TEST(FileHandles, FailedSeekLeavesThePositionAlone)
{
    ScopedTempDir dir;
    const std::string bytes = Bytes(250);
    WriteWholeFile("f.bin", bytes);
    bzFileHandle *f = bz_FileOpen("f.bin", "rb");
    ASSERT_NE(f, nullptr);
    char buffer[20];
    // Moves to offset 20 so that seeks below zero from the current position have a non-zero start
    // to fail from.
    ASSERT_EQ(bz_FileRead(f, buffer, sizeof buffer), sizeof buffer);
    const struct
    {
        int32_t offset;
        int origin;
    } refused[] = {{-100, 0}, {-1, 0}, {-1000, 1}, {INT32_MIN, 1}, {251, 2}, {0, 7}};
    // Tracks the expected position; each iteration reads one byte after the refused seek, so it
    // rises by one.
    int32_t at = 20;
    for (const auto &seek : refused)
    {
        EXPECT_NE(bz_FileSeek(f, seek.offset, seek.origin), 0)
            << seek.offset << " from " << seek.origin;
        EXPECT_EQ(bz_FileTell(f), at) << seek.offset << " from " << seek.origin;
        char c = 0;
        ASSERT_EQ(bz_FileRead(f, &c, 1), 1u);
        EXPECT_EQ(c, bytes[static_cast<size_t>(at)]) << seek.offset << " from " << seek.origin;
        ++at;
    }
    // Seeks the stream takes still move.
    EXPECT_EQ(bz_FileSeek(f, -6, 1), 0);
    EXPECT_EQ(bz_FileTell(f), at - 6);
    // 250 back from the end of a 250-byte file is offset 0.
    EXPECT_EQ(bz_FileSeek(f, 250, 2), 0);
    EXPECT_EQ(bz_FileTell(f), 0);
    EXPECT_EQ(bz_FileClose(f), 0);
}

TEST(FileHandles, WriteWrappersAdvanceTellButTheWriteSlotDoesNot)
{
    ScopedTempDir dir;
    bzFileHandle *f = bz_FileOpen("out.bin", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bz_FileWrite(f, "abcd", 4), 4u);
    EXPECT_EQ(bz_FileTell(f), 4);
    // Two items of 3 bytes write "efghij", 6 bytes, so the tracked position goes from 4 to 10.
    EXPECT_EQ(bz_FileWriteItems("efghij", 3, 2, f), 2u);
    EXPECT_EQ(bz_FileTell(f), 10);
    bzFileIOHandlers table;
    bz_FileIO_GetHandlers(&table);
    // Calling the table's write slot directly still puts "kl" in the stream but leaves the tracked
    // position at 10, as the file contents checked below show.
    EXPECT_EQ(table.write("kl", 2, 1, f), 1u);
    EXPECT_EQ(bz_FileTell(f), 10);
    // "<x=42>" is 6 characters, and the stream then holds 4+6+2+6 = 18 bytes.
    EXPECT_EQ(bz_FilePrintf(f, "<%s=%d>", "x", 42), 6);
    EXPECT_EQ(bz_FileStreamLength(f), 18);
    EXPECT_EQ(bz_FileLength(f), 0); // taken at open
    bz_FileClose(f);
    EXPECT_EQ(ReadWholeFile("out.bin"), "abcdefghijkl<x=42>");
}

TEST(FileHandles, LengthOfNoHandleIsZeroWithFileNotFound)
{
    bzgLastError = 0;
    EXPECT_EQ(bz_FileLength(nullptr), 0);
    EXPECT_EQ(bzgLastError, BZ_ERROR_FILE_NOT_FOUND);
}

TEST(FileHandles, TemporaryFileReadsBackWhatWasWritten)
{
    bzFileHandle *f = bz_FileTemp();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bz_FileLength(f), 0);
    // bz_FilePutString's result is only checked for not being negative.
    EXPECT_GE(bz_FilePutString("hello", f), 0);
    bz_FileRewind(f);
    char line[16] = {};
    // The 16-byte buffer holds "hello" and its terminator, so the read stops at the end of the
    // written data.
    ASSERT_NE(bz_FileGetString(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "hello");
    bz_FileClose(f);
}

TEST(FileHandles, ReopenKeepsTheHandleAndRestartsThePosition)
{
    ScopedTempDir dir;
    WriteWholeFile("a.txt", "AAAA");
    WriteWholeFile("b.txt", "BB");
    bzFileHandle *f = bz_FileOpen("a.txt", "rb");
    ASSERT_NE(f, nullptr);
    char c;
    // Moves the position to 1 so that the 0 after the reopen shows a restart.
    bz_FileRead(f, &c, 1);
    // The same record pointer comes back, so callers holding the handle keep using it.
    EXPECT_EQ(bz_FileReopen("b.txt", "rb", f), f);
    EXPECT_EQ(bz_FileTell(f), 0);
    EXPECT_EQ(bz_FileGetChar(f), 'B');
    // A failing reopen gives null and leaves nothing dangling behind the handle.
    EXPECT_EQ(bz_FileReopen("missing.txt", "rb", f), nullptr);
    // After the failed reopen the record has no stream to read, so a read gives EOF and a close
    // still succeeds.
    EXPECT_EQ(bz_FileGetChar(f), EOF);
    EXPECT_EQ(bz_FileClose(f), 0);
}

TEST(FileLoad, EmptyMissingAndShortFilesGiveNull)
{
    ScopedTempDir dir;
    WriteWholeFile("empty.txt", "");
    // Starts at -5 so the check below shows a failed load leaves the caller's length untouched.
    int32_t length = -5;
    bzgLastError = 0;
    EXPECT_EQ(bz_LoadFileToMemory("empty.txt", &length), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(length, -5);
    EXPECT_EQ(bz_LoadFileToMemory("missing.txt", &length), nullptr);

    // A read that delivers less than the length frees the block and reports 19.
    WriteWholeFile("ten.txt", "0123456789");
    {
        SavedHandlers saved;
        // Only the read slot is set; the other null slots keep the handlers in place, so the open
        // and length still go to disk while every read delivers 0 items.
        bzFileIOHandlers shortRead = {};
        shortRead.read = [](void *, size_t, size_t, bzFileHandle *) -> size_t { return 0; };
        bz_FileIO_SetHandlers(&shortRead);
        // Block count and bytes in use are compared before and after to show the load's block was
        // freed on the failed read.
        bzMemStats before;
        bz_Mem_GetStats(&before);
        bzgLastError = 0;
        EXPECT_EQ(bz_LoadFileToMemory("ten.txt", &length), nullptr);
        EXPECT_EQ(bzgLastError, BZ_ERROR_FILE_NOT_FOUND);
        bzMemStats after;
        bz_Mem_GetStats(&after);
        EXPECT_EQ(after.blockCount, before.blockCount);
        EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    }
}

// Whole files on a temporary stack: the bytes as stored, or null with the reason; a short read
// gives the block back.
TEST(FileLoad, TemporaryStackBlocksHoldTheWholeFileOrNothing)
{
    ScopedTempDir dir;
    // Temp stack number 1 is used throughout; the free space taken here is the figure every block
    // must give back.
    const int32_t stack = 1;
    WriteWholeFile("ten.txt", "0123456789");
    WriteWholeFile("empty.txt", "");
    const uint32_t room = bz_TempStack_SpaceLeft(stack, 0);
    uint32_t length = 0;
    uint8_t *block = bz_LoadFileToTempStack("ten.txt", stack, &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(block), length), "0123456789");
    // Freeing the block restores the free space to what it was before the load.
    bz_TempStack_Free(stack, block);
    EXPECT_EQ(bz_TempStack_SpaceLeft(stack, 0), room);

    const struct
    {
        const char *name;
        bzErrorCode error;
    } refused[] = {{"missing.txt", 19}, {"empty.txt", 59}, {nullptr, 19}};
    for (const auto &r : refused)
    {
        bzgLastError = 0;
        EXPECT_EQ(bz_LoadFileToTempStack(r.name, stack, &length), nullptr);
        EXPECT_EQ(bzgLastError, r.error) << (r.name ? r.name : "null");
    }
    {
        SavedHandlers saved;
        bzFileIOHandlers shortRead = {};
        shortRead.read = [](void *, size_t, size_t, bzFileHandle *) -> size_t { return 0; };
        bz_FileIO_SetHandlers(&shortRead);
        bzgLastError = 0;
        EXPECT_EQ(bz_LoadFileToTempStack("ten.txt", stack, &length), nullptr);
        // The short read has the same code as a missing file, and the space check that follows
        // shows the block was given back.
        EXPECT_EQ(bzgLastError, 19);
    }
    EXPECT_EQ(bz_TempStack_SpaceLeft(stack, 0), room);
}

TEST(FileLoad, TenByteFileGivesElevenByteBlockEndingInZero)
{
    ScopedTempDir dir;
    WriteWholeFile("ten.txt", "0123456789");
    int32_t length = 0;
    auto *block = static_cast<char *>(bz_LoadFileToMemory("ten.txt", &length));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(length, 10);
    // The block is one byte longer than the file, and that extra byte holds a zero terminator.
    EXPECT_EQ(bz_MemSize(block), 11u);
    EXPECT_EQ(std::string(block, 10), "0123456789");
    EXPECT_EQ(block[10], 0);
    bz_MemFree(block);
    // A null length pointer is accepted, and the block is still returned.
    block = static_cast<char *>(bz_LoadFileToMemory("ten.txt", nullptr));
    ASSERT_NE(block, nullptr);
    bz_MemFree(block);
}

TEST(FileCopy, RangesAndErrors)
{
    ScopedTempDir dir;
    const std::string source = Bytes(3000);
    WriteWholeFile("src.bin", source);
    struct Case
    {
        int32_t offset, count;
        bzErrorCode result;
        std::string expected;
    } cases[] = {
        {3000, 0, 0, ""},
        {2000, 1001, BZ_ERROR_PARAMETER_OUT_OF_RANGE, ""},
        {3001, 0, BZ_ERROR_PARAMETER_OUT_OF_RANGE, ""},
        {0, 3001, BZ_ERROR_PARAMETER_OUT_OF_RANGE, ""},
        {100, 2500, 0, source.substr(100, 2500)},
        {1000, 0, 0, source.substr(1000)},
        {0, 1024, 0, source.substr(0, 1024)},
    };
    for (const Case &c : cases)
    {
        // Removes the previous destination so the stat check below sees the file this call made.
        std::remove("dst.bin");
        EXPECT_EQ(bz_CopyFileRange("src.bin", "dst.bin", c.offset, c.count), c.result)
            << c.offset << " " << c.count;
        struct stat st;
        // The destination exists even after a range error, where it is left empty.
        EXPECT_EQ(stat("dst.bin", &st), 0) << "destination is created";
        EXPECT_EQ(ReadWholeFile("dst.bin"), c.expected) << c.offset << " " << c.count;
    }
    EXPECT_EQ(bz_CopyFileRange("missing.bin", "dst.bin", 0, 0), BZ_ERROR_FILE_NOT_FOUND);
    // An unopenable destination gives the same code as a missing source.
    EXPECT_EQ(bz_CopyFileRange("src.bin", "no/such/dir/dst.bin", 0, 0), BZ_ERROR_FILE_NOT_FOUND);
    // Nothing stays open after any of these.
    std::vector<bzFileHandle *> open;
    // Opens until the pool is exhausted; exactly 32 shows no failed copy kept a handle.
    while (bzFileHandle *f = bz_FileOpen("src.bin", "rb"))
        open.push_back(f);
    EXPECT_EQ(open.size(), 32u);
    for (bzFileHandle *f : open)
        bz_FileClose(f);
}

TEST(FileNames, OpenWithExtensionReplacesTheExtensionOfTheLastComponent)
{
    ScopedTempDir dir;
    ASSERT_EQ(bz_MakeDirectory("a.b"), 0);
    ASSERT_EQ(bz_MakeDirectory("a"), 0);
    WriteWholeFile("a.b/c.txt", "one");
    WriteWholeFile("a/c.txt", "two");
    // The dot in "a.b" belongs to a directory, so "txt" is appended with a dot, giving a.b\c.txt.
    bzFileHandle *f = bz_FileOpenWithExt("a.b\\c", "txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bz_FileGetChar(f), 'o');
    bz_FileClose(f);
    // The existing ".dat" is replaced, and an extension given with its own dot is not doubled.
    f = bz_FileOpenWithExt("a\\c.dat", ".txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bz_FileGetChar(f), 't');
    bz_FileClose(f);

    // Names that do not fit the 256-byte buffer fail instead of overrunning it.
    bzgLastError = 0;
    std::string longName(300, 'x');
    EXPECT_EQ(bz_FileOpenWithExt(longName.c_str(), "txt", "rb"), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_PARAMETER_OUT_OF_RANGE);
    std::string nearly(250, 'y');
    // 250 name bytes plus a dot and 10 extension bytes need 261 bytes, beyond the 256-byte buffer.
    EXPECT_EQ(bz_FileOpenWithExt(nearly.c_str(), std::string(10, 'e').c_str(), "rb"), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_PARAMETER_OUT_OF_RANGE);
}

TEST(FileNames, StripExtension)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {".profile", ".profile"},
        {"dir.x\\name", "dir.x\\name"},
        {"dir\\name.x", "dir\\name"},
        {"a.b.c", "a.b"},
        {"plain", "plain"},
        {"", ""},
        {"..\\FRONTEND\\BUTTON", "..\\FRONTEND\\BUTTON"},
        {"..\\FRONTEND\\BUTTON.img", "..\\FRONTEND\\BUTTON"},
        {"maps.v2/sky", "maps.v2/sky"},
    };
    for (const auto &c : cases)
    {
        char buffer[64];
        std::strcpy(buffer, c.in);
        const char *dot = bz_FindPathExtension(buffer);
        const size_t kept = std::strlen(c.out);
        // The extension found is exactly the part the strip drops.
        EXPECT_EQ(dot ? static_cast<size_t>(dot - buffer) : std::strlen(c.in), kept) << c.in;
        bz_StripExtension(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
    EXPECT_EQ(bz_FindPathExtension(nullptr), nullptr);
}

TEST(FileNames, PathParts)
{
    const char *path = "C:\\games\\data\\level.one.cnt";
    EXPECT_STREQ(bz_GetPathDrive(path), "C:");
    // The directory keeps both its leading and its trailing backslash and excludes the drive.
    EXPECT_STREQ(bz_GetPathDirectory(path), "\\games\\data\\");
    // The file name drops only the last extension, ".cnt".
    EXPECT_STREQ(bz_GetPathFileName(path), "level.one");
    EXPECT_STREQ(bz_MakePathDirName(path), "\\games\\data\\level.one");
    EXPECT_STREQ(bz_GetPathFileNameExt(path), "level.one.cnt");
    // The extension includes its dot; a name without one gives "".
    EXPECT_STREQ(bz_GetPathExt(path), ".cnt");
    EXPECT_STREQ(bz_GetPathExt("data\\sounds\\Shot"), "");
    EXPECT_STREQ(bz_GetPathDirectory("data/text/a.txt"), "data/text/");
    EXPECT_STREQ(bz_GetPathDrive("data\\x"), "");
    // Over-long parts are cut to the buffers, never past them.
    std::string longPath = std::string(400, 'd') + "\\" + std::string(400, 'n') + ".ext";
    // 400 characters are cut to 255, which leaves room for the terminator.
    EXPECT_EQ(std::strlen(bz_GetPathDirectory(longPath.c_str())), 255u);
    EXPECT_EQ(std::strlen(bz_MakePathDirName(longPath.c_str())), 255u);

    char buffer[16] = "data";
    // A separator is added only when the last character is not already one, and an empty string
    // stays empty.
    bz_AppendBackslash(buffer);
    EXPECT_STREQ(buffer, "data\\");
    bz_AppendBackslash(buffer);
    EXPECT_STREQ(buffer, "data\\");
    buffer[0] = 0;
    bz_AppendBackslash(buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(FileTable, NullSlotsLeaveHandlersInPlaceAndSetSlotsReplaceThem)
{
    SavedHandlers saved;
    bzFileIOHandlers before, after, none = {};
    bz_FileIO_GetHandlers(&before);
    // A table with every slot null changes nothing, which memcmp checks byte for byte.
    bz_FileIO_SetHandlers(&none);
    bz_FileIO_GetHandlers(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    bzFileIOHandlers one = {};
    one.tell = [](bzFileHandle *) -> int32_t { return 1234; };
    bz_FileIO_SetHandlers(&one);
    bz_FileIO_GetHandlers(&after);
    EXPECT_EQ(after.tell, one.tell);
    EXPECT_EQ(after.open, before.open);
    // The tell slot is called even for a null handle, and bz_FileGetOffset goes through the same
    // slot.
    EXPECT_EQ(bz_FileTell(nullptr), 1234);
    EXPECT_EQ(bz_FileGetOffset(nullptr), 1234);
}

TEST(FileTable, RetiredSlotsReport)
{
    KeepAlive keep;
    ScopedTempDir dir;
    bzFileHandle *f = bz_FileOpen("x.txt", "w");
    ASSERT_NE(f, nullptr);
    uint32_t reports = bz_Error_ReportCount();
    int value = 0;
    // The scanf slot does not read; it returns 0 and files one report.
    EXPECT_EQ(bz_FileScanf(f, "%d", &value), 0);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "file error");
    // rfind with start 0 matches only at position 0, so this checks that the text begins with the
    // given line.
    EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind("Default_fscanf obsolete.\n", 0), 0u);
    std::fpos_t pos{};
    EXPECT_EQ(bz_FileSetPos(f, &pos), 0);
    EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind("Default_fsetpos obsolete.\n", 0), 0u);
    // Both name the file module as the shipped program names its sources.
    EXPECT_EQ(SplitReport(bz_Error_LastReportText()).origin, "Source\\Common\\System\\bz_FileIO");
    // A second call files its report with the same origin.
    EXPECT_EQ(bz_FileScanf(f, "%d", &value), 0);
    EXPECT_EQ(SplitReport(bz_Error_LastReportText()).origin, "Source\\Common\\System\\bz_FileIO");
    bz_FileClose(f);
}

TEST(FileTable, InitDefaultsFreesEveryHandleAndRestoresTheDiskHandlers)
{
    ScopedTempDir dir;
    WriteWholeFile("f.bin", "x");
    bzFileIOHandlers one = {};
    // A replaced tell slot; the 0 read after InitDefaults shows it was put back.
    one.tell = [](bzFileHandle *) -> int32_t { return 99; };
    bz_FileIO_SetHandlers(&one);
    std::vector<std::FILE *> streams;
    // Keeps the raw streams so the test can close them itself after the records are freed.
    while (bzFileHandle *f = bz_FileOpen("f.bin", "rb"))
        streams.push_back(f->stream);
    ASSERT_EQ(streams.size(), 32u);
    // Frees every handle record, so the open below finds a slot although 32 were taken.
    bz_FileIO_InitDefaults();
    bzFileHandle *f = bz_FileOpen("f.bin", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bz_FileTell(f), 0);
    bz_FileClose(f);
    for (std::FILE *stream : streams)
        std::fclose(stream);
}

TEST(FileSystem, ExistsRemoveRenameAndDirectories)
{
    ScopedTempDir dir;
    // A null name counts as not existing.
    EXPECT_EQ(bz_FileExists(nullptr), 0);
    EXPECT_EQ(bz_FileExists("a.txt"), 0);
    WriteWholeFile("a.txt", "a");
    EXPECT_EQ(bz_FileExists("a.txt"), 1);
    EXPECT_EQ(bz_FileRename("a.txt", "b.txt"), 0);
    EXPECT_EQ(bz_FileExists("a.txt"), 0);
    // Names are found without regard to letter case.
    EXPECT_EQ(bz_FileExists("B.TXT"), 1);
    EXPECT_EQ(bz_FileDelete("b.txt"), 0);
    EXPECT_EQ(bz_FileExists("b.txt"), 0);
    // Removing a file that is no longer there gives a non-zero result.
    EXPECT_NE(bz_FileRemove("b.txt"), 0);

    EXPECT_EQ(bz_MakeDirectory("sub"), 0);
    EXPECT_EQ(bz_FileExists("sub"), 0) << "a directory is not a file";
    // A directory name is matched without regard to case.
    EXPECT_EQ(bz_ChangeDirectory("SUB"), 0);
    WriteWholeFile("inner.txt", "i");
    // Back in the test directory, the new file is reached through the backslash path below.
    EXPECT_EQ(bz_ChangeDirectory(".."), 0);
    EXPECT_EQ(bz_FileExists("sub\\inner.txt"), 1);
    EXPECT_NE(bz_ChangeDirectory("nowhere"), 0);

    char name[32];
    // Fills the caller's buffer, returns it, and names no existing file.
    ASSERT_EQ(bz_FileTempName(name), name);
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_EQ(bz_FileExists(name), 0);
}

TEST(FileSystem, AReplacementTakesTheNamesPlaceOnlyWhenWhole)
{
    ScopedTempDir dir;
    WriteWholeFile("keep.txt", "old");
    struct Case
    {
        const char *what;
        const char *name;
        const char *disk; // the file on disk that the name finds
        int32_t written;
        int32_t result;
        const char *after; // its bytes afterwards; null: no such file
    } cases[] = {
        {"not all written", "keep.txt", "keep.txt", 0, 0, "old"},
        {"all written, the name in other letter case", "KEEP.TXT", "keep.txt", 1, 1, "new"},
        {"a new name, not all written", "fresh.txt", "fresh.txt", 0, 0, nullptr},
        {"a new name, all written", "fresh.txt", "fresh.txt", 1, 1, "new"},
    };
    for (const Case &c : cases)
    {
        bzFileHandle *file = bz_FileOpenReplacement(c.name, "wb");
        ASSERT_NE(file, nullptr) << c.what;
        EXPECT_EQ(bz_FileWrite(file, "new", 3), 3u) << c.what;
        EXPECT_EQ(bz_FileCommitReplacement(file, c.name, c.written), c.result) << c.what;
        if (c.after)
            EXPECT_EQ(ReadWholeFile(c.disk), c.after) << c.what;
        else
            EXPECT_EQ(bz_FileExists(c.disk), 0) << c.what;
        // Whatever the outcome, no "<name>.new" sibling is left behind.
        std::string sibling = std::string(c.name) + ".new";
        EXPECT_EQ(bz_FileExists(sibling.c_str()), 0) << c.what;
    }
    EXPECT_EQ(bz_FileOpenReplacement(std::string(1100, 'n').c_str(), "wb"), nullptr);
    EXPECT_EQ(bz_FileOpenReplacement("", "wb"), nullptr);
    // A null file commits nothing; keep.txt keeps the bytes the second case gave it.
    EXPECT_EQ(bz_FileCommitReplacement(nullptr, "keep.txt", 1), 0);
    EXPECT_EQ(ReadWholeFile("keep.txt"), "new");
}

// The sibling "<name>.new" is made afresh whatever a run before left there: a symbolic link is
// removed, never written through (what it points to stays as it was), and a stale file is
// removed; the save then goes as it would without them.
TEST(FileSystem, AReplacementMakesItsSiblingAfresh)
{
    ScopedTempDir dir;
    struct Case
    {
        const char *what;
        const char *link;  // what a symbolic link at "keep.txt.new" points to; null: no link
        const char *stale; // the bytes of a file at "keep.txt.new"; null: no file
        int32_t written;
        const char *after; // the bytes of keep.txt afterwards
    } cases[] = {
        {"a link to another file, all written", "target.txt", nullptr, 1, "new"},
        {"a link to another file, not all written", "target.txt", nullptr, 0, "old"},
        {"a link to a file that is not there", "absent.txt", nullptr, 1, "new"},
        {"a link to the name itself", "keep.txt", nullptr, 0, "old"},
        {"a stale file", nullptr, "stale bytes", 1, "new"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Rewritten in each iteration so that every case starts from the same bytes.
        WriteWholeFile("keep.txt", "old");
        WriteWholeFile("target.txt", "other");
        if (c.link)
        {
            ASSERT_EQ(symlink(c.link, "keep.txt.new"), 0);
        }
        if (c.stale)
            WriteWholeFile("keep.txt.new", c.stale);
        bzFileHandle *file = bz_FileOpenReplacement("keep.txt", "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(bz_FileWrite(file, "new", 3), 3u);
        EXPECT_EQ(bz_FileCommitReplacement(file, "keep.txt", c.written), c.written);
        EXPECT_EQ(ReadWholeFile("keep.txt"), c.after);
        // The link's target keeps its bytes whether the save is committed or not.
        EXPECT_EQ(ReadWholeFile("target.txt"), "other");
        struct stat st;
        EXPECT_NE(lstat("absent.txt", &st), 0) << "a link's missing target is not made";
        EXPECT_NE(lstat("keep.txt.new", &st), 0) << "no sibling is left";
        // lstat looks at the name itself, so a regular file shows a link did not take its place.
        ASSERT_EQ(lstat("keep.txt", &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // Clears anything a failed check left, so the next case starts clean.
        std::remove("keep.txt.new");
    }

    // A read-only file keeps its bytes and its mark: the save is refused before anything is
    // written, with the file's code.
    WriteWholeFile("keep.txt", "old");
    ASSERT_EQ(bz_SetFileReadOnly("keep.txt", 1), 0);
    bzgLastError = 0;
    EXPECT_EQ(bz_FileOpenReplacement("keep.txt", "wb"), nullptr);
    EXPECT_EQ(bzgLastError, 19);
    EXPECT_EQ(ReadWholeFile("keep.txt"), "old");
    EXPECT_EQ(bz_FileExists("keep.txt.new"), 0);
    struct stat st;
    ASSERT_EQ(stat("keep.txt", &st), 0);
    // No write bit is set for owner, group or others.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // Made writable again, it is replaced.
    ASSERT_EQ(bz_SetFileReadOnly("keep.txt", 0), 0);
    bzFileHandle *file = bz_FileOpenReplacement("keep.txt", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(bz_FileWrite(file, "new", 3), 3u);
    EXPECT_EQ(bz_FileCommitReplacement(file, "keep.txt", 1), 1);
    EXPECT_EQ(ReadWholeFile("keep.txt"), "new");
}

// A replacement that cannot be made says why in the last-error: 20 when "<name>.new" is longer
// than the 1,024-byte path buffer, 19 when there is no name or the sibling cannot be created.
TEST(FileSystem, AReplacementThatCannotBeMadeSaysWhy)
{
    ScopedTempDir dir;
    // 1019 bytes plus ".new" plus the terminator make exactly 1,024; one byte more gives code 20.
    const std::string longest(1019, 'n'); // "<name>.new" and its terminator take 1,024 bytes
    const std::string tooLong(1020, 'n');
    const std::string farTooLong(1100, 'n');
    struct Case
    {
        const char *what;
        const char *name;
        bzErrorCode code;
    } cases[] = {
        {"a name one byte too long for .new", tooLong.c_str(), 20},
        {"a far longer name", farTooLong.c_str(), 20},
        // It fits the buffer; the system refuses a file name part that long.
        {"the longest name that fits", longest.c_str(), 19},
        {"an empty name", "", 19},
        {"no name", nullptr, 19},
        {"a folder that is not there", "nowhere/keep.txt", 19},
    };
    for (const Case &c : cases)
    {
        bzgLastError = 0;
        EXPECT_EQ(bz_FileOpenReplacement(c.name, "wb"), nullptr) << c.what;
        EXPECT_EQ(bzgLastError, c.code) << c.what;
    }

    // Committed under a name that does not fit: the file is closed, nothing renamed.
    WriteWholeFile("keep.txt", "old");
    bzFileHandle *file = bz_FileOpenReplacement("keep.txt", "wb");
    ASSERT_NE(file, nullptr);
    bzgLastError = 0;
    // The name is checked before any rename, so keep.txt keeps "old".
    EXPECT_EQ(bz_FileCommitReplacement(file, tooLong.c_str(), 1), 0);
    EXPECT_EQ(bzgLastError, 20);
    EXPECT_EQ(file->inUse, 0);
    EXPECT_EQ(ReadWholeFile("keep.txt"), "old");
    // Clears the sibling left by the refused commit.
    std::remove("keep.txt.new");

    // A whole file that cannot take the name (a folder holds it) is the file's failure: 19.
    ASSERT_EQ(mkdir("taken", 0755), 0);
    file = bz_FileOpenReplacement("taken", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(bz_FileWrite(file, "new", 3), 3u);
    bzgLastError = 0;
    // Renaming the whole file onto a folder fails; the sibling is removed all the same.
    EXPECT_EQ(bz_FileCommitReplacement(file, "taken", 1), 0);
    EXPECT_EQ(bzgLastError, 19);
    EXPECT_EQ(bz_FileExists("taken.new"), 0);

    // A file not all written is its writer's failure, whose code stays.
    file = bz_FileOpenReplacement("keep.txt", "wb");
    ASSERT_NE(file, nullptr);
    // Set beforehand so the check shows a commit of an unfinished file leaves the code as it was.
    bzgLastError = 59;
    EXPECT_EQ(bz_FileCommitReplacement(file, "keep.txt", 0), 0);
    EXPECT_EQ(bzgLastError, 59);
    EXPECT_EQ(ReadWholeFile("keep.txt"), "old");
}

TEST(FileSystem, FileTimesAndReadOnly)
{
    ScopedTempDir dir;
    WriteWholeFile("old.txt", "o");
    WriteWholeFile("new.txt", "n");
    struct timespec times[2] = {{1000, 5}, {1000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, "old.txt", times, 0), 0);
    uint64_t oldTime = bz_GetFileTime("OLD.TXT");
    uint64_t newTime = bz_GetFileTime("new.txt");
    // 1000 seconds and 5 nanoseconds come back as 1000*10^9+5 nanoseconds.
    EXPECT_EQ(oldTime, 1000000000005ull);
    // The comparison gives -1, 0 or 1 like a three-way compare.
    EXPECT_EQ(bz_CompareFileTimes(oldTime, newTime), -1);
    EXPECT_EQ(bz_CompareFileTimes(newTime, oldTime), 1);
    EXPECT_EQ(bz_CompareFileTimes(newTime, newTime), 0);
    // A missing file has time 0.
    EXPECT_EQ(bz_GetFileTime("missing.txt"), 0u);

    struct stat st;
    EXPECT_EQ(bz_SetFileReadOnly("new.txt", 1), 0);
    ASSERT_EQ(stat("new.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // Clearing read-only restores at least the owner's write bit.
    EXPECT_EQ(bz_SetFileReadOnly("new.txt", 0), 0);
    ASSERT_EQ(stat("new.txt", &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_NE(bz_SetFileReadOnly("missing.txt", 1), 0);
}

namespace
{
// The time of the loading callback's last turn is kept from the start of a run, on the real
// clock: the test runs in a program of its own.
void OpenAndReadGiveTheLoadingCallbackItsTurnWithoutReentry()
{
    ScopedTempDir dir;
    WriteWholeFile("f.bin", "abc");
    // Static, because the captureless lambda below can reach it without a capture.
    static int calls;
    calls = 0;
    bz_SetLoadingCallback(
        [](float)
        {
            ++calls;
            // An open from inside the callback does not enter it again.
            if (bzFileHandle *f = bz_FileOpen("f.bin", "rb"))
                bz_FileClose(f);
        });
    // More than 0.2 seconds go by before the open, so it gives the callback a turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    bzFileHandle *f = bz_FileOpen("f.bin", "rb");
    EXPECT_EQ(calls, 1);
    char c;
    bz_FileRead(f, &c, 1);
    // A read straight after the open is within 0.2 seconds of the last turn, so no turn is given.
    EXPECT_EQ(calls, 1) << "no second turn within 0.2 seconds";
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    bz_FileRead(f, &c, 1);
    EXPECT_EQ(calls, 2);
    bz_FileClose(f);
    // Clears the callback so later opens in this process call nothing.
    bz_SetLoadingCallback(nullptr);
}
} // namespace

TEST(FileLoadingDeathTest, OpenAndReadGiveTheLoadingCallbackItsTurnWithoutReentry)
{
    // The threadsafe style re-runs the test program for the child, so the timing starts in a fresh
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(OpenAndReadGiveTheLoadingCallbackItsTurnWithoutReentry),
                ::testing::ExitedWithCode(0), "");
}
