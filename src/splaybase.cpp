// Node operations of the splay trees: order walks, the bottom-up splay, removal of the least node
// by halving the left spine, deletion, dissolving, in-order lists and the level-by-level rebuild.
// The scheduler's candidate order depends on the exact rotations below; they are not
// interchangeable with another splay variant.
#include "Morvik/splay_tree.h"

#include "Morvik/assertion.h"
#include "Morvik/memory.h"

namespace morvik {

void splay_list::append(splay_base* a) {
  MORVIK_ASSERT_TEXT(!a->m_lson, "! a->next", "a already in list!");
  if (!m_tail) {
    a->m_lson = a;
  } else {
    a->m_lson = m_tail->m_lson;
    m_tail->m_lson = a;
  }
  m_tail = a;
}

splay_base* splay_list::pop_front() {
  MORVIK_ASSERT_TEXT(m_tail, "tail", "list empty!");
  splay_base* a = m_tail->m_lson;
  if (a == m_tail)
    m_tail = nullptr;
  else
    m_tail->m_lson = a->m_lson;
  a->m_lson = nullptr;
  return a;
}

void splay_list::clear() {
  if (!m_tail) return;
  splay_base* a = m_tail->m_lson;
  m_tail->m_lson = nullptr;
  while (a) {
    splay_base* next = a->m_lson;
    a->m_lson = nullptr;
    a = next;
  }
  m_tail = nullptr;
}

splay_base* splay_base::leftmost(splay_base* n) {
  if (!n) return nullptr;
  while (n->m_lson) n = n->m_lson;
  return n;
}

splay_base* splay_base::rightmost(splay_base* n) {
  if (!n) return nullptr;
  while (n->m_rson) n = n->m_rson;
  return n;
}

splay_base* splay_base::successor(splay_base* n) {
  if (n->m_rson) return leftmost(n->m_rson);
  splay_base* p = n->m_up;
  while (p && n == p->m_rson) {
    n = p;
    p = p->m_up;
  }
  return p;
}

splay_base* splay_base::predecessor(splay_base* n) {
  if (n->m_lson) return rightmost(n->m_lson);
  splay_base* p = n->m_up;
  while (p && n == p->m_lson) {
    n = p;
    p = p->m_up;
  }
  return p;
}

namespace {

// Puts p in g's place below g's parent gg (p becomes a root when gg is null).
void replace_child(splay_base* gg, splay_base* g, splay_base* p) {
  p->m_up = gg;
  if (!gg) return;
  if (gg->m_lson == g)
    gg->m_lson = p;
  else
    gg->m_rson = p;
}

}  // namespace

splay_base* splay_base::splay(splay_base* n) {
  if (!n->m_up) return n;
  // L collects what ends left of n (linked through right sons), R what ends right of it.
  splay_base* L = n->m_lson;
  splay_base* R = n->m_rson;
  splay_base* c = n;
  splay_base* p = n->m_up;
  while (p) {
    splay_base* g = p->m_up;
    if (c != p->m_lson) {
      if (g && p == g->m_rson) {
        splay_base* gg = g->m_up;
        g->m_rson = p->m_lson;
        if (g->m_rson) g->m_rson->m_up = g;
        p->m_lson = g;
        g->m_up = p;
        replace_child(gg, g, p);
        g = gg;
      }
      p->m_rson = L;
      if (L) L->m_up = p;
      L = p;
    } else {
      if (g && p == g->m_lson) {
        splay_base* gg = g->m_up;
        g->m_lson = p->m_rson;
        if (g->m_lson) g->m_lson->m_up = g;
        p->m_rson = g;
        g->m_up = p;
        replace_child(gg, g, p);
        g = gg;
      }
      p->m_lson = R;
      if (R) R->m_up = p;
      R = p;
    }
    c = p;
    p = g;
  }
  n->m_lson = L;
  n->m_rson = R;
  n->m_up = nullptr;
  if (L) L->m_up = n;
  if (R) R->m_up = n;
  return n;
}

splay_base* splay_base::remove_min(splay_base** root) {
  splay_base* a = *root;
  if (!a->m_lson) {
    *root = a->m_rson;
    if (*root) (*root)->m_up = nullptr;
    return a;
  }
  // Each step rotates the next left-spine node above its parent, halving the spine's length.
  splay_base* b = a->m_lson;
  while (splay_base* c = b->m_lson) {
    if (!c->m_lson) {
      b->m_lson = c->m_rson;
      if (b->m_lson) b->m_lson->m_up = b;
      return c;
    }
    a->m_lson = c;
    c->m_up = a;
    b->m_lson = c->m_rson;
    if (b->m_lson) b->m_lson->m_up = b;
    c->m_rson = b;
    b->m_up = c;
    a = c;
    b = c->m_lson;
  }
  a->m_lson = b->m_rson;
  if (a->m_lson) a->m_lson->m_up = a;
  return b;
}

void splay_base::remove(splay_base* n, splay_base** root) {
  *root = splay(n);
  if (n->m_rson) {
    splay_base* m = remove_min(&n->m_rson);
    m->m_up = nullptr;
    m->m_lson = n->m_lson;
    m->m_rson = n->m_rson;
    if (m->m_lson) m->m_lson->m_up = m;
    if (m->m_rson) m->m_rson->m_up = m;
    *root = m;
  } else {
    *root = n->m_lson;
    if (*root) (*root)->m_up = nullptr;
  }
}

splay_base* splay_base::flatten(splay_base* root) {
  if (!root) return nullptr;
  // The parent links serve as the stack of nodes still to be taken.
  root->m_up = nullptr;
  splay_base* top = root;
  splay_base* chain = nullptr;
  while (top) {
    splay_base* x = top;
    top = x->m_up;
    if (x->m_lson) {
      x->m_lson->m_up = top;
      top = x->m_lson;
    }
    if (x->m_rson) {
      x->m_rson->m_up = top;
      top = x->m_rson;
    }
    x->m_lson = chain;
    x->m_up = nullptr;
    x->m_rson = nullptr;
    chain = x;
  }
  return chain;
}

void splay_base::clear(splay_base* root) {
  splay_base* x = flatten(root);
  while (x) {
    splay_base* next = x->m_lson;
    x->clear_links();
    x = next;
  }
}

size_t splay_base::to_list(splay_base* root, splay_list& list) {
  MORVIK_ASSERT_TEXT(root->m_up == nullptr, "root->m_up == 0", "wrong tree");
  size_t count = 0;
  splay_base* x = leftmost(root);
  list.append(x);
  ++count;
  for (;;) {
    if (x->m_rson) {
      x = leftmost(x->m_rson);
    } else {
      while (x->m_up && x == x->m_up->m_rson) x = x->m_up;
      if (!x->m_up) break;
      x = x->m_up;
      // x was reached from its left son, which is already on the list.
      x->m_lson = nullptr;
    }
    list.append(x);
    ++count;
  }
  return count;
}

namespace {

// A queue of nodes linked through their parent links, held as its first and last node.
struct splay_queue {
  splay_base* first = nullptr;
  splay_base* last = nullptr;

