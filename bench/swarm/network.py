"""The swarm's network: one namespace per host, each host's eth0 a veth pair to one bridge in a
hub namespace. A host with a delay or a loss reaches the bridge through a link in user space
instead, since this kernel has no netem: its veth ends on a bridge of its own with tap A; a VDE
hub switch on tap A; wirefilter between that switch and tap B; tap B on the main bridge. The
namespaces have no route beyond 198.18.0.0/16 (the range set aside for benchmarks), so nothing
leaves them; every host knows every other's address statically (a lost ARP reply would stall
a connection for a second)."""
import ctypes
import os
import signal
import subprocess
import threading
import time

# QUARVEL_SWARM_NAME keeps two swarms on one machine apart: each removes only its own.
PREFIX = os.environ.get("QUARVEL_SWARM_NAME", "qsw") + "-"
HUB = PREFIX + "hub"
CLONE_NEWNET = 0x40000000


def sh(*args, check=True, **kwargs):
    return subprocess.run(list(args), check=check, **kwargs)


def ip(*args):
    sh("ip", *args)


def our_namespaces():
    out = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    return [line.split()[0] for line in out.splitlines() if line.startswith(PREFIX)]


def pids_in(namespace):
    out = subprocess.run(["ip", "netns", "pids", namespace], capture_output=True, text=True)
    return [int(p) for p in out.stdout.split()]


def teardown():
    """Ends every process in the swarm's namespaces (only ours run there), by id, then removes
    the namespaces and their /etc/netns files. Safe to call again, and after a run that died."""
    namespaces = our_namespaces()
    for sig in (signal.SIGTERM, signal.SIGKILL):
        alive = [p for n in namespaces for p in pids_in(n)]
        for p in alive:
            try:
                os.kill(p, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        while alive and time.monotonic() < deadline:
            alive = [p for n in namespaces for p in pids_in(n)]
            time.sleep(0.1)
    for n in namespaces:
        sh("ip", "netns", "del", n, check=False)
        etc = "/etc/netns/" + n
        if os.path.isdir(etc):
            for f in os.listdir(etc):
                os.unlink(os.path.join(etc, f))
            os.rmdir(etc)


_libc = ctypes.CDLL(None, use_errno=True)


def in_namespace(namespace, function, *args):
    """Runs function in a thread that has joined the namespace, so that the sockets it opens
    (the clients' web and RPC interfaces on the namespace's loopback) are the namespace's."""
    result = {}

    def body():
        with open("/var/run/netns/" + namespace) as f:
            if _libc.setns(f.fileno(), CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns " + namespace)
        try:
            result["value"] = function(*args)
        except BaseException as e:  # handed to the caller
            result["error"] = e

    thread = threading.Thread(target=body)
    thread.start()
    thread.join()
    if "error" in result:
        raise result["error"]
    return result["value"]


class Host:
    def __init__(self, name, address, index, rtt_ms=0, loss_percent=0.0):
        self.name = name
        self.namespace = PREFIX + name
        self.address = address
        self.index = index
        self.rtt_ms = rtt_ms
        self.loss_percent = loss_percent
        self.mac = "02:00:" + ":".join("%02x" % int(b) for b in address.split("."))

    def command(self, argv, env=None):
        """argv run inside the host's namespace, with exactly the environment given."""
        prefix = ["ip", "netns", "exec", self.namespace]
        if env is not None:
            prefix += ["env", "-i"] + ["%s=%s" % kv for kv in env.items()]
        return prefix + list(argv)


class Network:
    def __init__(self, run_dir):
        self.run_dir = run_dir
        self.hosts = []
        os.makedirs(run_dir, exist_ok=True)
        ip("netns", "add", HUB)
        ip("-n", HUB, "link", "set", "lo", "up")
        ip("-n", HUB, "link", "add", "br0", "type", "bridge")
        ip("-n", HUB, "link", "set", "br0", "up")

    def add_host(self, name, address, rtt_ms=0, loss_percent=0.0, hosts_file=None):
        """A host at address/16; rtt_ms and loss_percent are made on its link, half the delay
        each way and the loss on both directions. hosts_file: its /etc/hosts (ip netns exec
        puts /etc/netns/NAME/hosts in its place)."""
        h = Host(name, address, len(self.hosts) + 1, rtt_ms, loss_percent)
        self.hosts.append(h)
        ns, i = h.namespace, h.index
        if hosts_file is not None:
            os.makedirs("/etc/netns/" + ns, exist_ok=True)
            with open("/etc/netns/%s/hosts" % ns, "w") as f:
                f.write(hosts_file)
            # No resolver to ask: names are the hosts file's alone.
            with open("/etc/netns/%s/resolv.conf" % ns, "w") as f:
                f.write("nameserver 127.0.0.1\n")
        ip("netns", "add", ns)
        ip("-n", ns, "link", "set", "lo", "up")
        ip("-n", HUB, "link", "add", "v%d" % i, "type", "veth", "peer", "name", "eth0",
           "netns", ns)
        ip("-n", ns, "link", "set", "eth0", "address", h.mac)
        ip("-n", ns, "addr", "add", address + "/16", "dev", "eth0")
        ip("-n", ns, "link", "set", "eth0", "up")
        if not rtt_ms and not loss_percent:
            ip("-n", HUB, "link", "set", "v%d" % i, "master", "br0")
            ip("-n", HUB, "link", "set", "v%d" % i, "up")
            return h
        a, b, br = "ta%d" % i, "tb%d" % i, "bx%d" % i
        for tap in (a, b):
            ip("-n", HUB, "tuntap", "add", "dev", tap, "mode", "tap")
        ip("-n", HUB, "link", "add", br, "type", "bridge")
        for dev, master in (("v%d" % i, br), (a, br), (b, "br0")):
            ip("-n", HUB, "link", "set", dev, "master", master)
        for dev in (br, "v%d" % i, a, b):
            ip("-n", HUB, "link", "set", dev, "up")
        sock = os.path.join(self.run_dir, "vde-%s" % name)
        log = open(os.path.join(self.run_dir, "vde-%s.log" % name), "w")
        sh("ip", "netns", "exec", HUB, "vde_switch", "--daemon", "--hub", "--tap", a, "--sock",
           sock, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        for _ in range(50):
            if os.path.exists(os.path.join(sock, "ctl")):
                break
            time.sleep(0.05)
        shape = "-d %s" % (rtt_ms / 2.0) if rtt_ms else ""
        if loss_percent:
            shape += " -l %s" % loss_percent
        # wirefilter reads commands from its standard input: one that never ends keeps it up.
        sh("ip", "netns", "exec", HUB, "setsid", "-f", "sh", "-c",
           "sleep infinity | exec wirefilter -v %s:tap://%s %s" % (sock, b, shape),
           stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        return h

    def finish(self):
        """Static neighbours everywhere, once every host is there."""
        for h in self.hosts:
            lines = "".join("neigh replace %s lladdr %s dev eth0 nud permanent\n" %
                            (o.address, o.mac) for o in self.hosts if o is not h)
            sh("ip", "-n", h.namespace, "-batch", "-", input=lines.encode())

    def ping_ms(self, source, target, count=10):
        """The average round trip from one host to another, in milliseconds."""
        out = subprocess.run(source.command(["ping", "-n", "-q", "-c", str(count), "-i", "0.1",
                                             target.address]),
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            if "min/avg/max" in line:
                return float(line.split("=")[1].split("/")[1])
        return float("nan")
