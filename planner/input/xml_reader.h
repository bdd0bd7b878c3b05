// The reader of the input documents: tokens from the job's input file, a tag table that sends each
// section's start token to its handler, typed variables (attributes or one-value child elements)
// with defaults and a required flag, and the name tables of switch types, switches and messages.
// The planning sections live in planning_input.cpp; the preplanning reader reuses all of this.
// Invariant: every fault of the document becomes a notice of the error list; nothing the input
// holds may reach an index, a division or a 32-bit sum of the model unchecked.
#ifndef PLANNER_XML_READER_H
#define PLANNER_XML_READER_H

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Morvik/array.h"
#include "Morvik/elist.h"
#include "Morvik/h_array.h"
#include "Morvik/hash_list.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/string.h"
#include "Morvik/tokenizer.h"
#include "planner/input/input.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"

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
  // A string of words: as a child element's value, the tokens up to the next tag are joined by
  // one blank, so that a value with a blank inside reads as written.
  static const unsigned WORDS = 64;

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
  bool is_words() const { return (m_flags & WORDS) != 0; }
  void mark_words() { m_flags |= WORDS; }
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
  // A string whose element value may hold several words (see ReaderVariable::WORDS).
  ReaderVariable* add_words(const char* name, const char* default_text, bool required = false);

  // The variable named exactly name, or null.
  ReaderVariable* find(const char* name) const;
  morvik::islist<ReaderVariable>& list() { return m_list; }

 private:
  ReaderVariable* add_variable(ReaderVariable* v, bool required);

  morvik::islist<ReaderVariable> m_list;
};

// The port numbers that each switch uses, for the "port used twice" checks: a set of (switch,
// number) that grows with its contents, so a switch with many links or synchronisation ports is
// checked in constant time per port. It follows the switches' own port lists: a port added to a
// list past the reader is taken in from the list before the next question about its switch.
class PortIndex {
 public:
  PortIndex() {}
  ~PortIndex();
  PortIndex(const PortIndex&) = delete;
  PortIndex& operator=(const PortIndex&) = delete;

  // Whether s has a link port or a synchronisation port numbered nr.
  bool uses(const Switch* s, int nr);
  // A port numbered nr just appended to one of the lists of s.
  void added(const Switch* s, int nr);
  // Up to this many ports in its lists, a switch is asked through them.
  static const int32_t FEW = 8;

 private:
  // A port number in use, or the record of a switch: the lengths of its two lists taken in.
  struct entry {
    const Switch* s;
    int32_t nr;
    bool record;
    int32_t ports;
    int32_t sync_ports;
  };
  entry* find(const Switch* s, int32_t nr, bool record);
  entry* enter(const Switch* s, int32_t nr, bool record);
  void take_in(const Switch* s);
  void grow();

  entry* m_slots = nullptr;
  size_t m_size = 0;  // a power of two, at most half full
  size_t m_count = 0;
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
  // Where an echo of the input starts or ends at the tag just read: the next unread line, as a
  // rule; right behind the tag when the rest of its line holds markup, so that an echo taken by
  // lines never carries half of another section.
  int echo_position();
  // Whether the text after a tag holds more markup: after blanks and complete comments, a '<'.
  static bool holds_markup(const char* rest);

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
  // Notice 13 for a new message whose MsgId or RedundantMsgId is a frame id already taken.
  void check_frame_ids(int32_t msg_id, int32_t redundant_msg_id);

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

  // The <Globals> variables of the planning or the preplanning reader, from one table: declared
  // in v in the reader's order, read up to "</Globals>", and those with a Problem field stored.
  void read_globals_variables(bool preplanning, VariableList& v);
  // apply_globals on the values read by read_globals_variables.
  void apply_globals(VariableList& v);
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
  // The delay into a link end is the cost of a hop to the router and a time that the scheduler
  // and the output sum along paths. As a cost it must stay below the router's cost of using a
  // link or switch a second time (2097151) however the traffic weights it (by less than two),
  // or the flow of redundant paths meets negative reduced costs; and no cost may be negative.
  static const int32_t MAX_LINK_END_DELAY = 1048575;
  // Refuses a value outside low .. high with notice 15 (Val = the value), which ends the job.
  void refuse_outside(int64_t value, int64_t low, int64_t high);
  // Link::transfer_delay into the end p in 64 bits, so that a sum too large for the model is
  // found before the model's own check would fail on it.
  static int64_t wide_transfer_delay(int additional_link_delay, const Link* link, const Port* p);

  ErrorList& errors() { return *m_errors; }
  Problem& problem() { return *m_problem; }

  // Reader state across sections: the overrides of <Globals> and the reference message whose
  // duration the time-lag step of the planning messages uses.
  int m_reduction_override;
  int m_redundancy_override;
  Message* m_reference_message;

