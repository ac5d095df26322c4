"""Networks of hosts in namespaces for the peer-finding tests and the swarm benchmark: each
segment a bridge in a hub namespace, each host a namespace with a veth pair to its segment's
bridge, and home routers between two segments (masquerade, an inbound policy that drops what
no mapping forwards, and optionally miniupnpd answering UPnP IGD and NAT-PMP on the LAN side).
Nothing here has a route off the namespaces; the machine's own interfaces are not touched.
Every process is started in a namespace of the lab and ended by id at teardown."""
import hashlib
import os
import signal
import subprocess
import time

MINIUPNPD = "/usr/sbin/miniupnpd"


def sh(*args, check=True, **kwargs):
    return subprocess.run(list(args), check=check, **kwargs)


def bencode(value):
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, str):
        value = value.encode()
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(bencode(v) for v in value) + b"e"
    return b"d" + b"".join(bencode(k) + bencode(value[k]) for k in sorted(value)) + b"e"


def make_torrent(folder, name, size, private=False, tracker=None, piece=256 * 1024):
    """A single-file torrent of size random bytes written to folder/name; its path and info
    hash (hex)."""
    data = os.urandom(size)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    info = {"name": name, "length": size, "piece length": piece,
            "pieces": b"".join(hashlib.sha1(data[i:i + piece]).digest()
                               for i in range(0, size, piece))}
    if private:
        info["private"] = 1
    meta = {"info": info}
    if tracker:
        meta["announce"] = tracker
    path = os.path.join(folder, name + ".torrent")
    with open(path, "wb") as f:
        f.write(bencode(meta))
    return path, hashlib.sha1(bencode(info)).hexdigest()


class Host:
    def __init__(self, lab, name, address):
        self.lab, self.name, self.address = lab, name, address
        self.namespace = lab.prefix + name

    def command(self, argv, env=None):
        prefix = ["ip", "netns", "exec", self.namespace]
        if env is not None:
            prefix += ["env", "-i"] + ["%s=%s" % kv for kv in env.items()]
        return prefix + list(argv)

    def start(self, argv, log, env=None, stdin=subprocess.DEVNULL, stdout=None):
        out = open(log, "a")
        p = subprocess.Popen(self.command(argv, env), stdin=stdin,
                             stdout=stdout if stdout is not None else out, stderr=out,
                             start_new_session=True)
        self.lab.processes.append(p)
        return p

    def run(self, argv, **kwargs):
        return subprocess.run(self.command(argv), **kwargs)


