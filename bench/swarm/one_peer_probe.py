"""What one distant peer's transfer to the program's tool looks like from inside: the swarm's
single libtorrent seeder at a set round trip (and upload cap, if given), the program's download
(swarm_leecher, the job's own arguments) with the tool's debug log switched on from the
aria2.conf in the program's folder, which the program's runs read; meanwhile `ss -tin` on both
ends every 100 ms, and TCP_NODELAY read from the live peer sockets of both processes (their
descriptors borrowed with pidfd_getfd). Prints what it found; run as root, not beside
scripts/bench-swarm with the same QUARVEL_SWARM_NAME (it makes the same namespaces).

    one_peer_probe.py --tool ARIA2C --leecher SWARM_LEECHER --logs DIR [--rtt 70] [--upload-kib N]
"""
import argparse
import ctypes
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

import bench_swarm
import network
from clients import LtNode, ProgramLeecher, fresh_dir

SYS_PIDFD_GETFD = 438
_libc = ctypes.CDLL(None, use_errno=True)


def peer_sockets(pid, remote):
    """The descriptors of pid's TCP sockets whose far end is remote ("IP:PORT")."""
    ip_hex = "".join("%02X" % int(b) for b in reversed(remote.split(":")[0].split(".")))
    port = remote.split(":")[1]
    inodes = set()
    with open("/proc/%d/net/tcp" % pid) as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[2].startswith(ip_hex + ":") and (
                    port == "*" or int(fields[2].split(":")[1], 16) == int(port)):
                inodes.add(fields[9])
    out = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:[") and target[8:-1] in inodes:
            out.append(int(fd))
    return out


def nodelay(pid, fd):
    pidfd = os.pidfd_open(pid)
    try:
        mine = _libc.syscall(SYS_PIDFD_GETFD, pidfd, fd, 0)
        if mine < 0:
            return None
        s = socket.socket(fileno=mine)
        try:
            return bool(s.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY))
        finally:
            s.close()
    finally:
        os.close(pidfd)


def ss_samples(host, peer, stop, into):
    while not stop.is_set():
        out = subprocess.run(host.command(["ss", "-tinH", "dst", peer]), capture_output=True,
                             text=True).stdout
        # ss leaves out what is 0.
        fields = {"unacked": "0", "notsent": "0"}
        for token in out.split():
            if ":" in token and not token[0].isdigit():
                k, _, v = token.partition(":")
                fields[k] = v
            elif token == "app_limited":
                fields["app_limited"] = "1"
        if "rtt" in fields:
            into.append((time.monotonic(), fields))
        time.sleep(0.1)


LOG_TIME = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+)")


