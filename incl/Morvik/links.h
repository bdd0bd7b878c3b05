// Link records of the intrusive lists: an element derives from one slnk or dlnk per list it can be
// on at the same time; the index of slnk_at/dlnk_at tells the link records of one element apart
// (slnk and slnk2 are the first and second singly linked records). Lists find their link record
// by this base-class type. Invariant: next is null exactly when the record is on no list, and a
// record may only be destroyed when it is on no list (its destructor checks this).
#ifndef MORVIK_LINKS_H
#define MORVIK_LINKS_H

#include "Morvik/assertion.h"

namespace morvik {

template <int N>
struct slnk_at {
  slnk_at* next;

  slnk_at() : next(nullptr) {}
  // A copy of an element is on no list: its links start null, and assignment keeps the links of
  // the target, so that copying data never corrupts a circle.
  slnk_at(const slnk_at&) : next(nullptr) {}
  slnk_at& operator=(const slnk_at&) { return *this; }

  // An element destroyed while linked would leave a dangling word in its list's circle.
  ~slnk_at() noexcept(false) {
    if (next)
      destructor_check_failed(__FILE__, __LINE__, "! next", "attempt to delete active slist element");
  }

  // A singly linked record cannot reach its predecessor without walking the whole circle.
  [[noreturn]] slnk_at* last() const { MORVIK_FATAL("illegal access to slnk::last"); }
};

template <int N>
struct dlnk_at {
  dlnk_at* next;
  dlnk_at* prev;

  dlnk_at() : next(nullptr), prev(nullptr) {}
  dlnk_at(const dlnk_at&) : next(nullptr), prev(nullptr) {}
  dlnk_at& operator=(const dlnk_at&) { return *this; }

  // Only next decides whether the record is linked; prev is not tested.
  ~dlnk_at() noexcept(false) {
    if (next)
      destructor_check_failed(__FILE__, __LINE__, "! next", "attempt to delete active dlist element");
  }

  void set_prev(dlnk_at* p) { prev = p; }
};

typedef slnk_at<0> slnk;
typedef slnk_at<1> slnk2;
typedef dlnk_at<0> dlnk;
typedef dlnk_at<1> dlnk2;

}  // namespace morvik

#endif
