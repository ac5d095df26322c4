"""The clients of the swarm, each started inside its host's namespace with a profile of its own
and an environment of only what it needs: aria2c, transmission-daemon (its RPC), qbittorrent-nox
(its WebUI API), libtorrent nodes (lt_node.py), and the program's own download (swarm_leecher,
the job driven as the window drives it)."""
import base64
import http.client
import json
import os
import shutil
import signal
import subprocess
import threading
import time
import uuid

from network import in_namespace

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, which has libtorrent's bindings


def base_env(home):
    return {"HOME": home, "PATH": "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
            "LANG": "C.UTF-8"}


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def listening(pid, port):
    """Whether the namespace of pid has a TCP socket listening on port."""
    try:
        for name in ("tcp", "tcp6"):
            with open("/proc/%d/net/%s" % (pid, name)) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[3] == "0A" and int(fields[1].split(":")[1], 16) == port:
                        return True
    except (FileNotFoundError, ProcessLookupError):
        pass
    return False


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise RuntimeError("timed out waiting for " + what)


class Process:
    """A client's process: ip netns exec replaces itself with the client, so the pid is the
    client's."""

    def __init__(self, host, argv, env, log, stdin=subprocess.DEVNULL, stdout=None):
        self.log = open(log, "a")
        self.popen = subprocess.Popen(host.command(argv, env), stdin=stdin,
                                      stdout=stdout if stdout is not None else self.log,
                                      stderr=self.log, start_new_session=True)
        self.pid = self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def stop(self, grace=10):
        if self.alive():
            self.popen.send_signal(signal.SIGTERM)
        try:
            self.popen.wait(grace)
        except subprocess.TimeoutExpired:
            self.popen.kill()
            self.popen.wait()
        self.log.close()


