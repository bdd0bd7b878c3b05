// The sections of the preplanning input document as handlers of the XmlReader: the root, the
// preplanning <Globals>, <SwitchTypes> with the preplanner's switch-type records, <Topology> with
// <Switches> that carry the IO device and controller roles, and <Messages> with its position kept
// for the output's echo, then, once the document is read, the checks of what routing takes from
// its frames and link ends. <Copy>, <DebugInfo>, <Links> and the messages themselves are read by
// the planning handlers. Invariant: every record built is linked into the Problem or the Preplanner
// before any notice that may end the job, so their owners free everything built.
#include <cstdint>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/h_array.h"
#include "Morvik/memory.h"
#include "Morvik/string.h"
#include "planner/input/xml_reader.h"
#include "planner/model/error.h"
#include "planner/model/preplanner.h"
#include "planner/model/problem.h"

namespace {

Preplanner* s_preplanner = nullptr;

void read_pp_globals(XmlReader& r);
void read_pp_switch_types(XmlReader& r);
void read_pp_switch_type(XmlReader& r);
void read_pp_topology(XmlReader& r);
void read_pp_switches(XmlReader& r);
void read_pp_messages(XmlReader& r);
void check_routing_inputs(XmlReader& r);

void read_pp_root(XmlReader& r) {
  VariableList v;
  ReaderVariable* name = v.add_string("Name", nullptr, true);
  ReaderVariable* description = v.add_string("Description", nullptr, true);
  r.expect_token("<IRT_PreplanningInput", r.next_token());
  r.read_attributes(v);
  r.problem().m_name = morvik::string(name->text());
  r.problem().m_description = morvik::string(description->text());
  r.read_sections("</IRT_PreplanningInput>");
  check_routing_inputs(r);
}

void read_pp_globals(XmlReader& r) {
  Preplanner& pp = *s_preplanner;
  pp.m_globals_pos[0] = r.echo_position();
  VariableList v;
  r.read_globals_variables(true, v);
  pp.m_globals_pos[1] = r.echo_position();
  pp.m_max_size_red = v.find("<MaxSizeRED>")->int_value();
  pp.m_max_packgroup_switches = v.find("<MaxPackgroupSwitches>")->int_value();
  r.apply_globals(v);
  // Byte counts of a DFP frame: a negative one makes frames shorter than their subframes.
  for (const char* name : {"<SFFrameAppendix>", "<SFCRC16>", "<SFEndDelimiter>"})
    r.refuse_outside(v.find(name)->int_value(), 0, INT64_MAX);
}

void read_pp_switch_types(XmlReader& r) {
  if (r.problem().m_echo_begin == 0) r.problem().m_echo_begin = r.echo_position();
  r.register_tag("<SwitchType", &read_pp_switch_type);
  r.read_sections("</SwitchTypes>");
  r.withdraw_tag("<SwitchType");
}

void read_pp_switch_type(XmlReader& r) {
  ErrorList& errors = r.errors();
  Problem& problem = r.problem();
  VariableList head;
  ReaderVariable* name = head.add_string("Name", nullptr, true);
  r.read_attributes(head);

  VariableList v;
  ReaderVariable* quobel_sync = v.add_bool("<QuobelSync>", false);
  ReaderVariable* max_buffer_time = v.add_int("<MaxBufferTime>", 0);
  ReaderVariable* additional_lsdu_gap = v.add_int("<AdditionalLsduGap>", 0);
  ReaderVariable* additional_reduction_gap = v.add_int("<AdditionalReductionGap>", 0);
  ReaderVariable* max_rx_tx_end_groups = v.add_int("<MaxRxTxEndGroups>", 4);
  ReaderVariable* start_time_tx = v.add_int("<StartTimeTx>", -1);
  ReaderVariable* proxy = v.add_bool("<Proxy>", false);
  ReaderVariable* sf_crc16 = v.add_bool("<SFCRC16>", false);
  ReaderVariable* dwd_restart_factor = v.add_int("<DWD_RestartFactor>", 0);
  ReaderVariable* supports_dfp_in_ring = v.add_bool("<SupportsDfpInRing>", false, true);
  ReaderVariable* max_dfp_frames = v.add_int("<MaxDfpFrames>", INT32_MAX);
  // "Legacy Advanced" names both modes: its two words make one value.
  ReaderVariable* startup_mode = v.add_words("<StartupMode>", "None", true);
  ReaderVariable* max_bridge_delay = v.add_int("<MaxBridgeDelay>", 0, true);
  ReaderVariable* max_bridge_delay_ffw = v.add_int("<MaxBridgeDelayFFW>", 0);
  ReaderVariable* forwarding_mode = v.add_string("<ForwardingMode>", nullptr, true);
  ReaderVariable* min_fso = v.add_int("<MinFSO>", 0, true);
  v.add_int("<MaxDfpFeed>", 0);
  v.add_int("<PeerToPeerJitter>", 0);
  r.read_element_variables(v, "<Ports>");

  int rx[4] = {-1, -1, -1, -1};
  int tx[4] = {-1, -1, -1, -1};
  bool seen[4] = {false, false, false, false};
  bool short_preamble[4] = {false, false, false, false};
  bool is_proxy = proxy->bool_value();
  if (!is_proxy) {
    VariableList port;
    ReaderVariable* nr = port.add_int("Nr", 0, true);
    ReaderVariable* rx_delay = port.add_int("RxDelay", 0, true);
    ReaderVariable* tx_delay = port.add_int("TxDelay", 0, true);
    ReaderVariable* short_flag = port.add_bool("ShortPreamble100MBitSupported", false);
    const char* t = r.next_token();
    while (strcmp(t, "</Ports>") != 0) {
      r.expect_token("<Port", t);
      r.read_attributes(port);
      int n = nr->int_value();
      if (n < 0 || n > 3) {
        errors.add(20);
      } else {
        if (seen[n])
          errors.add(21);
        else
          seen[n] = true;
        rx[n] = rx_delay->int_value();
        tx[n] = tx_delay->int_value();
        short_preamble[n] = short_flag->bool_value();
      }
      t = r.next_token();
    }
  } else {
    r.expect_next("</Ports>");
  }

  int start_tx = start_time_tx->int_value();
  if (start_tx != -1) {
    start_tx = r.fit_or_refuse((int64_t)start_tx - problem.m_start_time);
    if (start_tx < 0) errors.add(51);
  }
  int forwarding = XmlReader::parse_forwarding_mode(forwarding_mode->text());
  if (forwarding < 0) errors.add(76);
  int32_t mode = parse_startup_mode(startup_mode->text());
  if (mode == STARTUP_NONE) errors.add(73);

  r.find_switch_type(name->text(), false);
  SwitchType* type = morvik::mem_new<SwitchType>(
      MORVIK_SITE, morvik::string(name->text()), max_buffer_time->int_value(),
      additional_lsdu_gap->int_value(), additional_reduction_gap->int_value(),
      max_rx_tx_end_groups->int_value(), start_tx, is_proxy, quobel_sync->bool_value(), forwarding,
      sf_crc16->bool_value(), 0, 0);
  r.enter_switch_type(type);
  int32_t restart = sf_crc16->bool_value() ? 0 : dwd_restart_factor->int_value();
  s_preplanner->add_switch_type(morvik::mem_new<PreplanSwitchType>(
      PreplanSwitchType::SITE, type, restart, supports_dfp_in_ring->bool_value(),
      max_dfp_frames->int_value(), mode, max_bridge_delay->int_value(),
      max_bridge_delay_ffw->int_value(), min_fso->int_value()));
  if (!is_proxy) {
    for (int i = 0; i < 4; ++i) {
      type->m_rx_delay(i) = rx[i];
      type->m_tx_delay(i) = tx[i];
      type->m_short_preamble(i) = short_preamble[i];
    }
    for (int i = 0; i < 4; ++i)
      if (seen[i] && (rx[i] == -1 || tx[i] == -1)) errors.add(22);
  }
  r.expect_next("</SwitchType>");
}

void read_pp_topology(XmlReader& r) {
  r.register_tag("<Switches>", &read_pp_switches);
  r.register_tag("<Links>", [](XmlReader& x) { x.read_links(); });
  r.read_sections("</Topology>");
  r.withdraw_tag("<Switches>");
  r.withdraw_tag("<Links>");
  r.problem().m_echo_end = r.echo_position();
}

// The IO devices of the section get their controllers once the whole section is read, so that a
// controller may stand after its devices.
void resolve_controllers(XmlReader& r, morvik::h_array<morvik::string, morvik::string>& names) {
  for (PreplanSwitch* s : s_preplanner->m_switches) {
    if (!s->m_is_iod || s->m_controller) continue;
    morvik::string* controller_name = names.lookup(s->m_switch->m_name);
    if (!controller_name) continue;  // a device of an earlier section
    // A name that no switch has is an undefined switch, as everywhere in the document.
    Switch* c = r.find_switch(controller_name->c_str(), true);
    if (!c) return;
    PreplanSwitch* controller = c->m_preplan_switch;
    if (!controller || !controller->m_is_ioc) {
      // A switch that is no controller cannot serve the device's frames: the device stays
      // without one and takes part in no group.
      raise_error2(r.errors(), 65, "IOD", s->m_switch->m_name.c_str(), "IOC",
                   controller_name->c_str());
      continue;
    }
    s->m_controller = controller;
  }
}

void read_pp_switches(XmlReader& r) {
  ErrorList& errors = r.errors();
  // Declared once for the section: a required attribute that a later switch lacks keeps the
  // previous switch's value.
  VariableList v;
  ReaderVariable* name = v.add_string("Name", nullptr, true);
  ReaderVariable* type_name = v.add_string("Type", nullptr, true);
  ReaderVariable* x = v.add_int("X", 0);
  ReaderVariable* y = v.add_int("Y", 0);
  ReaderVariable* sync_ports = v.add_string("AdditionalTxPortsSync", nullptr);
  ReaderVariable* dfp_device = v.add_bool("DfpDevice", false);
  ReaderVariable* dfp_controller = v.add_bool("DfpController", false);
  ReaderVariable* align = v.add_bool("AlignDFP_Subframes", false);
  ReaderVariable* assigned = v.add_string("AssignedController", nullptr);
  morvik::h_array<morvik::string, morvik::string> controllers{morvik::string()};
  controllers.init(130);
  // Indexes go on counting across sections: the router takes a switch's index for its node.
  int index = r.problem().m_switches.count();
  const char* t = r.next_token();
  while (strcmp(t, "</Switches>") != 0) {
    r.expect_token("<Switch", t);
    r.read_attributes(v);
    SwitchType* type = r.find_switch_type(type_name->text(), true);
    if (!type) return;
    r.find_switch(name->text(), false);
    bool device = dfp_device->bool_value();
    bool controller = dfp_controller->bool_value();
    if (device) {
      if (controller) errors.add(63);
      if (!assigned->is_set()) errors.add(64);
    }
    PreplanSwitchType* pst = s_preplanner->find_switch_type(type);
    MORVIK_ASSERT(pst, "a switch type without its preplanner record");
    if (controller && pst->m_max_dfp_frames == 0) errors.add(71);
    Switch* s = morvik::mem_new<Switch>(MORVIK_SITE, index++, morvik::string(name->text()), type,
                                        x->int_value(), y->int_value(), 0);
    r.enter_switch(s);
    PreplanSwitch* ps = morvik::mem_new<PreplanSwitch>(PreplanSwitch::SITE, s, pst, device,
                                                       controller, align->bool_value());
    s->m_preplan_switch = ps;
    s_preplanner->m_switches.append(ps);
    if (sync_ports->is_set()) r.read_sync_ports(s, sync_ports->text());
    *controllers[s->m_name] = morvik::string(assigned->is_set() ? assigned->text() : "");
    t = r.next_token();
  }
  resolve_controllers(r, controllers);
  controllers.destroy();
}

void read_pp_messages(XmlReader& r) {
  s_preplanner->m_messages_pos[0] = r.echo_position();
  r.read_messages();
  s_preplanner->m_messages_pos[1] = r.echo_position();
}

// A frame shorter than no bytes (FrameHeader + FrameTrailer + Length below 0) would occupy its
// ports for less than no time; the preplanning document pads no frame to FrameMinDataLength
// here. A DFP frame is padded to it hop by hop where routing shortens it, so the duration of a
// padded frame must fit the model, as in planning. Returns the longest frame's duration.
int64_t check_frames(XmlReader& r) {
  const Problem& p = r.problem();
  int64_t longest = 0;
  bool padded_checked = false;
  for (const Message* m : p.m_messages) {
    if (m->has_subframes() && !padded_checked) {
      int64_t bytes = (int64_t)p.m_frame_header + p.m_frame_trailer + p.m_frame_min_data_length;
      int64_t duration = bytes * p.m_byte_length_factor;
      if (p.m_use_old_fso) duration += (int64_t)p.m_frame_preamble * p.m_byte_length_factor;
      r.fit_or_refuse(duration);
      padded_checked = true;
    }
    int64_t bytes = (int64_t)p.m_frame_header + p.m_frame_trailer + m->m_length;
    if (bytes < 0) {
      char text[32];
      morvik::buffer_printf(text, sizeof text, "%lld", (long long)bytes);
      raise_error2(r.errors(), 15, "Msg", m->m_msg_id, "Val", text);
    }
    if (m->m_duration > longest) longest = m->m_duration;
  }
  return longest;
}

// What the router takes from each link end: the transfer delay into the end is the cost of its
// hop, with a bridge delay of 0 until the preplanner sets one, and it lies in the range the
// planning reader allows a link end; the gap the sending end keeps behind each frame is not
// negative, and with the longest frame it fits the model's 32 bits, as the frame's occupation
// of the port.
void check_link_ends(XmlReader& r, int64_t longest) {
  const Problem& p = r.problem();
  int64_t preamble = p.m_use_old_fso ? 0 : (int64_t)p.m_frame_preamble * p.m_byte_length_factor;
  for (const Link* link : p.m_links) {
    for (const Port* end : {link->m_target, link->m_source}) {
      int64_t transfer = XmlReader::wide_transfer_delay(p.m_additional_link_delay, link, end);
      r.refuse_outside(transfer, 0, XmlReader::MAX_LINK_END_DELAY);
      const Port* from = link->other_port(end);
      int64_t gap = (int64_t)from->m_switch->m_type->m_additional_lsdu_gap +
                    p.m_min_inter_lsdu_gap + preamble;
      r.refuse_outside(gap, 0, INT64_MAX);
      r.fit_or_refuse(longest + gap);
    }
  }
}

// The values routing takes from the whole document, checked once it is read (links, switch
// types, Globals and messages come in any order). A document that drew an error ends before
// routing, so nothing is checked then.
void check_routing_inputs(XmlReader& r) {
  if (r.errors().m_flags & ERROR_FLAG_ERROR) return;
  check_link_ends(r, check_frames(r));
}

void prepare_preplanning(XmlReader& r) {
  r.register_tag("<Globals>", &read_pp_globals);
  r.register_tag("<SwitchTypes>", &read_pp_switch_types);
  r.register_tag("<Topology>", &read_pp_topology);
  r.register_tag("<Messages>", &read_pp_messages);
}

}  // namespace

int32_t parse_startup_mode(const char* text) {
  size_t n = strlen(text);
  if (n == 6) return strcmp(text, "Legacy") == 0 ? STARTUP_LEGACY : STARTUP_NONE;
  if (n == 8) return strcmp(text, "Advanced") == 0 ? STARTUP_ADVANCED : STARTUP_NONE;
  if (n == 15 && strstr(text, "Advanced") && strstr(text, "Legacy")) return STARTUP_BOTH;
  return STARTUP_NONE;
}

int read_preplanning_input() {
  MORVIK_ASSERT_TEXT(Preplanner::s_instance, "s_instance", "not yet instanciated");
  s_preplanner = Preplanner::s_instance;
  return read_document(&prepare_preplanning,
                       [](XmlReader& r) { r.parse_document(&read_pp_root); });
}
