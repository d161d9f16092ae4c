// Where the contacts of the swept tests of rounded features go.
#include "physics/contacts/SweptInsert.h"

#include "physics/contacts/PairCollision.h"
#include "physics/contacts/WorldCollision.h"

// Routes a contact found by a swept test into one of two places. With a second body it goes into
// the pair's list as a vertex-face contact. Without one it goes into the world collision's current
// run, after being taken into the body's frame. The sink turns a target record into this call.
int32_t bz_SweptContact_Insert(const bzCollisionContact *contact, BZDObject *second,
                               bzCollisionContact *list, int32_t count)
{
    if (!contact)
        return count;
    if (!second)
    {
        // The copy is converted in place, so the caller's contact stays in the world frame.
        bzCollisionContact c = *contact;
        bz_PhysWorld_ContactToBody(&c);
        return bz_PhysWorld_InsertRecord(&c, BZ_CONTACT_SWEPT_ON_FACE_EDGE);
    }
    if (!list || !contact->body)
        return count;
    return bz_PhysColl_AddContact(list, &contact->normal, contact->key, &contact->point,
                                  &contact->otherPoint, count, contact->body, second,
                                  BZ_PHYS_CONTACT_VERTEX_FACE);
}

int32_t bz_SweptContact_Sink(void *context, const bzCollisionContact *contact, int32_t count)
{
    const auto *target = static_cast<const bzSweptInsertTarget *>(context);
    if (!contact || !target || !target->second)
        return bz_SweptContact_Insert(contact, nullptr, nullptr, count);
    bzCollisionContact c = *contact;
    c.body = target->first;
    return bz_SweptContact_Insert(&c, target->second, target->list, count);
}
