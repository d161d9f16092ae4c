// The dynamics controller: the publish-and-subscribe layer between the engine's objects and
// everything that reads or writes their dynamic state. An object holds one pointer-sized owner
// slot (its first word for lumps and materials) that holds its element or null; every operation
// takes the slot's address. An element belongs to a class, which declares up to 32 controlled
// attributes, each a field reached from the slot by a chain of at most 6 16-bit offsets (after
// every offset but the last the address is replaced by the pointer stored there). Writers set
// attributes through the controller; readers of an attribute in the class's or the element's
// interest mask bring it up to date first (bz_DynCtl_ReadAddress does both inline); attributes
// outside both masks cost a plain copy on set and nothing on read. Per element and attribute
// the controller keeps a pending record of a change or request, calls the class's subscribers
// when attributes are flushed, evaluates dependencies lazily (DynDependency.h), honours
// possessions and records sets into the action replay (DynRecord.h). Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

typedef int32_t bzDynStatus;
enum : bzDynStatus
{
    BZ_DYN_OK = 0,
    BZ_DYN_SLOT_TAKEN = 149,
    BZ_DYN_NO_ELEMENT = 150,
    BZ_DYN_NO_MEMORY = 152,
    BZ_DYN_CHAIN_TOO_DEEP = 153,
    BZ_DYN_PEEK_NO_ELEMENT = 154,
    BZ_DYN_SET_FAILED = 155,
    BZ_DYN_NOT_SUBSCRIBED = 157,
    BZ_DYN_SUSPENDED = 159,
    BZ_DYN_LINK_NO_ELEMENT = 160,
    BZ_DYN_NOT_POSSESSION = 164,
    BZ_DYN_POSSESSED = 165,
    BZ_DYN_RECORD_FAILED = 175,
    BZ_DYN_NOT_RECORDED = 176,
    // An attribute index outside 0-31 or with no attribute registered (the engine's "invalid
    // parameter").
    BZ_DYN_BAD_ATTRIBUTE = 29,
};

constexpr int32_t BZ_DYN_MAX_ATTRIBUTES = 32;
constexpr int32_t BZ_DYN_MAX_DEPTH = 6;

// Element flag bits.
enum : uint8_t
{
    BZ_DYN_ELEMENT_SUSPENDED = 0x1,
    BZ_DYN_ELEMENT_RECORDED = 0x2,
    // The lump's joint was broken by a weakness handler. The dynamics core keeps this mark of
    // the lump here, on its controller record (the lump's element), not in a byte of the lump.
    BZ_DYN_ELEMENT_JOINT_BROKEN = 0x8,
};

// Attribute types of the descriptor word (type << 24) | byte size.
enum : uint16_t
{
    BZ_DYN_TYPE_INT1 = 1,
    BZ_DYN_TYPE_INT2 = 2,
    BZ_DYN_TYPE_FLOAT = 3,
    BZ_DYN_TYPE_BLOCK = 4,
};

typedef void *bzDynSlot; // an owner slot: holds the object's bzDynElement or null

struct bzDynElement;
struct bzDynElementClass;
struct bzDynSubscriber;
struct bzDynDependency;
struct bzDynDependencyLink;
struct bzDynPossession;
struct bzDynReplayInfo;
struct bzDynLinkNode;

typedef void (*bzDynKindCallback)(bzDynSlot *slot, bzDynElementClass *cls);
typedef void (*bzDynClassCallback)(bzDynSlot *slot);
// Called while the attribute still holds its old value: (class, index, slot, byte size,
// attribute address, 0).
typedef void (*bzDynBeforeChange)(bzDynElementClass *cls, int32_t index, bzDynSlot *slot,
                                  uint32_t size, void *address, int32_t zero);
// (slot, subscriber, attributes brought up to date, of those the requested, dependency or null).
typedef void (*bzDynSubscriberCallback)(bzDynSlot *slot, bzDynSubscriber *subscriber,
                                        uint32_t updated, uint32_t requested,
                                        bzDynDependency *dependency);
// Computes one dependent attribute: (slot, index, the pending record's owner slot, its
// influencing bits, dependency).
typedef void (*bzDynEvaluate)(bzDynSlot *slot, int32_t index, bzDynSlot *pendingSlot,
                              uint32_t influencing, bzDynDependency *dependency);

// Added, removed, suspend, resume: copied together, or all null.
struct bzDynKindCallbacks
{
    bzDynKindCallback added, removed, suspend, resume;
};
struct bzDynClassCallbacks
{
    bzDynClassCallback added, removed, suspend, resume;
};

