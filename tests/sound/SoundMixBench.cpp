// Mixing 32 voices (8 and 16 bit, mono and stereo, 11,025-48,000 Hz, mixed volumes and pans,
// some looping) into 44,100 Hz float stereo: our mixer beside SDL2_mixer mixing the same
// voices, both through SDL's disk audio driver writing to /dev/null with no delay, so that
// each runs as fast as it mixes. A game loads a sound once and plays it many times, so the
// loads are rows of their own and the mixing rows time only the playing: each timed second
// of audio starts the same 32 loaded voices from their beginnings. Our mixer resamples and
// converts while it mixes (its load only copies the voices as recorded); SDL2_mixer converts
// each voice to the device's rate and format when it loads it. The source waves are made
// beforehand, and buffers and chunks freed outside the timing. SDL2_mixer is loaded at run
// time (Debian's libsdl2-mixer, which the test build requires); its rows stop with an error
// when its library cannot be loaded. Built as bench_sound; not run by the tests.
#include "pc/PcSound.h"

#include "WaveTestWriter.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t kDeviceRate = 44100;
constexpr int kVoices = 32;

struct Voice
{
    uint16_t channels;
    uint16_t bits;
    uint32_t rate;
    int32_t volume; // hundredths of a decibel
    int32_t pan;
    bool loop;
    std::string data; // one second of a tone
};

std::vector<Voice> MakeVoices()
{
    const uint32_t rates[] = {11025, 16000, 22050, 32000, 44100, 48000};
    std::vector<Voice> voices;
    for (int i = 0; i < kVoices; ++i)
    {
        Voice v;
        v.channels = static_cast<uint16_t>(1 + i % 2);
        v.bits = (i / 2) % 2 ? 8 : 16;
        v.rate = rates[i % 6];
        v.volume = -(i * 97) % 2400;
        v.pan = (i * 613) % 4000 - 2000;
        v.loop = i % 3 != 0;
        const std::string tone16 = Tone16(110.0 + 37.0 * i, v.rate, v.rate, v.channels, 0.5);
        if (v.bits == 16)
            v.data = tone16;
        else
            for (size_t k = 0; k + 1 < tone16.size(); k += 2)
                v.data += static_cast<char>((static_cast<uint8_t>(tone16[k + 1]) + 128) & 0xff);
        voices.push_back(std::move(v));
    }
    return voices;
}

void UseDiskDriverWithoutDelay()
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
}

// Waits until count more frames are mixed.
template <class Frames> void WaitForFrames(Frames frames, uint64_t count)
{
    const uint64_t until = frames() + count;
    while (frames() < until)
        std::this_thread::yield();
}

// Makes a buffer of each voice on the started device, with its volume and pan.
std::vector<PDSoundBuffer *> MakeBuffers(const std::vector<Voice> &voices,
                                         std::vector<PDWaveFormat> &formats)
{
    std::vector<PDSoundBuffer *> buffers;
    formats.resize(voices.size());
    for (size_t i = 0; i < voices.size(); ++i)
    {
        const Voice &v = voices[i];
        const uint16_t frame = static_cast<uint16_t>(v.channels * v.bits / 8);
        formats[i] = {1, v.channels, v.rate, v.rate * frame, frame, v.bits, 0};
        const PDSoundBufferDesc desc = {36, 0x400E0, static_cast<uint32_t>(v.data.size()),
                                        &formats[i]};
        PDSoundBuffer *b = PDSoundBuffer_Create(&desc, nullptr);
        void *first = nullptr;
        uint32_t n1 = 0;
        PDSoundBuffer_Lock(b, 0, 0, &first, &n1, nullptr, nullptr, PD_SOUNDLOCK_ENTIREBUFFER);
        std::memcpy(first, v.data.data(), n1);
        PDSoundBuffer_Unlock(b, first, n1, nullptr, 0);
        PDSoundBuffer_SetVolume(b, v.volume);
        PDSoundBuffer_SetPan(b, v.pan);
        buffers.push_back(b);
    }
    return buffers;
}

