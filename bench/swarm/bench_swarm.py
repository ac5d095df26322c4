"""The swarm benchmark (scripts/bench-swarm runs it, as root): a swarm in network namespaces,
and the program's download against qbittorrent-nox and transmission-daemon as leechers at the
same place in it, in interleaved rounds. Figures go to standard output as "name: value" lines;
each round's numbers, and what was built, go to standard error.

Every leecher's clock is the same: from the add (the job's Download pressed, for the program;
the WebUI's or the RPC's add request sent, for the others, whose daemons are already up) to the
moment the torrent's files (padding aside) are all on disk, read from their allocated blocks on
tmpfs every 20 ms. "First byte" is when the leecher's link has brought 64 KiB (a handshake and
a bitfield from every peer of the swarm come to less). CPU is the leecher process's user and
system time at the last byte (for the program the tool's plus the job's own process); memory
its peak resident size then (VmHWM), and the anonymous part at its peak sampled twice a second
(libtorrent maps the files it writes, and those pages count as resident)."""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

import libtorrent as lt

import network

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "namespace"))
import netlab  # noqa: E402
from clients import (Aria2Seeder, LtNode, ProgramLeecher, QBittorrent, QBittorrentLeecher,
                     Transmission, TransmissionLeecher, fresh_dir, listening, wait_for)

KIB = 1024
MIB = 1024 * 1024
PIECE = 256 * KIB
FIRST_DATA_BYTES = 64 * KIB

# The swarm's files: sizes in MiB, each a whole number of pieces in the v1 torrent (so that a
# seeder with some files has whole pieces), and a few bytes short of that in the hybrid one (so
# that libtorrent pads every file).
FILE_MIB = [40, 32, 28, 24, 24, 20, 16, 16]
HALF_A = [0, 1, 2, 3]
HALF_B = [4, 5, 6, 7]

# (client, upload cap KiB/s, round trip ms, loss % each way, files held, leaves and comes back)
SEEDERS = [
    ("aria2", 3000, 20, 0, None, False),
    ("aria2", 1500, 40, 0, None, True),
    ("aria2", 800, 60, 1, None, False),
    ("aria2", 400, 80, 0, HALF_A, False),
    ("aria2", 250, 30, 0, HALF_B, False),
    ("transmission", 2500, 10, 0, None, False),
    ("transmission", 1200, 50, 1, None, True),
    ("transmission", 700, 70, 0, None, False),
    ("transmission", 300, 30, 0, HALF_B, False),
    ("transmission", 200, 80, 0, HALF_A, False),
    ("qbittorrent", 2000, 30, 0, None, False),
    ("qbittorrent", 1000, 60, 0, None, True),
    ("qbittorrent", 600, 80, 1, None, False),
    ("qbittorrent", 500, 20, 0, HALF_A, False),
    ("qbittorrent", 350, 40, 0, HALF_B, False),
]
CHURN_LEAVE_S, CHURN_BACK_S = 4.0, 10.0
ONE_PEER_BYTES = 24 * 1000 * 1000
TRACKERLESS_BYTES = 8 * MIB
TRACKERLESS_WAIT_S = 60.0
# A peer on the leecher's own network that only local discovery tells of (no tracker; it is in
# no DHT); and a seeder behind a home router that maps nothing, which the leecher, behind
# another (miniupnpd), can meet only when that one maps the leecher's port.
LPD_BYTES = 8 * MIB
LPD_WAIT_S = 60.0
NAT_BYTES = 8 * MIB
NAT_WAIT_S = 60.0
NAT_MAP_WAIT_S = 20.0
# The names the clients bootstrap their DHT from; inside the leecher's namespace they all
# name the one DHT node of the swarm.
ROUTERS = ["router.bittorrent.com", "router.utorrent.com", "dht.transmissionbt.com",
           "dht.libtorrent.org", "router.bitcomet.com", "dht.aelitis.com"]


def log(text):
    print(text, file=sys.stderr, flush=True)