def usage(pid):
    """CPU seconds so far and peak resident memory (VmHWM) in MB, and the anonymous part now."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        hwm = anon = 0.0
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    hwm = int(line.split()[1]) / 1024.0
                elif line.startswith("RssAnon:"):
                    anon = int(line.split()[1]) / 1024.0
        return cpu, hwm, anon
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


# ---- Seeders ----

class Aria2Seeder:
    """aria2c seeding every torrent it is given, each from its own folder; partial ones check
    what is there and take only the files selected (the folder holds only those)."""

    def __init__(self, host, tool, work, downloads, upload_kib, extra=None):
        self.host, self.tool, self.work = host, tool, work
        self.downloads, self.upload_kib = downloads, upload_kib
        self.extra = extra or []
        os.makedirs(work, exist_ok=True)
        with open(os.path.join(work, "input.txt"), "w") as f:
            for d in downloads:
                f.write("%s\n  dir=%s\n" % (d["torrent"], d["dir"]))
                if d.get("select"):
                    f.write("  select-file=%s\n  check-integrity=true\n" %
                            ",".join(str(i + 1) for i in d["select"]))
                else:
                    f.write("  bt-seed-unverified=true\n")
        self.process = None

    def start(self):
        home = fresh_dir(os.path.join(self.work, "home"))
        self.process = Process(self.host, [
            self.tool, "--no-conf", "-i", os.path.join(self.work, "input.txt"),
            "--seed-ratio=0.0", "--listen-port=6881", "--enable-dht=false",
            "--enable-dht6=false", "--bt-enable-lpd=false",
            "--max-overall-upload-limit=%dK" % self.upload_kib, "--summary-interval=0",
            "--console-log-level=warn", "--file-allocation=none"] + self.extra,
            base_env(home), os.path.join(self.work, "aria2c.log"))

    def ready(self):
        return listening(self.process.pid, 6881)

    def stop(self):
        self.process.stop()


class Transmission:
    """transmission-daemon with a configuration of its own, driven through its RPC on the
    namespace's loopback (the interface transmission-remote speaks; asked directly, since a
    poll twice a second through a new transmission-remote each time would load the machine the
    leechers run on)."""

    PORT = 9091

    def __init__(self, host, work, settings=None):
        self.host, self.work = host, work
        self.settings = settings or {}
        self.process = None
        self.session_id = ""

    def start(self, fresh=True):
        conf = os.path.join(self.work, "config")
        if fresh:
            fresh_dir(self.work)
            os.makedirs(conf)
        # RPC on the loopback without a password; files named as they end, and no
        # preallocation, so that the bytes on disk say what has arrived (neither changes what
        # goes over the wire).
        settings = {"rpc-bind-address": "127.0.0.1", "rpc-port": self.PORT,
                    "rpc-authentication-required": False, "rpc-whitelist-enabled": False,
                    "rpc-host-whitelist-enabled": False, "rename-partial-files": False,
                    "preallocation": 0, "message-level": 1,
                    "download-dir": os.path.join(self.work, "downloads")}
        settings.update(self.settings)
        if fresh:
            with open(os.path.join(conf, "settings.json"), "w") as f:
                json.dump(settings, f, indent=1)
        self.process = Process(self.host, ["transmission-daemon", "-f", "-g", conf],
                               base_env(self.work), os.path.join(self.work, "..",
                                                                 os.path.basename(self.work) +
                                                                 ".log"))
        wait_for(lambda: listening(self.process.pid, self.PORT), 20, "transmission's RPC")

    def rpc(self, method, arguments=None):
        def call():
            for _ in range(3):
                c = http.client.HTTPConnection("127.0.0.1", self.PORT, timeout=10)
                c.request("POST", "/transmission/rpc",
                          json.dumps({"method": method, "arguments": arguments or {}}),
                          {"X-Transmission-Session-Id": self.session_id})
                r = c.getresponse()
                body = r.read()
                if r.status == 409:
                    self.session_id = r.getheader("X-Transmission-Session-Id")
                    continue
                return json.loads(body)
            raise RuntimeError("transmission's RPC refuses " + method)
        return in_namespace(self.host.namespace, call)

    def add(self, torrent, folder, unwanted=None):
        with open(torrent, "rb") as f:
            metainfo = base64.b64encode(f.read()).decode()
        arguments = {"metainfo": metainfo, "download-dir": folder}
        if unwanted:
            arguments["files-unwanted"] = list(unwanted)
        reply = self.rpc("torrent-add", arguments)
        if reply.get("result") != "success":
            raise RuntimeError("transmission does not take %s: %s" % (torrent, reply))
        added = reply["arguments"].get("torrent-added") or reply["arguments"].get(
            "torrent-duplicate")
        return added["id"]

    def status(self, torrent_id):
        reply = self.rpc("torrent-get", {"ids": [torrent_id], "fields": [
            "percentDone", "leftUntilDone", "peersConnected", "error", "errorString", "status"]})
        t = reply["arguments"]["torrents"]
        return t[0] if t else None

    def complete(self, torrent_id):
        s = self.status(torrent_id)
        return bool(s) and s["leftUntilDone"] == 0 and s["status"] in (5, 6)  # seed wait, seed

    def stop(self):
        if self.process and self.process.alive():
            try:
                self.rpc("session-close")
            except (OSError, RuntimeError):
                pass
            self.process.stop()


class QBittorrent:
    """qbittorrent-nox with a profile of its own, driven through its WebUI API on the
    namespace's loopback (no login from there)."""

    PORT = 8080

    def __init__(self, host, work, preferences=None):
        self.host, self.work = host, work
        self.preferences = preferences or {}
        self.process = None

    def start(self, fresh=True):
        if fresh:
            fresh_dir(self.work)
            conf = os.path.join(self.work, "profile", "qBittorrent", "config")
            os.makedirs(conf)
            with open(os.path.join(conf, "qBittorrent.conf"), "w") as f:
                f.write("[LegalNotice]\nAccepted=true\n\n[Preferences]\n"
                        "WebUI\\LocalHostAuth=false\nWebUI\\Address=127.0.0.1\n"
                        "WebUI\\Port=%d\n" % self.PORT)
        self.process = Process(self.host, [
            "qbittorrent-nox", "--profile=" + os.path.join(self.work, "profile")],
            base_env(self.work), os.path.join(self.work, "..", os.path.basename(self.work) +
                                              ".log"))
        wait_for(lambda: listening(self.process.pid, self.PORT), 30, "qBittorrent's WebUI")
        if fresh and self.preferences:
            self.api("app/setPreferences", {"json": json.dumps(self.preferences)})

    def api(self, path, fields=None, files=None):
        def call():
            c = http.client.HTTPConnection("127.0.0.1", self.PORT, timeout=20)
            headers = {}
            body = None
            if files:
                boundary = uuid.uuid4().hex
                parts = []
                for k, v in (fields or {}).items():
                    parts.append(('--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n%s'
                                  '\r\n' % (boundary, k, v)).encode())
                for k, (name, data) in files.items():
                    parts.append(('--%s\r\nContent-Disposition: form-data; name="%s"; '
                                  'filename="%s"\r\nContent-Type: application/x-bittorrent'
                                  '\r\n\r\n' % (boundary, k, name)).encode() + data + b"\r\n")
                body = b"".join(parts) + ("--%s--\r\n" % boundary).encode()
                headers["Content-Type"] = "multipart/form-data; boundary=" + boundary
            elif fields is not None:
                from urllib.parse import urlencode
                body = urlencode(fields)
                headers["Content-Type"] = "application/x-www-form-urlencoded"
            c.request("POST" if body is not None else "GET", "/api/v2/" + path, body, headers)
            r = c.getresponse()
            data = r.read()
            if r.status != 200:
                raise RuntimeError("qBittorrent's %s: %d %s" % (path, r.status, data[:200]))
            return data
        return in_namespace(self.host.namespace, call)

    def add(self, torrent, folder, paused=False, skip_check=False):
        with open(torrent, "rb") as f:
            data = f.read()
        fields = {"savepath": folder, "paused": "true" if paused else "false",
                  "skip_checking": "true" if skip_check else "false"}
        reply = self.api("torrents/add", fields, {"torrents": (os.path.basename(torrent), data)})
        if reply.strip() != b"Ok.":
            raise RuntimeError("qBittorrent does not take %s: %s" % (torrent, reply))

    def torrents(self):
        return json.loads(self.api("torrents/info"))

    def find(self, name):
        for t in self.torrents():
            if t["name"] == name:
                return t
        return None

    def stop(self):
        if self.process and self.process.alive():
            try:
                self.api("app/shutdown", {})
            except (OSError, RuntimeError):
                pass
            self.process.stop(grace=15)


