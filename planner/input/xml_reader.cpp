// The reader machinery: lines of the input file cut into tokens, comments and the prolog skipped,
// the section loop over the tag table, variables read from attributes and child elements, integer
// lists, the name tables, and the planning entry read_planning_input with its result code.
// Invariant: a token pointer is valid only until the next token is read; whatever must outlive
// that (names, texts, details) is copied first.
#include "planner/input/xml_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/file.h"
#include "Morvik/memory.h"
#include "Morvik/timer.h"
#include "Morvik/utils.h"
#include "planner/model/error.h"

namespace {

bool starts_with(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool ends_with(const char* text, const char* suffix) {
  size_t n = strlen(text);
  size_t m = strlen(suffix);
  return n >= m && strcmp(text + n - m, suffix) == 0;
}

char* copy_text(const char* text) { return text ? morvik::str_dup(text, 0) : nullptr; }

void free_text(char*& text) {
  if (text) morvik::str_free(text);
  text = nullptr;
}

// Ints appended to a buffer of morvik_mem that doubles when full.
class int_buffer {
 public:
  int_buffer() {}
  ~int_buffer() {
    if (m_items) morvik::morvik_mem.free(m_items, m_capacity * sizeof(int));
  }
  int_buffer(const int_buffer&) = delete;
  int_buffer& operator=(const int_buffer&) = delete;

  void add(int v) {
    if (m_count == m_capacity) {
      MORVIK_ASSERT(m_capacity < INT32_MAX / 2, "list too long");
      int32_t capacity = m_capacity ? 2 * m_capacity : 16;
      int* grown =
          (int*)morvik::morvik_mem.allocate((size_t)capacity * sizeof(int), 0, "xml_reader/list");
      if (m_count) memcpy(grown, m_items, (size_t)m_count * sizeof(int));
      if (m_items) morvik::morvik_mem.free(m_items, (size_t)m_capacity * sizeof(int));
      m_items = grown;
      m_capacity = capacity;
    }
    m_items[m_count++] = v;
  }
  int32_t count() const { return m_count; }
  int operator[](int32_t i) const { return m_items[i]; }

 private:
  int* m_items = nullptr;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
};

// The tag table's default: a section start that no handler serves.
void unknown_tag_handler(XmlReader& reader) { reader.unknown_tag(); }

}  // namespace

// A text joined from pieces in a buffer of morvik_mem that doubles when full.
class XmlReader::text_builder {
 public:
  text_builder() {}
  ~text_builder() {
    if (m_text) morvik::morvik_mem.free(m_text, m_capacity);
  }
  text_builder(const text_builder&) = delete;
  text_builder& operator=(const text_builder&) = delete;

  void add(const char* piece) { add(piece, strlen(piece)); }
  void add(const char* piece, size_t n) {
    MORVIK_ASSERT(n < SIZE_MAX / 2 - m_length, "text too long");
    if (m_length + n + 1 > m_capacity) {
      size_t capacity = m_capacity ? m_capacity : 64;
      while (capacity < m_length + n + 1) capacity *= 2;
      char* grown = (char*)morvik::morvik_mem.allocate(capacity, 0, "xml_reader/text");
      if (m_length) memcpy(grown, m_text, m_length);
      if (m_text) morvik::morvik_mem.free(m_text, m_capacity);
      m_text = grown;
      m_capacity = capacity;
    }
    memcpy(m_text + m_length, piece, n);
    m_length += n;
    m_text[m_length] = 0;
  }
  const char* text() const { return m_text ? m_text : ""; }
  size_t length() const { return m_length; }