  bool empty() const { return first == nullptr; }
  void push(splay_base* x) {
    x->m_up = nullptr;
    if (last)
      last->m_up = x;
    else
      first = x;
    last = x;
  }
  splay_base* pop() {
    splay_base* x = first;
    if (!x) return nullptr;
    first = x->m_up;
    if (!first) last = nullptr;
    x->m_up = nullptr;
    return x;
  }
};

}  // namespace

splay_base* splay_base::rebuild(splay_list& list) {
  splay_base* head = list.pop_front();
  if (list.empty()) {
    head->m_rson = nullptr;
    head->m_up = nullptr;
    return head;
  }
  // In-order alternates top and bottom nodes, starting and ending with top ones: each round
  // makes every other bottom node the parent of its two top neighbours.
  splay_queue top;
  splay_queue bottom;
  head->m_rson = nullptr;
  top.push(head);
  bool to_bottom = true;
  while (!list.empty()) {
    splay_base* x = list.pop_front();
    x->m_rson = nullptr;
    if (to_bottom)
      bottom.push(x);
    else
      top.push(x);
    to_bottom = !to_bottom;
  }
  while (!bottom.empty()) {
    splay_queue parents;
    splay_queue others;
    bool parent = true;
    while (splay_base* x = bottom.pop()) {
      x->m_lson = x->m_rson = nullptr;
      if (parent) {
        if (splay_base* l = top.pop()) {
          x->m_lson = l;
          l->m_up = x;
        }
        if (splay_base* r = top.pop()) {
          x->m_rson = r;
          r->m_up = x;
        }
        parents.push(x);
      } else {
        others.push(x);
      }
      parent = !parent;
    }
    while (splay_base* x = top.pop()) parents.push(x);
    top = parents;
    bottom = others;
  }
  splay_base* root = top.pop();
  MORVIK_ASSERT_TEXT(root && bottom.empty() && top.empty(), "root && bot_list.empty()",
                     "missing root or lost elements");
  root->m_up = nullptr;
  return root;
}

}  // namespace morvik