class LtNode:
    def __init__(self, host, work, args):
        self.host, self.work, self.args = host, work, args
        self.process = None

    def start(self):
        os.makedirs(self.work, exist_ok=True)
        self.process = Process(self.host, [PYTHON, os.path.join(HERE, "lt_node.py")] + self.args,
                               base_env(self.work), os.path.join(self.work, "lt_node.log"),
                               stdout=subprocess.PIPE)
        line = self.process.popen.stdout.readline()
        if b"ready" not in line:
            raise RuntimeError("a libtorrent node did not start (%s)" % self.work)

    def stop(self):
        self.process.stop()


# ---- Leechers: each is started, given a torrent and a folder, polled, and stopped ----

class ProgramLeecher:
    """The program's download: swarm_leecher, the job itself, with a fresh profile as HOME (no
    aria2.conf, no DHT state) and the project's tool in its program folder."""

    name = "program"

    def __init__(self, host, work, leecher, tool, log_level=None):
        self.host, self.work, self.leecher, self.tool = host, work, leecher, tool
        self.log_level = log_level
        self.lines = {}
        self.peers = 0
        self.tool_pids = []

    def start(self):
        fresh_dir(self.work)
        folder = os.path.join(self.work, "program")
        os.makedirs(folder)
        os.symlink(self.tool, os.path.join(folder, "aria2c"))
        os.makedirs(os.path.join(self.work, "home"))
        if self.log_level:
            # The program's runs read the configuration in its folder: the tool's log beside it.
            with open(os.path.join(folder, "aria2.conf"), "w") as f:
                f.write("log=%s\nlog-level=%s\n" % (os.path.join(self.work, "aria2.log"),
                                                     self.log_level))

    def add(self, torrent, folder):
        self.process = Process(
            self.host, [self.leecher, os.path.join(self.work, "program"), torrent, folder],
            base_env(os.path.join(self.work, "home")), os.path.join(self.work, "leecher.log"),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        added = threading.Event()

        def read():
            for raw in self.process.popen.stdout:
                key, _, value = raw.decode().strip().partition(": ")
                if key == "peers":
                    self.peers = int(value)
                elif key == "tool_pid":
                    self.tool_pids.append(int(value))
                else:
                    self.lines.setdefault(key, float(value))
                if key == "added":
                    added.set()
            added.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        added.wait(60)
        if "added" not in self.lines:
            raise RuntimeError("the program did not start its download (see %s)" % self.work)
        return self.lines["added"]

    def poll(self):
        """(the client's word that it is complete, the peers it reports now)"""
        return "done" in self.lines, self.peers

    def usage(self):
        """The tool's CPU and memory, with the job's own CPU added."""
        if not self.tool_pids:
            return None
        tool = usage(self.tool_pids[-1])
        own = usage(self.process.pid)
        if not tool or not own:
            return None
        return tool[0] + own[0], tool[1], tool[2]

    def stop(self):
        try:
            self.process.popen.stdin.write(b"stop\n")
            self.process.popen.stdin.close()
        except (BrokenPipeError, AttributeError):
            pass
        try:
            self.process.popen.wait(20)
        except subprocess.TimeoutExpired:
            pass
        self.process.stop()


class QBittorrentLeecher:
    name = "qbittorrent"

    def __init__(self, host, work, preferences=None):
        self.client = QBittorrent(host, work, preferences)
        self.torrent_name = None

    def start(self):
        self.client.start()

    def add(self, torrent, folder):
        import libtorrent as lt
        self.torrent_name = lt.torrent_info(torrent).name()
        t0 = time.monotonic()
        self.client.add(torrent, folder)
        return t0

    def poll(self):
        t = self.client.find(self.torrent_name)
        if not t:
            return False, 0
        done = t["progress"] >= 1.0 or t["state"] in (
            "uploading", "stalledUP", "forcedUP", "queuedUP", "pausedUP")
        return done, t["num_seeds"] + t["num_leechs"]

    def usage(self):
        return usage(self.client.process.pid)

    def stop(self):
        self.client.stop()


class TransmissionLeecher:
    name = "transmission"

    def __init__(self, host, work):
        self.client = Transmission(host, work)
        self.id = None

    def start(self):
        self.client.start()

    def add(self, torrent, folder):
        t0 = time.monotonic()
        self.id = self.client.add(torrent, folder)
        return t0

    def poll(self):
        s = self.client.status(self.id)
        if not s:
            return False, 0
        if s["error"]:
            raise RuntimeError("transmission: " + s["errorString"])
        return self.client.complete(self.id), s["peersConnected"]

    def usage(self):
        return usage(self.client.process.pid)

    def stop(self):
        self.client.stop()
