"""The program's download finding its peers for real, in network namespaces the test makes and
removes (root only): the job itself (swarm_leecher, with the program's own tool arguments and no
configuration of the tool beside it) and real aria2c seeders and DHT nodes.

    peer_finding_test.py CASE --tool ARIA2C --leecher SWARM_LEECHER --work DIR
    dht   a trackerless torrent from a fresh profile, one of the routers' names reachable; then
          again with no router reachable: from the node table the first run kept
    dht6  the same over IPv6 alone (global addresses; the routers' names lead to IPv6 only)
    lpd   a peer found only by local discovery; a private torrent's is not (BEP 27)
    nat   the user behind a home router (miniupnpd), the seeder behind another that maps
          nothing: reached only through the port the tool maps, which is gone after the run
Exits 77 (skipped), saying why, where it cannot make namespaces."""
import argparse
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netlab  # noqa: E402

SKIP = 77
SIZE = 2 * 1024 * 1024
# Bounds, not timings: the finds take seconds; a loaded two-core machine may take far longer.
FIND_S = 60
# The program's routers, in its order (tool/ToolContract.h): the first two lead nowhere.
ROUTERS = ["router.bittorrent.com", "router.utorrent.com", "dht.transmissionbt.com"]


def fail(text):
    print("FAILED: " + text, flush=True)
    sys.exit(1)


def seeder(host, tool, work, downloads, extra):
    """The real tool seeding (torrent, folder) pairs, with extra options."""
    os.makedirs(work, exist_ok=True)
    listing = os.path.join(work, "input.txt")
    with open(listing, "w") as f:
        for torrent, folder in downloads:
            f.write("%s\n  dir=%s\n" % (torrent, folder))
    return host.start([tool, "--no-conf", "-i", listing, "--seed-ratio=0.0",
                       "--bt-seed-unverified=true", "--listen-port=6881",
                       "--dht-listen-port=6881", "--summary-interval=0",
                       "--console-log-level=warn", "--file-allocation=none",
                       "--dht-file-path=" + os.path.join(work, "dht.dat")] + extra,
                      os.path.join(work, "aria2c.log"), env={"HOME": work, "PATH": "/usr/bin:/bin"})