struct bzDynElementKind
{
    bzDynKindCallbacks callbacks;
    bzDynElementKind *next;
    bzDynElementKind **back;
};

struct bzDynAttribute
{
    void *reserved;
    uint16_t type;
    uint16_t depth; // 1 to 6
    uint32_t size;  // byte size, 24 significant bits
    uint16_t offsets[BZ_DYN_MAX_DEPTH];
    bzDynBeforeChange beforeChange;
    bzDynReplayInfo *replay; // null when the attribute is not recorded
};

struct bzDynElementClass
{
    bzDynElementKind *kind;
    bzDynClassCallbacks callbacks;
    bzDynElementClass *base; // holds the attribute table
    bzDynElementClass *parent;
    bzDynElementClass *firstChild;
    bzDynElementClass *nextSibling;
    bzDynElementClass **back;
    uint16_t count; // bounds bz_DynCtl_GetClassInfo's subscriber copy; raised by nothing
    int16_t minIndex, maxIndex; // -1 without attributes
    bzDynSubscriber *subscribers;
    uint32_t attributeSet; // registered here and on the parent chain
    uint32_t interest;     // attributes that need the controller's bookkeeping, here or above
    bzDynAttribute *attributes[BZ_DYN_MAX_ATTRIBUTES]; // base class only
    bzDynElement *elements;
    bzDynDependencyLink *dependencies; // this class is the dependent side
    bzDynDependencyLink *influences;   // this class is the influencing side
};

struct bzDynPending
{
    uint32_t request;
    bzDynSlot *ownerSlot; // filled when a dependency is given
    uint32_t influencing;
    bzDynDependency *dependency;
};

struct bzDynElement
{
    bzDynSlot *ownerSlot;
    bzDynElementClass *cls;
    uint8_t flags;
    uint32_t changed;
    uint32_t request;
    uint32_t interest; // both sides' attributes of element-level dependencies
    bzDynPending *pending[BZ_DYN_MAX_ATTRIBUTES];
    uint32_t updating; // guards bz_DynCtl_UpdateAttributes against re-entry
    bzDynElement *next;
    bzDynElement **back;
    bzDynDependencyLink *dependencies;
    bzDynDependencyLink *influences;
    uint32_t possessed;
    bzDynPossession *possessions; // newest first
    bzDynLinkNode *links;         // dynamics links (DynLink.h)
    uint32_t flushing;            // bits a flush under way holds
};

struct bzDynSubscriber
{
    bzDynSubscriber *next;
    uint32_t watched;
    bzDynSubscriberCallback callback;
    bzDynElementClass *cls;    // null once removed
    bzDynSubscriber *nextDead; // removed during a flush, freed after it
    bzDynElementClass *parent; // the class whose child block it is, also once removed
};

// Life of the controller: the seven pools, the four default kinds and classes and the nine flush
// points. Init stops at the first failure and returns its status (152); calling it again while
// up does nothing. Shutdown takes everything down, classes and their elements included.
bzDynStatus bz_DynCtl_Init();
void bz_DynCtl_Shutdown();
// The call Shutdown makes first, to take down what stands on the controller's elements (the
// mechanics sets it when it starts, its bodies being elements of the default class); null:
// none. Only while up: Init and Shutdown clear it.
void bz_DynCtl_SetBeforeShutdown(void (*takeDown)());
int32_t bz_DynCtl_IsUp();

// The defaults: kinds "Lumps", "Models", "Materials", "Shapes" and classes "Dynamic objects"
// (the mechanics class), "Dynamic models", "Dynamic materials", "Dynamic shapes" (0 to 3).
bzDynElementKind *bz_DynCtl_DefaultKind(int32_t which);
bzDynElementClass *bz_DynCtl_DefaultClass(int32_t which);
// The heads of the global lists (newest first).
bzDynElementKind *bz_DynCtl_FirstKind();
bzDynElementClass *bz_DynCtl_FirstBaseClass();

