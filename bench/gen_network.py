#!/usr/bin/env python3
"""Generates planning and preplanning input documents of plants shaped as they are built.

Shapes: line (a daisy chain of devices behind a controller), ring, tree, comb (lines of at most
64 devices hanging off a ring backbone, one cell controller per backbone switch), plant (the
same on a tree backbone) and mesh (a grid). Switch types carry realistic port and bridge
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


BUILDERS = {"line": build_line, "ring": build_ring, "tree": build_tree, "comb": build_comb,
            "plant": build_plant, "mesh": build_mesh}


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


def switch_type_text(name, preplan, dfp_capable):
    t = TYPES[name]
    lines = ['    <SwitchType Name="%s">' % name,
             "      <MaxBufferTime>%d</MaxBufferTime>" % t["buffer"],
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
    rng = random.Random("%s/%d/%d/%d/%d" % (shape, switches, messages, seed, preplan))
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


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--shape", choices=SHAPES + ("any",), default="comb",
                    help="topology; 'any' picks one from the seed")
    ap.add_argument("--switches", type=int, default=100, help="number of switches (10 to 10000)")
    ap.add_argument("--messages", type=int, default=200, help="number of messages (up to 20000)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--preplan", action="store_true", help="write a preplanning input document")
    ap.add_argument("-o", "--output", help="file to write (standard output when absent)")
    args = ap.parse_args(argv)
    if not 2 <= args.switches <= 10000:
        ap.error("--switches must lie in 2 .. 10000")
    if not 1 <= args.messages <= 20000:
        ap.error("--messages must lie in 1 .. 20000")
    shape = args.shape
    if shape == "any":
        shape = SHAPES[args.seed % len(SHAPES)]
    text = document(shape, args.switches, args.messages, args.seed, args.preplan)
    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