 private:
  char* m_text = nullptr;
  size_t m_length = 0;
  size_t m_capacity = 0;
};

// ---- variables ----

ReaderVariable::ReaderVariable(const char* name, int default_value, bool required)
    : m_flags(INT | (required ? REQUIRED : 0)), m_name(name) {
  m_default.i = default_value;
  m_value.i = default_value;
}

ReaderVariable::ReaderVariable(const char* name, bool default_value, bool required)
    : m_flags(BOOL | (required ? REQUIRED : 0)), m_name(name) {
  m_default.i = 0;
  m_value.i = 0;
  m_default.b = default_value;
  m_value.b = default_value;
}

ReaderVariable::ReaderVariable(const char* name, const char* default_text, bool required, bool text)
    : m_flags((text ? TEXT : STRING) | (required ? REQUIRED : 0)), m_name(name) {
  m_default.t = copy_text(default_text);
  m_value.t = nullptr;
  copy_default();
}

ReaderVariable::~ReaderVariable() noexcept(false) {
  if (type() == STRING || type() == TEXT) {
    free_text(m_value.t);
    free_text(m_default.t);
  }
}

void ReaderVariable::copy_default() {
  if (type() == STRING || type() == TEXT) {
    free_text(m_value.t);
    m_value.t = copy_text(m_default.t);
  } else {
    m_value = m_default;
  }
}

void ReaderVariable::reset() {
  m_flags &= ~SET;
  if (!is_required()) copy_default();
}

void ReaderVariable::set_text(const char* text, size_t length) {
  free_text(m_value.t);
  // str_dup of length 0 would copy the whole text.
  m_value.t = length ? morvik::str_dup(text, length) : morvik::str_dup("", 0);
}

ReaderVariable* VariableList::add_variable(ReaderVariable* v, bool required) {
  // Required variables stand in front, so the required check can stop at the first optional one.
  if (required)
    m_list.prepend(v);
  else
    m_list.append(v);
  return v;
}

ReaderVariable* VariableList::add_int(const char* name, int default_value, bool required) {
  return add_variable(morvik::mem_new<ReaderVariable>(MORVIK_SITE, name, default_value, required),
                      required);
}

ReaderVariable* VariableList::add_bool(const char* name, bool default_value, bool required) {
  return add_variable(morvik::mem_new<ReaderVariable>(MORVIK_SITE, name, default_value, required),
                      required);
}

ReaderVariable* VariableList::add_string(const char* name, const char* default_text,
                                         bool required) {
  return add_variable(
      morvik::mem_new<ReaderVariable>(MORVIK_SITE, name, default_text, required, false), required);
}

ReaderVariable* VariableList::add_text(const char* name, const char* default_text, bool required) {
  return add_variable(
      morvik::mem_new<ReaderVariable>(MORVIK_SITE, name, default_text, required, true), required);
}

ReaderVariable* VariableList::add_words(const char* name, const char* default_text,
                                        bool required) {
  ReaderVariable* v = add_string(name, default_text, required);
  v->mark_words();
  return v;
}

ReaderVariable* VariableList::find(const char* name) const {
  for (ReaderVariable* v : m_list)
    if (strcmp(v->name(), name) == 0) return v;
  return nullptr;
}

// ---- port numbers in use ----

namespace {

size_t port_slot_hash(const Switch* s, int32_t nr, bool record) {
  uint64_t a = (uint64_t)(uintptr_t)s * 0x9E3779B97F4A7C15ull ^ (uint64_t)(uint32_t)nr ^
               (record ? 0x5555555500000000ull : 0);
  a ^= a >> 29;
  a *= 0xBF58476D1CE4E5B9ull;
  a ^= a >> 32;
  return (size_t)a;
}

}  // namespace

PortIndex::~PortIndex() {
  if (m_slots) free(m_slots);
}

PortIndex::entry* PortIndex::find(const Switch* s, int32_t nr, bool record) {
  if (!m_slots) return nullptr;
  size_t mask = m_size - 1;
  for (size_t i = port_slot_hash(s, nr, record) & mask;; i = (i + 1) & mask) {
    entry& e = m_slots[i];
    if (!e.s) return nullptr;
    if (e.s == s && e.nr == nr && e.record == record) return &e;
  }
}

PortIndex::entry* PortIndex::enter(const Switch* s, int32_t nr, bool record) {
  if (entry* e = find(s, nr, record)) return e;
  if (2 * (m_count + 1) > m_size) grow();
  size_t mask = m_size - 1;
  size_t i = port_slot_hash(s, nr, record) & mask;
  while (m_slots[i].s) i = (i + 1) & mask;
  m_slots[i] = entry{s, nr, record, 0, 0};
  ++m_count;
  return &m_slots[i];
}

void PortIndex::grow() {
  entry* old = m_slots;
  size_t old_size = m_size;
  m_size = old_size ? 2 * old_size : 64;
  MORVIK_ASSERT(m_size > old_size && m_size < SIZE_MAX / sizeof(entry), "port index too large");
  m_slots = static_cast<entry*>(calloc(m_size, sizeof(entry)));
  if (!m_slots) MORVIK_OUT_OF_MEMORY("port index");
  size_t mask = m_size - 1;
  for (size_t k = 0; k < old_size; ++k) {
    const entry& e = old[k];
    if (!e.s) continue;
    size_t i = port_slot_hash(e.s, e.nr, e.record) & mask;
    while (m_slots[i].s) i = (i + 1) & mask;
    m_slots[i] = e;
  }
  if (old) free(old);
}

// Takes in every port of the lists of s unless the record says they are in already.
void PortIndex::take_in(const Switch* s) {
  entry* r = enter(s, 0, true);
  if (r->ports == s->m_ports.count() && r->sync_ports == s->m_sync_ports.count()) return;
  for (const Port* p : s->m_ports) enter(s, p->m_nr, false);
  for (const Port* p : s->m_sync_ports) enter(s, p->m_nr, false);
  // Entering may have moved the slots.
  r = find(s, 0, true);
  r->ports = s->m_ports.count();
  r->sync_ports = s->m_sync_ports.count();
}

bool PortIndex::uses(const Switch* s, int nr) {
  // A switch with a few ports is asked directly: its lists are at hand.
  if (s->m_ports.count() + s->m_sync_ports.count() <= FEW)
    return s->find_port(nr) != nullptr || s->find_sync_port(nr) != nullptr;
  take_in(s);
  return find(s, nr, false) != nullptr;
}

void PortIndex::added(const Switch* s, int nr) {
  if (s->m_ports.count() + s->m_sync_ports.count() <= FEW) return;
  entry* r = find(s, 0, true);
  // Unknown switches are taken in from their lists at the first question; a record that missed
  // another addition is brought up to date by the next one.
  if (!r || r->ports + r->sync_ports + 1 != s->m_ports.count() + s->m_sync_ports.count()) return;
  enter(s, nr, false);
  r = find(s, 0, true);
  r->ports = s->m_ports.count();
  r->sync_ports = s->m_sync_ports.count();
}

// ---- result ----

int reader_result(int flags) {
  if (flags & ERROR_FLAG_ERROR) {
    if (flags & ERROR_FLAG_SEMANTIC) return -2;
    if (flags & ERROR_FLAG_SYNTAX) return -1;
    return -6;
  }
  if (flags & ERROR_FLAG_WARNING) return -7;
  return 0;
}

// ---- the reader ----

XmlReader::XmlReader()
    : m_reduction_override(0),
      m_redundancy_override(0),
      m_reference_message(nullptr),
      m_tags(&unknown_tag_handler),
      m_input(nullptr),
      m_line(),
      m_list(","),
      m_pending(false),
      m_line_text(nullptr),
      m_line_start(0),
      m_type_key(morvik::string("foo"), 0, 0, 0, 4, -1, false, false, 0, false, 0, 0),
      m_switch_key(0, morvik::string("foo"), nullptr, 0, 0, 0),
      m_message_key(0, 0, 0, -1, 0, 0, 0, 0, 0, 0),
      m_errors(&ErrorList::instance()),
      m_problem(Problem::s_instance),
      m_completed_messages(0),
      m_lagged_links(0),
      m_last_lagged(nullptr),
      m_stale_links(0),
      m_messages_before_globals(0),
      m_dfp_read(false),
      m_section_depth(0) {
  MORVIK_ASSERT(m_problem, "no problem exists");
  m_tags.init(10);
  m_input = m_problem->m_input;
  MORVIK_ASSERT(m_input, "no input file");
  m_line.xml_mode();
  m_list.skip_delimiters();
  init_name_tables();
  register_planning_sections();
}

XmlReader::~XmlReader() noexcept(false) {
  // A terminating notice after the latest <Messages> section leaves its lags as a pass over every
  // link would have; they were checked to fit, so this reports nothing.
  refresh_time_lags();
  // A terminating notice may leave while the tokenizer is still attached; the list must not
  // keep a pointer to this reader's tokenizer.
  if (m_errors->m_tokenizer == &m_line) m_errors->m_tokenizer = nullptr;
}

void XmlReader::register_tag(const char* tag, TagHandler handler) {
  TagHandler* h = m_tags.lookup(tag);
  if (h)
    *h = handler;
  else
    m_tags.insert(tag, handler);
}

void XmlReader::register_planning_sections() {
  register_tag("<Copy>", [](XmlReader& r) { r.read_copy(); });
  register_tag("<DebugInfo>", [](XmlReader& r) { r.read_debug_info(); });
  register_tag("<Globals>", [](XmlReader& r) { r.read_globals(); });
  register_tag("<SwitchTypes>", [](XmlReader& r) { r.read_switch_types(); });
  register_tag("<Topology>", [](XmlReader& r) { r.read_topology(); });
  register_tag("<Messages>", [](XmlReader& r) { r.read_messages(); });
}

void XmlReader::init_name_tables() {
  m_type_table.init(13, &m_problem->m_switch_types, &m_type_key);
  m_switch_table.init(130, &m_problem->m_switches, &m_switch_key);
  m_message_table.init(1300, &m_problem->m_messages, &m_message_key);
}

void XmlReader::parse_document(TagHandler root) {
  struct attachment {
    ErrorList* errors;
    morvik::tokenizer* line;
    attachment(ErrorList* e, morvik::tokenizer* t) : errors(e), line(t) { errors->m_tokenizer = t; }
    ~attachment() {
      if (errors->m_tokenizer == line) errors->m_tokenizer = nullptr;
    }
  } attached(m_errors, &m_line);
  skip_prolog();
  root(*this);
  refresh_time_lags();
  // A <Globals> after messages replaced the arrays their levels and phases were checked against.
  if (m_messages_before_globals > 0) place_messages_again();
}

void XmlReader::parse_planning_input() {
  parse_document([](XmlReader& r) { r.read_planning_root(); });
}

// ---- tokens ----

const char* XmlReader::raw_token() {
  if (m_pending) {
    m_pending = false;
    return m_line.token();
  }
  for (;;) {
    const char* t = m_line.next();
    if (t) return t;
    // The tokenizer must not keep pointing into a line the file is about to take back.
    m_line.clear_line();
    int start = input_position();
    char* line = m_input->get_line();
    // A UTF-8 byte-order mark in front of the document is no part of it.
    if (line && start == 0 && strncmp(line, "\xEF\xBB\xBF", 3) == 0) {
      line += 3;
      start += 3;
    }
    m_line_text = line;
    m_line_start = start;
    if (!line) return nullptr;
    m_line.set_line(line, true);
  }
}

const char* XmlReader::token_skip_comments() {
  const char* t = raw_token();
  // Any number of comments may follow one another; the opening token itself is not searched
  // for the end mark.
  while (t && t[0] == '<' && t[1] == '!' && t[2] == '-' && t[3] == '-') {
    do {
      t = raw_token();
      if (!t) {
        m_errors->add(7);
        return nullptr;
      }
    } while (!ends_with(t, "-->"));
    t = raw_token();
  }
  return t;
}

const char* XmlReader::next_token() {
  const char* t = token_skip_comments();
  if (!t) {
    m_errors->add(3);
    return "";
  }
  return t;
}

void XmlReader::push_back() { m_pending = true; }

void XmlReader::skip_prolog() {
  const char* t = next_token();
  while (starts_with(t, "<?")) {
    skip_processing_instruction();
    t = next_token();
  }
  push_back();
}

void XmlReader::skip_processing_instruction() {
  while (strcmp(next_token(), "?>") != 0) {
  }
}

void XmlReader::expect_token(const char* expected, const char* found) {
  if (strcmp(expected, found) != 0) raise_error2(*m_errors, 5, "Exp", expected, "Found", found);
}

void XmlReader::read_sections(const char* end) {
  struct nesting {
    int& depth;
    explicit nesting(int& d) : depth(d) { ++depth; }
    ~nesting() { --depth; }
  } nested(m_section_depth);
  m_current = morvik::string(next_token());
  while (strcmp(m_current.c_str(), end) != 0) {
    TagHandler* h = m_tags.lookup(m_current.c_str());
    // The sections that read sections of their own still know the root's section starts, so
    // <Topology> may stand inside <Topology>; nested without end, that would run the stack out.
    if (h && *h && m_section_depth <= MAX_SECTION_DEPTH)
      (*h)(*this);
    else
      unknown_tag();
    m_current = morvik::string(next_token());
  }
}

void XmlReader::unknown_tag() { raise_error1(*m_errors, 6, "Tag", m_current.c_str()); }

int XmlReader::input_position() {
  size_t p = m_input->position();
  return p > (size_t)INT32_MAX ? INT32_MAX : (int)p;
}

bool XmlReader::holds_markup(const char* rest) {
  // Blanks and comments after the tag stay with the line, as they always did.
  const char* c = rest;
  for (;;) {
    while (*c && (*c == ' ' || *c == '\t' || *c == '\r')) ++c;
    if (strncmp(c, "<!--", 4) != 0) break;
    const char* close = strstr(c + 4, "-->");
    if (!close) break;
    c = close + 3;
  }
  return *c == '<';
}

int XmlReader::echo_position() {
  int next_line = input_position();
  const char* rest = m_line.rest_of_line();
  if (m_pending || !m_line_text || !rest || rest < m_line_text) return next_line;
  if (!holds_markup(rest)) return next_line;
  int64_t at = static_cast<int64_t>(m_line_start) + (rest - m_line_text);
  return at > 0 && at < next_line ? static_cast<int>(at) : next_line;
}

// ---- variables ----

void XmlReader::reset_variables(VariableList& list) {
  for (ReaderVariable* v : list.list()) v->reset();
}

void XmlReader::check_required(VariableList& list) {
  for (ReaderVariable* v : list.list()) {
    if (!v->is_required()) break;
    if (!v->is_set()) raise_error1(*m_errors, 2, "Var", v->name());
  }
}

bool XmlReader::read_attributes(VariableList& list) {
  reset_variables(list);
  bool self_closed;
  for (;;) {
    const char* t = next_token();
    const char* rest = t[0] == '/' ? t + 1 : t;
    if (strcmp(rest, ">") == 0) {
      self_closed = rest != t;
      break;
    }
    read_variable(list, t, true);
  }
  check_required(list);
  return self_closed;
}

void XmlReader::read_element_variables(VariableList& list, const char* end) {
  reset_variables(list);
  const char* t = next_token();
  while (strcmp(t, end) != 0) {
    read_variable(list, t, false);
    t = next_token();
  }
  check_required(list);
}

void XmlReader::read_variable(VariableList& list, const char* name, bool attribute_form) {
  ReaderVariable* v = list.find(name);
  if (!v) {
    raise_error1(*m_errors, 8, "Var", name);
    return;
  }
  if (attribute_form) expect_next("=");
  const char* value = next_token();
  switch (v->type()) {
    case ReaderVariable::INT: {
      int n = m_line.token_int();
      bool failed = m_line.failed();
      v->set_int(n);
      mark_set(v);
      if (failed) raise_error1(*m_errors, 38, "Val", value);
      break;
    }
    case ReaderVariable::BOOL:
      if (strcmp(value, "true") == 0) {
        v->set_bool(true);
        mark_set(v);
      } else if (strcmp(value, "false") == 0) {
        v->set_bool(false);
        mark_set(v);
      } else {
        raise_error1(*m_errors, 27, "Val", value);
      }
      break;
    case ReaderVariable::STRING:
      if (v->is_words() && !attribute_form) {
        morvik::string joined(value);
        for (;;) {
          const char* t = next_token();
          if (t[0] == '<') {
            push_back();
            break;
          }
          joined.append(" ", 1);
          joined.append(t, (int)strlen(t));
        }
        v->set_text(joined.c_str(), (size_t)joined.length());
      } else {
        v->set_text(value, strlen(value));
      }
      mark_set(v);
      break;
    case ReaderVariable::TEXT: {
      // Blanks between the tokens are lost: "1 2 4" reads as 124. The buffer grows
      // geometrically, so a long list is joined in time linear in its length.
      text_builder joined;
      joined.add(value);
      for (;;) {
        if (!m_pending) join_plain_run(joined);
        const char* t = next_token();
        if (t[0] == '<') {
          push_back();
          break;
        }
        joined.add(t);
      }
      v->set_text(joined.text(), joined.length());
      mark_set(v);
      break;
    }
    default:
      MORVIK_FATAL("unknown type");
  }
  if (!attribute_form) {
    // Only the name after the first two characters is compared, so </StartTime> closes
    // <StartTime>; a token shorter than that closes nothing.
    const char* t = next_token();
    if (strlen(t) < 2 || strcmp(t + 2, v->name() + 1) != 0)
      raise_error2(*m_errors, 4, "Tag1", v->name(), "Tag2", t);
  }
}

// The tokens of a text value, from the line tokenizer's position up to the first "<" or quote of
// the line, joined as the token loop joins them: those tokens are exactly the runs of non-blank
// characters, cut at delimiters, so their join is the stretch without its blanks. The last of
// them is left to the tokenizer, so that it stands as the current token afterwards, as after the
// loop (a notice raised next names it). Long lists are so joined without a token per item.
void XmlReader::join_plain_run(text_builder& joined) {
  const char* p = m_line.rest_of_line();
  if (!p) return;
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  auto delimiter = [](char c) { return c == '/' || c == '?' || c == '=' || c == ','; };
  const char* q = p;
  while (*q && *q != '<' && *q != '"') ++q;
  const char* e = q;
  while (e != p && blank(e[-1])) --e;
  if (e == p) return;
  // Where the last token begins: a delimiter stands alone; a run begins after a blank or a
  // delimiter, unless that delimiter is the "/" or "?" of a "/>" or "?>" that took its ">".
  const char* last = e - 1;
  if (!delimiter(*last)) {
    while (last != p && !blank(last[-1]) && !delimiter(last[-1])) --last;
    if (last != p && (last[-1] == '/' || last[-1] == '?') && *last == '>')
      last = last + 1 == e ? last - 1 : last + 1;
  }
  // The tokenizer shows the line from where it was set when it finds no closing quote, so a line
  // with a quote keeps its start.
  if (last == p || strchr(q, '"')) return;
  for (const char* c = p; c != last;) {
    const char* run = c;
    while (c != last && !blank(*c)) ++c;
    joined.add(run, (size_t)(c - run));
    while (c != last && blank(*c)) ++c;
  }
  // The rest of the line from the last token on; the line's count stays as it is.
  m_line.set_line(last, false);
}

void XmlReader::mark_set(ReaderVariable* v) {
  if (v->is_set()) raise_error1(*m_errors, 1, "Var", v->name());
  v->mark();
}

void XmlReader::read_int_list(morvik::array<int>& values, const char* text, bool leading_one) {
  // One pass over the items into a buffer that doubles, then the array at its size.
  int_buffer items;
  if (leading_one) items.add(1);
  m_list.set_line(text, false);
  while (const char* item = m_list.next()) {
    int v = m_list.token_int();
    items.add(v);
    if (m_list.failed()) raise_error1(*m_errors, 38, "Val", item);
  }
  m_list.clear_line();
  int32_t n = items.count();
  values.init(0, n - 1);
  for (int32_t i = 0; i < n; ++i) values(i) = items[i];
}

int XmlReader::fit_or_refuse(int64_t value) {
  if (value >= INT32_MIN && value <= INT32_MAX) return (int)value;
  char text[32];
  morvik::buffer_printf(text, sizeof text, "%lld", (long long)value);
  raise_error1(*m_errors, 15, "Val", text);
  return 0;
}

void XmlReader::refuse_outside(int64_t value, int64_t low, int64_t high) {
  if (value >= low && value <= high) return;
  char text[32];
  morvik::buffer_printf(text, sizeof text, "%lld", (long long)value);
  raise_error1(*m_errors, 15, "Val", text);
}

// ---- name tables ----

SwitchType* XmlReader::find_switch_type(const char* name, bool must_exist) {
  m_type_key.m_name = morvik::string(name);
  SwitchType* t = m_type_table.lookup();
  if (must_exist) {
    if (!t) raise_error1(*m_errors, 9, "Type", name);
  } else if (t) {
    raise_error1(*m_errors, 10, "Type", name);
  }
  return t;
}

Switch* XmlReader::find_switch(const char* name, bool must_exist) {
  m_switch_key.m_name = morvik::string(name);
  Switch* s = m_switch_table.lookup();
  if (must_exist) {
    if (!s) raise_error1(*m_errors, 11, "Switch", name);
  } else if (s) {
    raise_error1(*m_errors, 12, "Switch", name);
  }
  return s;
}

Message* XmlReader::find_message(int msg_id) {
  m_message_key.m_msg_id = msg_id;
  return m_message_table.lookup();
}

// The bucket is computed again from the element's key: the same bucket as the lookup that
// failed to find it, without relying on no other lookup having come in between.
void XmlReader::enter_switch_type(SwitchType* t) { m_type_table.insert(t, false); }
void XmlReader::enter_switch(Switch* s) { m_switch_table.insert(s, false); }
void XmlReader::enter_message(Message* m) {
  m_message_table.insert(m, false);
  m_new_messages.append(m);
}

// ---- entry ----

int read_document(TagHandler prepare, TagHandler parse) {
  ErrorList& errors = ErrorList::instance();
  MORVIK_ASSERT(Problem::s_instance, "no problem exists");
  Problem& problem = *Problem::s_instance;
  morvik::timer clock;
  {
    XmlReader reader;
    if (prepare) prepare(reader);
    parse(reader);
    problem.problem_statistics();
    if (problem.m_log) clock.lap("cpu time for parsing xml-input", problem.m_log);
  }
  return reader_result(errors.m_flags);
}

int read_planning_input() {
  return read_document(nullptr, [](XmlReader& r) { r.parse_planning_input(); });
}
