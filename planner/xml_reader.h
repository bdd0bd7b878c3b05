// The reader of the input documents: tokens from the job's input file, a tag table that sends each
// section's start token to its handler, typed variables (attributes or one-value child elements)
// with defaults and a required flag, and the name tables of switch types, switches and messages.
// The planning sections live in planning_input.cpp; the preplanning reader reuses all of this.
// Invariant: every fault of the document becomes a notice of the error list; nothing the input
// holds may reach an index, a division or a 32-bit sum of the model unchecked.
#ifndef PLANNER_XML_READER_H
#define PLANNER_XML_READER_H

#include <cstdint>

#include "Morvik/array.h"
#include "Morvik/elist.h"
#include "Morvik/h_array.h"
#include "Morvik/hash_list.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/string.h"
#include "Morvik/tokenizer.h"
#include "planner/error.h"
#include "planner/problem.h"

class XmlReader;

// One declared variable. Its value starts at the default, and a text default of null reads as
// the empty text, so a missing required string never leaves a null for later steps.
class ReaderVariable : public morvik::slnk {
 public:
  // Low four bits: the type; then the flags.
  static const unsigned INT = 1;
  static const unsigned BOOL = 2;
  static const unsigned STRING = 4;
  static const unsigned TEXT = 8;
  static const unsigned TYPE_MASK = 15;
  static const unsigned SET = 16;
  static const unsigned REQUIRED = 32;

  ReaderVariable(const char* name, int default_value, bool required);
  ReaderVariable(const char* name, bool default_value, bool required);
  // A string (text false) or text (text true) variable; the default is copied.
  ReaderVariable(const char* name, const char* default_text, bool required, bool text);
  ~ReaderVariable() noexcept(false);
  ReaderVariable(const ReaderVariable&) = delete;
  ReaderVariable& operator=(const ReaderVariable&) = delete;

  unsigned type() const { return m_flags & TYPE_MASK; }
  bool is_set() const { return (m_flags & SET) != 0; }
  bool is_required() const { return (m_flags & REQUIRED) != 0; }
  const char* name() const { return m_name; }

  int int_value() const { return m_value.i; }
  bool bool_value() const { return m_value.b; }
  // Never null.
  const char* text() const { return m_value.t ? m_value.t : ""; }

  // Start of an element: the set flag is cleared; an optional variable takes its default, a
  // required one keeps what it had until it is read again.
  void reset();
  void set_int(int v) { m_value.i = v; }
  void set_bool(bool v) { m_value.b = v; }
  void set_text(const char* text, size_t length);
  void mark() { m_flags |= SET; }

 private:
  union slot {
    int32_t i;
    bool b;
    char* t;
  };
  void copy_default();

  unsigned m_flags;
  const char* m_name;
  slot m_value;
  slot m_default;
};

// The variables of one element kind, required ones first (in the opposite order of their
// declaration), then the optional ones in declaration order. Owns and frees its variables.
class VariableList {
 public:
  VariableList() {}
  ~VariableList() noexcept(false) { m_list.destroy(); }
  VariableList(const VariableList&) = delete;
  VariableList& operator=(const VariableList&) = delete;

  ReaderVariable* add_int(const char* name, int default_value, bool required = false);
  ReaderVariable* add_bool(const char* name, bool default_value, bool required = false);
  ReaderVariable* add_string(const char* name, const char* default_text, bool required = false);
  ReaderVariable* add_text(const char* name, const char* default_text, bool required = false);

  // The variable named exactly name, or null.
  ReaderVariable* find(const char* name) const;
  morvik::islist<ReaderVariable>& list() { return m_list; }

 private:
  ReaderVariable* add_variable(ReaderVariable* v, bool required);

  morvik::islist<ReaderVariable> m_list;
};

// A section handler: called with the section's start token consumed, it reads up to and
// including the section's end token.
typedef void (*TagHandler)(XmlReader& reader);

class XmlReader {
 public:
  // Needs the job's ErrorList and Problem; the name tables lie over the Problem's lists.
  XmlReader();
  ~XmlReader() noexcept(false);
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // ---- tag table ----
  // tag must be a static text. A null handler withdraws the entry: the tag is then unknown.
  void register_tag(const char* tag, TagHandler handler);
  void withdraw_tag(const char* tag) { register_tag(tag, nullptr); }
  void register_planning_sections();
  void init_name_tables();

  // ---- document ----
  // Attaches the line tokenizer to the ErrorList (so notices carry Line and Token), skips the
  // prolog, calls root and detaches it again, also when a terminating notice unwinds.
  void parse_document(TagHandler root);
  void parse_planning_input();

  // ---- tokens ----
  const char* raw_token();
  const char* token_skip_comments();
  // The next token; at the end of the input notice 3 ends the job.
  const char* next_token();
  // The next raw_token delivers the current token again (also a quoted or empty one).
  void push_back();
  void skip_prolog();
  void skip_processing_instruction();
  void expect_token(const char* expected, const char* found);
  void expect_next(const char* expected) { expect_token(expected, next_token()); }
  // A section start inside more than MAX_SECTION_DEPTH sections (the root's counts as one) is
  // an unknown tag.
  static const int MAX_SECTION_DEPTH = 100;
  void read_sections(const char* end);
  void unknown_tag();
  const char* current_token() const { return m_current.c_str(); }
  morvik::tokenizer& line_tokenizer() { return m_line; }
  // Bytes from the start of the input to its next unread line.
  int input_position();