void PlayAll(const std::vector<Voice> &voices, const std::vector<PDSoundBuffer *> &buffers)
{
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        PDSoundBuffer_SetCurrentPosition(buffers[i], 0);
        PDSoundBuffer_Play(buffers[i], voices[i].loop ? PD_SOUNDPLAY_LOOPING : 0);
    }
}

void BM_Mix32_Ours(benchmark::State &state)
{
    UseDiskDriverWithoutDelay();
    const std::vector<Voice> voices = MakeVoices();
    if (PDSound_Start("disk", kDeviceRate) != PD_SOUND_OK)
    {
        state.SkipWithError("no disk audio driver");
        return;
    }
    PDSound_SetFastMix(static_cast<int32_t>(state.range(0)));
    std::vector<PDWaveFormat> formats;
    const std::vector<PDSoundBuffer *> buffers = MakeBuffers(voices, formats);
    for (auto _ : state)
    {
        PlayAll(voices, buffers);
        WaitForFrames(PDSound_FramesMixed, kDeviceRate);
    }
    PDSound_Stop();
    PDSound_SetFastMix(1);
    state.SetLabel(state.range(0) ? "per second of audio" : "per second of audio, plain loop");
}

// Loading the 32 voices into buffers of a started device.
void BM_Load32_Ours(benchmark::State &state)
{
    const std::vector<Voice> voices = MakeVoices();
    PDSound_StartWithoutOutput(kDeviceRate);
    std::vector<PDWaveFormat> formats;
    for (auto _ : state)
    {
        const std::vector<PDSoundBuffer *> buffers = MakeBuffers(voices, formats);
        state.PauseTiming();
        for (PDSoundBuffer *b : buffers)
            PDSoundBuffer_Release(b);
        state.ResumeTiming();
    }
    PDSound_Stop();
    state.SetLabel("32 voices");
}

// The mixing alone, on this thread, without a driver: what the rows above spend in our mixer.
void BM_Mix32_OursWithoutDriver(benchmark::State &state)
{
    const std::vector<Voice> voices = MakeVoices();
    PDSound_StartWithoutOutput(kDeviceRate);
    std::vector<PDWaveFormat> formats;
    const std::vector<PDSoundBuffer *> buffers = MakeBuffers(voices, formats);
    std::vector<float> out(2 * 512);
    for (auto _ : state)
    {
        PlayAll(voices, buffers);
        for (uint32_t done = 0; done < kDeviceRate; done += 512)
            PDSound_Mix(out.data(), 512);
        benchmark::DoNotOptimize(out.data());
    }
    PDSound_Stop();
    state.SetLabel("per second of audio");
}

// SDL2_mixer's functions, found in its library at run time.
struct Mixer
{
    void *library = nullptr;
    decltype(&Mix_OpenAudioDevice) open = nullptr;
    decltype(&Mix_CloseAudio) close = nullptr;
    decltype(&Mix_AllocateChannels) allocate = nullptr;
    decltype(&Mix_LoadWAV_RW) load = nullptr;
    decltype(&Mix_FreeChunk) freeChunk = nullptr;
    decltype(&Mix_Volume) volume = nullptr;
    decltype(&Mix_SetPanning) panning = nullptr;
    decltype(&Mix_PlayChannelTimed) play = nullptr;
    decltype(&Mix_SetPostMix) postMix = nullptr;

    bool Load()
    {
        library = SDL_LoadObject("libSDL2_mixer-2.0.so.0");
        if (!library)
            return false;
        auto find = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                SDL_LoadFunction(library, name));
        };
        find(open, "Mix_OpenAudioDevice");
        find(close, "Mix_CloseAudio");
        find(allocate, "Mix_AllocateChannels");
        find(load, "Mix_LoadWAV_RW");
        find(freeChunk, "Mix_FreeChunk");
        find(volume, "Mix_Volume");
        find(panning, "Mix_SetPanning");
        find(play, "Mix_PlayChannelTimed");
        find(postMix, "Mix_SetPostMix");
        return open && close && allocate && load && freeChunk && volume && panning && play &&
               postMix;
    }
};

std::atomic<uint64_t> gMixerFrames{0};

