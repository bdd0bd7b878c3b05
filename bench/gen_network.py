#!/usr/bin/env python3
"""Generates planning and preplanning input documents of plants shaped as they are built.

Shapes: line (a daisy chain of devices behind a controller), ring, tree, comb (lines of at most
64 devices hanging off a ring backbone, one cell controller per backbone switch), plant (the
same on a tree backbone) and mesh (a grid); for benchmarks also comb-one, the comb with the first
backbone switch as every device's controller (one port carries all traffic). Switch types carry realistic port and bridge
delays; messages are cyclic frames from a controller to a device and back with reductions 1 to
16, some redundant where a ring gives two separate paths, some DFP groups along chains, and
some sent by a controller every cycle at a fixed send time (not in meshes).

The same seed and size always give the same document (Python's own random generator, seeded).
Only the standard library is used. Run with --help for the options; the self-test of the
generator (tests/checker/run_selftest.py) reads every shape with the planner's input reader.
"""

import argparse
import random
import sys

SHAPES = ("line", "ring", "tree", "comb", "plant", "mesh")
REDUCTIONS = (1, 2, 4, 8, 16)
MAX_TOOTH = 64  # devices of one line of a comb

# Switch types: name, port numbers, (rx, tx) delay ranges in ns, bridge delay range in ns.
# Devices with two ports sit in lines and rings; four-port switches build backbones, trees and
# meshes. Delays stand for 100 Mbit/s hardware: a few hundred ns per port, about 2 us bridge.
TYPES = {
    "Dev2P": {"ports": (0, 1), "rx": 160, "tx": 80, "bridge": (1800, 2400),
              "buffer": 40000, "groups": 2, "dfp_feed": 400, "jitter": 20, "crc": True},
    "Dev3P": {"ports": (0, 1, 2), "rx": 200, "tx": 100, "bridge": (2000, 2600),
              "buffer": 40000, "groups": 3, "dfp_feed": 450, "jitter": 20, "crc": True},
    "Sw4P": {"ports": (0, 1, 2, 3), "rx": 120, "tx": 60, "bridge": (1200, 1600),
             "buffer": 80000, "groups": 4, "dfp_feed": 0, "jitter": 0, "crc": False},
}


class Net:
    """The plant: switches with types and roles, links, controllers and the chains of devices."""

    def __init__(self, rng):
        self.rng = rng
        self.switches = []        # (name, type)
        self.type_of = {}
        self.links = []           # (name_a, port_a, name_b, port_b, delay)
        self.used = set()         # (name, port)
        self.controller_of = {}   # device name -> controller name
        self.controllers = []
        # (controller, [devices in chain order from the controller], the chain closes a ring)
        self.chains = []
        self.ring_members = []    # groups of switches that lie on one ring with their controller
        # Fixed frames of one sender meet at a port only after the same path prefix, so at the
        # same offset, unless the network offers several paths in one direction (a mesh): their
        # routed times there could overlap, and fixed frames are never moved.
        self.fixed_ok = True

    def add(self, name, type_name):
        self.switches.append((name, type_name))
        self.type_of[name] = type_name
        return name

    def link(self, a, pa, b, pb):
        for end in ((a, pa), (b, pb)):
            if end in self.used:
                raise AssertionError("port used twice: %s,%d" % end)
            if end[1] not in TYPES[self.type_of[end[0]]]["ports"]:
                raise AssertionError("port %d not listed for %s" % (end[1], end[0]))
            self.used.add(end)
        # Cables of 1 m to 100 m at 5 ns per metre.
        self.links.append((a, pa, b, pb, 5 * self.rng.randint(1, 100)))

    def control(self, controller, devices):
        if controller not in self.controllers:
            self.controllers.append(controller)
        for d in devices:
            self.controller_of[d] = controller


def build_line(net, n):
    c = net.add("PLC", "Sw4P")
    devices = [net.add("D%d" % i, "Dev2P") for i in range(1, n)]
    prev, port = c, 1
    for d in devices:
        net.link(prev, port, d, 0)
        prev, port = d, 1
    net.control(c, devices)
    net.chains.append((c, devices, False))


def build_ring(net, n):
    c = net.add("PLC", "Sw4P")
    devices = [net.add("R%d" % i, "Dev2P") for i in range(1, n)]
    ring = [c] + devices
    for i, a in enumerate(ring):
        net.link(a, 1, ring[(i + 1) % len(ring)], 0)
    net.control(c, devices)
    net.ring_members.append(ring)
    net.chains.append((c, devices, True))


def build_tree(net, n):
    root = net.add("PLC", "Sw4P")
    order = [root]
    queue = [root]
    count = 1
    while queue and count < n:
        parent = queue.pop(0)
        for port in (1, 2, 3):
            if count >= n:
                break
            # Leaves become devices; about one node in three branches on.
            inner = count + len(queue) < n // 2 or net.rng.random() < 0.3
            child = net.add("N%d" % count, "Sw4P" if inner else "Dev2P")
            count += 1
            net.link(parent, port, child, 0)
            order.append(child)
            if inner:
                queue.append(child)
    net.control(root, order[1:])