 private:
  struct message_element;
  struct message_variables;
  void read_message(VariableList& attributes, VariableList& settings, VariableList& senders,
                    VariableList& receivers, const message_variables& mv);
  // Makes station the subframe of e serves; a second station in one element is notice 81.
  void take_station(message_element& e, Station* station);
  void read_senders(message_element& e, VariableList& senders);
  void read_receivers(message_element& e, VariableList& receivers);
  void check_message_ends(message_element& e);
  // The senders or the receivers of a DFP frame by their switches' names: after every element
  // of the frame its lists stand sorted by name, the last first (the duplicate check leaves them
  // so), and a new station whose name no other station has takes its place in that order
  // without the whole sort; a name that two stations share leaves it to the sort.
  struct by_name {
    bool operator()(const morvik::string* a, const morvik::string* b) const {
      return a->compare(*b) < 0;
    }
  };
  struct frame_side {
    std::map<const morvik::string*, Station*, by_name> stations;
    bool built = false;
    bool tied = false;  // two stations of the list share a name: the sort decides every time
  };
  struct frame_index {
    frame_side sources;
    frame_side targets;
    // The subframes by the station they name, while valid; built when a station is replaced.
    std::unordered_map<const Station*, std::vector<DfpSubframe*>> pointing;
    bool pointing_valid = false;
  };
  // How the stations an element appended fit the frame's order without the sort: not at all,
  // each with a name of its own, or as the one repeat of an old station of the same switch.
  enum class fit { none, fresh, repeat };
  template <class T>
  fit side_takes_new(frame_side& side, morvik::islist<T>& list, int32_t before, T* last_before,
                     T*& repeated);
  template <class T>
  void place_new(frame_side& side, morvik::islist<T>& list, int32_t before, T* last_before);
  template <class T>
  void drop_repeat(frame_index& index, frame_side& side, message_element& e,
                   morvik::islist<T>& list, int32_t before, T* last_before, T* old, int nr);
  void note_station(frame_index& index, DfpSubframe* f);
  // Whether the sort puts a new station in front of the old one of the same name, the j-th
  // smallest of the n the list held.
  static bool repeat_goes_first(int32_t n, int32_t j);
  bool check_frame_ends(message_element& e);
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
  // What the time lags of a <Messages> section depend on: its reference duration and the
  // settings of <Globals>.
  struct lag_parameters {
    int64_t reference = 0;
    // The preamble's time where it counts in the gap between frames (not with UseOldFso).
    int64_t preamble_time = 0;
    int additional_link_delay = 0;
    int min_inter_lsdu_gap = 0;
    int max_time_lag = 0;
    bool adapt_time_lag = false;
    // A DFP message was read: the DFP delays into the link ends are costs too.
    bool dfp = false;
    bool same_settings(const lag_parameters& o) const {
      return additional_link_delay == o.additional_link_delay && dfp == o.dfp &&
             min_inter_lsdu_gap == o.min_inter_lsdu_gap && max_time_lag == o.max_time_lag &&
             adapt_time_lag == o.adapt_time_lag;
    }
  };
  // Over the link ends derived under the current settings: the least and the largest
  // AdditionalLsduGap of the sending end, and the largest lag over that gap among the ends
  // at or beyond MaxTimeLag; whether a new reference makes any of their values overflow follows
  // from these alone.
  struct lag_bounds {
    bool any = false;
    int64_t min_gap = 0;
    int64_t max_gap = 0;
    int64_t max_lag_over_gap = INT64_MIN;
    void note(int64_t gap, int64_t lag_over_gap) {
      min_gap = any && min_gap < gap ? min_gap : gap;
      max_gap = any && max_gap > gap ? max_gap : gap;
      if (lag_over_gap > max_lag_over_gap) max_lag_over_gap = lag_over_gap;
      any = true;
    }
  };
  void derive_link_lags(Link* link, const lag_parameters& q, bool reported);
  bool old_lags_overflow(const lag_parameters& q) const;
  // Brings the links that the latest section left at an older reference up to it.
  void refresh_time_lags();
  bool read_link_end(morvik::tokenizer& parts, const char* text, Switch*& s, int& nr,
                     morvik::string& name);
  void check_link_end(Switch* s, const morvik::string& name, int nr);
  class text_builder;
  void join_plain_run(text_builder& joined);
  void check_required(VariableList& list);
  void reset_variables(VariableList& list);

  morvik::h_array<const char*, TagHandler> m_tags;
  morvik::file* m_input;
  morvik::tokenizer m_line;
  morvik::tokenizer m_list;
  morvik::string m_current;
  bool m_pending;
  // The line the tokenizer reads and the input position of its first byte.
  const char* m_line_text;
  int m_line_start;
  SwitchType m_type_key;
  Switch m_switch_key;
  Message m_message_key;
  morvik::hash_list<SwitchType, &SwitchType::m_name> m_type_table;
  morvik::hash_list<Switch, &Switch::m_name> m_switch_table;
  morvik::hash_list<Message, &Message::m_msg_id> m_message_table;
  // The RedundantMsgIds of the messages read so far: the frame ids of their redundant halves.
  std::unordered_set<int32_t> m_redundant_ids;
  ErrorList* m_errors;
  Problem* m_problem;
  // What the completions of earlier <Messages> sections covered: the messages created before
  // them and the links they derived time lags for (both lists only grow while reading); and the
  // frames of those sections that the current section extends, to be completed once more.
  int32_t m_completed_messages;
  int32_t m_lagged_links;
  // The messages created since the last completion, in creation order.
  morvik::elist<Message*> m_new_messages;
  // The last link derived, the settings of the latest derivation, the bounds of the links derived
  // under them, and how many links from the front still hold lags of an older reference.
  Link* m_last_lagged;
  lag_parameters m_lag_parameters;
  lag_bounds m_lag_bounds;
  int32_t m_stale_links;
  morvik::elist<Message*> m_reopened;
  // The reduction each message was read with, in creation order, and the number of messages
  // that stood when the last <Globals> replaced the Reductions and MaxPhases arrays.
  morvik::elist<int> m_message_reductions;
  int32_t m_messages_before_globals;
  // Whether any DFP subframe was read so far.
  bool m_dfp_read;
  // Calls of read_sections now running, the document's root one included.
  int m_section_depth;
  PortIndex m_port_index;
  std::unordered_map<const Message*, frame_index> m_frames;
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

#endif