class Lab:
    def __init__(self, prefix, work):
        self.prefix, self.work = prefix, work
        self.hub = prefix + "hub"
        self.processes = []
        self.count = 0
        self.teardown()
        os.makedirs(work, exist_ok=True)
        sh("ip", "netns", "add", self.hub)
        self.segments = set()

    def _segment(self, segment):
        if segment not in self.segments:
            self.segments.add(segment)
            bridge = "br-" + segment
            sh("ip", "-n", self.hub, "link", "add", bridge, "type", "bridge")
            # No IGMP querier here: let multicast (local peer discovery) reach every port.
            sh("ip", "-n", self.hub, "link", "set", bridge, "type", "bridge",
               "mcast_snooping", "0")
            sh("ip", "-n", self.hub, "link", "set", bridge, "up")
        return "br-" + segment

    def _link(self, namespace, ifname, segment, address):
        self.count += 1
        hub_end = "v%d" % self.count
        sh("ip", "-n", self.hub, "link", "add", hub_end, "type", "veth", "peer", "name", ifname,
           "netns", namespace)
        sh("ip", "-n", self.hub, "link", "set", hub_end, "master", self._segment(segment))
        sh("ip", "-n", self.hub, "link", "set", hub_end, "up")
        sh("ip", "-n", namespace, "addr", "add", address, "dev", ifname)
        sh("ip", "-n", namespace, "link", "set", ifname, "up")

    def host(self, name, segment, address, gateway=None, hosts=None, address6=None):
        """A host at address (with its prefix length) on segment; its default route through
        gateway, else only multicast beyond its segment (so that local discovery can send).
        hosts: names for its /etc/hosts (ip netns exec mounts /etc/netns/NAME/ there), with no
        resolver beside them."""
        h = Host(self, name, address.split("/")[0])
        sh("ip", "netns", "add", h.namespace)
        sh("ip", "-n", h.namespace, "link", "set", "lo", "up")
        self._link(h.namespace, "eth0", segment, address)
        if address6:
            # nodad: usable at once, not after duplicate address detection
            sh("ip", "-n", h.namespace, "addr", "add", address6, "dev", "eth0", "nodad")
            h.address6 = address6.split("/")[0]
        if gateway:
            sh("ip", "-n", h.namespace, "route", "add", "default", "via", gateway)
        else:
            sh("ip", "-n", h.namespace, "route", "add", "224.0.0.0/4", "dev", "eth0")
        etc = "/etc/netns/" + h.namespace
        os.makedirs(etc, exist_ok=True)
        with open(os.path.join(etc, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n" + "".join(
                "%s %s\n" % (a, n) for n, a in (hosts or {}).items()))
        with open(os.path.join(etc, "resolv.conf"), "w") as f:
            f.write("nameserver 127.0.0.1\n")
        return h

    def set_hosts(self, host, hosts):
        with open("/etc/netns/%s/hosts" % host.namespace, "w") as f:
            f.write("127.0.0.1 localhost\n" + "".join("%s %s\n" % (a, n)
                                                      for n, a in hosts.items()))

    def router(self, name, wan, wan_address, lan, lan_address, upnp=False):
        """A home router: eth0 on segment wan, lan0 on segment lan, masquerading the LAN; what
        comes in from the WAN is forwarded only where a mapping says so. upnp: miniupnpd on
        the LAN side, answering UPnP IGD and NAT-PMP (it needs a public WAN address)."""
        r = Host(self, name, wan_address.split("/")[0])
        r.lan_address = lan_address.split("/")[0]
        sh("ip", "netns", "add", r.namespace)
        sh("ip", "-n", r.namespace, "link", "set", "lo", "up")
        self._link(r.namespace, "eth0", wan, wan_address)
        self._link(r.namespace, "lan0", lan, lan_address)
        r.run(["sysctl", "-qw", "net.ipv4.ip_forward=1"], check=True)
        rules = """table inet miniupnpd {
    chain forward {
        type filter hook forward priority 0; policy drop;
        ct state established,related accept
        iifname "lan0" accept
        jump miniupnpd
    }
    chain miniupnpd {
    }
    chain prerouting {
        type nat hook prerouting priority -100; policy accept;
        jump prerouting_miniupnpd
    }
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        jump postrouting_miniupnpd
        oifname "eth0" masquerade
    }
    chain prerouting_miniupnpd {
    }
    chain postrouting_miniupnpd {
    }
}
"""
        r.run(["nft", "-f", "-"], input=rules.encode(), check=True)
        if upnp:
            conf = os.path.join(self.work, name + "-miniupnpd.conf")
            lan_net = lan_address.split(".")[:3]
            with open(conf, "w") as f:
                f.write("ext_ifname=eth0\nlistening_ip=lan0\nport=0\nenable_natpmp=yes\n"
                        "enable_upnp=yes\nsecure_mode=yes\nsystem_uptime=no\n"
                        "upnp_table_name=miniupnpd\nupnp_nat_table_name=miniupnpd\n"
                        "upnp_forward_chain=miniupnpd\nupnp_nat_chain=prerouting_miniupnpd\n"
                        "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                        "uuid=3b6bd3ad-0f7a-4e0d-9a4b-3f0a7c6b2a11\n"
                        "lease_file=%s\n"
                        "allow 1024-65535 %s.0/24 1024-65535\n"
                        "deny 0-65535 0.0.0.0/0 0-65535\n" % (
                            os.path.join(self.work, name + "-leases"), ".".join(lan_net)))
            r.miniupnpd = r.start([MINIUPNPD, "-f", conf, "-d", "-P",
                                   os.path.join(self.work, name + ".pid")],
                                  os.path.join(self.work, name + "-miniupnpd.log"))
            # It answers once its NAT-PMP socket is open.
            for _ in range(100):
                out = r.run(["ss", "-uln"], capture_output=True, text=True).stdout
                if ":5351" in out:
                    break
                time.sleep(0.05)
        return r

    def mapped_ports(self, router):
        """The ports the router forwards now, as (protocol, port) pairs."""
        out = router.run(["nft", "list", "chain", "inet", "miniupnpd", "prerouting_miniupnpd"],
                         capture_output=True, text=True).stdout
        found = []
        for line in out.splitlines():
            if "dport" in line and "dnat" in line:
                protocol = "TCP" if "0x6 " in line or " tcp " in line else "UDP"
                found.append((protocol, int(line.split("dport")[1].split()[0])))
        return sorted(found)

    def namespaces(self):
        out = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
        return [l.split()[0] for l in out.splitlines() if l.startswith(self.prefix)]

    def teardown(self):
        """Ends every process in the lab's namespaces (only the lab's run there), by id, then
        removes the namespaces and their /etc/netns files. Safe to call again."""
        for p in self.processes:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = []
            for n in self.namespaces():
                out = subprocess.run(["ip", "netns", "pids", n], capture_output=True, text=True)
                pids += [int(x) for x in out.stdout.split()]
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + 5
            while pids and time.monotonic() < deadline:
                pids = [p for p in pids if os.path.exists("/proc/%d" % p)]
                time.sleep(0.05)
        for p in self.processes:
            try:
                p.wait(1)
            except subprocess.TimeoutExpired:
                pass
        self.processes = []
        for n in self.namespaces():
            sh("ip", "netns", "del", n, check=False)
            etc = "/etc/netns/" + n
            if os.path.isdir(etc):
                for f in os.listdir(etc):
                    os.unlink(os.path.join(etc, f))
                os.rmdir(etc)