def read_debug_log(path, seeder):
    """Each block's request and arrival times, from the tool's debug log."""
    sent, arrived = {}, {}
    with open(path, errors="replace") as f:
        for line in f:
            m = LOG_TIME.match(line)
            if not m or seeder not in line:
                continue
            t = time.mktime(time.strptime(m.group(1)[:19], "%Y-%m-%d %H:%M:%S")) + float(
                "0" + m.group(1)[19:])
            r = re.search(r"To: [\d.:]+ request index=(\d+), begin=(\d+)", line)
            if r:
                sent.setdefault((int(r.group(1)), int(r.group(2))), t)
            p = re.search(r"From: [\d.:]+ piece index=(\d+), begin=(\d+)", line)
            if p:
                arrived.setdefault((int(p.group(1)), int(p.group(2))), t)
    return sent, arrived


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--leecher", required=True)
    parser.add_argument("--logs", required=True)
    parser.add_argument("--rtt", type=int, default=70)
    parser.add_argument("--upload-kib", type=int, default=0, help="the seeder's cap; 0: none")
    parser.add_argument("--work", default="/dev/shm/quarvel-swarm")
    args = parser.parse_args()
    os.makedirs(args.logs, exist_ok=True)
    swarm_args = argparse.Namespace(tool=args.tool, seeder_tool=None, tool_log=None, leecher=args.leecher,
                                    work=args.work,
                                    logs=args.logs, rounds=1, rtts=[args.rtt])
    network.teardown()
    s = bench_swarm.Swarm(swarm_args)
    try:
        s.make_content()
        s.build()
        s.start_tracker()
        host = s.one_hosts[args.rtt]
        seeder = LtNode(host, os.path.join(args.work, "seed", host.name), [
            "seed", "--listen", "%s:6881" % host.address, "--torrent", s.one[args.rtt].path,
            "--save", s.one_dir, "--upload-kib", str(args.upload_kib)])
        seeder.start()
        print("ping_ms: %.1f" % s.net.ping_ms(s.leech_host, host))

        leecher = ProgramLeecher(s.leech_host, os.path.join(args.work, "leecher"), args.leecher,
                                 args.tool)
        start = leecher.start
        debug_log = os.path.join(args.logs, "aria2-debug.log")

        def start_with_debug_log():
            start()
            # The program's runs read the configuration in its own folder, and no other.
            with open(os.path.join(args.work, "leecher", "program", "aria2.conf"), "w") as f:
                f.write("log=%s\nlog-level=debug\n" % debug_log)
        leecher.start = start_with_debug_log

        stop = threading.Event()
        near, far = [], []
        peer = "%s:6881" % host.address
        threads = [threading.Thread(target=ss_samples, args=(s.leech_host, peer, stop, near)),
                   threading.Thread(target=ss_samples, args=(host, s.leech_host.address, stop,
                                                             far))]
        flags = {}

        def read_flags():
            while not stop.is_set():
                try:
                    if leecher.tool_pids:
                        for fd in peer_sockets(leecher.tool_pids[-1], peer):
                            flags.setdefault("tool", set()).add(nodelay(leecher.tool_pids[-1],
                                                                        fd))
                        for fd in peer_sockets(seeder.process.pid, s.leech_host.address + ":*"):
                            flags.setdefault("seeder", set()).add(nodelay(seeder.process.pid,
                                                                          fd))
                except (FileNotFoundError, ProcessLookupError):
                    pass  # the tool has ended
                time.sleep(0.2)
        threads.append(threading.Thread(target=read_flags))
        for t in threads:
            t.start()
        try:
            r = s.measure(leecher, s.one[args.rtt], 200)
        finally:
            stop.set()
            for t in threads:
                t.join()
        print("last_byte_seconds: %s" % bench_swarm.fmt(r["last"]))
        print("done_seconds: %s" % bench_swarm.fmt(r["done"]))
        # Every value read through the run (a socket that changed would show both).
        for side in ("tool", "seeder"):
            print("tcp_nodelay_%s_peer_socket: %s" % (side, "/".join(
                sorted(str(v) for v in flags.get(side, ())))))

        sent, arrived = read_debug_log(debug_log, host.address)
        waits = sorted(arrived[k] - sent[k] for k in arrived if k in sent)
        events = sorted([(t, 1) for t in sent.values()] + [(t, -1) for t in arrived.values()])
        in_flight, level = [], 0
        for t, d in events:
            level += d
            in_flight.append(level)
        if waits:
            print("blocks: %d" % len(waits))
            print("block_request_to_arrival_ms_median: %.0f" % (1000 * statistics.median(waits)))
            print("block_request_to_arrival_ms_p10_p90: %.0f %.0f" % (
                1000 * waits[len(waits) // 10], 1000 * waits[9 * len(waits) // 10]))
        if in_flight:
            hist = {}
            for n in in_flight:
                hist[n] = hist.get(n, 0) + 1
            print("requests_in_flight_median: %d" % statistics.median(in_flight))
            print("requests_in_flight_max: %d" % max(in_flight))
            print("requests_in_flight_histogram: %s" % " ".join(
                "%d:%d" % kv for kv in sorted(hist.items())))
            # How fast the number grows: the most in flight in each second from the first
            # request, and the blocks that arrived in it.
            start = events[0][0]
            seconds = {}
            for (t, d), n in zip(events, in_flight):
                top, got = seconds.get(int(t - start), (0, 0))
                seconds[int(t - start)] = (max(top, n), got + (d < 0))
            print("requests_in_flight_by_second: %s" % " ".join(
                "%d/%d" % seconds.get(i, (0, 0)) for i in range(max(seconds) + 1)))
        for name, rows in (("tool", near), ("seeder", far)):
            if not rows:
                continue
            def values(key):
                return [float(re.match(r"[\d.]+", f[key]).group()) for _, f in rows
                        if key in f and re.match(r"[\d.]+", f[key])]
            for key in ("rtt", "cwnd", "unacked", "notsent", "snd_wnd", "rcv_space"):
                v = values(key)
                if v:
                    print("ss_%s_%s_median: %.1f (%d samples)" % (name, key,
                                                                 statistics.median(v), len(v)))
            print("ss_%s_samples_with_unsent_bytes: %d of %d" % (
                name, sum(1 for _, f in rows if int(f.get("notsent", "0")) > 0), len(rows)))
            print("ss_%s_app_limited_samples: %d of %d" % (
                name, sum(1 for _, f in rows if "app_limited" in f), len(rows)))
    finally:
        network.teardown()
        shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
