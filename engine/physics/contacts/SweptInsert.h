// Where the contacts of the swept tests of rounded features (collision/SweptContacts.h) go: a
// body pair's contact list, or the world collision's current contact run.
//
// The swept tests hand each contact they find to a sink; bz_SweptContact_Sink is that sink for
// both collisions, and bz_SweptContact_Insert does the inserting.
#pragma once

#include "collision/CollisionContact.h"

#include <cstdint>

struct BZDObject;

// Inserts one contact a swept test wrote and returns the new count.
// - With a second body: into the pair's list (list, count, at most four in ascending time) as a
//   vertex-face contact (tag 5) of the contact's body as body 1: its time, its point (body 1's
//   frame), its other point (the second body's frame) and its normal (the world normal pushing
//   body 1 away from the second body).
// - Without: into the world collision's current contact run as a contact swept onto a face edge
//   (feature code 4) of the face under test; the contact is in the world frame and is taken into
//   the body's frame first. list is not used and count is the run's.
int32_t bz_SweptContact_Insert(const bzCollisionContact *contact, BZDObject *second,
                               bzCollisionContact *list, int32_t count);

// What bz_SweptContact_Sink inserts into: the body whose frame the test ran in (body 1 of the
// contacts), the other body (null in the world collision) and the pair's list.
struct bzSweptInsertTarget
{
    BZDObject *first;
    BZDObject *second;
    bzCollisionContact *list;
};

// A bzSweptContactSink: context a bzSweptInsertTarget (null: the world collision). Gives the
// contact the target's first body and inserts it with bz_SweptContact_Insert.
int32_t bz_SweptContact_Sink(void *context, const bzCollisionContact *contact, int32_t count);
