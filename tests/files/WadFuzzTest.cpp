// Runs the archive reader over many damaged archives: every one must be refused or served
// without reading outside what it holds (the sanitizers watch) and without leaking.
#include "files/Wad.h"

#include "core/Error.h"
#include "files/File.h"
#include "core/Memory.h"
#include "WadTestWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Damages small archives at random and mounts each result, checking that the reader refuses it or
// serves it. Samples supplies five starting archives and Mutate applies one to four random edits
// to a copy. Each result is mounted from memory, and in rounds where rounds.Done() % 8 is 1 it is
// also written to disk, opened, and loaded and walked as an image. Whenever a mount succeeds,
// Exercise opens every path in kPaths and reads it in odd chunks. Memory statistics taken after
// bz_WAD_Init must equal those taken after bz_WAD_Close, so nothing may leak, and at least one
// damaged archive must still mount.
const char *const kPaths[] = {
    "DATA\\TEXT\\A.TXT",  "DATA\\TEXT\\B.TXT",
    "DATA\\SOUNDS\\SHOT", "DATA\\ROOT.TXT",
    "ROOT.TXT",           "DATA\\TEXT\\..\\X\\..\\TEXT\\A.TXT",
    "DATA\\A\\B\\C\\D",   "X\\Y",
};

std::vector<std::string> Samples()
{
    // A.TXT has 300 bytes, so the 512-byte chunk in Exercise runs past its end.
    WadTree text{"TEXT", {}, {{"A.TXT", std::string(300, 'a')}, {"B.TXT", "bravo"}}};
    WadTree sounds{"SOUNDS", {}, {{"SHOT", "bang"}}};
    WadTree chain{"D", {}, {{"F", "deep"}}};
    // Wraps D from the inside out, giving DATA\A\B\C\D with F at the bottom.
    for (const char *name : {"C", "B", "A"})
        chain = WadTree{name, {chain}, {}};
    WadTree root{"DATA", {text, sounds, chain}, {{"ROOT.TXT", "root"}}};
    // The five bases are: versions 0x0100 and 0x0101, 0x0101 with flags 1, a bare root, and a root
    // X whose sub-directory and empty file share the name Y.
    return {BuildWad(root, 0x0100), BuildWad(root, 0x0101), BuildWad(root, 0x0101, 1),
            BuildWad({"DATA", {}, {}}), BuildWad({"X", {{"Y", {}, {}}}, {{"Y", ""}}})};
}

std::string Mutate(const std::string &in, std::mt19937 &random)
{
    std::string s = in;
    // random() % 4 gives 0 to 3, so each copy gets one to four edits.
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e)
    {
        const size_t size = s.size();
        switch (random() % 6)
        {
        case 0: // flip bits anywhere
            if (size)
                s[random() % size] ^= static_cast<char>(1u << (random() % 8));
            break;
        case 1: // a random word in the header, names or entries
            if (size >= 4)
            {
                // A size below 200 gives a start from 0 to size - 4, so the four bytes end at size
                // - 1 at the latest; otherwise the start runs from 0 to 196 and every write stays
                // in the first 200 bytes.
                size_t at = random() % (size < 200 ? size - 3 : 197);
                // A third of the values are full 32-bit words and the rest are below 512.
                uint32_t v = random() % 3 == 0 ? random() : random() % 512;
                for (int i = 0; i < 4; ++i)
                    s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
            }
            break;
        case 2: // cut short
            // The new length is always shorter than the old one, and an empty string stays empty
            // without taking a remainder by zero.
            s.resize(size ? random() % size : 0);
            break;
        case 3: // a zero byte becomes a letter, losing a terminator
            for (size_t i = 0; i < size; ++i)
            {
                // Starts at a random point and wraps around, so only the first zero byte met is
                // replaced; input without a zero byte is left unchanged.
                size_t at = (i + random()) % size;
                if (s[at] == 0)
                {
                    s[at] = 'Z';
                    break;
                }
            }
            break;
        case 4: // extra bytes at the end
            s.append(random() % 40, static_cast<char>(random()));
            break;
        default: // a random byte
            if (size)
                s[random() % size] = static_cast<char>(random());
            break;
        }
    }
    return s;
}

