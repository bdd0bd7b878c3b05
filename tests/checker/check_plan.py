#!/usr/bin/env python3
"""Independent checker of a planning output document against its planning input.

Usage: check_plan.py INPUT OUTPUT [--errors ERRORS] [--quiet]

Reads the input network and the plan that the planner wrote for it (and, when given, the error
document of the same job) and verifies what every correct plan satisfies. Each violation is
printed as one line "CHECK: text"; the exit status is 0 when the plan passes, 1 when a check
failed, 2 when a document cannot be read. The checks:

  messages    every written message belongs to an input message; reduction, length, padding
  reach       every receiver is reached by as many paths as its redundancy asks, or the error
              document reports notice 39 for it
  path        every hop follows an input link, every frame arrives from a switch that sends it
              on that port, every path leads back to a sender; one arrival per switch and path
  redundancy  a receiver written as RedundancyLevel="full" is reached by a path of each
              sub-message, and one of each shares no link and no switch between the sender and
              the receiver (other trees of a sub-message may pass the receiver as well)
  delay       a forwarded frame leaves between its arrival (send time at the previous port plus
              link, port and bridge delays) and its arrival plus MaxBufferTime; a frame that
              ends at a switch is written at its arrival; LineRxDelay is the link's delay.
              A DFP frame (whose arrival into a station of an inbound frame takes the station's
              MaxDfpFeed and PeerToPeerJitter in place of its bridge delay) leaves a switch
              no earlier than its arrival with the timeshifts of both hops added, and no later
              than its arrival plus MaxBufferTime, without timeshifts
  dfp         a DFP path runs along one chain through every station of its frame (or a notice
              names the station); its send times follow from the arrival at the next switch;
              the written subframe lengths and paddings are those of its hops
  overlap     at every transmit port, frames that share a cycle do not overlap (duration plus
              MinInterLsduGap and the preamble; plus AdditionalLsduGap between two frames
              that the port's switch sends itself), and a deeper reduction level starts after
              the levels above it, AdditionalReductionGap per level between them
  phase       phases lie within the limits of their level (the first MaxPhases phases in index
              order, or the numbers up to MaxPhases), fixed phases are kept, the two
              sub-messages of a redundant message share their phase
  fixed       fixed send times are kept; earliest send times are not undercut, each by the
              frame that starts at that sender (not by frames it forwards)
  groups      the period groups of every port cover its frames in every phase they use, end
              exactly at the latest of them, and stay within the end-group limit of the link
  warning41   warning 41 (with Limit and Val) is reported exactly when the overall end exceeds
              MaxTxRxTime (needs the error document); the overall period spans the phases'

Written apart from the planner from the documents' format and the timing rules alone. The
output writes a DFP frame at each switch only at its arrival; its send time at a switch is the
arrival at the next one less the hop's delay, and its length on each hop follows from the
input's subframes in the order the path meets their stations (see model_dfp), so that the
overlap and group checks treat DFP frames like any other. Only Python's standard library is
used.
"""

import argparse
import sys
import xml.etree.ElementTree as ET

INT_MAX = 2147483647


class Fail(Exception):
    pass


def text_int(el, name, default):
    child = el.find(name)
    if child is None or child.text is None:
        return default
    return int(child.text.strip())


def text_bool(el, name, default):
    child = el.find(name)
    if child is None or child.text is None:
        return default
    return child.text.strip() == "true"


def attr_int(el, name, default=None):
    v = el.get(name)
    return default if v is None else int(v)


def int_list(text):
    return [int(x) for x in text.replace(" ", "").split(",") if x != ""]


# ---- the input network ----

class SwitchType:
    def __init__(self, el):
        self.name = el.get("Name")
        self.proxy = text_bool(el, "Proxy", False)
        mode = (el.findtext("ForwardingMode") or "").strip()
        self.absolute = mode == "Absolute"
        self.buffer = text_int(el, "MaxBufferTime", 0)
        self.lsdu_gap = text_int(el, "AdditionalLsduGap", 0)
        self.reduction_gap = text_int(el, "AdditionalReductionGap", 0)
        self.end_groups = text_int(el, "MaxRxTxEndGroups", 4)
        self.start_time_tx = text_int(el, "StartTimeTx", -1)
        self.sf_crc16 = text_bool(el, "SFCRC16", False)
        self.dfp_feed = text_int(el, "MaxDfpFeed", 0) + text_int(el, "PeerToPeerJitter", 0)
        self.rx = {}
        self.tx = {}
        ports = el.find("Ports")
        for p in (ports if ports is not None else []):
            nr = int(p.get("Nr"))
            self.rx[nr] = int(p.get("RxDelay"))
            self.tx[nr] = int(p.get("TxDelay"))


class InputMessage:
    def __init__(self, msg_id):
        self.msg_id = msg_id
        self.red_id = -1
        self.reduction = 1
        self.phase = 0
        self.length = 0
        self.dfp = False
        self.sync = 0
        self.ignore_max_phases = False
        self.senders = []     # (switch, time or None)
        self.receivers = []   # (switch, redundancy)
        self.outbound = False
        self.subframes = {}   # DFP: station switch -> [SFId, Length]