// Elements.
bzDynStatus bz_DynCtl_AddElement(bzDynSlot *slot, bzDynElementClass *cls);
bzDynStatus bz_DynCtl_DestroyElement(bzDynSlot *slot);
// Flushes every attribute, then moves the element to the other class (no callback).
bzDynStatus bz_DynCtl_ChangeClass(bzDynSlot *slot, bzDynElementClass *cls);
bzDynStatus bz_DynCtl_SuspendElement(bzDynSlot *slot);
bzDynStatus bz_DynCtl_ResumeElement(bzDynSlot *slot);
// 0 no element, 1 active, 2 suspended.
int32_t bz_DynCtl_GetElementState(bzDynSlot *slot);
bzDynStatus bz_DynCtl_ClearFlags(bzDynSlot *slot);
void bz_DynCtl_ClearClassFlags(bzDynElementClass *cls);
// The thin forms: the slot by value of its address, status ignored (always 0).
inline int32_t bz_DynCtl_Add(void *slot, bzDynElementClass *cls)
{
    bz_DynCtl_AddElement(static_cast<bzDynSlot *>(slot), cls);
    return 0;
}
inline int32_t bz_DynCtl_Destroy(void *slot)
{
    bz_DynCtl_DestroyElement(static_cast<bzDynSlot *>(slot));
    return 0;
}
inline int32_t bz_DynCtl_DisableElement(void *slot)
{
    bz_DynCtl_SuspendElement(static_cast<bzDynSlot *>(slot));
    return 0;
}
inline int32_t bz_DynCtl_EnableElement(void *slot)
{
    bz_DynCtl_ResumeElement(static_cast<bzDynSlot *>(slot));
    return 0;
}

// Accessors; null without an element. They give no status code in place of the record: a code
// handed back as a pointer would be an address that a caller could follow into nothing.
bzDynElementClass *bz_DynCtl_GetClass(bzDynSlot *slot);
bzDynElementClass *bz_DynCtl_GetBaseClass(bzDynSlot *slot);
bzDynElementClass *bz_DynCtl_GetParentClass(bzDynSlot *slot);
bzDynElementKind *bz_DynCtl_GetKind(bzDynSlot *slot);
int32_t bz_DynCtl_GetMinIndex(const bzDynElementClass *cls);
int32_t bz_DynCtl_GetMaxIndex(const bzDynElementClass *cls);
bzDynLinkNode **bz_DynCtl_GetLinkList(bzDynSlot *slot);

// Kinds and classes; null when memory runs out, with the allocator's last error (14) set. The
// out-of-memory status 152 is not handed back in the record's place: a code returned as a
// pointer would be an address a caller could follow into nothing (as for the accessors above),
// so null stands for it and the last error says why.
bzDynElementKind *bz_DynCtl_CreateElementKind(const bzDynKindCallbacks *callbacks);
// A cleared class of the kind (indices -1, no lists, no masks) that is in no list yet. It is its
// own base, so that its attribute table is its own and no read follows a missing base; the
// caller frees it with bz_DynCtl_DestroyClass, shut-down does not find it.
bzDynElementClass *bz_DynCtl_CreateClass(bzDynElementKind *kind,
                                         const bzDynClassCallbacks *callbacks);
bzDynElementClass *bz_DynCtl_CreateBaseClass(bzDynElementKind *kind,
                                             const bzDynClassCallbacks *callbacks = nullptr);
bzDynElementClass *bz_DynCtl_CreateDerivedClass(bzDynElementClass *parent,
                                                const bzDynClassCallbacks *callbacks = nullptr);
// Destroys the child classes first, the class's remaining elements, its dependencies,
// subscribers, the attributes it added and its class flush events.
void bz_DynCtl_DestroyClass(bzDynElementClass *cls);
// Unlinks and frees the kind; classes of the kind must be gone.
void bz_DynCtl_DestroyElementKind(bzDynElementKind *kind);

// Registers an attribute: its index 0-31; -1 when the base class has 32 or memory runs out
// (or the class is null); 153 when the depth exceeds 6. The offsets follow the depth.
int32_t bz_DynCtl_AddAttribute(bzDynElementClass *cls, uint32_t descriptor,
                               bzDynBeforeChange beforeChange, int32_t depth, ...);
// One offset with the caller's descriptor word.
int32_t bz_DynCtl_AddAttributeAt(bzDynElementClass *cls, uint32_t descriptor, uint32_t offset,
                                 bzDynBeforeChange beforeChange = nullptr);
int32_t bz_DynCtl_AddBlockAttribute(bzDynElementClass *cls, uint32_t size, uint32_t offset,
                                    bzDynBeforeChange beforeChange = nullptr);
// A block behind the pointer at the offset.
int32_t bz_DynCtl_AddIndirectBlockAttribute(bzDynElementClass *cls, uint32_t size, uint32_t offset,
                                            bzDynBeforeChange beforeChange = nullptr);