  // ---- variables ----
  // True when the tag ended with "/>".
  bool read_attributes(VariableList& list);
  void read_element_variables(VariableList& list, const char* end);
  void read_variable(VariableList& list, const char* name, bool attribute_form);
  void mark_set(ReaderVariable* v);
  void read_int_list(morvik::array<int>& values, const char* text, bool leading_one);

  // ---- name tables ----
  SwitchType* find_switch_type(const char* name, bool must_exist);
  Switch* find_switch(const char* name, bool must_exist);
  Message* find_message(int msg_id);
  // Link a new element into its table and thereby into the Problem's list.
  void enter_switch_type(SwitchType* t);
  void enter_switch(Switch* s);
  void enter_message(Message* m);

  // ---- planning sections (planning_input.cpp) ----
  void read_planning_root();
  void read_globals();
  void read_debug_info();
  void read_copy();
  void read_switch_types();
  void read_switch_type();
  void read_topology();
  void read_switches();
  void read_links();
  void read_messages();

  // Steps shared with the preplanning Globals: the Reductions and MaxPhases arrays with their
  // leading one, the ShareEdges code, the overrides, the level checks and the refusal of values
  // the engine cannot work with.
  void apply_globals(const char* reductions, const char* max_phases, const char* share_edges,
                     int reduction_override, int redundancy_override, int byte_length_factor);
  // The AdditionalTxPortsSync ports of a switch just built.
  void read_sync_ports(Switch* s, const char* text);
  static int parse_forwarding_mode(const char* text);

  // A sum or product of input values that must fit the model's 32-bit fields; one that does not
  // is refused with notice 15 (Val = the value), which ends the job.
  int fit_or_refuse(int64_t value);

  ErrorList& errors() { return *m_errors; }
  Problem& problem() { return *m_problem; }

  // Reader state across sections: the overrides of <Globals> and the reference message whose
  // duration the time-lag step of the planning messages uses.
  int m_reduction_override;
  int m_redundancy_override;
  Message* m_reference_message;

 private:
  struct message_element;
  void read_message(VariableList& attributes, VariableList& settings, VariableList& senders,
                    VariableList& receivers);
  void read_senders(message_element& e, VariableList& senders);
  void read_receivers(message_element& e, VariableList& receivers);
  void check_message_ends(message_element& e);
  // The level of a reduction (its first index in Reductions; notice 29 when it is none) and the
  // phase on it (a phase 0 on level 0 becomes 1; notice 30 outside 1 .. the level's limit).
  void place_message(int reduction, bool ignore_max_phases, int& level, int& phase);
  // The messages read before the last <Globals>, placed again by the same rules under the arrays
  // it left, so that no message keeps a level or phase those arrays do not have.
  void place_messages_again();
  void complete_messages();
  void complete_frame(Message* m);
  void reopen_frame(Message* m);
  void derive_time_lags();
  bool read_link_end(morvik::tokenizer& parts, const char* text, Switch*& s, int& nr,
                     morvik::string& name);
  void check_link_end(Switch* s, const morvik::string& name, int nr);
  void check_required(VariableList& list);
  void reset_variables(VariableList& list);

  morvik::h_array<const char*, TagHandler> m_tags;
  morvik::file* m_input;
  morvik::tokenizer m_line;
  morvik::tokenizer m_list;
  morvik::string m_current;
  bool m_pending;
  SwitchType m_type_key;
  Switch m_switch_key;
  Message m_message_key;
  morvik::hash_list<SwitchType, &SwitchType::m_name> m_type_table;
  morvik::hash_list<Switch, &Switch::m_name> m_switch_table;
  morvik::hash_list<Message, &Message::m_msg_id> m_message_table;
  ErrorList* m_errors;
  Problem* m_problem;
  // What the completions of earlier <Messages> sections covered: the messages created before
  // them and the links they derived time lags for (both lists only grow while reading); and the
  // frames of those sections that the current section extends, to be completed once more.
  int32_t m_completed_messages;
  int32_t m_lagged_links;
  morvik::elist<Message*> m_reopened;
  // The reduction each message was read with, in creation order, and the number of messages
  // that stood when the last <Globals> replaced the Reductions and MaxPhases arrays.
  morvik::elist<int> m_message_reductions;
  int32_t m_messages_before_globals;
  // Calls of read_sections now running, the document's root one included.
  int m_section_depth;
};

// Queue the details in the given order, then report the notice. A value is a text or an int.
template <class V>
void raise_error1(ErrorList& errors, int nr, const char* name, V value) {
  errors.add_param(name, value);
  errors.add(nr);
}
template <class V1, class V2>
void raise_error2(ErrorList& errors, int nr, const char* name1, V1 value1, const char* name2,
                  V2 value2) {
  errors.add_param(name1, value1);
  errors.add_param(name2, value2);
  errors.add(nr);
}

// The readers' own result from the category flags; semantic is tested before syntax here.
int reader_result(int flags);

// Reads the Problem's input document: a reader is built (planning sections registered), prepare
// (may be null) changes its tag table, parse reads the document (parse_document with the
// document's root handler); then the problem statistics and the parsing time are logged and the
// reader's result is returned. Needs the job's ErrorList and Problem; a terminating notice
// leaves by the "terminate" exception, with the reader destroyed on the way.
int read_document(TagHandler prepare, TagHandler parse);

// The planning entry: read_document with parse_planning_input.
int read_planning_input();

// The preplanning entry (preplanning_input.cpp): the planning reader with the preplanning
// handlers of <Globals>, <SwitchTypes>, <Topology> and <Messages>; needs the job's Preplanner.
int read_preplanning_input();

#endif