void SDLCALL CountFrames(void *, Uint8 *, int length)
{
    gMixerFrames += static_cast<uint64_t>(length) / 8;
}

uint64_t MixerFrames()
{
    return gMixerFrames.load();
}

// The gain of hundredths of a decibel as SDL2_mixer's 0-128 volume and 0-255 pan levels.
int MixerVolume(int32_t hundredths)
{
    return static_cast<int>(std::lround(128.0 * std::pow(10.0, hundredths / 2000.0)));
}

uint8_t MixerPan(int32_t attenuation)
{
    return static_cast<uint8_t>(std::lround(255.0 * std::pow(10.0, -attenuation / 2000.0)));
}

// SDL2_mixer's device opened on the disk driver, with the 32 voices as wave files and each
// channel's volume and pan set; ready is false (and the state told why) when it cannot be.
struct MixerSession
{
    Mixer mix;
    std::vector<Voice> voices;
    std::vector<std::string> waves;
    bool ready = false;

    explicit MixerSession(benchmark::State &state)
    {
        UseDiskDriverWithoutDelay();
        if (!mix.Load())
        {
            state.SkipWithError(
                "SDL2_mixer's library (libSDL2_mixer-2.0.so.0) could not be loaded");
            return;
        }
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
            mix.open(kDeviceRate, AUDIO_F32SYS, 2, 512, nullptr, 0) != 0)
        {
            state.SkipWithError("no disk audio driver");
            return;
        }
        voices = MakeVoices();
        mix.allocate(kVoices);
        for (int i = 0; i < kVoices; ++i)
        {
            const Voice &v = voices[static_cast<size_t>(i)];
            waves.push_back(WaveFile(v.channels, v.rate, v.bits, v.data));
            mix.volume(i, MixerVolume(v.volume));
            mix.panning(i, MixerPan(std::max(v.pan, 0)), MixerPan(std::max(-v.pan, 0)));
        }
        ready = true;
    }
    ~MixerSession()
    {
        if (ready)
        {
            mix.close();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (mix.library)
            SDL_UnloadObject(mix.library);
    }

    // Loading converts each voice to the device's rate and format.
    std::vector<Mix_Chunk *> LoadAll()
    {
        std::vector<Mix_Chunk *> chunks;
        for (const std::string &wave : waves)
            chunks.push_back(
                mix.load(SDL_RWFromConstMem(wave.data(), static_cast<int>(wave.size())), 1));
        return chunks;
    }
    // Freeing a chunk stops the channel playing it.
    void FreeAll(const std::vector<Mix_Chunk *> &chunks)
    {
        for (Mix_Chunk *c : chunks)
            mix.freeChunk(c);
    }
};

void BM_Load32_SdlMixer(benchmark::State &state)
{
    MixerSession session(state);
    if (!session.ready)
        return;
    for (auto _ : state)
    {
        const std::vector<Mix_Chunk *> chunks = session.LoadAll();
        state.PauseTiming();
        session.FreeAll(chunks);
        state.ResumeTiming();
    }
    state.SetLabel("32 voices");
}

void BM_Mix32_SdlMixer(benchmark::State &state)
{
    MixerSession session(state);
    if (!session.ready)
        return;
    const std::vector<Mix_Chunk *> chunks = session.LoadAll();
    session.mix.postMix(CountFrames, nullptr);
    for (auto _ : state)
    {
        // Playing on a channel that plays starts it again from the chunk's beginning.
        for (int i = 0; i < kVoices; ++i)
            session.mix.play(i, chunks[static_cast<size_t>(i)],
                             session.voices[static_cast<size_t>(i)].loop ? -1 : 0, -1);
        WaitForFrames(MixerFrames, kDeviceRate);
    }
    session.mix.postMix(nullptr, nullptr);
    session.FreeAll(chunks);
    state.SetLabel("per second of audio");
}
} // namespace

BENCHMARK(BM_Mix32_Ours)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mix32_OursWithoutDriver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix32_SdlMixer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load32_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load32_SdlMixer)->Unit(benchmark::kMicrosecond);
