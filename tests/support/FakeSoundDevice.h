// A sound device in memory for the sound layer's tests: every buffer is a record that keeps
// what was set on it and whether it plays, and every call is written down as a line naming
// the buffer ("volume 2 -602"; "duplicate 3 1 262304": buffer 3, a duplicate of buffer 1). A
// duplicate takes a copy of its original's memory as it stands. A buffer plays from its play
// call until its stop call or until a test ends it (End). Installed in the device table for the
// object's lifetime.
#pragma once

#include "sound/SoundDevice.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct FakeSoundBuffer
{
    int id = 0;
    int original = 0; // the buffer it duplicates; 0 for one made with memory of its own
    uint32_t flags = 0;
    std::vector<uint8_t> memory;
    bool playing = false;
    bool released = false;
    uint32_t playFlags = 0;
    int32_t volume = 0;
    uint32_t frequency = 0;
    uint32_t position = 0;
    float place[3] = {};
    float distances[2] = {};
};

class FakeSoundDevice
{
public:
    FakeSoundDevice()
    {
        current_ = this;
        bz_SoundDevice_SetTable(&kTable);
    }
    ~FakeSoundDevice()
    {
        bz_SoundDevice_SetTable(nullptr);
        current_ = nullptr;
    }
    FakeSoundDevice(const FakeSoundDevice &) = delete;
    FakeSoundDevice &operator=(const FakeSoundDevice &) = delete;

    static FakeSoundBuffer *Of(PDSoundBuffer *buffer)
    {
        return reinterpret_cast<FakeSoundBuffer *>(buffer);
    }
    // The buffer's sound ends by itself.
    static void End(PDSoundBuffer *buffer)
    {
        if (buffer)
            Of(buffer)->playing = false;
    }
    // The lines of the calls that name a buffer, from the mark on.
    std::vector<std::string> CallsSince(size_t mark) const
    {
        return {calls.begin() + static_cast<std::ptrdiff_t>(mark), calls.end()};
    }
    // Every buffer handed out, made with memory of its own or duplicated from another; and the
    // duplicated ones.
    int Created() const { return static_cast<int>(buffers.size()); }
    int Duplicated() const
    {
        int n = 0;
        for (const auto &b : buffers)
            n += b->original != 0 ? 1 : 0;
        return n;
    }
    int Released() const
    {
        int n = 0;
        for (const auto &b : buffers)
            n += b->released ? 1 : 0;
        return n;
    }

    std::vector<std::string> calls;
    std::vector<std::unique_ptr<FakeSoundBuffer>> buffers;

private:
    static inline FakeSoundDevice *current_ = nullptr;

    static void Note(const FakeSoundBuffer *b, const std::string &what)
    {
        current_->calls.push_back(what + " " + std::to_string(b->id));
    }
    static void Note(const FakeSoundBuffer *b, const std::string &what, const std::string &value)
    {
        current_->calls.push_back(what + " " + std::to_string(b->id) + " " + value);
    }

    static inline const bzSoundDeviceTable kTable = {
        [](const char *, uint32_t) -> int32_t { return PD_SOUND_OK; },
        [] {},
        [](PDSoundCaps *caps) -> int32_t
        {
            *caps = {100, 200000, 44100};
            return PD_SOUND_OK;
        },
        [](const PDSoundBufferDesc *desc, int32_t *) -> PDSoundBuffer *
        {
            auto b = std::make_unique<FakeSoundBuffer>();
            b->id = static_cast<int>(current_->buffers.size()) + 1;
            b->flags = desc->flags;
            b->memory.assign(desc->bufferBytes, 0);
            Note(b.get(), "create", std::to_string(desc->flags));
            current_->buffers.push_back(std::move(b));
            return reinterpret_cast<PDSoundBuffer *>(current_->buffers.back().get());
        },
        [](PDSoundBuffer *original, uint32_t flags, int32_t *) -> PDSoundBuffer *
        {
            auto b = std::make_unique<FakeSoundBuffer>();
            b->id = static_cast<int>(current_->buffers.size()) + 1;
            b->original = Of(original)->id;
            b->flags = flags;
            b->memory = Of(original)->memory;
            Note(b.get(), "duplicate", std::to_string(b->original) + " " + std::to_string(flags));
            current_->buffers.push_back(std::move(b));
            return reinterpret_cast<PDSoundBuffer *>(current_->buffers.back().get());
        },
        [](PDSoundBuffer *b)
        {
            Of(b)->released = true;
            Note(Of(b), "release");
        },
        [](PDSoundBuffer *b, uint32_t, uint32_t, void **first, uint32_t *n1, void **second,
           uint32_t *n2, uint32_t) -> int32_t
        {
            *first = Of(b)->memory.data();
            *n1 = static_cast<uint32_t>(Of(b)->memory.size());
            if (second)
                *second = nullptr;
            if (n2)
                *n2 = 0;
            return PD_SOUND_OK;
        },
        [](PDSoundBuffer *, void *, uint32_t, void *, uint32_t) -> int32_t { return PD_SOUND_OK; },
        [](PDSoundBuffer *b, uint32_t flags) -> int32_t
        {
            Of(b)->playing = true;
            Of(b)->playFlags = flags;
            Note(Of(b), "play", std::to_string(flags));
            return PD_SOUND_OK;
        },
        [](PDSoundBuffer *b) -> int32_t
        {
            Of(b)->playing = false;
            Note(Of(b), "stop");
            return PD_SOUND_OK;
        },
        [](PDSoundBuffer *b, uint32_t *status) -> int32_t
        {
            *status = Of(b)->playing ? PD_SOUNDSTATUS_PLAYING : 0u;
            return PD_SOUND_OK;
        },
        [](PDSoundBuffer *, uint32_t *, uint32_t *) -> int32_t { return PD_SOUND_OK; },
        [](PDSoundBuffer *b, uint32_t offset) -> int32_t
        {
            Of(b)->position = offset;
            Note(Of(b), "position", std::to_string(offset));
            return PD_SOUND_OK;
        },
        [](PDSoundBuffer *b, int32_t volume) -> int32_t
        {
            Of(b)->volume = volume;
            Note(Of(b), "volume", std::to_string(volume));
            return PD_SOUND_OK;
        },
        [](PDSoundBuffer *b, uint32_t hz) -> int32_t
        {
            Of(b)->frequency = hz;
            Note(Of(b), "frequency", std::to_string(hz));
            return PD_SOUND_OK;
        },
        [](PDSoundBuffer *, uint32_t, const PDSoundNotify *) -> int32_t { return PD_SOUND_OK; },
        [](PDSoundBuffer *b, uint32_t mode) -> int32_t
        {
            Note(Of(b), "3d mode", std::to_string(mode));
            return PD_SOUND_OK;
        },
        [](PDSoundBuffer *b, float x, float y, float z) -> int32_t
        {
            Of(b)->place[0] = x;
            Of(b)->place[1] = y;
            Of(b)->place[2] = z;
            Note(Of(b), "3d position");
            return PD_SOUND_OK;
        },
        [](PDSoundBuffer *b, float minimum, float maximum) -> int32_t
        {
            Of(b)->distances[0] = minimum;
            Of(b)->distances[1] = maximum;
            Note(Of(b), "3d distances");
            return PD_SOUND_OK;
        },
    };
};