int32_t bz_DynCtl_AddFloatAttribute(bzDynElementClass *cls, uint32_t offset,
                                    bzDynBeforeChange beforeChange = nullptr);
// Integers of 4, 2 or 1 bytes, of kind 1 or 2.
int32_t bz_DynCtl_AddIntAttribute(bzDynElementClass *cls, uint32_t bytes, uint32_t kind,
                                  uint32_t offset, bzDynBeforeChange beforeChange = nullptr);

// At the end of the class's list; null when memory runs out, not the status 152 in the
// subscriber's place: a code returned as a pointer would be an address a caller could follow.
bzDynSubscriber *bz_DynCtl_AddSubscriber(bzDynElementClass *cls, uint32_t watched,
                                         bzDynSubscriberCallback callback);
bzDynStatus bz_DynCtl_RemoveSubscriber(bzDynSubscriber *subscriber);
struct bzDynClassInfo
{
    bzDynClassCallbacks callbacks;
    bzDynElementKind *kind;
    bzDynElementClass *base;
    bzDynElementClass *parent;
    int32_t subscriberCount;
};
// Copies the class's callbacks, kind, base and parent, and at most min(room, the class's count
// field) subscriber pointers.
bzDynStatus bz_DynCtl_GetClassInfo(const bzDynElementClass *cls, bzDynClassInfo *info,
                                   bzDynSubscriber **subscribers, int32_t room);

// Attributes. The address of attribute index of the object behind the slot, by the class's
// base table; null when the index names no attribute or a pointer of the chain is null.
inline void *bz_DynCtl_GetAttributeAddress(bzDynSlot *slot, const bzDynElementClass *cls,
                                           int32_t index)
{
    const bzDynAttribute *a = cls->base->attributes[index];
    if (!a) [[unlikely]]
        return nullptr;
    auto *address = reinterpret_cast<uint8_t *>(slot);
    for (int32_t i = 0; i + 1 < a->depth; ++i)
    {
        address = *reinterpret_cast<uint8_t **>(address + a->offsets[i]);
        if (!address) [[unlikely]]
            return nullptr;
    }
    return address + a->offsets[a->depth - 1];
}
// Brings the attributes of the mask up to date (flush, then the dependencies' influencing sides).
void bz_DynCtl_UpdateAttributes(bzDynElement *element, uint32_t mask);
// The read test: one AND of the class's and the element's interest masks.
inline bool bz_DynCtl_IsOfInterest(const bzDynElement *element, int32_t index)
{
    return ((element->cls->interest | element->interest) >> index) & 1u;
}
// The update of an attribute before a read, when it is of interest.
inline void bz_DynCtl_MarkChanged(bzDynElement *element, int32_t index)
{
    if (bz_DynCtl_IsOfInterest(element, index))
        bz_DynCtl_UpdateAttributes(element, 1u << index);
}
// A reader's inline form: brings the attribute up to date when needed and gives its address;
// null without an element, for an index out of range, or when the update took the element down.
inline void *bz_DynCtl_ReadAddress(bzDynSlot *slot, int32_t index)
{
    auto *element = static_cast<bzDynElement *>(*slot);
    if (!element || static_cast<uint32_t>(index) >= BZ_DYN_MAX_ATTRIBUTES) [[unlikely]]
        return nullptr;
    if (bz_DynCtl_IsOfInterest(element, index))
    {
        bz_DynCtl_UpdateAttributes(element, 1u << index);
        if (*slot != element) [[unlikely]] // a subscriber or evaluation took the element down
            return nullptr;
    }
    return bz_DynCtl_GetAttributeAddress(slot, element->cls, index);
}
void *bz_DynCtl_ReadAttributeAddress(bzDynSlot *slot, int32_t index, uint32_t *size);
// Copies the attribute out after the update; 150 without element, 29 for a bad index.
bzDynStatus bz_DynCtl_GetAttribute(bzDynSlot *slot, int32_t index, void *destination);
// Typed readers (0 on failure), one per integer kind of each width: kind 2 read as a signed
// value, kind 1 as an unsigned one (the same bytes either way).
float bz_DynCtl_GetFloat(bzDynSlot *slot, int32_t index);
int32_t bz_DynCtl_GetInt32(bzDynSlot *slot, int32_t index);
int16_t bz_DynCtl_GetInt16(bzDynSlot *slot, int32_t index);
int8_t bz_DynCtl_GetInt8(bzDynSlot *slot, int32_t index);
uint32_t bz_DynCtl_GetUInt32(bzDynSlot *slot, int32_t index);
uint16_t bz_DynCtl_GetUInt16(bzDynSlot *slot, int32_t index);
uint8_t bz_DynCtl_GetUInt8(bzDynSlot *slot, int32_t index);