class Leecher:
    """The program's download: the job in the host's namespace, with a program folder of its
    own (the tool beside it, no configuration: the program's own way of finding peers)."""

    def __init__(self, host, args, program):
        self.host, self.args, self.program = host, args, program
        if not os.path.isdir(program):
            os.makedirs(os.path.join(program, "home"))
            os.symlink(args.tool, os.path.join(program, "aria2c"))

    def start(self, torrent, out):
        os.makedirs(out)
        self.lines = {}
        self.process = self.host.start(
            [self.args.leecher, self.program, torrent, out],
            os.path.join(self.program, "leecher.log"),
            env={"HOME": os.path.join(self.program, "home"), "PATH": "/usr/bin:/bin",
                 "LANG": "C.UTF-8"},
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            key, _, value = raw.decode().strip().partition(": ")
            self.lines.setdefault(key, value)

    def wait(self, key, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and key not in self.lines:
            if "failed" in self.lines:
                return False
            time.sleep(0.1)
        return key in self.lines

    def stop(self):
        try:
            self.process.stdin.write(b"stop\n")
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            fail("the program did not stop its download")


def case_dht(lab, args, data):
    torrent, _ = netlab.make_torrent(data, "trackerless.bin", SIZE)
    other, _ = netlab.make_torrent(data, "router-own.bin", 256 * 1024)
    router = lab.host("router", "lan", "198.19.0.3/16")
    seed = lab.host("seed", "lan", "198.19.0.4/16")
    silent = "198.19.0.99"  # no host: its pings go unanswered
    names = {ROUTERS[0]: silent, ROUTERS[1]: silent, ROUTERS[2]: router.address}
    user = lab.host("user", "lan", "198.19.1.1/16", hosts=names)
    dht = ["--enable-dht=true", "--bt-enable-lpd=false", "--enable-peer-exchange=false"]
    seeder(router, args.tool, os.path.join(args.work, "router"), [(other, data)], dht)
    time.sleep(1)
    seeder(seed, args.tool, os.path.join(args.work, "seed"), [(torrent, data)],
           dht + ["--dht-entry-point=%s:6881" % router.address])
    time.sleep(3)  # the seeder has announced itself to the router
    program = os.path.join(args.work, "program")
    leecher = Leecher(user, args, program)
    started = time.monotonic()
    leecher.start(torrent, os.path.join(args.work, "out1"))
    if not leecher.wait("done", FIND_S):
        fail("a trackerless torrent from a fresh profile was not downloaded through DHT "
             "(one router of several reachable)")
    print("fresh profile: complete in %.1f s" % (time.monotonic() - started))
    leecher.stop()
    table = os.path.join(program, "dht.dat")
    if not os.path.exists(table) or os.path.getsize(table) == 0:
        fail("the tool kept no DHT node table beside the program")
    lab.set_hosts(user, {})
    started = time.monotonic()
    leecher.start(torrent, os.path.join(args.work, "out2"))
    if not leecher.wait("done", FIND_S):
        fail("with no router reachable the next run did not find the peer from the kept "
             "node table")
    print("no router, kept table: complete in %.1f s" % (time.monotonic() - started))
    leecher.stop()


def case_dht6(lab, args, data):
    torrent, _ = netlab.make_torrent(data, "trackerless6.bin", SIZE)
    other, _ = netlab.make_torrent(data, "router-own6.bin", 256 * 1024)
    # Global unicast addresses (2001:db8::/32 lies in 2000::/3) inside the namespaces.
    router = lab.host("router", "lan", "198.19.0.3/16", address6="2001:db8::3/64")
    seed = lab.host("seed", "lan", "198.19.0.4/16", address6="2001:db8::4/64")
    user = lab.host("user", "lan", "198.19.1.1/16", address6="2001:db8::1:1/64",
                    hosts={ROUTERS[2]: router.address6})
    dht6 = ["--enable-dht=false", "--enable-dht6=true", "--bt-enable-lpd=false",
            "--enable-peer-exchange=false"]
    seeder(router, args.tool, os.path.join(args.work, "router"), [(other, data)],
           dht6 + ["--dht-file-path6=" + os.path.join(args.work, "router-dht6.dat")])
    time.sleep(1)
    seeder(seed, args.tool, os.path.join(args.work, "seed"), [(torrent, data)],
           dht6 + ["--dht-file-path6=" + os.path.join(args.work, "seed-dht6.dat"),
                   "--dht-entry-point6=[%s]:6881" % router.address6])
    time.sleep(3)
    leecher = Leecher(user, args, os.path.join(args.work, "program"))
    started = time.monotonic()
    leecher.start(torrent, os.path.join(args.work, "out"))
    if not leecher.wait("done", FIND_S):
        fail("a trackerless torrent was not downloaded through the IPv6 DHT")
    print("over IPv6 alone: complete in %.1f s" % (time.monotonic() - started))
    leecher.stop()
    table = os.path.join(args.work, "program", "dht6.dat")
    if not os.path.exists(table) or not os.path.getsize(table):
        fail("the tool kept no IPv6 DHT node table beside the program")


def case_lpd(lab, args, data):
    public, _ = netlab.make_torrent(data, "public.bin", SIZE)
    private, _ = netlab.make_torrent(data, "private.bin", SIZE, private=True)
    seed = lab.host("seed", "lan", "198.19.0.4/16")
    user = lab.host("user", "lan", "198.19.1.1/16")
    seeder(seed, args.tool, os.path.join(args.work, "seed"), [(public, data), (private, data)],
           ["--enable-dht=false", "--bt-enable-lpd=true", "--enable-peer-exchange=false"])
    time.sleep(1)
    program = os.path.join(args.work, "program")
    found = {}
    for torrent, label, wait in ((public, "public", FIND_S), (private, "private", 15)):
        leecher = Leecher(user, args, program)
        started = time.monotonic()
        leecher.start(torrent, os.path.join(args.work, "out-" + label))
        found[label] = leecher.wait("done", wait)
        if found[label]:
            print("%s: complete in %.1f s" % (label, time.monotonic() - started))
        leecher.stop()
    if not found["public"]:
        fail("a peer on the local network, known by local discovery only, was not found")
    if found["private"]:
        fail("a private torrent's peer was found through local discovery")
    print("private: not found in 15 s, as it must not be")


def case_nat(lab, args, data):
    tracker_host = lab.host("tracker", "wan", "100.128.0.100/16")
    tracker_url = "http://100.128.0.100:6969/announce"
    torrent, info_hash = netlab.make_torrent(data, "natted.bin", SIZE, tracker=tracker_url)
    tdir = os.path.join(args.work, "tracker")
    os.makedirs(tdir)
    with open(os.path.join(tdir, "whitelist"), "w") as f:
        f.write(info_hash + "\n")
    with open(os.path.join(tdir, "opentracker.conf"), "w") as f:
        f.write("listen.tcp_udp 100.128.0.100:6969\naccess.whitelist /whitelist\n")
    tracker_host.start(["opentracker", "-f", os.path.join(tdir, "opentracker.conf"), "-d", tdir],
                       os.path.join(tdir, "log"), env={"PATH": "/usr/bin:/bin"})
    # Both routers have public WAN addresses inside the namespaces (miniupnpd maps only then).
    home = lab.router("home", "wan", "100.128.0.1/16", "home", "192.168.1.1/24", upnp=True)
    lab.router("far", "wan", "100.128.0.2/16", "far", "192.168.2.1/24")
    user = lab.host("user", "home", "192.168.1.2/24", gateway="192.168.1.1")
    seed = lab.host("seed", "far", "192.168.2.2/24", gateway="192.168.2.1")
    leecher = Leecher(user, args, os.path.join(args.work, "program"))
    leecher.start(torrent, os.path.join(args.work, "out"))
    # The tool picks its ports in its range; both are mapped, TCP's and the DHT's UDP one.
    deadline = time.monotonic() + 30
    while len(lab.mapped_ports(home)) < 2 and time.monotonic() < deadline:
        time.sleep(0.2)
    mapped = lab.mapped_ports(home)
    print("mapped on the home router: %s" % mapped)
    if [p for p, _ in mapped] != ["TCP", "UDP"]:
        fail("the tool's listening port and the DHT's were not both mapped on the home router")
    started = time.monotonic()
    # The seeder announces now, hears of the user's router from the tracker and connects to it.
    seeder(seed, args.tool, os.path.join(args.work, "seed"), [(torrent, data)],
           ["--enable-dht=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false"])
    if not leecher.wait("done", FIND_S):
        fail("the seeder behind another router did not reach the user through the mapped port")
    print("complete through the mapping in %.1f s" % (time.monotonic() - started))
    leecher.stop()
    deadline = time.monotonic() + 10
    while lab.mapped_ports(home) and time.monotonic() < deadline:
        time.sleep(0.2)
    if lab.mapped_ports(home):
        fail("the mappings outlived the run: %s" % lab.mapped_ports(home))
    print("the mappings are gone after the run")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=("dht", "dht6", "lpd", "nat"))
    parser.add_argument("--tool", required=True)
    parser.add_argument("--leecher", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: network namespaces need root", flush=True)
        return SKIP
    for program in ("ip", "nft", "opentracker", netlab.MINIUPNPD):
        if not shutil.which(program):
            print("skipped: %s is not installed (scripts/setup installs it)" % program)
            return SKIP
    args.work = os.path.abspath(args.work)
    shutil.rmtree(args.work, ignore_errors=True)
    data = os.path.join(args.work, "data")
    os.makedirs(data)
    lab = netlab.Lab("qpf-%s-" % args.case, os.path.join(args.work, "lab"))
    try:
        {"dht": case_dht, "dht6": case_dht6, "lpd": case_lpd,
         "nat": case_nat}[args.case](lab, args, data)
    finally:
        lab.teardown()
        shutil.rmtree(args.work, ignore_errors=True)
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
