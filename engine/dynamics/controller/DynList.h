// The doubly linked lists of the dynamics records: each record holds its next record and the
// address of the link word that points at it (the list head or the previous record's next), so
// that it leaves its list without a search.
#pragma once

// Puts the record at the head of the list.
template <class T> inline void DynListPush(T *item, T **head, T *T::*next, T **T::*back)
{
    item->*next = *head;
    if (*head)
        (*head)->*back = &(item->*next);
    item->*back = head;
    *head = item;
}

// Takes the record out of its list (nothing when it is in none).
template <class T> inline void DynListUnlink(T *item, T *T::*next, T **T::*back)
{
    if (item->*back)
        *(item->*back) = item->*next;
    if (item->*next)
        (item->*next)->*back = item->*back;
    item->*next = nullptr;
    item->*back = nullptr;
}
