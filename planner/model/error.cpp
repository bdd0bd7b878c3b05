// The error catalogue and the ErrorList: each notice becomes one empty Notice element of the error
// document with Type, Nr, Txt, the queued details and, while a document is read, Line and Token.
// Values come from the input and are escaped by the writer; brackets around a value are stripped.
// Invariant: the catalogue holds the numbers 1 to 80 in order (76 as first laid down, then the
// notices we add) with the texts the callers and stored documents rely on; a notice's class
// alone decides flags and termination.
#include "planner/model/error.h"

#include <cstdio>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/tokenizer.h"
#include "Morvik/utils.h"
#include "planner/model/problem.h"

ErrorList* ErrorList::s_instance = nullptr;

namespace {

const ErrorEntry CATALOGUE[ERROR_CATALOGUE_SIZE] = {
    {1, "esc", "variable already set"},
    {2, "esc", "required variable was not set"},
    {3, "ext", "EOF seen when token expected"},
    {4, "est", "tokens don't match"},
    {5, "ext", "found not what expected"},
    {6, "ext", "unknown tag"},
    {7, "ext", "could not find end of comment"},
    {8, "ext", "unknown variable"},
    {9, "est", "SwitchType not defined"},
    {10, "esc", "SwitchType seen twice"},
    {11, "est", "Switch not defined"},
    {12, "esc", "Switch seen twice"},
    {13, "esc", "Message seen twice"},
    {14, "ext", "</Copy> not found"},
    {15, "ext", "unexpected value"},
    {16, "esc", "first reduction value must be 1"},
    {17, "esc", "Reductions and MaxPhases must have the same number of entries"},
    {18, "esc", "illegal reduction value, not multiple of predecessor"},
    {19, "esc", "illegal MaxPhases value, larger than Reduction"},
    {20, "esc", "illegal port number"},
    {21, "esc", "port given twice"},
    {22, "esc", "missing port delay"},
    {23, "esc", "illegal port number at switch"},
    {24, "esc", "port number at switch was not defined"},
    {25, "esc", "port used twice"},
    {26, "esc", "illegal port number at switch"},
    {27, "exc", "true or false expected"},
    {28, "esc", "self loop is not allowed"},
    {29, "est", "illegal reduction value"},
    {30, "esc", "phase_nr not in 1 ... limit"},
    {31, "esc", "fixed time needs fixed phase"},
    {32, "esc", "message has identical sender and receiver"},
    {33, "esc", "message should have one sender OR one receiver"},
    {34, "emc", "Sync attribute should be 0 ... 2"},
    {35, "wmc", "Switch bottleneck: redundant routing failed"},
    {36, "wmc", "Port bottleneck: redundant routing failed"},
    {37, "wmc", "Quobel sync problem"},
    {38, "exc", "integer value expected"},
    {39, "emc", "switch not reachable for message"},
    {40, "eic", "internal error, see log file"},
    {41, "wmc", "schedule exceeds maximum allowed IRT-time MaxRxTxTime"},
    {42, "est", "message without sender"},
    {43, "est", "message without receiver"},
    {44, "wsc", "duplicate sender in message"},
    {45, "wsc", "duplicate receiver in message"},
    {46, "esc", "Linkdelay too large (MinTimeLag >= MaxTimeLag)"},
    {47, "esc", "Redundancy requested, but no RedundantMsgId given"},
    {48, "esc", "Redundancy value > 2 is not supported by ASIC"},
    {49, "esc", "time given for sender lower than StartTimeTx"},
    {50, "esc", "fixed time for message lower than StartTime"},
    {51, "esc", "StartTimeTx lower than StartTime"},
    {52, "emc", "Illegal topology for DFP message"},
    {53, "esc", "inconsistent Direction for DFP group"},
    {54, "esc", "inconsistent MsgDetail for DFP group"},
    {55, "esc", "inconsistent Reduction for DFP group"},
    {56, "esc", "inconsistent Phase for DFP group"},
    {57, "esc", "inconsistent Priority for DFP group"},
    {58, "esc", "inconsistent IgnoreMaxPhases value  for DFP group"},
    {59, "esc", "illegal Sync value for DFP group"},
    {60, "esc", "inconsistent Senders for outbound DFP group"},
    {61, "esc", "inconsistent Receivers for inbound DFP group"},
    {62, "esc", "redundany not supported with Dynamic Frame Packing"},
    {63, "est", "switch may be EITHER iod OR ioc, not both"},
    {64, "est", "IOD needs assigned IOC"},
    {65, "wsc", "Controller not found for IOD"},
    {66, "est", "DFP message found but no &lt;SFCRC16&gt; entry in &lt;Globals&gt;!"},
    {67, "est", "DFP message found but no &lt;SFFrameAppendix&gt; entry in &lt;Globals&gt;!"},
    {68, "est", "IOD doesn't support SFCRC16 although it has to"},
    {69, "est", "DFP message found but no &lt;SFEndDelimiter&gt; entry in &lt;Globals&gt;!"},
    {70, "est", "DFP message with SFID of 0 found. The min SFID is 1!"},
    {71, "est", "Switch working as IOC but MaxDfpFrames not specified!"},
    {72, "est", "Message is no DFP message but has PreplanFrameId set!"},
    {73, "est", "No startup mode specified for SwitchType"},
    {74, "est", "No common startup mode could be determined"},
    {75, "wmc", "No switch groups will be built because calculated startup mode is not ADVANCED"},
    {76, "est", "No forwarding mode (Absolute, Relative or Both) supplied"},
    // Ours: the scheduler finds no place for a fixed frame where the input's times put it.
    {77, "est", "fixed send time cannot be scheduled"},
    // Ours: DFP routing refuses a frame it cannot carry past every station.
    {78, "esc", "DFP message with two subframes at one station"},
    {79, "esc", "Illegal topology for redundant DFP message"},
    // Ours: with SendSyncLast a phase has room for one sync frame last.
    {80, "est", "two sync messages in one phase"},
    // Ours: the reader finds a DFP subframe element naming two stations.
    {81, "esc", "DFP subframe with more than one station"},
};

const char* const BUFFER_JOB_INPUT = "irt_planning_work";

// The catalogue entry or null, without any check: the fallback path must not fail.
const ErrorEntry* lookup_error(int nr) {
  for (const ErrorEntry& e : CATALOGUE)
    if (e.m_nr == nr) return &e;
  return nullptr;
}

// A second list would write its document header into the first one's stream, so the check runs
// before the writer is built.
FILE* claimed_stream(FILE* stream) {
  MORVIK_ASSERT_TEXT(ErrorList::s_instance == nullptr, "s_instance == 0", "already instantiated");
  return stream;
}

// Details queued while no ErrorList exists, written with the next notice on standard error.
char s_orphan_details[512];

void orphan_param(const char* name, const char* value) {
  size_t used = strlen(s_orphan_details);
  snprintf(s_orphan_details + used, sizeof s_orphan_details - used, " %s=\"%s\"", name,
           value ? value : "");
}

void orphan_notice(int nr) {
  const ErrorEntry* e = lookup_error(nr);
  fprintf(stderr, "%s %d: %s%s\n", e && e->m_class[0] == 'w' ? "Warning" : "Error", nr,
          e ? e->m_message : "(not in the catalogue)", s_orphan_details);
  fflush(stderr);
  s_orphan_details[0] = 0;
  if (e && e->m_class[2] == 't') throw "terminate";
}

}  // namespace