def build_comb(net, n):
    # Each backbone switch is the controller of its cell: one line on port 2, a second one on
    # port 3 once the first is full.
    per_cell = min(2 * MAX_TOOTH + 1, max(2, n // 8))
    cells = max(2, n // per_cell)
    if cells * per_cell < n:  # full cells: one more takes the rest
        cells = -(-n // per_cell)
    backbone = [net.add("B%d" % i, "Sw4P") for i in range(cells)]
    for i, b in enumerate(backbone):
        net.link(b, 1, backbone[(i + 1) % cells], 0)
    net.ring_members.append(list(backbone))
    left = n - cells
    for i, b in enumerate(backbone):
        share = left // (cells - i)
        left -= share
        second = min(max(share - MAX_TOOTH, 0), MAX_TOOTH)
        for port, length in ((2, min(share, MAX_TOOTH)), (3, second)):
            if length == 0:
                continue
            devices = [net.add("B%d_%d_%d" % (i, port, k), "Dev2P") for k in range(1, length + 1)]
            prev, p = b, port
            for d in devices:
                net.link(prev, p, d, 0)
                prev, p = d, 1
            net.control(b, devices)
            net.chains.append((b, devices, False))
    # Cells talk to their neighbours over the backbone ring.
    for i, b in enumerate(backbone):
        net.controller_of.setdefault("cell:" + b, backbone[(i + 1) % cells])


def build_plant(net, n):
    # A binary tree of backbone switches (port 0 to the parent, ports 1 and 3 to the children),
    # each the controller of one line of at most 64 devices on its port 2.
    cells = max(2, (n + MAX_TOOTH) // (MAX_TOOTH + 1))
    backbone = [net.add("T%d" % i, "Sw4P") for i in range(cells)]
    for i in range(1, cells):
        net.link(backbone[(i - 1) // 2], 1 if i % 2 else 3, backbone[i], 0)
    left = n - cells
    for i, b in enumerate(backbone):
        length = min(left // (cells - i), MAX_TOOTH)
        left -= length
        devices = [net.add("T%d_%d" % (i, k), "Dev2P") for k in range(1, length + 1)]
        prev, p = b, 2
        for d in devices:
            net.link(prev, p, d, 0)
            prev, p = d, 1
        net.control(b, devices)
        net.chains.append((b, devices, False))
        if i > 0:
            net.controller_of["cell:" + b] = backbone[(i - 1) // 2]


def build_mesh(net, n):
    cols = max(2, int(n ** 0.5))
    rows = max(2, (n + cols - 1) // cols)
    names = {}
    for r in range(rows):
        for c in range(cols):
            if r * cols + c >= max(n, 4):
                break
            names[(r, c)] = net.add("M%d_%d" % (r, c), "Sw4P")
    for (r, c), a in names.items():
        if (r, c + 1) in names:
            net.link(a, 1, names[(r, c + 1)], 0)
        if (r + 1, c) in names:
            net.link(a, 3, names[(r + 1, c)], 2)
    net.fixed_ok = False
    controller = names[(0, 0)]
    net.control(controller, [s for s, _ in net.switches if s != controller])
    # A grid of two rows or more gives every switch two separate paths to the corner.
    if rows >= 2 and cols >= 2 and len(names) == rows * cols:
        net.ring_members.append([s for s, _ in net.switches])


def build_comb_one(net, n):
    build_comb(net, n)
    for d in list(net.controller_of):
        if not d.startswith("cell:"):
            net.controller_of[d] = "B0"


BUILDERS = {"line": build_line, "ring": build_ring, "tree": build_tree, "comb": build_comb,
            "plant": build_plant, "mesh": build_mesh, "comb-one": build_comb_one}
# Shapes for benchmarks only, outside the six that 'any' and the self-test take.
BENCH_SHAPES = ("comb-one",)


class Messages:
    """The messages as element texts, with unique ids for messages and redundant partners."""

    # Fixed send times of one sender lie this far apart: more than the longest frame (250 bytes)
    # with its gaps occupies a port, so fixed frames never overlap each other.
    FIXED_SPACING = 25000

    def __init__(self, rng, preplan):
        self.rng = rng
        self.preplan = preplan
        self.elements = []
        self.next_id = 1
        self.count = 0
        self.fixed_slots = {}

    def new_id(self):
        i = self.next_id
        self.next_id += 1
        return i

    def level(self):
        r = self.rng.choice(REDUCTIONS)
        return r

    def plain(self, sender, receiver, redundant=False, fixed=False):
        msg_id = self.new_id()
        # A fixed frame is sent every cycle: a deeper level is scheduled after the levels above
        # it, whose frames could already occupy the port at a fixed time there.
        r = 1 if fixed else self.level()
        attrs = 'MsgId="%d"' % msg_id
        if redundant:
            attrs += ' RedundantMsgId="%d"' % (1000000 + msg_id)
        attrs += ' MsgDetail="0" Length="%d"' % self.rng.randint(20, 250)
        lines = ["    <Message %s>" % attrs, "      <Reduction>%d</Reduction>" % r]
        sender_attrs = 'Switch="%s"' % sender
        if fixed:
            slot = self.fixed_slots.get(sender, self.rng.randint(0, 3))
            self.fixed_slots[sender] = slot + self.rng.randint(1, 2)
            lines.append("      <Phase>1</Phase>")
            sender_attrs += ' Time="%d"' % (self.FIXED_SPACING * slot)
        lines.append("      <Sender %s/>" % sender_attrs)
        rec = 'Switch="%s"' % receiver
        if redundant:
            rec += ' Redundancy="2"'
        lines.append("      <Receiver %s/>" % rec)
        lines.append("    </Message>")
        self.elements.append("\n".join(lines))
        self.count += 1

    def dfp_group(self, controller, devices, outbound):
        """One DFP frame: one element per device, all with the frame's MsgId, SFIds from 1."""
        msg_id = self.new_id()
        r = self.level()
        direction = "outbound" if outbound else "inbound"
        for sf, d in enumerate(devices, 1):
            sender, receiver = (controller, d) if outbound else (d, controller)
            self.elements.append("\n".join([
                '    <Message MsgId="%d" MsgDetail="0" Length="%d" SFId="%d">'
                % (msg_id, self.rng.randint(4, 40), sf),
                "      <Reduction>%d</Reduction>" % r,
                "      <Direction>%s</Direction>" % direction,
                '      <Sender Switch="%s"/>' % sender,
                '      <Receiver Switch="%s"/>' % receiver,
                "    </Message>"]))
        self.count += 1


def make_messages(net, total, preplan, rng):
    msgs = Messages(rng, preplan)
    on_ring = {}
    for ring in net.ring_members:
        for s in ring:
            on_ring[s] = ring
    # DFP groups along some chains (planning documents only: a preplanning job builds its DFP
    # frames itself from the devices' roles).
    if not preplan:
        for i, (controller, devices, ring) in enumerate(net.chains):
            wanted = i == 0 or rng.random() < 0.3
            # The devices of a frame must form the far end of the controller's shortest path to
            # the last of them: on a ring only the third next to the controller on one side
            # surely does.
            reach = devices[:len(devices) // 3] if ring else devices
            if len(reach) >= 2 and wanted and msgs.count + 2 <= total // 4:
                k = rng.randint(2, min(8, len(reach)))
                start = rng.randint(0, len(reach) - k)
                group = reach[start:start + k]
                msgs.dfp_group(controller, group, True)
                msgs.dfp_group(controller, group, False)
    devices = sorted(d for d in net.controller_of if not d.startswith("cell:"))
    cells = sorted(k for k in net.controller_of if k.startswith("cell:"))
    while msgs.count < total and (devices or cells):
        if cells and rng.random() < 0.05:
            a = rng.choice(cells)[len("cell:"):]
            b = net.controller_of["cell:" + a]
            redundant = a in on_ring and b in on_ring.get(a, ())
            msgs.plain(a, b, redundant=redundant and rng.random() < 0.5)
            continue
        d = rng.choice(devices)
        c = net.controller_of[d]
        ring = on_ring.get(d)
        redundant = ring is not None and c in ring and rng.random() < 0.15
        if rng.random() < 0.5:
            fixed = net.fixed_ok and not redundant and rng.random() < 0.05
            msgs.plain(c, d, redundant=redundant, fixed=fixed)
        else:
            msgs.plain(d, c, redundant=redundant)
    return msgs.elements


def globals_text(preplan):
    reductions = ",".join(str(r) for r in REDUCTIONS)
    common = [
        ("MinInterLsduGap", 960), ("Reductions", reductions), ("MaxPhases", reductions),
        ("ByteLengthFactor", 80), ("FrameHeader", 22), ("FrameTrailer", 4),
        ("FrameMinDataLength", 40), ("SFFrameAppendix", 6), ("SFCRC16", 2),
        ("SFEndDelimiter", 1), ("MaxTxRxTime", 1000000),
    ]
    if preplan:
        common += [("MaxSizeRED", 1000000), ("MaxPackgroupSwitches", 32)]
    else:
        common += [("FramePreamble", 8), ("StartTime", 0)]
    return "\n".join("    <%s>%s</%s>" % (k, v, k) for k, v in common)


def switch_type_text(name, preplan, dfp_capable, buffer=None):
    t = TYPES[name]
    lines = ['    <SwitchType Name="%s">' % name,
             "      <MaxBufferTime>%d</MaxBufferTime>" % (t["buffer"] if buffer is None else buffer),
             "      <MaxRxTxEndGroups>%d</MaxRxTxEndGroups>" % t["groups"],
             "      <SFCRC16>%s</SFCRC16>" % ("true" if t["crc"] else "false"),
             "      <ForwardingMode>Absolute</ForwardingMode>"]
    if preplan:
        ring = "true" if dfp_capable else "false"
        lines += ["      <SupportsDfpInRing>%s</SupportsDfpInRing>" % ring,
                  "      <StartupMode>Advanced</StartupMode>",
                  "      <MaxBridgeDelay>%d</MaxBridgeDelay>" % t["bridge"][1],
                  "      <MaxBridgeDelayFFW>%d</MaxBridgeDelayFFW>" % t["bridge"][0],
                  "      <MinFSO>%d</MinFSO>" % 20000]
    else:
        lines += ["      <MaxDfpFeed>%d</MaxDfpFeed>" % t["dfp_feed"],
                  "      <PeerToPeerJitter>%d</PeerToPeerJitter>" % t["jitter"]]
    lines.append("      <Ports>")
    for p in t["ports"]:
        extra = ' ShortPreamble100MBitSupported="true"' if preplan else ""
        lines.append('        <Port Nr="%d" RxDelay="%d" TxDelay="%d"%s/>'
                     % (p, t["rx"] + 10 * p, t["tx"] + 5 * p, extra))
    lines += ["      </Ports>", "    </SwitchType>"]
    return "\n".join(lines)


def document(shape, switches, messages, seed, preplan):
    # comb-one draws as the comb does, so that it is that comb with other controllers.
    drawn = "comb" if shape == "comb-one" else shape
    rng = random.Random("%s/%d/%d/%d/%d" % (drawn, switches, messages, seed, preplan))
    net = Net(rng)
    BUILDERS[shape](net, switches)
    elements = make_messages(net, messages, preplan, rng)
    # Switches and links listed in a shuffled order: the canonical order has work to do.
    switch_list = list(net.switches)
    link_list = list(net.links)
    rng.shuffle(switch_list)
    rng.shuffle(link_list)
    rng.shuffle(elements)
    root = "IRT_PreplanningInput" if preplan else "IRT_PlanningInput"
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- generated: shape %s, %d switches, %d messages, seed %d -->"
           % (shape, len(net.switches), messages, seed),
           '<%s Name="%s_%d_%d" Description="generated %s network">'
           % (root, shape, len(net.switches), seed, shape),
           "  <Globals>", globals_text(preplan), "  </Globals>", "  <SwitchTypes>"]
    used_types = sorted(set(net.type_of.values()))
    out += [switch_type_text(t, preplan, TYPES[t]["dfp_feed"] > 0) for t in used_types]
    out += ["  </SwitchTypes>", "  <Topology>", "    <Switches>"]
    for name, type_name in switch_list:
        if preplan:
            attrs = 'Name="%s" Type="%s"' % (name, type_name)
            if name in net.controllers:
                attrs += ' DfpController="true"'
            elif name in net.controller_of and type_name == "Dev2P":
                attrs += ' DfpDevice="true" AssignedController="%s"' % net.controller_of[name]
        else:
            lo, hi = TYPES[type_name]["bridge"]
            attrs = 'Name="%s" Type="%s" BridgeDelay="%d"' % (name, type_name, rng.randint(lo, hi))
        out.append("      <Switch %s/>" % attrs)
    out += ["    </Switches>", "    <Links>"]
    for a, pa, b, pb, delay in link_list:
        if rng.random() < 0.5:
            a, pa, b, pb = b, pb, a, pa
        out.append('      <Link From="%s,%d" To="%s,%d" LinkDelay="%d"/>' % (a, pa, b, pb, delay))
    out += ["    </Links>", "  </Topology>", "  <Messages>"]
    out += elements
    out += ["  </Messages>", "</%s>" % root, ""]
    return "\n".join(out)


# ---- small networks of the shapes that new users build ----
#
# These shapes are small (a few to a few dozen switches) and each stresses one kind of input
# that routing or scheduling must handle: meshes with chords and parallel links, several senders
# of one message behind one another, mixed redundancy, redundant DFP frames, DFP on rings with
# plain switches, fixed send times (feasible by construction, or in conflict on purpose) and
# SendSyncLast. Every switch type gets a MaxBufferTime of 0 to a few microseconds.

SMALL_SHAPES = ("chords", "senders", "mixed", "dfpred", "dfpring", "fixed", "conflict", "sync")
SMALL_BUFFERS = (0, 250, 1000, 2500, 5000)
# Occupation of a port beyond the frame's duration: MinInterLsduGap plus the preamble.
PORT_GAP = 960 + 8 * 80


def frame_time(length):
    """Time a frame of this data length occupies a link (header 22, trailer 4, 80 per byte)."""
    return (22 + 4 + max(length, 40)) * 80


class SmallNet:
    """A small plant: switches with bridge delays, links with delays, and the delays of hops."""

    def __init__(self, rng):
        self.rng = rng
        self.switches = []   # (name, type)
        self.type_of = {}
        self.bridge = {}
        self.links = []      # (a, pa, b, pb, delay)
        self.far = {}        # (switch, port) -> (far switch, far port, delay)
        self.buffer = {}     # type -> MaxBufferTime

    def add(self, name, type_name):
        self.switches.append((name, type_name))
        self.type_of[name] = type_name
        lo, hi = TYPES[type_name]["bridge"]
        self.bridge[name] = self.rng.randint(lo, hi)
        if type_name not in self.buffer:
            self.buffer[type_name] = self.rng.choice(SMALL_BUFFERS)
        return name

    def free_port(self, name):
        for p in TYPES[self.type_of[name]]["ports"]:
            if (name, p) not in self.far:
                return p
        return None

    def link(self, a, pa, b, pb):
        for end in ((a, pa), (b, pb)):
            if end in self.far or end[1] not in TYPES[self.type_of[end[0]]]["ports"]:
                raise AssertionError("port %s,%d used twice or not listed" % end)
        delay = 5 * self.rng.randint(1, 100)
        self.links.append((a, pa, b, pb, delay))
        self.far[(a, pa)] = (b, pb, delay)
        self.far[(b, pb)] = (a, pa, delay)

    def chain(self, first, port, names, type_name="Dev2P"):
        """A line of new devices behind (first, port); each enters on port 0, leaves on 1."""
        prev, p = first, port
        for n in names:
            self.add(n, type_name)
            self.link(prev, p, n, 0)
            prev, p = n, 1
        return names

    def hop(self, sw, port):
        """Delay from sending at (sw, port) to sending on from the far switch."""
        b, pb, delay = self.far[(sw, port)]
        ta, tb = TYPES[self.type_of[sw]], TYPES[self.type_of[b]]
        return delay + ta["tx"] + 5 * port + tb["rx"] + 10 * pb + self.bridge[b]

    def tree_path(self, src, dst):
        """The transmit ports (switch, port) from src to dst in a network without cycles."""
        back = {src: None}
        queue = [src]
        while queue:
            sw = queue.pop(0)
            for p in TYPES[self.type_of[sw]]["ports"]:
                if (sw, p) in self.far and self.far[(sw, p)][0] not in back:
                    back[self.far[(sw, p)][0]] = (sw, p)
                    queue.append(self.far[(sw, p)][0])
        hops = []
        sw = dst
        while back[sw] is not None:
            hops.append(back[sw])
            sw = back[sw][0]
        return hops[::-1]


def message_text(msg_id, length, senders, receivers, reduction=1, red_id=None, phase=None,
                 sync=0, sfid=None, direction=None):
    """One message element; senders are (switch, fixed time or None), receivers (switch,
    redundancy)."""
    attrs = 'MsgId="%d"' % msg_id
    if red_id is not None:
        attrs += ' RedundantMsgId="%d"' % red_id
    attrs += ' MsgDetail="0" Length="%d"' % length
    if sync:
        attrs += ' Sync="%d"' % sync
    if sfid is not None:
        attrs += ' SFId="%d"' % sfid
    lines = ["    <Message %s>" % attrs, "      <Reduction>%d</Reduction>" % reduction]
    if phase is not None:
        lines.append("      <Phase>%d</Phase>" % phase)
    if direction is not None:
        lines.append("      <Direction>%s</Direction>" % direction)
    for sw, time in senders:
        extra = "" if time is None else ' Time="%d"' % time
        lines.append('      <Sender Switch="%s"%s/>' % (sw, extra))
    for sw, red in receivers:
        extra = "" if red == 1 else ' Redundancy="%d"' % red
        lines.append('      <Receiver Switch="%s"%s/>' % (sw, extra))
    lines.append("    </Message>")
    return "\n".join(lines)


class SmallMessages:
    """The messages of a small network; ids run from 1, redundant partners from 1000001."""

    def __init__(self, rng):
        self.rng = rng
        self.elements = []
        self.next_id = 1
        self.notes = []

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def plain(self, senders, receivers, reduction=None, redundant=False, phase=None, sync=0,
              length=None):
        msg_id = self.new_id()
        red = 2 if redundant else 1
        self.elements.append(message_text(
            msg_id, length or self.rng.randint(20, 250),
            [(s, None) if isinstance(s, str) else s for s in senders],
            [(r, red) if isinstance(r, str) else r for r in receivers],
            reduction or self.rng.choice(REDUCTIONS),
            red_id=1000000 + msg_id if redundant or any(
                not isinstance(r, str) and r[1] > 1 for r in receivers) else None,
            phase=phase, sync=sync))
        return msg_id

    def dfp(self, controller, stations, outbound, redundant=False, reduction=None, order=None):
        """One DFP frame with a subframe per station; SFIds follow `order` (positions of the
        stations), from 1."""
        msg_id = self.new_id()
        r = reduction or self.rng.choice(REDUCTIONS)
        red = 2 if redundant else 1
        order = order or list(range(len(stations)))
        for sf, i in enumerate(order, 1):
            d = stations[i]
            if outbound:
                senders, receivers = [(controller, None)], [(d, red)]
            else:
                senders, receivers = [(d, None)], [(controller, red)]
            self.elements.append(message_text(
                msg_id, self.rng.randint(1, 40), senders, receivers, r,
                red_id=1000000 + msg_id if redundant else None, sfid=sf,
                direction="outbound" if outbound else "inbound"))
        return msg_id


def sf_order(rng, k):
    """SFIds along the chain, against it, or (rarely) in no order along it."""
    order = list(range(k))
    x = rng.random()
    if x < 0.4:
        order.reverse()
    elif x < 0.55:
        rng.shuffle(order)
    return order


def small_chords(net, msgs, n):
    # A ring of four-port switches (ports 0 and 1), with chords and second links beside ring
    # links on ports 2 and 3; devices hang off the ports still free.
    names = [net.add("M%d" % i, "Sw4P") for i in range(max(3, min(n, 12)))]
    for i, a in enumerate(names):
        net.link(a, 1, names[(i + 1) % len(names)], 0)
    rng = net.rng
    # Chords between any two switches and second links beside ring links.
    for _ in range(rng.randint(1, max(1, len(names) // 2))):
        if rng.random() < 0.4:
            i = rng.randrange(len(names))
            a, b = names[i], names[(i + 1) % len(names)]
        else:
            a, b = rng.sample(names, 2)
        pa, pb = net.free_port(a), net.free_port(b)
        if pa is not None and pb is not None:
            net.link(a, pa, b, pb)
    devices = []
    for a in names:
        if len(names) + len(devices) < n and net.free_port(a) is not None:
            devices.append(net.add("D%d" % (len(devices) + 1), "Dev2P"))
            net.link(a, net.free_port(a), devices[-1], 0)
    controller = names[0]
    others = names[1:] + devices
    inner = names[1:]   # two separate ways to the controller
    for _ in range(msgs.total):
        x = rng.random()
        if x < 0.35:
            d = rng.choice(others)
            pair = (controller, d) if rng.random() < 0.5 else (d, controller)
            msgs.plain([pair[0]], [pair[1]], redundant=pair[1] in inner and rng.random() < 0.3
                       or pair[0] in inner and pair[1] == controller and rng.random() < 0.3)
        elif x < 0.55:
            k = min(len(others), rng.randint(2, 4))
            rec = rng.sample(others, k)
            msgs.plain([controller], [(r, 2 if r in inner and rng.random() < 0.5 else 1)
                                      for r in rec])
        elif x < 0.75:
            k = min(len(others), rng.randint(2, 3))
            msgs.plain(rng.sample(others, k), [controller])
        else:
            a, b = rng.sample(others, 2)
            msgs.plain([a], [b], redundant=a in inner and b in inner and rng.random() < 0.4)


def small_senders(net, msgs, n):
    rng = net.rng
    c = net.add("PLC", "Sw4P")
    ring = rng.random() < 0.5
    devices = net.chain(c, 1, ["D%d" % i for i in range(1, max(3, n))])
    if ring:
        net.link(devices[-1], 1, c, 0)
    for _ in range(msgs.total):
        x = rng.random()
        if x < 0.6:
            # Senders behind one another on the chain, the receiver before, after or between.
            k = min(len(devices), rng.randint(2, 4))
            senders = sorted(rng.sample(devices, k), key=devices.index)
            if rng.random() < 0.6:
                receiver = c
            else:
                rest = [d for d in [c] + devices if d not in senders]
                receiver = rng.choice(rest)
            msgs.plain(senders, [receiver], redundant=ring and rng.random() < 0.4)
        else:
            d = rng.choice(devices)
            pair = (c, d) if rng.random() < 0.5 else (d, c)
            msgs.plain([pair[0]], [pair[1]], redundant=ring and rng.random() < 0.3)


def small_mixed(net, msgs, n):
    rng = net.rng
    cells = max(3, min(8, n // 3))
    backbone = [net.add("B%d" % i, "Sw4P") for i in range(cells)]
    for i, b in enumerate(backbone):
        net.link(b, 1, backbone[(i + 1) % cells], 0)
    spurs = []
    left = max(0, n - cells)
    for i, b in enumerate(backbone):
        k = left // (cells - i)
        left -= k
        spurs += net.chain(b, 2, ["S%d_%d" % (i, j) for j in range(1, k + 1)])
    c = backbone[0]
    for _ in range(msgs.total):
        x = rng.random()
        pool = backbone[1:] + spurs
        if x < 0.5:
            rec = rng.sample(pool, min(len(pool), rng.randint(2, 5)))
            # Ring switches ask for two separate paths; now and then a spur device does too,
            # which no network can give it (a warning, not an error).
            msgs.plain([c], [(r, 2 if r in backbone or rng.random() < 0.1 else 1) for r in rec])
        elif x < 0.8:
            s = rng.choice(pool)
            msgs.plain([s], [(c, 2 if s in backbone or rng.random() < 0.1 else 1)])
        else:
            a, b = rng.sample(pool, 2)
            msgs.plain([a], [b], redundant=a in backbone and b in backbone)


def small_dfp_ring(net, msgs, n, plain_switches):
    """A ring of devices behind a controller; with plain_switches some ring members are plain
    switches and a plain switch may give the controller a second way into the ring."""
    rng = net.rng
    c = net.add("PLC", "Sw4P")
    members = []
    for i in range(1, max(3, n)):
        kind = "Sw4P" if plain_switches and rng.random() < 0.2 else \
            ("Dev3P" if plain_switches and rng.random() < 0.3 else "Dev2P")
        members.append(net.add(("X%d" if kind == "Sw4P" else "R%d") % i, kind))
    ring = [c] + members
    for i, a in enumerate(ring):
        net.link(a, 1, ring[(i + 1) % len(ring)], 0)
    chord = None
    if plain_switches and rng.random() < 0.4:
        ends = [m for m in members[1:] if net.free_port(m) is not None]
        if ends:
            chord = net.add("Z", "Sw4P")
            net.link(c, 2, chord, 0)
            end = rng.choice(ends)
            net.link(chord, 1, end, net.free_port(end))
    devices = [m for m in members if not m.startswith("X")]
    # Runs of consecutive devices along the ring.
    runs = []
    run = []
    for m in members:
        if m.startswith("X"):
            if run:
                runs.append(run)
            run = []
        else:
            run.append(m)
    if run:
        runs.append(run)
    half = len(members) // 2
    frames = max(1, msgs.total // 3)
    if not runs:
        # Every ring member drew a plain switch: no station for a DFP frame.
        devices, frames = members, 0
    for _ in range(frames):
        r = rng.choice(runs)
        k = rng.randint(1, min(8, len(r)))
        start = rng.randint(0, len(r) - k)
        stations = r[start:start + k]
        outbound = rng.random() < 0.5
        # Without redundancy the stations must be the far end of the controller's shortest
        # path: the near half of the ring, and no second way in.
        near = chord is None and all(members.index(s) < half for s in stations)
        if not near or rng.random() < 0.6:
            msgs.dfp(c, stations, outbound, redundant=True, order=sf_order(rng, k))
        else:
            msgs.dfp(c, stations, outbound)
    for _ in range(msgs.total - frames):
        d = rng.choice(devices)
        pair = (c, d) if rng.random() < 0.5 else (d, c)
        msgs.plain([pair[0]], [pair[1]], redundant=rng.random() < 0.3)


def small_star(net, n):
    """A controller with up to three lines of devices (one may fork at a plain switch): every
    path is unique, so the times of fixed frames at every port follow from the input."""
    rng = net.rng
    c = net.add("PLC", "Sw4P")
    lines = []
    count = max(3, n) - 1
    branches = min(3, max(1, count // 3))
    made = 0
    for b in range(branches):
        k = count // branches + (1 if b < count % branches else 0)
        if k >= 4 and rng.random() < 0.3:
            fork = net.add("F%d" % (b + 1), "Sw4P")
            net.link(c, b + 1, fork, 0)
            k -= 1
            half = k // 2
            lines.append(net.chain(fork, 1, ["L%d_%d" % (b + 1, j) for j in range(1, half + 1)]))
            lines.append(net.chain(fork, 2, ["K%d_%d" % (b + 1, j)
                                             for j in range(1, k - half + 1)]))
        else:
            lines.append(net.chain(c, b + 1, ["L%d_%d" % (b + 1, j) for j in range(1, k + 1)]))
        made += k
    return c, [l for l in lines if l]


class FixedPlan:
    """Fixed send times placed so that at every port of its path each fixed frame keeps clear of
    every other, with room for the waits that the buffer limits allow along the way."""

    STEP = 1000

    def __init__(self, net):
        self.net = net
        self.busy = {}    # (switch, port) -> [(begin, end)]
        self.wait = max(net.buffer.values()) if net.buffer else 0

    def intervals(self, sender, receiver, length, time):
        hops = self.net.tree_path(sender, receiver)
        t, out = time, []
        for i, (sw, p) in enumerate(hops):
            occ = frame_time(length) + PORT_GAP
            out.append(((sw, p), t, t + occ + (i + 1) * self.wait + 500))
            t += self.net.hop(sw, p)
        return out

    def fits(self, spans):
        for port, b, e in spans:
            for b2, e2 in self.busy.get(port, []):
                if b < e2 and b2 < e:
                    return False
        return True

    def place(self, sender, receiver, length, earliest):
        t = earliest
        while not self.fits(self.intervals(sender, receiver, length, t)):
            t += self.STEP
        for port, b, e in self.intervals(sender, receiver, length, t):
            self.busy.setdefault(port, []).append((b, e))
        return t

    def end(self):
        return max([e for spans in self.busy.values() for _, e in spans] or [0])


def small_fixed(net, msgs, n, conflict):
    rng = net.rng
    c, lines = small_star(net, n)
    devices = [d for l in lines for d in l]
    plan = FixedPlan(net)
    level0 = []     # (sender, receiver, length) of the free frames of reduction 1
    deeper = []
    # DFP frames in the phase of the fixed frames, inbound and outbound, along one line.
    for _ in range(rng.randint(0, 2)):
        line = rng.choice(lines)
        k = rng.randint(1, min(6, len(line)))
        start = rng.randint(0, len(line) - k)
        msgs.dfp(c, line[start:start + k], rng.random() < 0.5, reduction=1)
        level0.append((c, line[start + k - 1], 250))
    fixed = []
    for _ in range(max(1, msgs.total // 4)):
        d = rng.choice(devices)
        sender, receiver = (c, d) if rng.random() < 0.6 else (d, c)
        length = rng.randint(20, 250)
        fixed.append((sender, receiver, length, plan.place(sender, receiver, length,
                                                          rng.randint(0, 4) * 5000)))
    for _ in range(msgs.total - len(fixed)):
        d = rng.choice(devices)
        sender, receiver = (c, d) if rng.random() < 0.5 else (d, c)
        r = rng.choice(REDUCTIONS)
        (level0 if r == 1 else deeper).append((sender, receiver, 250))
        msgs.plain([sender], [receiver], reduction=r)
    for sender, receiver, length, t in fixed:
        msgs.plain([(sender, t)], [receiver], reduction=1, phase=1, length=length)
    # A fixed frame of a deeper level comes after everything its ancestor phases can send: the
    # level-0 frames, however the scheduler packs them, end before this bound.
    longest = max(sum(net.hop(sw, p) + plan.wait for sw, p in net.tree_path(c, d))
                  for d in devices)
    bound = plan.end() + 2 * sum(frame_time(l) + PORT_GAP for _, _, l in level0 + deeper) + \
        2 * longest + 10000
    wanted = []
    for _ in range(rng.randint(0, 2)):
        d = rng.choice(devices)
        sender, receiver = (c, d) if rng.random() < 0.6 else (d, c)
        wanted.append((rng.choice(REDUCTIONS[1:]), sender, receiver, rng.randint(20, 250)))
    # Deeper levels after shallower ones: a level's frames start at a port only once the levels
    # above have ended there, so each deeper fixed frame comes after the fixed frames above it.
    above = 1
    for r, sender, receiver, length in sorted(wanted, key=lambda w: w[0]):
        if r > above:
            bound = max(bound, plan.end() + 10000)
            above = r
        t = plan.place(sender, receiver, length, bound)
        msgs.plain([(sender, t)], [receiver], reduction=r, phase=rng.randint(1, r), length=length)
    if conflict:
        # One more fixed frame that cannot be met: it leaves the port of an earlier fixed frame
        # of the same sender while that one is still on the wire, in the same cycles (level 0),
        # or, at a deeper level, before that level-0 frame has ended.
        sender, receiver, length, t = rng.choice(fixed)
        first = net.tree_path(sender, receiver)[0]
        others = [d for d in devices + [c] if d != sender and
                  net.tree_path(sender, d)[:1] == [first]]
        other = rng.choice(others)
        at = t + rng.randint(0, frame_time(length) // 2)
        if rng.random() < 0.5:
            msgs.plain([(sender, at)], [other], reduction=1, phase=1)
            msgs.notes.append("conflict: two fixed level-0 frames of %s on port %d" % first)
        else:
            r = rng.choice(REDUCTIONS[1:])
            msgs.plain([(sender, at)], [other], reduction=r, phase=rng.randint(1, r))
            msgs.notes.append("conflict: a fixed reduction-%d frame of %s on port %d inside a "
                              "level-0 one" % ((r,) + first))


def small_sync(net, msgs, n):
    rng = net.rng
    c, lines = small_star(net, n)
    devices = [d for l in lines for d in l]
    if rng.random() < 0.3 and len(lines[0]) >= 2:
        # Close the first line into a ring.
        net.link(lines[0][-1], 1, c, 0)
    syncs = 1 if rng.random() < 0.7 else rng.randint(2, 3)
    for _ in range(syncs):
        k = 1 if rng.random() < 0.5 else min(len(lines), rng.randint(2, 3))
        receivers = [rng.choice(l) for l in rng.sample(lines, k)]
        msgs.plain([c], receivers, reduction=1 if rng.random() < 0.7 else rng.choice(REDUCTIONS),
                   sync=1)
    # Now and then the sync message is the only frame of its level.
    alone = rng.random() < 0.3
    for _ in range(msgs.total - syncs):
        d = rng.choice(devices)
        pair = (c, d) if rng.random() < 0.5 else (d, c)
        msgs.plain([pair[0]], [pair[1]],
                   reduction=rng.choice(REDUCTIONS[1:] if alone else REDUCTIONS))


def small_document(shape, switches, messages, seed):
    rng = random.Random("small/%s/%d/%d/%d" % (shape, switches, messages, seed))
    net = SmallNet(rng)
    msgs = SmallMessages(rng)
    msgs.total = messages
    extra = []
    if shape == "chords":
        small_chords(net, msgs, switches)
    elif shape == "senders":
        small_senders(net, msgs, switches)
    elif shape == "mixed":
        small_mixed(net, msgs, switches)
    elif shape in ("dfpred", "dfpring"):
        small_dfp_ring(net, msgs, switches, shape == "dfpring")
        for name in ("InboundGrows", "OutboundShrinks", "WithTimeshift"):
            if rng.random() < 0.15:
                extra.append((name, "false"))
    elif shape in ("fixed", "conflict"):
        small_fixed(net, msgs, switches, shape == "conflict")
    elif shape == "sync":
        small_sync(net, msgs, switches)
        extra.append(("SendSyncLast", "true"))
    switch_list = list(net.switches)
    link_list = list(net.links)
    elements = list(msgs.elements)
    rng.shuffle(switch_list)
    rng.shuffle(link_list)
    rng.shuffle(elements)
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- generated: shape %s, %d switches, %d messages, seed %d -->"
           % (shape, len(net.switches), messages, seed)]
    out += ["<!-- %s -->" % note for note in msgs.notes]
    out += ['<IRT_PlanningInput Name="%s_%d_%d" Description="generated %s network">'
            % (shape, len(net.switches), seed, shape),
            "  <Globals>", globals_text(False)]
    out += ["    <%s>%s</%s>" % (k, v, k) for k, v in extra]
    out += ["  </Globals>", "  <SwitchTypes>"]
    for t in sorted(set(net.type_of.values())):
        out.append(switch_type_text(t, False, False, buffer=net.buffer[t]))
    out += ["  </SwitchTypes>", "  <Topology>", "    <Switches>"]
    for name, type_name in switch_list:
        out.append('      <Switch Name="%s" Type="%s" BridgeDelay="%d"/>'
                   % (name, type_name, net.bridge[name]))
    out += ["    </Switches>", "    <Links>"]
    for a, pa, b, pb, delay in link_list:
        if rng.random() < 0.5:
            a, pa, b, pb = b, pb, a, pa
        out.append('      <Link From="%s,%d" To="%s,%d" LinkDelay="%d"/>' % (a, pa, b, pb, delay))
    out += ["    </Links>", "  </Topology>", "  <Messages>"]
    out += elements
    out += ["  </Messages>", "</IRT_PlanningInput>", ""]
    return "\n".join(out)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--shape", choices=SHAPES + BENCH_SHAPES + SMALL_SHAPES + ("any",), default="comb",
                    help="topology; 'any' picks one of the first six from the seed")
    ap.add_argument("--switches", type=int, default=100, help="number of switches (10 to 20000)")
    ap.add_argument("--messages", type=int, default=200, help="number of messages (up to 40000)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--preplan", action="store_true", help="write a preplanning input document")
    ap.add_argument("-o", "--output", help="file to write (standard output when absent)")
    args = ap.parse_args(argv)
    if not 2 <= args.switches <= 20000:
        ap.error("--switches must lie in 2 .. 20000")
    if not 1 <= args.messages <= 40000:
        ap.error("--messages must lie in 1 .. 40000")
    shape = args.shape
    if shape == "any":
        shape = SHAPES[args.seed % len(SHAPES)]
    if shape in SMALL_SHAPES:
        if args.preplan:
            ap.error("--preplan is for the first six shapes")
        text = small_document(shape, args.switches, args.messages, args.seed)
    else:
        text = document(shape, args.switches, args.messages, args.seed, args.preplan)
    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
