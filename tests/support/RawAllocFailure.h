// While one of these lives, every raw allocation the memory manager asks of its primitive table
// fails and is counted: a test shows that a path takes nothing from the system heap, or how it
// behaves when memory runs out. Made with a number n, the first n allocations are made as usual
// (and counted) and only the later ones fail: memory that runs out half-way through a path.
// Restore() gives the table back early; the destructor does it otherwise.
#pragma once

#include "core/Memory.h"

class RawAllocFailure
{
public:
    explicit RawAllocFailure(int succeeding = 0)
    {
        calls_ = 0;
        succeeding_ = succeeding;
        bz_Mem_GetPrimitives(&saved_);
        allocRaw_ = saved_.allocRaw;
        bzMemPrimitiveTable failing = saved_;
        failing.allocRaw = [](uint32_t kind, size_t size) -> void *
        {
            if (calls_++ < succeeding_)
                return allocRaw_(kind, size);
            return nullptr;
        };
        bz_Mem_SetPrimitives(&failing);
    }
    ~RawAllocFailure() { Restore(); }
    RawAllocFailure(const RawAllocFailure &) = delete;
    RawAllocFailure &operator=(const RawAllocFailure &) = delete;

    void Restore()
    {
        if (!restored_)
            bz_Mem_SetPrimitives(&saved_);
        restored_ = true;
    }
    // Raw allocations asked for since this began.
    static int Calls() { return calls_; }

private:
    static inline int calls_ = 0;
    static inline int succeeding_ = 0;
    static inline void *(*allocRaw_)(uint32_t, size_t) = nullptr;
    bzMemPrimitiveTable saved_{};
    bool restored_ = false;
};