class Network:
    def __init__(self, path):
        root = ET.parse(path).getroot()
        if root.tag != "IRT_PlanningInput":
            raise Fail("%s: not a planning input document" % path)
        g = root.find("Globals")
        if g is None:
            raise Fail("%s: no Globals" % path)
        self.preamble = text_int(g, "FramePreamble", 0)
        self.header = text_int(g, "FrameHeader", 0)
        self.trailer = text_int(g, "FrameTrailer", 0)
        self.blf = text_int(g, "ByteLengthFactor", 0)
        self.lsdu_gap = text_int(g, "MinInterLsduGap", 0)
        self.start_time = text_int(g, "StartTime", 0)
        self.max_txrx = text_int(g, "MaxTxRxTime", INT_MAX)
        self.add_link_delay = text_int(g, "AdditionalLinkDelay", 0)
        self.red_shift = text_bool(g, "RedShift", False)
        self.old_fso = text_bool(g, "UseOldFso", False)
        self.adapt_time_lag = text_bool(g, "AdaptTimeLag", False)
        self.min_data = text_int(g, "FrameMinDataLength", 0)
        self.sf_appendix = text_int(g, "SFFrameAppendix", 0)
        self.sf_crc16 = text_int(g, "SFCRC16", 0)
        self.sf_end = text_int(g, "SFEndDelimiter", 0)
        self.inbound_grows = text_bool(g, "InboundGrows", True)
        self.outbound_shrinks = text_bool(g, "OutboundShrinks", True)
        self.with_timeshift = text_bool(g, "WithTimeshift", True)
        reductions = (g.findtext("Reductions") or "1").strip()
        max_phases = (g.findtext("MaxPhases") or "1").strip()
        self.reductions = int_list(reductions)
        self.max_phases = int_list(max_phases)
        if not self.reductions or self.reductions[0] != 1:
            self.reductions.insert(0, 1)
            self.max_phases.insert(0, 1)
        override_reduction = text_int(g, "Reduction", 0)
        override_redundancy = text_int(g, "Redundancy", 0)
        self.cycles = self.reductions[-1]

        self.types = {}
        for st in root.iter("SwitchType"):
            t = SwitchType(st)
            self.types[t.name] = t
        self.type_of = {}
        self.bridge = {}
        topo = root.find("Topology")
        for s in topo.iter("Switch"):
            self.type_of[s.get("Name")] = self.types[s.get("Type")]
            self.bridge[s.get("Name")] = attr_int(s, "BridgeDelay", 0)
        # (switch, port) -> (far switch, far port, link delay)
        self.far = {}
        for l in topo.iter("Link"):
            a, pa = l.get("From").split(",", 1)
            b, pb = l.get("To").split(",", 1)
            delay = self.add_link_delay + int(l.get("LinkDelay"))
            self.far[(a, int(pa))] = (b, int(pb), delay)
            self.far[(b, int(pb))] = (a, int(pa), delay)

        self.messages = {}
        for m in root.find("Messages").iter("Message"):
            msg_id = int(m.get("MsgId"))
            msg = self.messages.get(msg_id)
            if msg is None:
                msg = self.messages[msg_id] = InputMessage(msg_id)
                msg.red_id = attr_int(m, "RedundantMsgId", -1)
                msg.reduction = override_reduction or text_int(m, "Reduction", 1)
                msg.phase = text_int(m, "Phase", 0)
                msg.sync = attr_int(m, "Sync", 0)
                msg.ignore_max_phases = text_bool(m, "IgnoreMaxPhases", False)
            if m.get("SFId") is not None:
                msg.dfp = True
                outbound = (m.findtext("Direction") or "").strip() == "outbound"
                if not msg.subframes:
                    msg.outbound = outbound
                role = "Receiver" if outbound else "Sender"
                station = m.find(role)
                if station is not None:
                    msg.subframes.setdefault(station.get("Switch"), []).append(
                        (int(m.get("SFId")), int(m.get("Length"))))
            msg.length += int(m.get("Length"))
            for s in m.findall("Sender"):
                entry = (s.get("Switch"), attr_int(s, "Time"))
                if entry not in msg.senders:
                    msg.senders.append(entry)
            for r in m.findall("Receiver"):
                red = override_redundancy or attr_int(r, "Redundancy", 1)
                entry = (r.get("Switch"), red)
                if entry not in msg.receivers:
                    msg.receivers.append(entry)
        for msg in self.messages.values():
            if msg.dfp:
                # The frame carries its subframes with an appendix each, the end delimiter and
                # the checksum.
                msg.length += self.sf_appendix * sum(len(v) for v in msg.subframes.values()) + \
                    self.sf_end + self.sf_crc16
            msg.level = self.reductions.index(msg.reduction)
            if msg.level == 0 and msg.phase == 0:
                msg.phase = 1
        self.by_red_id = {m.red_id: m for m in self.messages.values() if m.red_id != -1}

    def transfer(self, sw, port):
        """Delay from the far end of the link at (sw, port) to that port."""
        far_sw, far_port, d = self.far[(sw, port)]
        t = self.type_of[sw]
        ft = self.type_of[far_sw]
        if not t.absolute:
            d -= self.add_link_delay
        if not t.proxy:
            d += t.rx.get(port, 0)
        if not ft.proxy:
            d += ft.tx.get(far_port, 0)
        return d

    def delay(self, sw, port):
        """Transfer delay into (sw, port) plus the bridge delay of sw."""
        return self.transfer(sw, port) + self.bridge[sw]

    def duration(self, length):
        d = (self.header + self.trailer + length) * self.blf
        if self.old_fso:
            d += self.preamble * self.blf
        return d

    def min_gap(self):
        """The gap that every two frames at a port keep after the first one's duration."""
        g = self.lsdu_gap
        if not self.old_fso:
            g += self.preamble * self.blf
        return g

    def first_source(self, msg):
        """The switch of a message's first sender in the planner's name order: the first
        characters compared as signed bytes, the rest as unsigned, a prefix first."""
        def key(name):
            b = name.encode("utf-8")
            return (b[0] - 256 if b and b[0] > 127 else (b[0] if b else -257), b[1:])
        return min((s for s, _ in msg.senders), key=key) if msg.senders else None

    def phase_numbers(self, level):
        """The phase numbers of a level in the order of their phase index."""
        r = self.reductions

        def nr(i, lv):
            if lv == 0:
                return 1
            q = r[lv] // r[lv - 1]
            return nr(i // q, lv - 1) + (i % q) * r[lv - 1]
        return [nr(i, level) for i in range(r[level])]

    def cycle_set(self, reduction, phase):
        """Numbers of the finest level's phases in which a frame of this phase is sent."""
        return frozenset(c for c in range(1, self.cycles + 1) if (c - 1) % reduction == phase - 1)


# ---- the plan ----

class PlanMessage:
    def __init__(self, el):
        self.msg_id = int(el.get("MsgId"))
        self.red_id = attr_int(el, "RedundantMsgId", -1)
        self.path_id = int(el.get("PathId"))
        self.length = int(el.get("Length"))
        self.reduction = int(el.get("Reduction"))
        self.phase = int(el.get("Phase"))
        self.padding = attr_int(el, "Padding", 0)
        # DfpFrame children: (SFLength, Length, Padding). The SFIds of a ring's second path are
        # numbered along that path, so a record is known by its subframe's length.
        self.dfp_frames = sorted((int(f.get("SFLength")), int(f.get("Length")),
                                  attr_int(f, "Padding", 0)) for f in el.findall("DfpFrame"))


class Arrival:
    """One Msg of an RxPort: the frame as the switch receives it."""

    def __init__(self, sw, port, el, line_delay):
        self.sw = sw
        self.port = port
        self.msg_id = int(el.get("MsgId"))
        self.path_id = int(el.get("PathId"))
        self.time = int(el.get("Time"))
        self.local = el.get("Local") == "true"
        self.level = el.get("RedundancyLevel")
        tx = el.get("TxPorts")
        self.tx_ports = int_list(tx) if tx else []
        self.line_delay = line_delay


class Departure:
    """One Msg of TxLocal: a frame that the switch itself sends."""

    def __init__(self, sw, el):
        self.sw = sw
        self.msg_id = int(el.get("MsgId"))
        self.path_id = int(el.get("PathId"))
        self.time = int(el.get("Time"))
        tx = el.get("TxPorts")
        self.tx_ports = int_list(tx) if tx else []


class DfpHop:
    """One hop of a DFP frame: it leaves sw on port at tx (the arrival at the far end less the
    hop's delay) with this data length, padding and timeshift, and arrives at arrival."""

    def __init__(self, sw, port, to, tx, arrival, length, padding, duration, timeshift):
        self.sw = sw
        self.port = port
        self.to = to
        self.tx = tx
        self.arrival = arrival
        self.length = length
        self.padding = padding
        self.duration = duration
        self.timeshift = timeshift


class Plan:
    def __init__(self, path):
        root = ET.parse(path).getroot()
        if root.tag != "IRT_PlanningOutput":
            raise Fail("%s: not a planning output document" % path)
        self.messages = {}
        for m in root.find("Messages").findall("Message"):
            pm = PlanMessage(m)
            if pm.path_id in self.messages:
                raise Fail("%s: PathId %d written twice" % (path, pm.path_id))
            self.messages[pm.path_id] = pm
        self.arrivals = []
        self.departures = []
        self.groups = {}   # (switch, port, "Rx"/"Tx") -> [(nr, start, end, phases)]
        for s in root.find("Switches").findall("Switch"):
            name = s.get("Name")
            for rx in s.findall("RxPort"):
                nr = int(rx.get("Nr"))
                lrd = rx.find("LineRxDelay")
                line_delay = attr_int(lrd, "Delay") if lrd is not None else None
                for m in rx.findall("Msg"):
                    self.arrivals.append(Arrival(name, nr, m, line_delay))
            tl = s.find("TxLocal")
            for m in (tl.findall("Msg") if tl is not None else []):
                self.departures.append(Departure(name, m))
            rbe = s.find("RedBeginEndGroup")
            for p in (rbe.findall("Port") if rbe is not None else []):
                nr = int(p.get("Nr"))
                for kind in ("Rx", "Tx"):
                    for g in p.findall(kind + "PeriodGroup"):
                        self.groups.setdefault((name, nr, kind), []).append(
                            (int(g.get("Nr")), int(g.get("Start")), int(g.get("End")),
                             int_list(g.get("Phase"))))
        results = root.find("Results")
        self.overall = None
        self.by_phase = []
        if results is not None:
            o = results.find("TxRxPeriod")
            if o is not None:
                self.overall = (int(o.get("Start")), int(o.get("End")))
            bp = results.find("TxRxPeriodsByPhase")
            for p in (bp.findall("TxRxPeriod") if bp is not None else []):
                self.by_phase.append((int(p.get("Phase")), int(p.get("Start")), int(p.get("End"))))


def read_notices(path):
    root = ET.parse(path).getroot()
    return [dict(n.attrib) for n in root.iter("Notice")]


# ---- the checks ----

class Checker:
    def __init__(self, net, plan, notices, verbose):
        self.net = net
        self.plan = plan
        self.notices = notices
        self.verbose = verbose
        self.failures = []
        self.skipped = set()

    def fail(self, check, text):
        self.failures.append((check, text))

    def note(self, text):
        if self.verbose:
            print("note: " + text)

    # Which input message and sub-message each path belongs to.
    def bind(self):
        self.orig = {}
        self.sub = {}
        for pid, pm in self.plan.messages.items():
            m = self.net.messages.get(pm.msg_id)
            sub = 0
            if m is None:
                m = self.net.by_red_id.get(pm.msg_id)
                sub = 1
            if m is None and pm.msg_id == -1 and pm.red_id != -1:
                # Sub-message 1 of a message without RedundantMsgId: its MsgId is that -1, and
                # its RedundantMsgId names the message.
                m = self.net.messages.get(pm.red_id)
                if m is not None and m.red_id != -1:
                    m = None
            if m is None:
                self.fail("messages", "PathId %d: MsgId %d is no input message" % (pid, pm.msg_id))
                continue
            self.orig[pid] = m
            self.sub[pid] = sub
        self.arrivals_of = {}
        for a in self.plan.arrivals:
            self.arrivals_of.setdefault(a.path_id, []).append(a)
        self.departures_of = {}
        for d in self.plan.departures:
            self.departures_of.setdefault(d.path_id, []).append(d)

    def msg_of(self, path_id):
        return self.orig.get(path_id)

    def dur(self, path_id):
        return self.net.duration(self.plan.messages[path_id].length)

    def dfp_route(self, pid):
        """The arrivals of a DFP path in path order, or None when they do not form one chain."""
        arrivals = self.arrivals_of.get(pid, [])
        into = {}
        from_sw = {}
        for a in arrivals:
            if (a.sw, a.port) not in self.net.far or a.sw in into:
                return None
            far_sw = self.net.far[(a.sw, a.port)][0]
            if far_sw in from_sw:
                return None
            into[a.sw] = a
            from_sw[far_sw] = a
        starts = [sw for sw in from_sw if sw not in into]
        if len(starts) != 1:
            return None
        hops, sw = [], starts[0]
        while sw in from_sw and len(hops) < len(arrivals):
            hops.append(from_sw[sw])
            sw = from_sw[sw].sw
        return (starts[0], hops) if len(hops) == len(arrivals) else None

    def model_dfp(self):
        """Lengths, timeshifts and send times of every hop of every DFP path, from the input's
        subframes in the order the path meets their stations. An outbound frame leaves the
        controller with every subframe and, where every station's type and the controller's
        have SFCRC16 and OutboundShrinks is on, loses each station's subframe and appendix
        there; an inbound frame starts with the checksum and end delimiter and, with
        InboundGrows, gains each station's subframe and appendix, and its timeshift grows by
        their time on the wire (WithTimeshift). A switch that is no station forwards the frame
        as it came. Every length is padded to FrameMinDataLength; where the frame keeps its
        whole length (InboundGrows or OutboundShrinks off), the message is padded once and its
        subframe records show no padding."""
        net = self.net
        for pid in self.plan.messages:
            m = self.orig.get(pid)
            if m is None or not m.dfp:
                continue
            route = self.dfp_route(pid)
            if route is None:
                self.fail("path", "DFP PathId %d does not run along one chain" % pid)
                self.skipped.add("DFP PathId %d" % pid)
                for a in self.arrivals_of.get(pid, []):
                    for p in net.type_of[a.sw].rx:
                        self.untimed_ports.add((a.sw, p, "Tx"))
                        if (a.sw, p) in net.far:
                            far_sw, far_port, _ = net.far[(a.sw, p)]
                            self.untimed_ports.add((far_sw, far_port, "Tx"))
                continue
            start, arrivals = route
            stations = m.subframes
            shrink = m.outbound and net.outbound_shrinks and \
                net.type_of[m.senders[0][0]].sf_crc16 and \
                all(net.type_of[s].sf_crc16 for s in stations)
            full = m.length if m.outbound else net.sf_crc16 + net.sf_end
            length, shift = full, 0
            hops = []
            sw = start
            for i, a in enumerate(arrivals):
                own = sum(net.sf_appendix + n for _, n in stations.get(sw, []))
                if m.outbound:
                    if i > 0 and shrink:
                        length -= own
                elif sw in stations:
                    length += own
                    if net.with_timeshift:
                        shift += own * net.blf
                grown = length if m.outbound or net.inbound_grows else m.length
                padded = max(grown, net.min_data)
                if (net.outbound_shrinks if m.outbound else net.inbound_grows) is False:
                    # The whole frame on every hop, padded once for the message: the subframe
                    # records carry no padding of their own.
                    grown = padded
                feed = not m.outbound and a.sw in stations
                delay = net.transfer(a.sw, a.port) + \
                    (net.type_of[a.sw].dfp_feed if feed else net.bridge[a.sw])
                port = net.far[(a.sw, a.port)][1]
                hops.append(DfpHop(sw, port, a.sw, a.time - delay, a.time, padded, padded - grown,
                                   net.duration(padded), shift))
                sw = a.sw
            self.dfp[pid] = hops

    def check_dfp(self):
        """The hop rule (a frame leaves a switch, timeshifts added, not before it arrived), the
        buffer rule (without timeshifts), the written send times and subframe lengths, and
        every station on every path of its frame."""
        net = self.net
        notices = {(n.get("Msg"), n.get("Switch")) for n in self.notices or []}
        for pid, hops in sorted(self.dfp.items()):
            m = self.orig[pid]
            for prev, h in zip(hops, hops[1:]):
                if h.tx + h.timeshift < prev.arrival + prev.timeshift:
                    self.fail("delay", "DFP PathId %d leaves %s at %d with timeshift %d, before it "
                              "arrives at %d with timeshift %d" % (pid, h.sw, h.tx, h.timeshift,
                                                                   prev.arrival, prev.timeshift))
                buffer = net.type_of[h.sw].buffer
                if h.tx > prev.arrival + buffer:
                    self.fail("delay", "DFP PathId %d leaves %s at %d, %d after its arrival at %d: "
                              "more than MaxBufferTime %d" % (pid, h.sw, h.tx,
                                                              h.tx - prev.arrival, prev.arrival,
                                                              buffer))
            sent = {h.sw: h for h in hops}
            for d in self.departures_of.get(pid, []):
                if d.sw in sent and d.time != sent[d.sw].tx:
                    self.fail("dfp", "DFP PathId %d sent by %s at %d, but it arrives at the next "
                              "switch as if sent at %d" % (pid, d.sw, d.time, sent[d.sw].tx))
            on_path = {h.sw for h in hops} | {h.to for h in hops}
            for station in sorted(m.subframes):
                if station not in on_path and (str(m.msg_id), station) not in notices:
                    self.fail("dfp", "DFP PathId %d does not pass its station %s, and no notice "
                              "names it" % (pid, station))
            # The subframe record of a station: outbound the frame that reaches the station,
            # inbound the frame that leaves it.
            written = self.plan.messages[pid].dfp_frames
            expected = sorted((n, h.length, h.padding) for h in hops
                              for _, n in m.subframes.get(h.to if m.outbound else h.sw, []))
            if written and written != expected:
                self.fail("dfp", "DFP PathId %d: subframes (SFLength, Length, Padding) %s, their "
                          "places on the path give %s" % (pid, written, expected))

    def check_messages(self):
        for pid, pm in self.plan.messages.items():
            m = self.orig.get(pid)
            if m is None:
                continue
            if pm.reduction != m.reduction:
                self.fail("messages", "PathId %d: Reduction %d, the input gives %d"
                          % (pid, pm.reduction, m.reduction))
            partner = m.red_id if self.sub[pid] == 0 else m.msg_id
            if pm.red_id != partner:
                self.fail("messages", "PathId %d: RedundantMsgId %d, expected %d"
                          % (pid, pm.red_id, partner))
            length = max(m.length, self.net.min_data)
            if pm.length != length or pm.padding != length - m.length:
                self.fail("messages", "PathId %d: Length %d Padding %d, expected %d and %d"
                          % (pid, pm.length, pm.padding, length, length - m.length))
        for a in self.plan.arrivals + self.plan.departures:
            pm = self.plan.messages.get(a.path_id)
            if pm is None:
                self.fail("messages", "switch %s: PathId %d is not among the messages"
                          % (a.sw, a.path_id))
            elif pm.msg_id != a.msg_id:
                self.fail("messages", "switch %s: PathId %d written with MsgId %d, not %d"
                          % (a.sw, a.path_id, a.msg_id, pm.msg_id))

    def check_reach(self):
        reported = set()
        for n in self.notices or []:
            if n.get("Nr") == "39":
                reported.add((n.get("Switch"), n.get("Msg")))
        for m in self.net.messages.values():
            pids = [p for p, o in self.orig.items() if o is m]
            for sw, redundancy in m.receivers:
                paths = {a.path_id for p in pids for a in self.arrivals_of.get(p, [])
                         if a.sw == sw and a.local}
                if len(paths) >= redundancy:
                    continue
                if (sw, str(m.msg_id)) in reported:
                    continue
                self.fail("reach", "message %d: receiver %s reached by %d of %d paths, and no "
                          "notice 39" % (m.msg_id, sw, len(paths), redundancy))

    def sends_on(self, path_id, sw, port):
        for d in self.departures_of.get(path_id, []):
            if d.sw == sw and port in d.tx_ports:
                return d
        for a in self.arrivals_of.get(path_id, []):
            if a.sw == sw and port in a.tx_ports:
                return a
        return None

    def check_path(self):
        for pid in self.plan.messages:
            m = self.orig.get(pid)
            if m is None:
                continue
            arrivals = self.arrivals_of.get(pid, [])
            seen = {}
            for a in arrivals:
                if a.sw in seen:
                    self.fail("path", "PathId %d arrives twice at %s" % (pid, a.sw))
                seen[a.sw] = a
            senders = {s for s, _ in m.senders}
            receivers = {r for r, _ in m.receivers}
            for d in self.departures_of.get(pid, []):
                if d.sw not in senders and not (m.dfp and d.sw in receivers):
                    self.fail("path", "PathId %d sent by %s, which is no sender" % (pid, d.sw))
            for a in arrivals:
                if not m.dfp and a.local != (a.sw in receivers):
                    self.fail("path", "PathId %d at %s: Local=\"%s\", but %s is %sa receiver"
                              % (pid, a.sw, "true" if a.local else "false", a.sw,
                                 "" if a.sw in receivers else "not "))
                if (a.sw, a.port) not in self.net.far:
                    self.fail("path", "PathId %d arrives at %s port %d, which has no link"
                              % (pid, a.sw, a.port))
                    continue
                far_sw, far_port, _ = self.net.far[(a.sw, a.port)]
                if m.dfp:
                    has = any(x.sw == far_sw for x in self.departures_of.get(pid, [])) or \
                        far_sw in seen
                    if not has:
                        self.fail("path", "PathId %d arrives at %s from %s, which does not carry it"
                                  % (pid, a.sw, far_sw))
                elif self.sends_on(pid, far_sw, far_port) is None:
                    self.fail("path", "PathId %d arrives at %s port %d, but %s does not send it "
                              "on port %d" % (pid, a.sw, a.port, far_sw, far_port))
            for x in self.departures_of.get(pid, []) + arrivals:
                for p in x.tx_ports:
                    if (x.sw, p) not in self.net.far:
                        if m.sync == 0:
                            self.fail("path", "PathId %d sent by %s on port %d, which has no "
                                      "link" % (pid, x.sw, p))
                        continue
                    far_sw, far_port, _ = self.net.far[(x.sw, p)]
                    a = seen.get(far_sw)
                    if a is None or a.port != far_port:
                        self.fail("path", "PathId %d sent by %s on port %d never arrives at %s "
                                  "port %d" % (pid, x.sw, p, far_sw, far_port))
            # Every arrival leads back to a switch that sends the path itself.
            for a in arrivals:
                sw, steps = a.sw, 0
                while sw in seen and steps <= len(seen):
                    b = seen[sw]
                    if (b.sw, b.port) not in self.net.far:
                        break
                    sw = self.net.far[(b.sw, b.port)][0]
                    steps += 1
                if steps > len(seen):
                    self.fail("path", "PathId %d runs in a circle through %s" % (pid, a.sw))
                    break
                if sw not in seen and not any(d.sw == sw for d in self.departures_of.get(pid, [])):
                    self.fail("path", "PathId %d at %s leads back to %s, which does not send it"
                              % (pid, a.sw, sw))

    def route(self, pid, receiver):
        """Switches and links from the sender to the receiver along the path, or None."""
        seen = {a.sw: a for a in self.arrivals_of.get(pid, [])}
        if receiver not in seen:
            return None
        switches, links = [receiver], set()
        sw = receiver
        while sw in seen:
            a = seen[sw]
            if (a.sw, a.port) not in self.net.far:
                return None
            far, far_port, _ = self.net.far[(a.sw, a.port)]
            # A link is known by its two ports: parallel links join the same two switches.
            links.add(frozenset(((a.sw, a.port), (far, far_port))))
            sw = far
            switches.append(sw)
            if len(switches) > len(seen) + 1:
                return None
        return switches, links

    def check_redundancy(self):
        done = set()
        for a in self.plan.arrivals:
            m = self.orig.get(a.path_id)
            if m is not None and a.local:
                redundancy = max([r for sw, r in m.receivers if sw == a.sw] or [0])
                if (redundancy >= 2) != (a.level is not None):
                    self.fail("redundancy", "PathId %d at %s: RedundancyLevel %s for a receiver "
                              "of redundancy %d" % (a.path_id, a.sw, a.level, redundancy))
                elif a.level not in (None, "full", "partial", "none"):
                    self.fail("redundancy", "PathId %d at %s: RedundancyLevel %s"
                              % (a.path_id, a.sw, a.level))
            if a.level != "full":
                continue
            m = self.orig.get(a.path_id)
            if m is None or m.red_id == -1 or (m.msg_id, a.sw) in done:
                continue
            done.add((m.msg_id, a.sw))
            pids = [p for p, o in self.orig.items() if o is m]
            # A sub-message may reach the receiver more than once: besides the path of the
            # receiver's own pair, a tree of another receiver of the same sub-message (one
            # without redundancy, or the other one of a pair) may pass through it. "full" says
            # that the receiver's pair shares nothing, so the plan keeps it when one route of
            # each sub-message shares nothing with the other; the other trees are extra copies.
            routes = {0: [], 1: []}
            for p in pids:
                r = self.route(p, a.sw)
                if r is not None:
                    routes[self.sub[p]].append(r)
            found = len([s for s in routes.values() if s])
            if found < 2:
                self.fail("redundancy", "message %d at %s: RedundancyLevel full with %d path"
                          % (m.msg_id, a.sw, found))
                continue
            best = None
            for s0, l0 in routes[0]:
                for s1, l1 in routes[1]:
                    shared = set(s0[1:-1]) & set(s1[1:-1])
                    links = l0 & l1
                    if m.dfp:
                        # Both paths of a redundant DFP frame run along its whole chain of
                        # stations, one each way: they share the stations and the links between
                        # them, nothing else.
                        shared -= set(m.subframes)
                        links = {l for l in links if not all(sw in m.subframes for sw, _ in l)}
                    what = sorted(shared) + sorted("-".join(sorted("%s,%d" % e for e in l))
                                                   for l in links)
                    if best is None or len(what) < len(best):
                        best = what
            if best:
                self.fail("redundancy", "message %d at %s: full, but the paths share %s"
                          % (m.msg_id, a.sw, ", ".join(best)))

    def send_time(self, pid, sw):
        """The time at which sw sends the path on: its own departure, or a forwarding arrival."""
        for d in self.departures_of.get(pid, []):
            if d.sw == sw:
                return d.time
        for a in self.arrivals_of.get(pid, []):
            if a.sw == sw and a.tx_ports:
                return a.time
        return None

    def timed(self, pid):
        m = self.orig.get(pid)
        if m is None:
            return False
        return not m.dfp  # DFP frames have timing rules of their own: model_dfp, check_dfp

    def check_delay(self):
        for a in self.plan.arrivals:
            if (a.sw, a.port) not in self.net.far:
                continue
            if a.line_delay is not None and a.line_delay != self.net.transfer(a.sw, a.port):
                self.fail("delay", "%s port %d: LineRxDelay %d, the link gives %d"
                          % (a.sw, a.port, a.line_delay, self.net.transfer(a.sw, a.port)))
            if not self.timed(a.path_id):
                continue
            far_sw = self.net.far[(a.sw, a.port)][0]
            sent = self.send_time(a.path_id, far_sw)
            if sent is None:
                continue  # reported by the path check
            arrival = sent + self.net.delay(a.sw, a.port)
            buffer = self.net.type_of[a.sw].buffer
            if a.tx_ports:
                if a.time < arrival:
                    self.fail("delay", "PathId %d leaves %s at %d, before it arrives at %d"
                              % (a.path_id, a.sw, a.time, arrival))
                elif a.time > arrival + buffer:
                    self.fail("delay", "PathId %d leaves %s at %d, %d after its arrival at %d: "
                              "more than MaxBufferTime %d" % (a.path_id, a.sw, a.time,
                                                              a.time - arrival, arrival, buffer))
            elif a.time != arrival:
                self.fail("delay", "PathId %d ends at %s at %d, its arrival is %d"
                          % (a.path_id, a.sw, a.time, arrival))

    def transmissions(self):
        """Per transmit port: (time, path id, duration, arrival at the far end) of every timed
        frame sent there."""
        per_port = {}
        for pid in self.plan.messages:
            if pid in self.dfp:
                for h in self.dfp[pid]:
                    per_port.setdefault((h.sw, h.port), []).append(
                        (h.tx, pid, h.duration, h.arrival))
                continue
            if not self.timed(pid):
                continue
            for x in self.departures_of.get(pid, []) + \
                    [a for a in self.arrivals_of.get(pid, []) if a.tx_ports]:
                for p in x.tx_ports:
                    if (x.sw, p) in self.net.far:
                        far_sw, far_port, _ = self.net.far[(x.sw, p)]
                        per_port.setdefault((x.sw, p), []).append(
                            (x.time, pid, self.dur(pid), x.time + self.net.delay(far_sw, far_port)))
        return per_port

    def frame(self, pid):
        pm = self.plan.messages[pid]
        m = self.orig[pid]
        return m.level, pm.phase, m.reduction

    def check_overlap(self):
        if self.net.adapt_time_lag:
            self.note("AdaptTimeLag lengthens port occupations; overlap checks the unadapted ones")
        net = self.net
        for (sw, port), frames in sorted(self.per_port.items()):
            add_gap = net.type_of[sw].lsdu_gap
            red_gap = net.type_of[sw].reduction_gap
            groups = {}
            for t, pid, duration, _ in frames:
                level, phase, _ = self.frame(pid)
                # Every frame keeps MinInterLsduGap and the preamble behind the one before it;
                # AdditionalLsduGap is kept only between two frames that the port's own switch
                # sends as their first sender.
                end = t + duration + net.min_gap()
                own = net.first_source(self.orig[pid]) == sw
                groups.setdefault((level, phase), []).append((t, end, pid, own))
            for (level, phase), items in groups.items():
                items.sort()
                for (t0, e0, p0, own0), (t1, e1, p1, own1) in zip(items, items[1:]):
                    same = self.plan.messages[p0].msg_id == self.plan.messages[p1].msg_id
                    need = e0 + (add_gap if own0 and own1 else 0)
                    if t1 < need and not (same and t0 == t1):
                        self.fail("overlap", "%s port %d: PathId %d at %d overlaps PathId %d "
                                  "until %d" % (sw, port, p1, t1, p0, need))
            for (level, phase), items in groups.items():
                start = min(t for t, _, _, _ in items)
                first = min(items)[2]
                for upper in range(level):
                    r = net.reductions[upper]
                    up_phase = (phase - 1) % r + 1
                    above = groups.get((upper, up_phase))
                    if not above:
                        continue
                    end, last = max((e, p) for _, e, p, _ in above)
                    need = end + (level - upper) * red_gap
                    if start < need:
                        self.fail("overlap", "%s port %d: level %d phase %d starts with PathId %d "
                                  "at %d, before level %d ends (PathId %d) plus reduction gaps "
                                  "at %d" % (sw, port, level, phase, first, start, upper, last,
                                             need))

    def check_phase(self):
        phases = {}
        for pid, pm in self.plan.messages.items():
            m = self.orig.get(pid)
            if m is None:
                continue
            # The first MaxPhases phases of the level in index order, which the initial schedule
            # offers, or the phase numbers up to MaxPhases; all of them with IgnoreMaxPhases.
            limit = m.reduction if m.ignore_max_phases else self.net.max_phases[m.level]
            allowed = set(self.net.phase_numbers(m.level)[:limit]) | set(range(1, limit + 1))
            if pm.phase not in allowed or pm.phase > m.reduction:
                self.fail("phase", "PathId %d: phase %d outside the first %d phases of its level"
                          % (pid, pm.phase, limit))
            if m.phase and pm.phase != m.phase:
                self.fail("phase", "PathId %d: phase %d, the input fixes %d"
                          % (pid, pm.phase, m.phase))
            phases.setdefault(m.msg_id, {}).setdefault(self.sub[pid], set()).add(pm.phase)
        for msg_id, subs in phases.items():
            redundant = self.net.messages[msg_id].red_id != -1
            if redundant and 0 in subs and 1 in subs and subs[0] != subs[1]:
                self.fail("phase", "message %d: its redundant paths use phases %s and %s"
                          % (msg_id, sorted(subs[0]), sorted(subs[1])))

    def check_fixed(self):
        if self.net.red_shift:
            self.note("RedShift moves every time by an offset the output does not give: "
                      "fixed times not checked")
            return
        for pid in self.plan.messages:
            if not self.timed(pid):
                continue
            m = self.orig[pid]
            # A sender's fixed or earliest time binds only the frame that starts at its switch.
            # A switch that sends the message itself also lists under TxLocal the frames of
            # the other senders that it forwards; those arrive there and keep their own times.
            passed = {a.sw for a in self.arrivals_of.get(pid, [])}
            for d in self.departures_of.get(pid, []):
                if d.sw in passed:
                    continue
                for sw, time in m.senders:
                    if sw != d.sw:
                        continue
                    if time is not None and time != -1:
                        if d.time != time:
                            self.fail("fixed", "PathId %d: sent by %s at %d, fixed at %d"
                                      % (pid, sw, d.time, time))
                    else:
                        earliest = self.net.type_of[sw].start_time_tx
                        if earliest != -1 and d.time < earliest:
                            self.fail("fixed", "PathId %d: sent by %s at %d, before StartTimeTx "
                                      "%d" % (pid, sw, d.time, earliest))

    def check_groups(self):
        net = self.net
        # Entries per (switch, port, kind): (phase set, end, path id).
        entries = {}
        for a in self.plan.arrivals:
            m = self.orig.get(a.path_id)
            if m is None:
                continue
            pm = self.plan.messages[a.path_id]
            entries.setdefault((a.sw, a.port, "Rx"), []).append(
                (net.cycle_set(m.reduction, pm.phase), a.time, a.path_id))
        for (sw, port), frames in self.per_port.items():
            for t, pid, duration, arrival in frames:
                pm = self.plan.messages[pid]
                m = self.orig[pid]
                end = max(arrival, t + duration)
                entries.setdefault((sw, port, "Tx"), []).append(
                    (net.cycle_set(m.reduction, pm.phase), end, pid))
        for key in set(entries) | set(self.plan.groups):
            sw, port, kind = key
            if (sw, port) not in net.far:
                continue  # an extra transmit port of synchronisation frames
            groups = self.plan.groups.get(key, [])
            have = entries.get(key, [])
            if have and not groups:
                self.fail("groups", "%s port %d: %s frames but no %sPeriodGroup"
                          % (sw, port, kind, kind))
                continue
            where = {}
            for nr, start, end, phases in groups:
                for ph in phases:
                    if ph in where:
                        self.fail("groups", "%s port %d: phase %d in two %s groups"
                                  % (sw, port, ph, kind))
                    where[ph] = (nr, start, end)
                if not net.red_shift and start != 0:
                    self.fail("groups", "%s port %d: %s group %d starts at %d, not 0"
                              % (sw, port, kind, nr, start))
            limit = net.type_of[sw].end_groups
            if (sw, port) in net.far:
                limit = min(limit, net.type_of[net.far[(sw, port)][0]].end_groups)
            if len(groups) > max(limit, 1):
                self.fail("groups", "%s port %d: %d %s groups, the limit is %d"
                          % (sw, port, len(groups), kind, limit))
            latest = {}
            for phases, end, pid in have:
                for ph in phases:
                    latest[ph] = max(latest.get(ph, end), end)
                    g = where.get(ph)
                    if g is None:
                        self.fail("groups", "%s port %d: PathId %d in phase %d has no %s group"
                                  % (sw, port, pid, ph, kind))
                    elif g[2] < end:
                        self.fail("groups", "%s port %d: %s group %d ends at %d, PathId %d in "
                                  "phase %d at %d" % (sw, port, kind, g[0], g[2], pid, ph, end))
            if key in self.untimed_ports:
                continue
            for nr, start, end, phases in groups:
                ends = [latest[ph] for ph in phases if ph in latest]
                if len(ends) != len(phases):
                    self.fail("groups", "%s port %d: %s group %d lists a phase without frames"
                              % (sw, port, kind, nr))
                elif ends and end != max(ends):
                    self.fail("groups", "%s port %d: %s group %d ends at %d, its frames at %d"
                              % (sw, port, kind, nr, end, max(ends)))

    def check_warning41(self):
        if self.plan.overall is None:
            self.fail("warning41", "no overall TxRxPeriod in Results")
            return
        start, end = self.plan.overall
        if self.plan.by_phase:
            if start != min(s for _, s, _ in self.plan.by_phase) or \
                    end != max(e for _, _, e in self.plan.by_phase):
                self.fail("warning41", "overall period %d .. %d is not the span of the phases"
                          % (start, end))
        if self.notices is None:
            self.note("no error document: warning 41 not checked")
            return
        found = [n for n in self.notices if n.get("Nr") == "41"]
        if end > self.net.max_txrx:
            if len(found) != 1:
                self.fail("warning41", "end %d exceeds MaxTxRxTime %d: %d warnings 41"
                          % (end, self.net.max_txrx, len(found)))
            elif found[0].get("Limit") != str(self.net.max_txrx) or found[0].get("Val") != str(end):
                self.fail("warning41", "warning 41 with Limit %s Val %s, expected %d and %d"
                          % (found[0].get("Limit"), found[0].get("Val"), self.net.max_txrx, end))
        elif found:
            self.fail("warning41", "warning 41 though end %d is within MaxTxRxTime %d"
                      % (end, self.net.max_txrx))

    def run(self):
        self.bind()
        self.dfp = {}
        self.untimed_ports = set()
        self.model_dfp()
        self.per_port = self.transmissions()
        for check in (self.check_messages, self.check_reach, self.check_path,
                      self.check_redundancy, self.check_delay, self.check_dfp, self.check_overlap,
                      self.check_phase, self.check_fixed, self.check_groups,
                      self.check_warning41):
            check()
        for s in sorted(self.skipped):
            self.note("timing of %s not checked" % s)
        return self.failures


def main(argv):
    ap = argparse.ArgumentParser(description="Checks a planning output against its input.")
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("--errors", help="the error document of the same job")
    ap.add_argument("--quiet", action="store_true", help="print nothing, only the exit status")
    ap.add_argument("--verbose", action="store_true", help="also say what was not checked")
    args = ap.parse_args(argv)
    try:
        net = Network(args.input)
        plan = Plan(args.output)
        notices = read_notices(args.errors) if args.errors else None
    except (Fail, ET.ParseError, OSError, KeyError, ValueError, AttributeError) as e:
        print("unreadable: %s" % e, file=sys.stderr)
        return 2
    failures = Checker(net, plan, notices, args.verbose).run()
    if not args.quiet:
        for check, text in failures:
            print("%s: %s" % (check, text))
        if not failures:
            print("ok: %d paths" % len(plan.messages))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