// Set: value (null: none), request, influencing bits, dependency.
bzDynStatus bz_DynCtl_SetAttribute(bzDynSlot *slot, int32_t index, const void *value,
                                   int32_t request, uint32_t influencing,
                                   bzDynDependency *dependency);
bzDynStatus bz_DynCtl_MarkPending(bzDynSlot *slot, int32_t index, uint32_t influencing,
                                  bzDynDependency *dependency);
// The set wrappers: 0, or 155 for any failure.
bzDynStatus bz_DynCtl_RequestAttribute(bzDynSlot *slot, int32_t index, const void *value);
bzDynStatus bz_DynCtl_SetAttributeChecked(bzDynSlot *slot, int32_t index, const void *value);
template <class T> inline bzDynStatus bz_DynCtl_RequestValue(bzDynSlot *slot, int32_t index, T v)
{
    return bz_DynCtl_RequestAttribute(slot, index, &v);
}
template <class T>
inline bzDynStatus bz_DynCtl_SetAttributeValue(bzDynSlot *slot, int32_t index, T v)
{
    return bz_DynCtl_SetAttributeChecked(slot, index, &v);
}
// Raw access with no bookkeeping: poke 155 and peek 154 without element (the second pair 150).
bzDynStatus bz_DynCtl_PokeAttribute(bzDynSlot *slot, int32_t index, const void *value);
bzDynStatus bz_DynCtl_PeekAttribute(bzDynSlot *slot, int32_t index, void *destination);
bzDynStatus bz_DynCtl_WriteRaw(bzDynSlot *slot, int32_t index, const void *value);
bzDynStatus bz_DynCtl_ReadRaw(bzDynSlot *slot, int32_t index, void *destination);
void *bz_DynCtl_PeekAttributeAddress(bzDynSlot *slot, int32_t index, uint32_t *size);
// The by-value forms of the raw access, for any scalar kind or pair of them (a float, two 32-bit,
// two 16-bit or two 8-bit words): no more bytes than both the value and the attribute hold are
// copied. Poke gives the codes of bz_DynCtl_PokeAttribute; peek gives the value read, zero
// without an element.
template <class T> inline bzDynStatus bz_DynCtl_PokeValue(bzDynSlot *slot, int32_t index, T v)
{
    uint32_t size = 0;
    void *at = bz_DynCtl_PeekAttributeAddress(slot, index, &size);
    if (!at)
        return bz_DynCtl_PokeAttribute(slot, index, nullptr);
    std::memcpy(at, &v, size < sizeof v ? size : sizeof v);
    return BZ_DYN_OK;
}
template <class T> inline T bz_DynCtl_PeekValue(bzDynSlot *slot, int32_t index)
{
    T v{};
    uint32_t size = 0;
    if (const void *at = bz_DynCtl_PeekAttributeAddress(slot, index, &size))
        std::memcpy(&v, at, size < sizeof v ? size : sizeof v);
    return v;
}
// -1 no element, 0 nothing pending, 1 a change, 2 a request.
int32_t bz_DynCtl_GetAttributeState(bzDynSlot *slot, int32_t index);
void bz_DynCtl_GetPendingInfo(const bzDynPending *pending, bzDynDependency **dependency,
                              bzDynSlot **ownerSlot, uint32_t *influencing);
// Flush of the mask with the exception mask: evaluations, subscribers, pending records freed.
bzDynStatus bz_DynCtl_FlushElement(bzDynSlot *slot, uint32_t mask, uint32_t exception);
// A flush of the element's changed attributes.
inline bzDynStatus bz_DynCtl_NotifyAttributes(bzDynSlot *slot)
{
    auto *element = slot ? static_cast<bzDynElement *>(*slot) : nullptr;
    return element ? bz_DynCtl_FlushElement(slot, element->changed, 0) : BZ_DYN_NO_ELEMENT;
}

// The records' pools (for tests and the report): 0 elements, 1 pending records, 2 dependencies,
// 3 dependency links, 4 flush points, 5 flush events, 6 possessions.
struct bzDynPool;
bzDynPool *bz_DynCtl_Pool(int32_t which);
