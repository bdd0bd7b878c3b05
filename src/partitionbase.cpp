// Union-find of partition words: the full path compression of find and the union by size.
// The pairing of redundant paths depends on which root survives a union, so the tie rule of
// unite must stay as it is: equal sizes keep the second argument's root.
#include "Morvik/partition.h"

#include "Morvik/assertion.h"
#include "Morvik/memory.h"

namespace morvik {

partition* partition_base::find(partition* a) {
  partition* root = a;
  while (!root->is_root()) root = reinterpret_cast<partition*>(root->m_word);
  // Second pass: every element from a up to the root's child points straight at the root.
  uintptr_t root_word = reinterpret_cast<uintptr_t>(root);
  while (a != root) {
    partition* next = reinterpret_cast<partition*>(a->m_word);
    a->m_word = root_word;
    a = next;
  }
  return root;
}

partition* partition_base::unite(partition* a, partition* b, bool allow_same) {
  partition* ra = a->find();
  partition* rb = b->find();
  if (ra == rb) {
    if (!allow_same) MORVIK_FATAL("same partition!");
    return ra;
  }
  // Union by size, compared on the words (2 * size + 1); a tie keeps b's root.
  partition* root = ra;
  partition* child = rb;
  if (ra->m_word <= rb->m_word) {
    root = rb;
    child = ra;
  }
  root->m_word = ra->m_word + rb->m_word - 1;
  child->m_word = reinterpret_cast<uintptr_t>(root);
  return root;
}

}  // namespace morvik
