// Wave file loading and the set records.
#include "sound/WaveFile.h"

#include "core/Memory.h"
#include "sound/RiffReader.h"

#include <algorithm>

namespace
{
constexpr uint32_t kSetsPerBlock = 64;
constexpr uint16_t kFormatPcm = 1;

struct WaveFileState
{
    int32_t setPool;
};
WaveFileState gWave;

bzSoundSet *Fail(bzRiffReader *reader, bzSoundSet *set, bzErrorCode code)
{
    bz_SoundSet_FreeRecord(set);
    RiffReader_Close(reader);
    bzgLastError = code;
    return nullptr;
}
} // namespace

void bz_SoundSet_CreateRecords()
{
    // Grows by whole blocks of its first size, not a smaller grow count (see bz_Pool_Create).
    if (!gWave.setPool || !bz_Pool_GetPerBlock(gWave.setPool))
        gWave.setPool = bz_Pool_Create(sizeof(bzSoundSet), kSetsPerBlock, 1, 0);
}

bzSoundSet *bz_SoundSet_CreateRecord()
{
    bz_SoundSet_CreateRecords();
    auto *set = static_cast<bzSoundSet *>(gWave.setPool ? bz_Pool_Alloc(gWave.setPool, BZ_MEM_CLEAR)
                                                        : nullptr);
    if (!set)
    {
        bzgLastError = BZ_MEM_POOL_GROW;
        return nullptr;
    }
    set->references = 1;
    set->defaultFlags = 0xA00;
    set->defaultVolume = 1.0f;
    set->defaultSpeed = 1.0f;
    set->defaultTimeScale = 1.0f;
    set->defaultMinDistance = 1.0f;
    set->defaultMaxDistance = 1000.0f;
    return set;
}

void PDSoundSetFree(bzSoundSet *set)
{
    if (set && set->data)
    {
        bz_MemFree(set->data);
        set->data = nullptr;
    }
}

void bz_SoundSet_FreeRecord(bzSoundSet *set)
{
    if (!set)
        return;
    PDSoundSetFree(set);
    if (set->path)
        bz_MemFree(set->path);
    bz_Pool_FreeElement(gWave.setPool, set);
}

void bz_SoundSet_DestroyRecords()
{
    if (gWave.setPool)
        bz_Pool_Destroy(gWave.setPool);
    gWave.setPool = 0;
}

bzSoundSet *bz_SoundSet_LoadWave(const char *path)
{
    bzRiffReader *reader = RiffReader_Open(path);
    if (!reader)
    {
        bzgLastError = BZ_ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // The first RIFF form of type WAVE; forms of other types are passed by.
    for (;;)
    {
        if (!RiffReader_FindChunk(reader, bz_RiffTag("RIFF")))
            return Fail(reader, nullptr, BZ_ERROR_BAD_DATA_FORMAT);
        if (RiffReader_ReadU32(reader) == bz_RiffTag("WAVE"))
            break;
    }
    RiffReader_Descend(reader);
    if (!RiffReader_FindChunk(reader, bz_RiffTag("fmt ")))
        return Fail(reader, nullptr, BZ_ERROR_BAD_DATA_FORMAT);
    bzSoundSet *set = bz_SoundSet_CreateRecord();
    // The creation has set its own error (97, the set pool cannot grow): it is kept.
    if (!set)
        return Fail(reader, nullptr, bzgLastError);
    const uint16_t tag = RiffReader_ReadU16(reader);
    const uint16_t channels = RiffReader_ReadU16(reader);
    const uint32_t rate = RiffReader_ReadU32(reader);
    RiffReader_ReadU32(reader); // average bytes a second: worked out from the fields below
    RiffReader_ReadU16(reader); // block align: likewise
    const uint16_t bits = RiffReader_ReadU16(reader);
    // Every size below divides by these, and the byte rate multiplies the rate: anything but PCM
    // frames at a rate a device can play is refused.
    if (tag != kFormatPcm || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) ||
        rate == 0 || rate > PD_SOUND_FREQUENCY_MAX)
        return Fail(reader, set, BZ_ERROR_BAD_DATA_FORMAT);
    if (!RiffReader_FindChunk(reader, bz_RiffTag("data")))
        return Fail(reader, set, BZ_ERROR_BAD_DATA_FORMAT);

    // The data is sized by the bytes the file holds, in whole frames.
    const uint32_t frameBytes = channels * bits / 8u;
    const int32_t fileLength = bz_FileLength(reader->file);
    const uint32_t inFile = fileLength > static_cast<int32_t>(reader->position)
                                ? static_cast<uint32_t>(fileLength) - reader->position
                                : 0;
    uint32_t size = std::min(RiffReader_ChunkSize(reader), inFile);
    size -= size % frameBytes;
    if (size == 0 || size > BZ_MEM_MAX_BLOCK)
        return Fail(reader, set, BZ_ERROR_BAD_DATA_FORMAT);
    // Read straight into the set's own block: a first copy in a block of its own, copied
    // again, would hold the whole sample twice for nothing.
    set->data = static_cast<uint8_t *>(bz_MemAlloc(size, 0));
    if (!set->data)
        return Fail(reader, set, BZ_ERROR_NO_MEMORY);
    const uint32_t got = RiffReader_Read(reader, size, set->data);
    size = got - got % frameBytes;
    if (size == 0)
        return Fail(reader, set, BZ_ERROR_BAD_DATA_FORMAT);
    RiffReader_Close(reader);

    set->dataSize = size;
    set->bitsPerSample = bits;
    set->channels = channels;
    set->formatTag = kFormatPcm;
    set->sampleRate = static_cast<float>(rate);
    set->duration = static_cast<float>(static_cast<double>(size / frameBytes) / rate);
    set->defaultEnd = set->duration;
    set->defaultMaxPlayTime = set->duration - set->defaultStart;
    set->format.formatTag = kFormatPcm;
    set->format.channels = channels;
    set->format.samplesPerSecond = rate;
    set->format.blockAlign = static_cast<uint16_t>(frameBytes);
    set->format.averageBytesPerSecond = frameBytes * rate;
    set->format.bitsPerSample = bits;
    set->format.extraSize = 0;
    return set;
}
