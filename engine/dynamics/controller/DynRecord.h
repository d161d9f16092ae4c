// Recording of controlled attributes into the action replay. A recorded attribute has one
// replay session "BZD"; each set of it on an element whose recorded bit is set writes one event
// keyed by (registry index << 8) | attribute index, the registry being a table of 8,192 owner
// slot addresses filled on first use (a bounded probe; when no entry can be had the event is
// not recorded). Playback writes the recorded values back through the controller, forwards
// with the event's data, backwards with the data recorded before it; playback's own sets are
// not recorded again. Destroying an element marks its registry entry, so that events of an
// object freed since are passed by. The registry lives until the controller shuts down.
#pragma once

#include "dynamics/controller/DynController.h"
#include "replay/Replay.h"

#include <cstdint>

constexpr uint32_t BZ_DYN_OWNER_REGISTRY_SIZE = 8192;
// Entries looked at from an address's start entry before the registry counts as full. The
// search runs on every recorded set, so it is bounded: a full walk of the 8,192 entries on each
// set of a crowded registry would cost the frame far more than the one set left unrecorded.
constexpr uint32_t BZ_DYN_OWNER_PROBES = 64;

// Bytes of an event of varying size: (slot, event data). Events of an owner gone since are
// measured too: the slot then holds no element, and its owner's memory may be gone with it, so
// the size comes from the data alone.
typedef uint32_t (*bzDynReplaySize)(bzDynSlot *slot, const void *data);
// Value to event bytes: (slot, destination, value, event size, attribute byte size).
typedef void (*bzDynReplayEncode)(bzDynSlot *slot, void *destination, const void *value,
                                  uint32_t eventSize, uint32_t attributeSize);
// Event bytes to value: (slot, destination, event data, attribute byte size, event size).
typedef void (*bzDynReplayDecode)(bzDynSlot *slot, void *destination, const void *data,
                                  uint32_t attributeSize, uint32_t eventSize);
// (slot, index, value before or null, value to apply).
typedef void (*bzDynReplayHandler)(bzDynSlot *slot, int32_t index, const void *before,
                                   const void *value);
// A value found by bz_DynCtl_FindRecordedValues: (slot, value, user word); non-zero stops.
typedef int32_t (*bzDynRecordedValueFn)(bzDynSlot *slot, const void *value, void *user);

enum : uint32_t
{
    BZ_DYN_REPLAY_CALL_HANDLER = 0x1, // call the direction's handler on playback
};

struct bzDynReplayInfo
{
    uint32_t eventSize;
    bzDynReplaySize size;
    bzReplaySession *session;
    bzDynReplayEncode encode;
    bzDynReplayDecode decode;
    bzDynReplayHandler forward;
    bzDynReplayHandler backward;
    uint32_t flags;
    // Twice the larger of the attribute's and the event's size: the first half takes an encoded
    // event or a decoded value, the second a second decoded value.
    uint8_t *scratch;
    uint32_t half;
};

// Sets up recording of the attribute of the base class; 175 when the class has no such
// attribute, it is recorded already, memory runs out or the session cannot be made.
bzDynStatus bz_DynCtl_RecordAttribute(bzDynElementClass *cls, int32_t index, uint32_t eventSize,
                                      bzDynReplaySize size, bzDynReplayEncode encode,
                                      bzDynReplayHandler forward, bzDynReplayHandler backward,
                                      uint32_t flags, bzDynReplayDecode decode);
// 176 when the attribute is not recorded; the session stays registered.
bzDynStatus bz_DynCtl_StopRecordingAttribute(bzDynElementClass *cls, int32_t index);
// Records the current value of every recorded attribute of the element (not during playback).
bzDynStatus bz_DynCtl_RecordAllAttributes(bzDynSlot *slot);
bzDynStatus bz_DynCtl_StartRecording(bzDynSlot *slot);
bzDynStatus bz_DynCtl_Resnapshot(bzDynSlot *slot);
bzDynStatus bz_DynCtl_StopRecording(bzDynSlot *slot);

// The key of the slot's attribute, registering the slot; 0 with nothing registered when the
// registry has no room near the slot's start entry (said once in the debug output).
uintptr_t bz_DynCtl_OwnerKey(bzDynSlot *slot, int32_t index);
// The index and slot of a key; non-zero when its entry is empty or its element was destroyed
// (the slot is then null).
int32_t bz_DynCtl_KeyOwner(uintptr_t key, int32_t *index, bzDynSlot **slot);

// Walks the recorded events of the element's attribute (from the play position against the
// playing direction, or back from the newest end when not playing back; at most limit seconds),
// hands each value (decoded when the attribute has a decode callback) to the callback until it
// returns non-zero. The number of values handed on.
int32_t bz_DynCtl_FindRecordedValues(bzDynSlot *slot, int32_t index, bzDynRecordedValueFn callback,
                                     void *user, float limit);