def payload(path, size):
    """size random bytes, written to path."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(size))


def make_torrent(folder, name, flags, tracker):
    """A torrent of folder/name made by libtorrent; its file's path, and the files a leecher
    must end with (path below the output folder, length), padding aside."""
    fs = lt.file_storage()
    lt.add_files(fs, os.path.join(folder, name))
    ct = lt.create_torrent(fs, PIECE, flags=flags)
    if tracker:
        ct.add_tracker(tracker)
    lt.set_piece_hashes(ct, folder)
    data = lt.bencode(ct.generate())
    path = os.path.join(folder, "..", name + ".torrent")
    with open(path, "wb") as f:
        f.write(data)
    ti = lt.torrent_info(path)
    files = ti.files()
    real = [(files.file_path(i), files.file_size(i)) for i in range(ti.num_files())
            if not files.file_flags(i) & lt.file_storage.flag_pad_file]
    pads = [(files.file_path(i), files.file_size(i)) for i in range(ti.num_files())
            if files.file_flags(i) & lt.file_storage.flag_pad_file]
    return os.path.abspath(path), ti, real, pads


class Torrent:
    def __init__(self, path, ti, real, pads):
        self.path, self.ti, self.real, self.pads = path, ti, real, pads
        self.name = ti.name()
        hashes = ti.info_hashes()
        self.hashes = [str(hashes.v1)]
        if hashes.has_v2():
            self.hashes.append(str(hashes.v2)[:40])
        self.size = sum(s for _, s in real)

    def indexes(self, held):
        """The indexes (in the torrent's own order, padding included) of the files that a
        seeder holding these of the swarm's files has, with the padding after each."""
        files = self.ti.files()
        out, real = [], -1
        for i in range(self.ti.num_files()):
            if not files.file_flags(i) & lt.file_storage.flag_pad_file:
                real += 1
            if real in held:
                out.append(i)
        return out


def on_disk(folder, files):
    total = 0
    for path, size in files:
        try:
            total += min(os.stat(os.path.join(folder, path)).st_blocks * 512, size)
        except FileNotFoundError:
            pass
    return total


def anchor_in(host):
    """A process that lives in host's namespace throughout, to read its link from; returned
    once it is there (until then "ip netns exec" is still in ours, and its link is ours)."""
    p = subprocess.Popen(host.command(["sleep", "infinity"]), start_new_session=True)
    inside = os.stat("/var/run/netns/" + host.namespace).st_ino
    wait_for(lambda: os.stat("/proc/%d/ns/net" % p.pid).st_ino == inside, 10,
             "%s's anchor" % host.namespace)
    return p


def received(pid):
    with open("/proc/%d/net/dev" % pid) as f:
        for line in f:
            if line.strip().startswith("eth0:"):
                return int(line.split(":")[1].split()[0])
    return 0


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def figure(name, values, digits=2):
    s = summary(values)
    if s is None:
        return
    print("%s: %.*f\n%s_min: %.*f\n%s_max: %.*f" % (name, digits, s[0], name, digits, s[1],
                                                      name, digits, s[2]), flush=True)


class Swarm:
    def __init__(self, args):
        self.args = args
        self.work = fresh_dir(args.work)
        self.logs = args.logs
        os.makedirs(self.logs, exist_ok=True)
        self.seeders = []
        self.churners = []

    # ---- Content ----

    def make_content(self):
        data = os.path.join(self.work, "data")
        self.v1_dir = os.path.join(data, "full")
        for i, mib in enumerate(FILE_MIB):
            payload(os.path.join(self.v1_dir, "swarm-v1", "part%d.bin" % (i + 1)), mib * MIB)
            payload(os.path.join(self.v1_dir, "swarm-hybrid", "part%d.bin" % (i + 1)),
                    mib * MIB - 4099 * (i + 3))
        tracker = "http://198.18.0.2:6969/announce"
        self.v1 = Torrent(*make_torrent(self.v1_dir, "swarm-v1",
                                        lt.create_torrent.v1_only, tracker))
        self.hybrid = Torrent(*make_torrent(self.v1_dir, "swarm-hybrid", 0, tracker))
        # aria2 and Transmission read the padding as files of zeros that a seeder must hold.
        for path, size in self.hybrid.pads:
            full = os.path.join(self.v1_dir, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.truncate(size)
        # The partial seeders' folders: hard links to the files they hold, and nothing else.
        self.half_dirs = {}
        for key, held in (("a", HALF_A), ("b", HALF_B)):
            root = os.path.join(data, "half-" + key)
            for t in (self.v1, self.hybrid):
                for i in t.indexes(held):
                    path = self.ti_path(t, i)
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    os.link(os.path.join(self.v1_dir, path), os.path.join(root, path))
            self.half_dirs[tuple(held)] = root
        # One file at a time for the single-peer cases (a torrent of each, named for its
        # round trip) and for the trackerless one.
        self.one_dir = os.path.join(data, "one")
        self.one = {}
        first = None
        for rtt in self.args.rtts:
            name = "one-peer-%dms.bin" % rtt
            path = os.path.join(self.one_dir, name)
            if first is None:
                payload(path, ONE_PEER_BYTES)
                first = path
            else:
                os.makedirs(self.one_dir, exist_ok=True)
                os.link(first, path)
            self.one[rtt] = Torrent(*make_torrent(self.one_dir, name, lt.create_torrent.v1_only,
                                                  tracker))
        payload(os.path.join(self.one_dir, "trackerless.bin"), TRACKERLESS_BYTES)
        self.trackerless = Torrent(*make_torrent(self.one_dir, "trackerless.bin",
                                                 lt.create_torrent.v1_only, None))
        payload(os.path.join(self.one_dir, "local.bin"), LPD_BYTES)
        self.local = Torrent(*make_torrent(self.one_dir, "local.bin", lt.create_torrent.v1_only,
                                           None))
        self.nat_tracker = "http://100.128.0.100:6969/announce"
        payload(os.path.join(self.one_dir, "natted.bin"), NAT_BYTES)
        self.natted = Torrent(*make_torrent(self.one_dir, "natted.bin",
                                            lt.create_torrent.v1_only, self.nat_tracker))
        log("content: v1 %d files, %.1f MB; hybrid %.1f MB with %d padding files" %
            (len(self.v1.real), self.v1.size / 1e6, self.hybrid.size / 1e6,
             len(self.hybrid.pads)))

    def ti_path(self, t, i):
        return t.ti.files().file_path(i)

    # ---- Network and seeders ----

    def build(self):
        net = self.net = network.Network(os.path.join(self.work, "run"))
        self.tracker_host = net.add_host("trk", "198.18.0.2")
        self.router_host = net.add_host("dht", "198.18.0.3")
        hosts = "127.0.0.1 localhost\n" + "".join("198.18.0.3 %s\n" % r for r in ROUTERS)
        self.leech_host = net.add_host("leech", "198.18.1.1", hosts_file=hosts)
        self.seed_hosts = [net.add_host("s%d" % (i + 1), "198.18.2.%d" % (i + 1), rtt, loss)
                           for i, (_, _, rtt, loss, _, _) in enumerate(SEEDERS)]
        self.one_hosts = {rtt: net.add_host("p%d" % rtt, "198.18.3.%d" % rtt, rtt)
                          for rtt in self.args.rtts}
        self.dht_seed_host = net.add_host("dhts", "198.18.3.200", 40)
        self.lpd_seed_host = net.add_host("lpds", "198.18.1.2")
        net.finish()
        # Local discovery's multicast needs a route; nothing else leaves the /16.
        for h in (self.leech_host, self.lpd_seed_host):
            network.ip("-n", h.namespace, "route", "add", "224.0.0.0/4", "dev", "eth0")
        # Something that lives in the leecher's namespace throughout, to read its link from.
        self.anchor = anchor_in(self.leech_host)

    def start_tracker(self):
        d = os.path.join(self.work, "tracker")
        os.makedirs(d)
        hashes = self.v1.hashes + self.hybrid.hashes + [
            h for t in self.one.values() for h in t.hashes]
        with open(os.path.join(d, "whitelist"), "w") as f:
            f.write("".join(h + "\n" for h in hashes))
        # The tracker changes its root to d, so the list is named from there.
        with open(os.path.join(d, "opentracker.conf"), "w") as f:
            f.write("listen.tcp_udp 198.18.0.2:6969\naccess.whitelist /whitelist\n")
        from clients import Process
        self.tracker = Process(self.tracker_host, ["opentracker", "-f",
                                                   os.path.join(d, "opentracker.conf"), "-d", d],
                               {"PATH": "/usr/bin:/bin"}, os.path.join(self.logs, "tracker.log"))
        wait_for(lambda: listening(self.tracker.pid, 6969), 10, "the tracker")

    def start_seeders(self):
        self.transmission_reads_hybrid = True
        started = []
        for i, (client, cap, rtt, loss, held, churns) in enumerate(SEEDERS):
            host = self.seed_hosts[i]
            work = os.path.join(self.work, "seed", host.name)
            folder = self.half_dirs[tuple(held)] if held else self.v1_dir
            if client == "aria2":
                downloads = [{"torrent": t.path, "dir": folder,
                              "select": t.indexes(held) if held else None}
                             for t in (self.v1, self.hybrid)]
                s = Aria2Seeder(host, self.args.seeder_tool, work, downloads, cap)
                s.start()
            elif client == "transmission":
                s = Transmission(host, work, {
                    "peer-port": 6881, "speed-limit-up-enabled": True,
                    "speed-limit-up": int(cap * 1.024), "dht-enabled": False,
                    "lpd-enabled": False, "port-forwarding-enabled": False,
                    "ratio-limit-enabled": False, "utp-enabled": True})
                s.start()
                for t in (self.v1, self.hybrid):
                    unwanted = [j for j in range(t.ti.num_files())
                                if j not in t.indexes(held)] if held else None
                    try:
                        s.add(t.path, folder, unwanted)
                    except RuntimeError as e:
                        if t is self.hybrid:
                            self.transmission_reads_hybrid = False
                            log("transmission-daemon refuses the hybrid torrent: %s" % e)
                        else:
                            raise
            else:
                s = QBittorrent(host, work, {
                    "dht": False, "lsd": False, "upnp": False, "listen_port": 6881,
                    "random_port": False, "up_limit": cap * KIB, "queueing_enabled": False,
                    "max_ratio_enabled": False})
                s.start()
                for t in (self.v1, self.hybrid):
                    s.add(t.path, folder, paused=bool(held), skip_check=not held)
                    if held:
                        # qBittorrent lists a torrent a moment after taking it.
                        wait_for(lambda: s.find(t.name), 20, "qBittorrent's %s" % t.name)
                        h = s.find(t.name)["hash"]
                        unwanted = [j for j in range(len(t.real)) if j not in held]
                        s.api("torrents/filePrio", {"hash": h, "id": "|".join(
                            str(j) for j in unwanted), "priority": "0"})
                        s.api("torrents/resume", {"hashes": h})
            s.kind = client
            s.torrent_count = 2
            self.seeders.append(s)
            if churns:
                self.churners.append(s)
            started.append(s)
        for rtt, host in self.one_hosts.items():
            node = LtNode(host, os.path.join(self.work, "seed", host.name), [
                "seed", "--listen", "%s:6881" % host.address, "--torrent", self.one[rtt].path,
                "--save", self.one_dir])
            node.start()
            node.kind = "libtorrent"
        self.start_dht()
        # The local peer: aria2 with local discovery alone.
        lpd = Aria2Seeder(self.lpd_seed_host, self.args.seeder_tool,
                          os.path.join(self.work, "seed", "lpds"),
                          [{"torrent": self.local.path, "dir": self.one_dir}], 3000,
                          ["--bt-enable-lpd=true"])
        lpd.start()
        self.wait_seeders(self.seeders)
        log("seeders ready: %s" % ", ".join("%s %s" % (s.host.name, s.kind)
                                            for s in self.seeders))

    def start_dht(self):
        """The DHT node the routers' names lead to, and the trackerless torrent's seeder, which
        joins through it and announces itself there."""
        self.dht_router = LtNode(self.router_host, os.path.join(self.work, "dht"), [
            "router", "--listen", "198.18.0.3:6881,198.18.0.3:25401"])
        self.dht_router.start()
        self.dht_seed = LtNode(self.dht_seed_host, os.path.join(self.work, "seed", "dhts"), [
            "seed", "--listen", "198.18.3.200:6881", "--torrent", self.trackerless.path,
            "--save", self.one_dir, "--dht-bootstrap", "198.18.0.3:6881"])
        self.dht_seed.start()

    def fresh_dht(self):
        """Every leecher meets the DHT as a first run would: what the last one left in it (its
        own announce, from the same address) is gone. The seeder has announced itself before
        the leecher starts."""
        self.dht_seed.stop()
        self.dht_router.stop()
        self.start_dht()
        time.sleep(3)

    def seeder_ready(self, s):
        if s.kind == "aria2":
            return s.ready()
        if s.kind == "transmission":
            reply = s.rpc("torrent-get", {"fields": ["leftUntilDone", "status"]})
            ts = reply["arguments"]["torrents"]
            return ts and all(t["leftUntilDone"] == 0 and t["status"] == 6 for t in ts)
        ts = s.torrents()
        return len(ts) == 2 and all(t["state"] in ("uploading", "stalledUP") for t in ts)

    def wait_seeders(self, seeders):
        for s in seeders:
            wait_for(lambda: self.seeder_ready(s), 120, "seeder %s" % s.host.name)

    # ---- Churn: seeders that leave and come back during each leecher's run ----

    def churn(self, t0, stop):
        def run():
            if stop.wait(max(0, t0 + CHURN_LEAVE_S - time.monotonic())):
                return
            for s in self.churners:
                s.stop()
            self.away = True
            stop.wait(max(0, t0 + CHURN_BACK_S - time.monotonic()))
            self.come_back()
        self.away = False
        thread = threading.Thread(target=run)
        thread.start()
        return thread

    def come_back(self):
        if not self.away:
            return
        self.away = False
        for s in self.churners:
            s.start() if s.kind == "aria2" else s.start(fresh=False)

    # ---- One leecher's run ----

    def measure(self, leecher, torrent, timeout, churn=False, anchor=None, after_add=None):
        """after_add: called once the torrent is added (the NAT case's seeder starts then)."""
        anchor = anchor or self.anchor
        folder = fresh_dir(os.path.join(self.work, "out"))
        leecher.start()
        rx0 = received(anchor.pid)
        t0 = leecher.add(torrent.path, folder)
        if after_add:
            after_add()
        stop = threading.Event()
        churner = self.churn(t0, stop) if churn else None
        r = {"first": None, "last": None, "done": None, "peers": 0, "cpu": None, "mem": None,
             "anon": 0.0}
        next_poll = 0.0
        try:
            while True:
                now = time.monotonic()
                elapsed = now - t0
                if r["first"] is None and received(anchor.pid) - rx0 >= FIRST_DATA_BYTES:
                    r["first"] = elapsed
                if r["last"] is None and on_disk(folder, torrent.real) >= torrent.size:
                    r["last"] = elapsed
                    use = leecher.usage()
                    if use:
                        r["cpu"], r["mem"] = use[0], use[1]
                if now >= next_poll:
                    next_poll = now + 0.5
                    done, peers = leecher.poll()
                    if r["last"] is None:
                        r["peers"] = max(r["peers"], peers)
                        use = leecher.usage()
                        if use:
                            r["anon"] = max(r["anon"], use[2])
                    if done and r["done"] is None:
                        r["done"] = elapsed
                if r["last"] is not None and (r["done"] is not None or elapsed > r["last"] + 15):
                    break
                if elapsed > timeout:
                    break
                time.sleep(0.02)
            if isinstance(leecher, ProgramLeecher) and "done" in leecher.lines:
                r["done"] = leecher.lines["done"] - t0
        finally:
            stop.set()
            leecher.stop()
            if churner:
                churner.join()
                self.come_back()
        if r["last"] is not None:
            for path, _ in torrent.real:
                if not filecmp.cmp(os.path.join(folder, path),
                                   os.path.join(self.source_of(torrent), path), shallow=False):
                    log("  %s's %s differs from the seeders'" % (leecher.name, path))
                    r["last"] = None
                    break
        r["received_mb"] = (received(anchor.pid) - rx0) / 1e6
        shutil.rmtree(folder, ignore_errors=True)
        if churn:
            self.wait_seeders(self.churners)
        return r

    def source_of(self, torrent):
        return self.v1_dir if torrent in (self.v1, self.hybrid) else self.one_dir

    def leechers(self, case, which, host=None):
        work = os.path.join(self.work, "leecher")
        host = host or self.leech_host
        made = {
            "program": lambda: ProgramLeecher(host, work, self.args.leecher, self.args.tool,
                                              self.args.tool_log),
            "before": lambda: ProgramLeecher(host, work, self.args.leecher,
                                             self.args.before_tool, self.args.tool_log),
            "qbittorrent": lambda: QBittorrentLeecher(
                host, work, {"bittorrent_protocol": 1} if case == "one" else None),
            "transmission": lambda: TransmissionLeecher(host, work),
        }
        if case == "one":
            made["transmission"] = lambda: self._tcp_transmission(work)
        return [made[w] for w in which]

    def _tcp_transmission(self, work):
        t = TransmissionLeecher(self.leech_host, work)
        t.client.settings = {"utp-enabled": False}
        return t

    def rounds(self, label, case, torrent, clients, timeout, churn=False):
        """Rounds of every client, the order turned by one each round; each client's results
        in the order run."""
        results = {c: [] for c in clients}
        makers = dict(zip(clients, self.leechers(case, clients)))
        for i in range(self.args.rounds):
            order = clients[i % len(clients):] + clients[:i % len(clients)]
            for c in order:
                if case == "trackerless":
                    self.fresh_dht()
                r = self.measure(makers[c](), torrent, timeout, churn)
                results[c].append(r)
                log("%s round %d %s: last byte %s s, first data %s s, done %s s, peers %d, "
                    "CPU %s s, peak %s MB (anon %.0f MB), received %.1f MB" % (
                        label, i + 1, c, fmt(r["last"]), fmt(r["first"]), fmt(r["done"]),
                        r["peers"], fmt(r["cpu"]), fmt(r["mem"]), r["anon"], r["received_mb"]))
                subprocess.run(["cp", "-r", os.path.join(self.work, "leecher"),
                                os.path.join(self.logs, "%s-%d-%s" % (label, i + 1, c))],
                               check=False)
        return results


    # ---- Behind a home router ----

    def build_nat(self):
        """A WAN of public addresses inside the namespaces (miniupnpd maps nothing for a private
        one), a tracker on it, the leechers' home router with miniupnpd, and a seeder behind a
        router that maps nothing: the two meet only where the leecher's port is mapped."""
        lab = self.nat_lab = netlab.Lab(network.PREFIX + "nat-", os.path.join(self.work, "nat"))
        tracker = lab.host("ntrk", "wan", "100.128.0.100/16")
        d = os.path.join(self.work, "nat-tracker")
        os.makedirs(d)
        with open(os.path.join(d, "whitelist"), "w") as f:
            f.write(self.natted.hashes[0] + "\n")
        with open(os.path.join(d, "opentracker.conf"), "w") as f:
            f.write("listen.tcp_udp 100.128.0.100:6969\naccess.whitelist /whitelist\n")
        tracker.start(["opentracker", "-f", os.path.join(d, "opentracker.conf"), "-d", d],
                      os.path.join(self.logs, "nat-tracker.log"), env={"PATH": "/usr/bin:/bin"})
        self.nat_home = lab.router("home", "wan", "100.128.0.1/16", "home", "192.168.1.1/24",
                                   upnp=True)
        lab.router("far", "wan", "100.128.0.2/16", "far", "192.168.2.1/24")
        self.nat_user = lab.host("user", "home", "192.168.1.2/24", gateway="192.168.1.1")
        self.nat_seed = lab.host("nseed", "far", "192.168.2.2/24", gateway="192.168.2.1")
        self.nat_anchor = anchor_in(self.nat_user)

    def nat_rounds(self, clients):
        results = {c: [] for c in clients}
        makers = dict(zip(clients, self.leechers("nat", clients, self.nat_user)))
        for i in range(self.args.rounds):
            order = clients[i % len(clients):] + clients[:i % len(clients)]
            for c in order:
                # It announces every 5 s, so that it hears of the leecher from the tracker
                # however late the leecher's own announce comes.
                seeder = Aria2Seeder(self.nat_seed, self.args.seeder_tool,
                                     os.path.join(self.work, "seed", "nseed"),
                                     [{"torrent": self.natted.path, "dir": self.one_dir}], 3000,
                                     ["--bt-tracker-interval=5"])
                state = {}

                def after_add():
                    deadline = time.monotonic() + NAT_MAP_WAIT_S
                    while time.monotonic() < deadline:
                        if any(p == "TCP" for p, _ in self.nat_lab.mapped_ports(self.nat_home)):
                            break
                        time.sleep(0.2)
                    state["mapped"] = self.nat_lab.mapped_ports(self.nat_home)
                    seeder.start()
                r = self.measure(makers[c](), self.natted, NAT_MAP_WAIT_S + NAT_WAIT_S,
                                 anchor=self.nat_anchor, after_add=after_add)
                seeder.stop()
                deadline = time.monotonic() + 10
                while self.nat_lab.mapped_ports(self.nat_home) and time.monotonic() < deadline:
                    time.sleep(0.2)
                left = self.nat_lab.mapped_ports(self.nat_home)
                r["mapped"], r["left"] = bool(state.get("mapped")), bool(left)
                # The next client meets a router without the last one's mappings.
                for chain in ("prerouting_miniupnpd", "miniupnpd", "postrouting_miniupnpd"):
                    self.nat_home.run(["nft", "flush", "chain", "inet", "miniupnpd", chain])
                results[c].append(r)
                log("nat round %d %s: mapped %s, last byte %s s, first data %s s, mappings "
                    "left after it %s" % (i + 1, c, state.get("mapped"), fmt(r["last"]),
                                          fmt(r["first"]), left))
        return results


def fmt(v):
    return "-" if v is None else "%.2f" % v


def report(label, results, figures=True):
    for c, rs in results.items():
        figure("%s_seconds_%s" % (label, c), [r["last"] for r in rs])
        if not figures:
            continue
        figure("%s_first_byte_seconds_%s" % (label, c), [r["first"] for r in rs])
        figure("%s_done_seconds_%s" % (label, c), [r["done"] for r in rs])
        figure("%s_peers_%s" % (label, c), [r["peers"] for r in rs], 0)
        figure("%s_cpu_seconds_%s" % (label, c), [r["cpu"] for r in rs])
        figure("%s_peak_memory_mb_%s" % (label, c), [r["mem"] for r in rs], 1)
        figure("%s_peak_anon_mb_%s" % (label, c), [r["anon"] or None for r in rs], 1)
        print("%s_completed_%s: %d" % (label, c, sum(r["last"] is not None for r in rs)))
    ratios = []
    for i, p in enumerate(results["program"]):
        others = [results[c][i]["last"] for c in results if c not in ("program", "before")
                  and results[c][i]["last"] is not None]
        if p["last"] is not None and others:
            ratios.append(p["last"] / min(others))
    figure("%s_over_best_ratio" % label, ratios, 3)
    if "before" in results:
        figure("%s_over_before_ratio" % label,
               [p["last"] / b["last"] for p, b in zip(results["program"], results["before"])
                if p["last"] is not None and b["last"] is not None], 3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    # The aria2c of the swarm's aria2 seeders: the program's own unless another is named, so
    # that two tools of the program can be measured against one swarm.
    parser.add_argument("--seeder-tool")
    # The program's tool logs at this level into its round's logs (info: every message).
    parser.add_argument("--tool-log")
    # Another build of the program's tool, run as the leecher "before" in the same rounds, so
    # that a change to the tool is measured against the swarm's same moods.
    parser.add_argument("--before-tool")
    # Which leechers run, of program, before, qbittorrent and transmission.
    parser.add_argument("--clients")
    parser.add_argument("--leecher", required=True)
    parser.add_argument("--work", default="/dev/shm/quarvel-swarm")
    parser.add_argument("--logs", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cases", default="v1,hybrid,one,trackerless,lpd,nat")
    parser.add_argument("--rtts", default="70,50,130")
    args = parser.parse_args()
    args.rtts = [int(r) for r in args.rtts.split(",")]
    args.seeder_tool = args.seeder_tool or args.tool
    cases = args.cases.split(",")
    clients = ["program"] + (["before"] if args.before_tool else []) + ["qbittorrent",
                                                                        "transmission"]
    if args.clients:
        clients = [c for c in clients if c in args.clients.split(",")]
    started = time.monotonic()

    network.teardown()
    swarm = Swarm(args)
    try:
        swarm.make_content()
        swarm.build()
        swarm.start_tracker()
        swarm.start_seeders()
        print("swarm_seeders: %d" % len(SEEDERS))
        print("swarm_v1_size_mb: %.1f" % (swarm.v1.size / 1e6))
        print("swarm_hybrid_size_mb: %.1f" % (swarm.hybrid.size / 1e6), flush=True)
        log("setup took %.0f s" % (time.monotonic() - started))

        if "v1" in cases:
            report("swarm_v1", swarm.rounds("swarm_v1", "swarm", swarm.v1, clients, 300, True))
        if "hybrid" in cases:
            which = [c for c in clients
                     if c != "transmission" or swarm.transmission_reads_hybrid]
            print("swarm_hybrid_transmission_reads: %d" % swarm.transmission_reads_hybrid)
            report("swarm_hybrid", swarm.rounds("swarm_hybrid", "swarm", swarm.hybrid, which,
                                                300, True))
        if "one" in cases:
            for rtt in args.rtts:
                label = "one_peer_%dms" % rtt
                print("%s_rtt_ms: %.1f" % (label, swarm.net.ping_ms(swarm.leech_host,
                                                                    swarm.one_hosts[rtt])))
                report(label, swarm.rounds(label, "one", swarm.one[rtt], clients, 200))
        def found(label, results):
            print("%s_rounds: %d" % (label, args.rounds))
            for c, rs in results.items():
                print("%s_found_%s: %d" % (label, c, sum(r["first"] is not None for r in rs)))
                figure("%s_first_byte_seconds_%s" % (label, c), [r["first"] for r in rs])
                figure("%s_seconds_%s" % (label, c), [r["last"] for r in rs])
            sys.stdout.flush()

        if "trackerless" in cases:
            found("trackerless", swarm.rounds("trackerless", "trackerless", swarm.trackerless,
                                              clients, TRACKERLESS_WAIT_S))
        if "lpd" in cases:
            found("lpd", swarm.rounds("lpd", "lpd", swarm.local, clients, LPD_WAIT_S))
        if "nat" in cases:
            swarm.build_nat()
            results = swarm.nat_rounds(clients)
            found("nat", results)
            for c, rs in results.items():
                print("nat_mapped_%s: %d" % (c, sum(r["mapped"] for r in rs)))
                print("nat_mapping_left_%s: %d" % (c, sum(r["left"] for r in rs)))
        print("swarm_bench_minutes: %.1f" % ((time.monotonic() - started) / 60), flush=True)
    finally:
        network.teardown()
        shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