const ErrorEntry* error_catalogue() { return CATALOGUE; }

const ErrorEntry* find_error(int nr) {
  const ErrorEntry* e = lookup_error(nr);
  if (!e) MORVIK_FATAL("error not found");
  return e;
}

ErrorList::ErrorList(FILE* stream, const char* input_name)
    : m_writer(claimed_stream(stream)),
      m_flags(0),
      m_input_name(morvik::str_dup(input_name ? input_name : "")),
      m_tokenizer(nullptr) {
  s_instance = this;
}

ErrorList::ErrorList()
    : m_writer(claimed_stream(nullptr)),
      m_flags(0),
      m_input_name(morvik::str_dup(BUFFER_JOB_INPUT)),
      m_tokenizer(nullptr) {
  s_instance = this;
}

ErrorList::~ErrorList() noexcept(false) {
  s_instance = nullptr;
  m_params.destroy();
  morvik::str_free(m_input_name);
  m_input_name = nullptr;
}

ErrorList& ErrorList::instance() {
  MORVIK_ASSERT_TEXT(s_instance, "s_instance", "not yet instantiated");
  return *s_instance;
}

void ErrorList::start_root() {
  m_writer.start_element_attr("IRT_PlanningErrors", "Input", m_input_name,
                              morvik::xml_writer::CLOSED_TAG);
}