// Opens each known path and reads it in odd chunks, seeking about.
void Exercise()
{
    char buffer[512];
    for (const char *path : kPaths)
    {
        bzFileHandle *f = bz_FileOpen(path, "rb");
        if (!f)
            continue;
        // Origin 2 is the end, so the position reported there must equal the length.
        bz_FileSeek(f, 0, 2);
        const int32_t length = bz_FileTell(f);
        EXPECT_EQ(length, bz_FileLength(f));
        bz_FileRewind(f);
        // The chunks total 619 bytes, and buffer is big enough for the largest.
        for (size_t chunk : {7u, 100u, 512u})
            bz_FileRead(f, buffer, chunk);
        bz_FileSeek(f, -5, 1);
        // Nine items of 3 bytes, 27 in all, are read from 5 bytes before the current position.
        bz_FileReadItems(buffer, 3, 9, f);
        bz_FileClose(f);
    }
}
} // namespace

TEST(WadFuzz, DamagedArchivesNeverReadOutOfBoundsOrLeak)
{
    ScopedTempDir dir;
    KeepAlive keep;
    const std::vector<std::string> samples = Samples();
    std::mt19937 random(20240611u);
    bz_WAD_Init("NONE", 0, 0, 0, nullptr);

    bzMemStats start;
    bz_Mem_GetStats(&start);
    int mounted = 0;
    for (FuzzRounds rounds(2000, 400, 12000); rounds.Next();)
    {
        // Every round starts from a fresh copy of a sample, so damage never builds up from one
        // round to the next.
        const std::string bytes = Mutate(samples[random() % samples.size()], random);

        // From memory.
        void *image = bz_MemAlloc(static_cast<uint32_t>(bytes.size() + 1), 0);
        // The block is one byte larger than the bytes it holds, so an empty mutation still asks
        // for one byte.
        std::memcpy(image, bytes.data(), bytes.size());
        // A mounted block belongs to the mount and is released by the unmount; a refused block
        // stays with the test and is freed here.
        if (bz_WAD_MountMemory(image, "MEM"))
        {
            ++mounted;
            Exercise();
            EXPECT_EQ(bz_WAD_Unmount("MEM"), 1);
        }
        else
        {
            bz_MemFree(image);
        }

        // From disk, through the hook table, and as a tool's image.
        if (rounds.Done() % 8 == 1)
        {
            WriteWholeFile("FUZZ.WAD", bytes);
            // bz_WAD_Open is given the name without ".WAD" and adds it itself, so the unmount uses
            // FUZZ.WAD.
            if (bz_WAD_Open("FUZZ"))
            {
                Exercise();
                EXPECT_EQ(bz_WAD_Unmount("FUZZ.WAD"), 1);
            }
            bzWADImage loaded;
            if (bz_WAD_LoadImage(&loaded, "FUZZ.WAD") == 0)
            {
                bzWADImageEntry entry;
                bz_WAD_ImageFirst(&loaded);
                uint32_t sum = 0;
                // Adds up every name length and every data byte, so each entry's name and data are
                // read; the sum itself is thrown away.
                while (bz_WAD_ImageNext(&loaded, &entry))
                {
                    sum += static_cast<uint32_t>(std::strlen(entry.name));
                    for (uint32_t i = 0; i < entry.length; ++i)
                        sum += entry.data[i];
                }
                (void)sum;
                bz_WAD_FreeImage(&loaded);
            }
        }
    }
    bz_WAD_Close();
    bzMemStats end;
    bz_Mem_GetStats(&end);
    // Both counts must be back to their values from before the loop, across every mount, open and
    // image of every round.
    EXPECT_EQ(end.blockCount, start.blockCount);
    EXPECT_EQ(end.bytesInUse, start.bytesInUse);
    EXPECT_GT(mounted, 0) << "some damage leaves an archive that still reads";
}