void ErrorList::add_param(const char* name, int value) {
  m_params.append(morvik::mem_new<ErrorParam>(MORVIK_SITE, name, morvik::to_string(value)));
}

void ErrorList::add_param(const char* name, const char* text) {
  m_params.append(morvik::mem_new<ErrorParam>(MORVIK_SITE, name, morvik::string(text)));
}

void ErrorList::write_details() {
  while (ErrorParam* p = m_params.pop_front()) {
    // Notices 9 and 10 name the switch type under "Type", the name of the element's own first
    // attribute; a repeated attribute would make the document ill-formed.
    const char* name = p->m_name.c_str();
    if (strcmp(name, "Type") == 0) name = "SwitchType";
    m_writer.attribute(name, morvik::strip_brackets(p->m_value).c_str());
    morvik::mem_delete(p);
  }
}

void ErrorList::apply_category(const ErrorEntry& e) {
  int category = 0;
  switch (e.m_class[1]) {
    case 'i':
      category = ERROR_FLAG_INTERNAL;
      break;
    case 'm':
      category = ERROR_FLAG_MISC;
      break;
    case 's':
      category = ERROR_FLAG_SEMANTIC;
      break;
    case 'x':
      category = ERROR_FLAG_SYNTAX;
      break;
    default:
      fprintf(stderr, "type %c\n", e.m_class[1]);
      MORVIK_FATAL("uncovered case");
  }
  m_flags |= category | (e.m_class[0] == 'w' ? ERROR_FLAG_WARNING : ERROR_FLAG_ERROR);
}

void ErrorList::add(int nr) {
  const ErrorEntry& e = *find_error(nr);
  m_writer.start_element_attr("Notice", "Type", e.m_class[0] == 'e' ? "Error" : "Warning",
                              morvik::xml_writer::OPEN_TAG);
  m_writer.attribute("Nr", nr);
  m_writer.attribute("Txt", e.m_message);
  write_details();
  apply_category(e);
  if (m_tokenizer) {
    m_writer.attribute("Line", m_tokenizer->line_number());
    const char* token = m_tokenizer->token();
    m_writer.attribute("Token", morvik::strip_brackets(morvik::string(token)).c_str());
  }
  m_writer.end_element(false);
  if (e.m_class[2] == 't') {
    m_writer.end_all();
    if (Problem::s_instance) Problem::s_instance->deliver_error_document(m_writer);
    throw "terminate";
  }
}

void ErrorList::report_param(const char* name, int value) {
  if (s_instance)
    s_instance->add_param(name, value);
  else
    orphan_param(name, morvik::to_string(value).c_str());
}

void ErrorList::report_param(const char* name, const char* text) {
  if (s_instance)
    s_instance->add_param(name, text);
  else
    orphan_param(name, text);
}

void ErrorList::report(int nr) {
  if (s_instance)
    s_instance->add(nr);
  else
    orphan_notice(nr);
}
