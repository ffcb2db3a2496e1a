#!/usr/bin/env python3
"""Benchmarks the headless controller against the same aria2c fed the same URL list.

Called by bench/run.sh, normally inside its own network and PID namespaces, so that the engine's fixed RPC port
and the kill-by-name of the engine cannot meet any other engine on the machine. Standard library only.

For every package shape and server it runs, per repetition and in this order: the headless controller (real
500 ms tick) from its start to "mode: 3" (ReadyToInstall), then `aria2c --conf-path=<the program's configuration>
-i <urls> -j1` and the same with -j5. The input file gives aria2c every download with the options the program
gives the engine with it (allow-overwrite, auto-file-renaming, out, and where the package has digests the
checksum and check-integrity), so both do the same work. Each run gets a fresh download folder, removed
afterwards. Every figure printed is a ratio or a figure measured in this run; nothing is compared with a fixed
limit. Ratios are taken within a repetition (the three runs follow each other).

Loopback shapes (1x1GiB, 20x50MiB, 200x4MiB): the mirror, nginx and the mirror throttled, all serving without
digests (mirror --no-digests; nginx the same documents) and the runner without a key, as the package was
before it was signed: these rows measure the downloading, and what the digests cost is the verification
section's.

Round-trip shapes (60x512KiB, 20x8MiB): nginx behind bench/delay_line.py, which holds every chunk for half the
round trip (--rtt-ms, default 80) each way, charges a round trip for every new connection and gives every
connection its own link of --link-rate bytes per second (default 4 MB/s). The package is signed for the run (a
key pair from `morvel-mirror keygen` in the work folder, removed with the shape) with the delay line's address
as its base URL; the list and the seed come through the same line, the runner has the public key, so the engine
checks every file's SHA-256, and aria2c gets the same digests. The delay line logs when every request was sent
and when its first and last byte reached the client; from that come, per run: the start (to the package list's
request, the list's and the seed's round trips, the waits between them), the package phase (first package
request to last package byte), the end (last package byte to ReadyToInstall, or aria2c's exit), the files in
flight, and the refill: from a file's last byte to the request of the file that takes its place (the k-th file
to finish against the (k + slots)-th to start, slots being 1 for -j1 and the configuration's
max-concurrent-downloads otherwise).

Folder view (every shape): a 10 ms poller stats the download folder. A file's first byte is the moment it
appears (the engine creates it when the first response arrives); it is complete when its allocated blocks cover
its manifest size (the engine keeps up to its disk cache in memory and writes the rest when the file finishes,
so the size alone would run ahead of the data). gap -j1 = appearance of file i+1 - completion of file i; refill
as above, from the folder's times.

With --window, the window program is started under a private Xvfb first: time to the skin shown and memory,
with and without the web page (see measure_window).

Verification (last; --only-verification runs it alone): packages downloaded by the headless controller with
--install, in pairs of runs whose order turns round each repetition. Verified: the mirror signs the list and
gives every file's size and SHA-256, the runner has the public key (MORVEL_PACKAGE_PUBLIC_KEY, from a key pair
made for the run), so the engine gets every file with its checksum and integrity checking, and the installer is
hashed again before it is started. Unverified: an unsigned list and a seed of names only (mirror --no-digests),
no key, the log says "unsigned package". Two cases: 1 GiB in one part on loopback (--verification-reps pairs)
and 1 GiB in --throttled-files parts from mirrors throttled to --throttled-rate bytes per second, all
connections together (--throttled-reps pairs), where the engine's hash of a finished part overlaps the parts
still in flight. The installer is "started" through a stand-in xdg-open that notes the moment. Per run: start
to the installer started and to "mode: 3" (ReadyToInstall), to the last part's data on disk, to the engine done with
every part (its control file <name>.aria2 gone: after the engine's own hash, when it has one), and the engine's
and the controller's CPU; ratios are verified over unverified within each pair. aria2c alone is run on the same
files with and without the same per-file options (-j1 for one part, -j5 for several).
"""

import argparse
import datetime
import os
import platform
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

KIB = 1 << 10
GIB = 1 << 30
MIB = 1 << 20
TICK = 0.5
CLK_TCK = os.sysconf("SC_CLK_TCK")

# name: (bytes, files, behind the delay line)
SHAPES = {
    "1x1GiB": (1 * GIB, 1, False),
    "20x50MiB": (20 * 50 * MIB, 20, False),
    "200x4MiB": (200 * 4 * MIB, 200, False),
    "60x512KiB": (60 * 512 * KIB, 60, True),
    "20x8MiB": (20 * 8 * MIB, 20, True),
}
LIST_PATH = "/qd_setup.exe.data"
SEED_PATH = "/seed.gz"


def log(text):
    print(text, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port_file(path, proc, what):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            with open(path) as f:
                return int(f.readline())
        if proc.poll() is not None:
            raise RuntimeError(f"{what} ended at start-up (status {proc.returncode})")
        time.sleep(0.02)
    raise RuntimeError(f"{what} did not write its port file")


def wait_for_listen(port, proc, what):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            if proc.poll() is not None:
                raise RuntimeError(f"{what} ended at start-up (status {proc.returncode})")
            time.sleep(0.02)
    raise RuntimeError(f"{what} does not listen on {port}")


def stop(proc):
    if proc is not None and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def read_manifest(root):
    files = []
    with open(os.path.join(root, "manifest.txt")) as f:
        for line in f:
            size, name = line.rstrip("\n").split(" ", 1)
            files.append((name, int(size)))
    return files


def proc_cpu_seconds(pid):
    """utime + stime of the process itself (all its threads, none of its children)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def proc_status_kib(pid, key):
    """A figure of /proc/<pid>/status in KiB (VmRSS, VmHWM); 0 when the process is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def child_pids(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except OSError:
            pass
    return found


class FolderWatcher(threading.Thread):
    """Polls the download folder every 10 ms for the files of one run, all at once (see the module text). For the
    indices in `control` it also notes when the engine is done with the file: its control file <name>.aria2,
    there while the engine still owes the file, gone for good once the data is on disk, which the engine does only
    after its own hash when it was given one."""

    def __init__(self, folder, files, control=()):
        super().__init__(daemon=True)
        self.paths = [os.path.join(folder, os.path.basename(name)) for name, _ in files]
        self.sizes = [size for _, size in files]
        n = len(files)
        self.appear = [None] * n
        self.complete = [None] * n
        self.control = set(control)
        self.control_seen = [False] * n
        self.done = [None] * n
        self.halt = threading.Event()

    def run(self):
        pending = list(range(len(self.paths)))
        while pending and not self.halt.is_set():
            now = time.monotonic()
            left = []
            for i in pending:
                try:
                    st = os.stat(self.paths[i])
                except OSError:
                    st = None
                if st is not None:
                    if self.appear[i] is None:
                        self.appear[i] = now
                    if self.complete[i] is None and st.st_size >= self.sizes[i] and \
                            st.st_blocks * 512 >= self.sizes[i]:
                        self.complete[i] = now
                if i in self.control:
                    if os.path.exists(self.paths[i] + ".aria2"):
                        self.control_seen[i] = True
                    elif self.control_seen[i] and self.complete[i] is not None and self.done[i] is None:
                        self.done[i] = now
                if self.complete[i] is None or (i in self.control and self.done[i] is None):
                    left.append(i)
            pending = left
            time.sleep(0.01)

    def relative(self, t0):
        def rel(values):
            return [None if v is None else v - t0 for v in values]

        return {"appear": rel(self.appear), "complete": rel(self.complete), "done": rel(self.done)}


def check_folder(folder, files):
    for name, size in files:
        path = os.path.join(folder, os.path.basename(name))
        if not os.path.exists(path) or os.path.getsize(path) != size:
            return f"{os.path.basename(name)} missing or of the wrong size"
    return ""


def refills(starts, ends, slots):
    """The k-th file to end against the (k + slots)-th to start: how long a freed place stays empty."""
    a = sorted(t for t in starts if t is not None)
    c = sorted(t for t in ends if t is not None)
    return [a[k + slots] - c[k] for k in range(max(0, min(len(a) - slots, len(c))))]


def gaps_in_order(starts, ends):
    return [starts[i + 1] - ends[i] for i in range(len(starts) - 1)
            if starts[i + 1] is not None and ends[i] is not None]


def in_flight(intervals):
    """Mean and largest number of intervals open at once, over the span from the first start to the last end."""
    intervals = [(s, e) for s, e in intervals if s is not None and e is not None]
    if not intervals:
        return None, None
    span = max(e for _, e in intervals) - min(s for s, _ in intervals)
    mean = sum(e - s for s, e in intervals) / span if span > 0 else float(len(intervals))
    most = now = 0
    for _, step in sorted([(s, 1) for s, _ in intervals] + [(e, -1) for _, e in intervals]):
        now += step
        most = max(most, now)
    return mean, most


def read_line_log(path):
    """The delay line's request lines: (connection, sent, first byte, last byte, bytes, path, range)."""
    requests = []
    if not os.path.exists(path):
        return requests
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 8 and parts[0] == "req":
                def stamp(text):
                    return None if text == "-" else float(text)

                requests.append((int(parts[1]), float(parts[2]), stamp(parts[3]), stamp(parts[4]), int(parts[5]),
                                 parts[6], parts[7]))
    return requests


def link_timeline(requests, t0_wall, t1_wall, package_names, slots):
    """One run's requests through the delay line, times in seconds from the run's start."""
    mine = [r for r in requests if t0_wall <= r[1] <= t1_wall]
    out = {"requests": len(mine), "connections": len({r[0] for r in mine})}

    def first(path):
        hits = [r for r in mine if r[5] == path]
        if not hits:
            return None, None
        sent = min(r[1] for r in hits) - t0_wall
        last = max(r[3] for r in hits if r[3] is not None) - t0_wall if any(r[3] for r in hits) else None
        return sent, last

    out["list_sent"], out["list_done"] = first(LIST_PATH)
    out["seed_sent"], out["seed_done"] = first(SEED_PATH)
    files = {}
    for r in mine:
        if r[5].startswith("/package/") and os.path.basename(r[5]) in package_names:
            f = files.setdefault(r[5], [r[1], r[3], r[2]])
            f[0] = min(f[0], r[1])
            if r[3] is not None:
                f[1] = r[3] if f[1] is None else max(f[1], r[3])
            if r[2] is not None:
                f[2] = r[2] if f[2] is None else min(f[2], r[2])
    out["files"] = len(files)
    if files:
        starts = [v[0] - t0_wall for v in files.values()]
        ends = [None if v[1] is None else v[1] - t0_wall for v in files.values()]
        out["pkg_sent"] = min(starts)
        firsts = [v[2] - t0_wall for v in files.values() if v[2] is not None]
        out["pkg_first_byte"] = min(firsts) if firsts else None
        out["pkg_last_byte"] = max(e for e in ends if e is not None) if any(e is not None for e in ends) else None
        out["in_flight_mean"], out["in_flight_max"] = in_flight(list(zip(starts, ends)))
        out["refill"] = refills(starts, ends, slots)
        out["pkg_connections"] = len({r[0] for r in mine if r[5] in files})
    return out


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = args.work
        self.mirror_bin = os.path.join(args.build, "tools/mirror/morvel-mirror")
        self.headless_bin = os.path.join(args.build, "tools/headless/morvel-headless")
        self.conf = baseline_conf(args.conf, args.work)
        self.slots = conf_int(args.conf, "max-concurrent-downloads", 5)
        self.results = []  # dicts per (shape, server)
        self.procs = []
        self.run_counter = 0
        self.engine_wrapper = engine_wrapper(args.work)
        self.verify_entries = []

    # ---- servers ----

    def start_mirror(self, root, rate, tag=None, extra=()):
        tag = tag or ("mirror-rate" if rate else "mirror")
        port_file = os.path.join(self.work, tag + ".port")
        if os.path.exists(port_file):
            os.remove(port_file)
        cmd = [self.mirror_bin, "serve", "--root", root, "--port", "0", "--port-file", port_file,
               "--log", os.path.join(self.work, tag + ".log")]
        if rate:
            cmd += ["--rate", str(rate)]
        cmd += list(extra)
        out = open(os.path.join(self.work, tag + ".out"), "w")
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        port = wait_for_port_file(port_file, proc, tag)
        return proc, port

    def start_nginx(self, root, tag="nginx"):
        prefix = os.path.join(self.work, tag)
        os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
        os.makedirs(os.path.join(prefix, "temp"), exist_ok=True)
        port = free_port()
        user_line = "user root;" if os.geteuid() == 0 else ""
        conf = f"""{user_line}
worker_processes 2;
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/logs/error.log warn;
events {{ worker_connections 1024; }}
http {{
    default_type application/octet-stream;
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    client_body_temp_path {prefix}/temp/body;
    proxy_temp_path {prefix}/temp/proxy;
    fastcgi_temp_path {prefix}/temp/fastcgi;
    uwsgi_temp_path {prefix}/temp/uwsgi;
    scgi_temp_path {prefix}/temp/scgi;
    server {{
        listen 127.0.0.1:{port};
        root {root};
        location / {{ }}
    }}
}}
"""
        conf_path = os.path.join(prefix, "nginx.conf")
        with open(conf_path, "w") as f:
            f.write(conf)
        out = open(os.path.join(prefix, "nginx.out"), "w")
        proc = subprocess.Popen([self.args.nginx, "-p", prefix, "-c", conf_path, "-e",
                                 os.path.join(prefix, "logs/error.log")], stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        wait_for_listen(port, proc, "nginx")
        return proc, port

    def start_delay_line(self, upstream_port):
        port_file = os.path.join(self.work, "delay-line.port")
        line_log = os.path.join(self.work, "delay-line.log")
        for path in (port_file, line_log):
            if os.path.exists(path):
                os.remove(path)
        cmd = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "delay_line.py"),
               "--upstream", f"127.0.0.1:{upstream_port}", "--delay-ms", str(self.args.rtt_ms / 2),
               "--rate", str(self.args.link_rate), "--port-file", port_file, "--log", line_log]
        out = open(os.path.join(self.work, "delay-line.out"), "w")
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc, wait_for_port_file(port_file, proc, "delay line"), line_log

    def prepare_nginx_root(self, mirror_root, mirror_port, nginx_port):
        """The mirror's own seed, the mirror's package list with the base URL moved to nginx, the same files."""
        import urllib.request

        root = os.path.join(self.work, "nginx-root")
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        base = f"http://127.0.0.1:{mirror_port}"
        listing = urllib.request.urlopen(base + LIST_PATH).read().decode()
        seed = urllib.request.urlopen(base + SEED_PATH).read()
        listing = listing.replace(f"{base}/package", f"http://127.0.0.1:{nginx_port}/package")
        with open(os.path.join(root, LIST_PATH[1:]), "w") as f:
            f.write(listing)
        with open(os.path.join(root, SEED_PATH[1:]), "wb") as f:
            f.write(seed)
        os.symlink(os.path.join(mirror_root, "package"), os.path.join(root, "package"))
        return root

    def documents(self, list_url, signed, manifest, name):
        """Fails unless the server serves what the side needs: a signed list and a seed with a size and a digest
        for every file, or an unsigned list and a seed of names only. Writes an aria2c input file with the
        downloads the program hands the engine, each with the options it gives the engine with it (an input file
        takes a download's options on indented lines below its URL), and returns its path."""
        import gzip
        import urllib.parse
        import urllib.request

        listing = urllib.request.urlopen(list_url).read().decode()
        origin = "{0.scheme}://{0.netloc}".format(urllib.parse.urlsplit(list_url))
        base = listing.split('<Http url="', 1)[1].split('"', 1)[0]
        seed_line = next(line for line in listing.splitlines() if line.startswith("<Seed "))
        seed_name = seed_line.split('name="', 1)[1].split('"', 1)[0]
        seed = gzip.decompress(urllib.request.urlopen(origin + seed_name).read()).decode()
        entries = [line for line in seed.splitlines() if line.startswith("<File ")]
        if signed:
            good = "<Signature ed25519=" in listing and "sha256=" in seed_line and entries and all(
                " size=" in e and " sha256=" in e for e in entries)
        else:
            good = "<Signature" not in listing and "sha256=" not in listing and entries and not any(
                " size=" in e or "sha256=" in e for e in entries)
        if not good or len(entries) != len(manifest):
            raise RuntimeError(f"{list_url}: the {'signed' if signed else 'plain'} side serves the wrong "
                               f"documents:\n{listing}\n{seed}")

        def digest(line):
            return line.split('sha256="', 1)[1].split('"', 1)[0] if signed else ""

        downloads = [(list_url, "", ""), (origin + seed_name, os.path.basename(seed_name), digest(seed_line))]
        downloads += [(f"{base}/{n}", os.path.basename(n), digest(line)) for (n, _), line in zip(manifest, entries)]
        path = os.path.join(self.work, f"urls-{name}.txt")
        with open(path, "w") as f:
            for url, out, sha256 in downloads:
                f.write(f"{url}\n  allow-overwrite=true\n  auto-file-renaming=false\n")
                if out:
                    f.write(f"  out={out}\n")
                if sha256:
                    f.write(f"  checksum=sha-256={sha256}\n  check-integrity=true\n")
        return path

    def make_keys(self, tag):
        """A key pair for this run only, in the work folder; the caller removes the folder."""
        keys = os.path.join(self.work, tag)
        shutil.rmtree(keys, ignore_errors=True)
        os.makedirs(keys, mode=0o700)
        secret = os.path.join(keys, "bench.key")
        public_file = os.path.join(keys, "bench.pub")
        subprocess.run([self.mirror_bin, "keygen", "--secret-key", secret, "--public-key", public_file],
                       check=True, stdout=subprocess.DEVNULL)
        with open(public_file) as f:
            return keys, secret, public_file, f.read().strip()

    # ---- runs ----

    def fresh_dir(self, what):
        self.run_counter += 1
        path = os.path.join(self.work, f"run{self.run_counter:03d}-{what}")
        os.makedirs(path)
        return path

    def run_headless(self, list_url, stats_port, files, env_extra=None, install=False, control=(), expect=""):
        """With `install`, the runner starts the installer at the end (through the stand-in opener of
        installer_opener, which notes the moment); `control` are the indices of the files whose engine-done
        moment is watched; `expect` must be in the diagnostic log."""
        run = self.fresh_dir("headless")
        dl = os.path.join(run, "download")
        env = dict(os.environ)
        # Only runs that are to verify the package carry a key, and they give it through env_extra.
        env.pop("MORVEL_PACKAGE_PUBLIC_KEY", None)
        for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime"),
                         ("TMPDIR", "tmp")):
            env[key] = os.path.join(run, sub)
            os.makedirs(env[key], mode=0o700)
        os.makedirs(dl)
        stats = f"http://127.0.0.1:{stats_port}"
        env.update({
            "MORVEL_PACKAGE_LIST_URL": list_url,
            "MORVEL_PLAN_SERVER": stats,
            "MORVEL_STATISTICS_HOST": f"127.0.0.1:{stats_port}",
            "MORVEL_REPORT_ADDRESS": "127.0.0.1",
            "MORVEL_GIFT_PAGE_BASE": stats,
            "MORVEL_ALT_DOWNLOADS_URL": stats + "/download/",
            "MORVEL_ARIA2C": self.engine_wrapper,
        })
        env.update(env_extra or {})
        cmd = [self.headless_bin, "--folder", dl, "--timeout", str(self.args.timeout)]
        if shutil.disk_usage(run).free < 16 * GIB:
            cmd += ["--assume-free-gb", "100"]  # the start needs 15 GB free; this bench needs far less
        opened = os.path.join(run, "opened.txt")
        if install:
            cmd += ["--install"]
            env["PATH"] = os.path.dirname(self.installer_opener()) + os.pathsep + env.get("PATH", "")
            env["BENCH_OPENED_FILE"] = opened
        watcher = FolderWatcher(dl, files, control)
        result = {"ok": False}
        lines = []
        t0 = time.monotonic()
        t0_wall = time.time()
        err = open(os.path.join(run, "stderr.txt"), "w")
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=err, text=True, bufsize=1)
        watcher.start()
        engine_cpu = None
        for line in proc.stdout:
            now = time.monotonic()
            lines.append(line.rstrip("\n"))
            if "first_status" not in result and line.startswith("status: "):
                result["first_status"] = now - t0  # printed within the tick, right after the refresh
            if line.startswith("mode: 3") and "wall" not in result:
                try:
                    result["cpu"] = proc_cpu_seconds(proc.pid)
                    result["hwm"] = proc_status_kib(proc.pid, "VmHWM")
                    for pid in child_pids(proc.pid):
                        engine_cpu = (engine_cpu or 0) + proc_cpu_seconds(pid)
                except OSError:
                    pass
                result["wall"] = now - t0
        code = proc.wait()
        err.close()
        result["t0_wall"] = t0_wall
        result["t1_wall"] = time.time()
        watcher.halt.set()
        watcher.join()
        problem = check_folder(dl, files)
        if install and not problem:
            # The opener writes "<seconds since the epoch> <path>" when the runner hands it the installer.
            try:
                with open(opened) as f:
                    stamp, path = f.readline().split(" ", 1)
                result["started"] = float(stamp) - t0_wall
                if os.path.basename(path.strip()) != os.path.basename(files[-1][0]):
                    problem = f"the opener was given {path.strip()}"
            except (OSError, ValueError):
                problem = "the installer was not started"
        try:
            with open(os.path.join(run, "home/.local/state/morvel/morvel.log"), errors="replace") as f:
                result["log"] = f.read()
        except OSError:
            result["log"] = ""
        if not problem and expect and expect not in result["log"]:
            problem = f'the diagnostic log does not say "{expect}"'
        if code != 0 or "wall" not in result or problem:
            log(f"    headless run failed (status {code}; {problem or 'no ReadyToInstall'}); last lines:")
            for line in lines[-8:]:
                log("      " + line)
            with open(os.path.join(run, "stderr.txt")) as f:
                for line in f.read().splitlines()[-8:]:
                    log("      stderr: " + line)
        else:
            result["ok"] = True
            result["engine_cpu"] = engine_cpu
            result["folder"] = watcher.relative(t0)
        shutil.rmtree(run, ignore_errors=True)
        return result

    def run_aria2(self, urls_file, jobs, files):
        run = self.fresh_dir(f"aria2-j{jobs}")
        # The program's configuration unchanged, except that the RPC server is off: with it on, aria2c keeps
        # running after the list is done. -d is given on the command line exactly as the program gives it.
        cmd = ["aria2c", f"--conf-path={self.conf}", "-i", urls_file, f"-j{jobs}", "-d", run, "--enable-rpc=false"]
        watcher = FolderWatcher(run, files)
        t0 = time.monotonic()
        t0_wall = time.time()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        watcher.start()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - t0
        proc.returncode = os.waitstatus_to_exitcode(status)
        watcher.halt.set()
        watcher.join()
        problem = check_folder(run, files)
        result = {"ok": proc.returncode == 0 and not problem, "wall": wall, "t0_wall": t0_wall,
                  "t1_wall": time.time(), "engine_cpu": usage.ru_utime + usage.ru_stime,
                  "folder": watcher.relative(t0)}
        if not result["ok"]:
            log(f"    aria2c -j{jobs} failed (status {proc.returncode}; {problem})")
        shutil.rmtree(run, ignore_errors=True)
        return result

    # ---- the shapes ----

    def shape(self, name):
        size, count, behind_line = SHAPES[name]
        if behind_line:
            return self.link_shape(name)
        log(f"== {name}: generating {count} file(s), {size / MIB:.0f} MiB")
        root = os.path.join(self.work, "mirror-root")
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run([self.mirror_bin, "generate", "--root", root, "--size", str(size), "--files", str(count)],
                       check=True, stdout=subprocess.DEVNULL)
        manifest = read_manifest(root)
        # No digests on loopback (see the module text): the rows measure the downloading.
        plain, plain_port = self.start_mirror(root, 0, extra=["--no-digests"])
        rated, rated_port = self.start_mirror(root, self.args.rate, extra=["--no-digests"])
        servers = [("mirror", plain_port, plain_port),
                   (f"mirror@{self.args.rate // 1000000}MB/s", rated_port, rated_port)]
        nginx = None
        if self.args.nginx:
            nginx, nginx_port = self.start_nginx(os.path.join(self.work, "nginx-root"))
            self.prepare_nginx_root(root, plain_port, nginx_port)
            servers.insert(1, ("nginx", nginx_port, plain_port))
        try:
            for server, list_port, stats_port in servers:
                list_url = f"http://127.0.0.1:{list_port}{LIST_PATH}"
                urls_file = self.documents(list_url, False, manifest, "loopback")
                entry = self.shape_runs(name, server, list_url, stats_port, manifest, urls_file, self.args.reps,
                                        {}, "unsigned package")
                self.results.append(entry)
        finally:
            for proc in (plain, rated, nginx):
                stop(proc)
                if proc in self.procs:
                    self.procs.remove(proc)
            shutil.rmtree(root, ignore_errors=True)
            shutil.rmtree(os.path.join(self.work, "nginx-root"), ignore_errors=True)

    def link_shape(self, name):
        """The shape served by nginx behind the delay line, signed for this run with the line's address."""
        size, count, _ = SHAPES[name]
        if not self.args.nginx:
            log(f"== {name}: left out, nginx is missing")
            return
        log(f"== {name}: generating {count} file(s), {size / MIB:.0f} MiB, behind a {self.args.rtt_ms:.0f} ms "
            f"round trip at {self.args.link_rate / 1e6:g} MB/s per connection")
        root = os.path.join(self.work, "link-root")
        served = os.path.join(self.work, "link-served")
        for path in (root, served):
            shutil.rmtree(path, ignore_errors=True)
        os.makedirs(served)
        subprocess.run([self.mirror_bin, "generate", "--root", root, "--size", str(size), "--files", str(count)],
                       check=True, stdout=subprocess.DEVNULL)
        manifest = read_manifest(root)
        procs = []
        keys = None
        try:
            keys, secret, public_file, public = self.make_keys("link-keys")
            nginx, nginx_port = self.start_nginx(served, "nginx-link")
            line, line_port, line_log = self.start_delay_line(nginx_port)
            procs += [nginx, line]
            base = f"http://127.0.0.1:{line_port}"
            subprocess.run([self.mirror_bin, "sign", "--root", root, "--key", secret, "--base-url",
                            base + "/package"], check=True, stdout=subprocess.DEVNULL)
            subprocess.run([self.mirror_bin, "verify", "--root", root, "--public-key", public_file], check=True,
                           stdout=subprocess.DEVNULL)
            for doc in (LIST_PATH, SEED_PATH):
                os.symlink(os.path.join(root, "publish", doc[1:]), os.path.join(served, doc[1:]))
            os.symlink(os.path.join(root, "package"), os.path.join(served, "package"))
            # Plan and statistics requests go to a mirror on loopback, as in the other rows.
            stats, stats_port = self.start_mirror(root, 0, "mirror-stats", ["--no-digests"])
            procs.append(stats)
            list_url = base + LIST_PATH
            urls_file = self.documents(list_url, True, manifest, "link")
            entry = self.shape_runs(name, f"nginx behind {self.args.rtt_ms:.0f} ms", list_url, stats_port,
                                    manifest, urls_file, self.args.rtt_reps, {"MORVEL_PACKAGE_PUBLIC_KEY": public},
                                    "package list signature verified")
            entry["link"] = True
        finally:
            for proc in procs:
                stop(proc)
                if proc in self.procs:
                    self.procs.remove(proc)
            if keys:
                shutil.rmtree(keys, ignore_errors=True)
            shutil.rmtree(served, ignore_errors=True)
            shutil.rmtree(root, ignore_errors=True)
        # The line has written out every request by now (it logs a request when its connection ends).
        requests = read_line_log(line_log)
        names = {os.path.basename(n) for n, _ in manifest}
        for rep in entry["reps"]:
            for kind, r in rep.items():
                if r and r["ok"]:
                    slots = 1 if kind == "j1" else self.slots
                    r["line"] = link_timeline(requests, r["t0_wall"], r["t1_wall"], names, slots)
        self.results.append(entry)

    def shape_runs(self, shape, server, list_url, stats_port, manifest, urls_file, reps, env_extra, expect):
        all_bytes = sum(s for _, s in manifest)
        entry = {"shape": shape, "server": server, "files": len(manifest), "bytes": all_bytes, "reps": [],
                 "link": False}
        for rep in range(reps):
            h = self.run_headless(list_url, stats_port, manifest, env_extra=env_extra, expect=expect)
            a1 = self.run_aria2(urls_file, 1, manifest)
            a5 = self.run_aria2(urls_file, 5, manifest)
            entry["reps"].append({k: r for k, r in (("headless", h), ("j1", a1), ("j5", a5))})
            said = [f"controller {h['wall']:.2f} s" if h["ok"] else "controller failed"]
            said += [f"aria2c -j{j} {a['wall']:.2f} s" + ("" if a["ok"] else " (failed)")
                     for j, a in ((1, a1), (5, a5))]
            log(f"  {shape} {server} rep {rep + 1}: {', '.join(said)}")
        return entry

    # ---- what verification costs ----

    def installer_opener(self):
        """A stand-in for xdg-open, first on the runner's PATH: it notes when and with what it was called and
        starts nothing (the generated installer is no program)."""
        path = os.path.join(self.work, "opener", "xdg-open")
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write('#!/bin/sh\nprintf \'%s %s\\n\' "$(date +%s.%N)" "$1" >> "$BENCH_OPENED_FILE"\n')
            os.chmod(path, 0o755)
        return path

    def verification(self, name, size, files, rate, reps):
        """One package served twice: signed, with sizes and digests (the runner gets the public key), and
        unsigned without them (no key: the runner logs "unsigned package"). Pairs of runs, the order turned
        round every repetition so that a drift of the machine falls on both sides alike."""
        jobs = 1 if files == 1 else 5
        log(f"== verification: {name}, signed with digests against unsigned without, {reps} pair(s)")
        root = os.path.join(self.work, "verify-root")
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run([self.mirror_bin, "generate", "--root", root, "--size", str(size), "--files", str(files)],
                       check=True, stdout=subprocess.DEVNULL)
        manifest = read_manifest(root)
        parts = list(range(len(manifest) - 1))  # the installer is the last file
        signed = plain = None
        keys = None
        try:
            keys, secret, _, public = self.make_keys("verify-keys")
            signed, signed_port = self.start_mirror(root, rate, "mirror-signed", ["--key", secret])
            plain, plain_port = self.start_mirror(root, rate, "mirror-plain", ["--no-digests"])
            sides = {"verified": (signed_port, {"MORVEL_PACKAGE_PUBLIC_KEY": public},
                                  "package list signature verified"),
                     "unverified": (plain_port, {}, "unsigned package")}
            urls = {side: self.documents(f"http://127.0.0.1:{port}{LIST_PATH}", side == "verified", manifest, side)
                    for side, (port, _, _) in sides.items()}
            entry = {"name": name, "jobs": jobs, "parts": len(parts), "verified": [], "unverified": [], "pairs": [],
                     "aria2": {"verified": [], "unverified": []}, "aria2_pairs": [], "hash": []}
            for rep in range(reps):
                order = ("verified", "unverified") if rep % 2 == 0 else ("unverified", "verified")
                got = {}
                for side in order:
                    port, extra, expect = sides[side]
                    r = self.run_headless(f"http://127.0.0.1:{port}{LIST_PATH}", port, manifest, env_extra=extra,
                                          install=True, control=parts, expect=expect)
                    problem = self.side_problem(side, r)
                    if problem:
                        log(f"    {side} run discarded: {problem}")
                        continue
                    folder = r["folder"]
                    data = [folder["complete"][i] for i in parts]
                    done = [folder["done"][i] for i in parts]
                    r["data"] = max(data) if all(t is not None for t in data) else None
                    r["engine_done"] = max(done) if all(t is not None for t in done) else None
                    got[side] = r
                    entry[side].append(r)
                if len(got) == 2:
                    entry["pairs"].append((got["verified"], got["unverified"]))
                # The engine alone, fed the same files with and without the same per-file options.
                alone = {}
                for side in order:
                    a = self.run_aria2(urls[side], jobs, manifest)
                    if a["ok"]:
                        alone[side] = a
                        entry["aria2"][side].append(a)
                if len(alone) == 2:
                    entry["aria2_pairs"].append((alone["verified"], alone["unverified"]))
                if len(parts) == 1:
                    entry["hash"].append(hash_seconds(os.path.join(root, "package", manifest[0][0])))
                said = []
                for side in order:
                    r = got.get(side)
                    if r is None:
                        said.append(f"{side} failed")
                        continue
                    done = f"{r['engine_done']:.2f}" if r.get("engine_done") else "?"
                    said.append(f"{side} installer started {r['started']:.2f} s (engine done {done} s)")
                said += [f"aria2c {side} {alone[side]['wall']:.2f} s" for side in order if side in alone]
                if entry["hash"]:
                    said[-1] += f"; SHA-256 here {entry['hash'][-1]:.2f} s"
                log(f"  verification {name} rep {rep + 1}: {', '.join(said)}")
            self.verify_entries.append(entry)
        finally:
            for proc in (signed, plain):
                stop(proc)
                if proc in self.procs:
                    self.procs.remove(proc)
            if keys:
                shutil.rmtree(keys, ignore_errors=True)
            shutil.rmtree(root, ignore_errors=True)

    @staticmethod
    def side_problem(side, r):
        if not r["ok"]:
            return "the run failed"
        if side == "verified" and "unsigned package" in r.get("log", ""):
            return "the diagnostic log says \"unsigned package\""
        if "started" not in r:
            return "no installer start"
        return ""

    def verification_table(self, e):
        last = "the part's" if e["parts"] == 1 else "the last part's"
        every = "it" if e["parts"] == 1 else "every part"
        rows = [f"{e['name']}:", "",
                f"| side | start to installer started s | start to ReadyToInstall s | start to {last} data on disk s "
                f"| that to the engine done with {every} ms | engine done to ReadyToInstall ms | ReadyToInstall to "
                "installer started ms | engine CPU s | controller CPU s |",
                "|---|---|---|---|---|---|---|---|---|"]

        def ms(a, b):
            return [(r[a] - r[b]) * 1000 for r in runs if r.get(a) is not None and r.get(b) is not None]

        for side in ("verified", "unverified"):
            runs = e[side]
            rows.append(
                f"| {side} ({len(runs)} runs) | {fmt([r['started'] for r in runs], 2)} | "
                f"{fmt([r['wall'] for r in runs], 2)} | {fmt([r['data'] for r in runs if r.get('data')], 2)} | "
                f"{fmt(ms('engine_done', 'data'), 0)} | {fmt(ms('wall', 'engine_done'), 0)} | "
                f"{fmt(ms('started', 'wall'), 0)} | "
                f"{fmt([r['engine_cpu'] for r in runs if r.get('engine_cpu') is not None], 2)} | "
                f"{fmt([r['cpu'] for r in runs if 'cpu' in r], 3)} |")
        pairs = e["pairs"]

        def pair_ratios(key):
            return [v[key] / u[key] for v, u in pairs if v.get(key) and u.get(key)]

        started = pair_ratios("started")
        rows.append(
            f"| verified / unverified ({len(pairs)} pairs) | {fmt(started, 3)} | {fmt(pair_ratios('wall'), 3)} | "
            f"{fmt(pair_ratios('data'), 3)} | start to engine done: {fmt(pair_ratios('engine_done'), 3)} | | | "
            f"{fmt(pair_ratios('engine_cpu'), 2)} | |")
        if started:
            mean_v = statistics.mean(v["started"] for v, _ in pairs)
            mean_u = statistics.mean(u["started"] for _, u in pairs)
            rows.append(f"\nmean start to installer started: verified {mean_v:.2f} s, unverified {mean_u:.2f} s, "
                        f"ratio of the means {mean_v / mean_u:.3f}")
        rows += ["", f"| the engine alone (aria2c -j{e['jobs']}, the program's configuration, the same files) | "
                 "wall s | engine CPU s |", "|---|---|---|"]
        for side, label in (("verified", "with checksum=sha-256 and check-integrity per file"),
                            ("unverified", "without")):
            runs = e["aria2"][side]
            rows.append(f"| {label} ({len(runs)} runs) | {fmt([r['wall'] for r in runs], 2)} | "
                        f"{fmt([r['engine_cpu'] for r in runs], 2)} |")
        ap = e["aria2_pairs"]
        rows.append(f"| with / without ({len(ap)} pairs) | {fmt([v['wall'] / u['wall'] for v, u in ap], 3)} | "
                    f"{fmt([v['engine_cpu'] / u['engine_cpu'] for v, u in ap if u['engine_cpu'] > 0], 2)} |")
        if e["hash"]:
            rows.append(f"\nSHA-256 of the 1 GiB part from the page cache in the benchmark process (Python hashlib): "
                        f"{fmt(e['hash'], 2)} s")
        return "\n".join(rows)

    # ---- output ----

    @staticmethod
    def runs(e, kind):
        return [rep[kind] for rep in e["reps"] if rep[kind]["ok"]]

    @staticmethod
    def paired(e, f):
        """f(controller, -j1, -j5) for every repetition in which all three runs succeeded."""
        return [f(r["headless"], r["j1"], r["j5"]) for r in e["reps"] if all(x["ok"] for x in r.values())]

    def table(self):
        rows = []
        header = ("| shape | server | controller s | aria2c -j1 s | aria2c -j5 s | controller / min(-j1, -j5) | "
                  "controller / -j1 | controller / -j5 | files in flight, controller / -j5 | refill controller / "
                  "-j5 ms | gap -j1 ms | start / end ms | controller CPU s/GiB | engine CPU s/GiB (controller run "
                  "/ -j1) | controller peak RSS MiB |")
        rows.append(header)
        rows.append("|" + "---|" * (header.count("|") - 1))
        for e in self.results:
            if e["link"]:
                continue
            h, j1, j5 = (self.runs(e, k) for k in ("headless", "j1", "j5"))
            gib = e["bytes"] / GIB

            def folder(runs, what):
                out = []
                for r in runs:
                    f = r["folder"]
                    if what == "flight":
                        value = in_flight(list(zip(f["appear"], f["complete"])))[0]
                    elif what == "refill":
                        got = refills(f["appear"], f["complete"], self.slots)
                        value = statistics.median(got) * 1000 if got else None
                    elif what == "gap":
                        got = gaps_in_order(f["appear"], f["complete"])
                        value = statistics.mean(got) * 1000 if got else None
                    elif what == "head":
                        seen = [t for t in f["appear"] if t is not None]
                        value = min(seen) * 1000 if seen else None
                    else:
                        done = [t for t in f["complete"] if t is not None]
                        value = (r["wall"] - max(done)) * 1000 if len(done) == len(f["complete"]) else None
                    if value is not None:
                        out.append(value)
                return out

            best = self.paired(e, lambda c, a, b: c["wall"] / min(a["wall"], b["wall"]))
            r1 = self.paired(e, lambda c, a, b: c["wall"] / a["wall"])
            r5 = self.paired(e, lambda c, a, b: c["wall"] / b["wall"])
            cpu = [r["cpu"] / gib for r in h if "cpu" in r]
            ecpu_h = [r["engine_cpu"] / gib for r in h if r.get("engine_cpu") is not None]
            ecpu_1 = [r["engine_cpu"] / gib for r in j1]
            rss = [r["hwm"] / 1024 for r in h if "hwm" in r]
            rows.append(
                f"| {e['shape']} | {e['server']} | {fmt([r['wall'] for r in h], 2)} | "
                f"{fmt([r['wall'] for r in j1], 2)} | {fmt([r['wall'] for r in j5], 2)} | {fmt(best, 2)} | "
                f"{fmt(r1, 2)} | {fmt(r5, 2)} | {fmt(folder(h, 'flight'), 1, False)} / "
                f"{fmt(folder(j5, 'flight'), 1, False)} | {fmt(folder(h, 'refill'), 0, False)} / "
                f"{fmt(folder(j5, 'refill'), 0, False)} | {fmt(folder(j1, 'gap'), 0)} | "
                f"{fmt(folder(h, 'head'), 0, False)} / {fmt(folder(h, 'tail'), 0, False)} | {fmt(cpu, 3)} | "
                f"{fmt(ecpu_h, 2, False)} / {fmt(ecpu_1, 2, False)} | {fmt(rss, 1)} |")
        return "\n".join(rows) if len(rows) > 2 else ""

    def link_tables(self):
        entries = [e for e in self.results if e["link"]]
        if not entries:
            return ""
        rows = ["| shape | controller s | aria2c -j1 s | aria2c -j5 s | controller / min(-j1, -j5) | controller / -j1 "
                "| controller / -j5 | package phase s, controller / -j5 | package phase, controller / -j5 | "
                "controller's start + end s | their share of the controller's time |",
                "|---|---|---|---|---|---|---|---|---|---|---|"]

        def phase(r):
            line = r.get("line", {})
            if line.get("pkg_sent") is None or line.get("pkg_last_byte") is None:
                return None
            return line["pkg_last_byte"] - line["pkg_sent"]

        for e in entries:
            h, j1, j5 = (self.runs(e, k) for k in ("headless", "j1", "j5"))
            best = self.paired(e, lambda c, a, b: c["wall"] / min(a["wall"], b["wall"]))
            r1 = self.paired(e, lambda c, a, b: c["wall"] / a["wall"])
            r5 = self.paired(e, lambda c, a, b: c["wall"] / b["wall"])
            pr = [x for x in self.paired(e, lambda c, a, b: phase(c) / phase(b) if phase(c) and phase(b) else None)
                  if x is not None]
            fixed = [r["wall"] - phase(r) for r in h if phase(r) is not None]
            share = [(r["wall"] - phase(r)) / r["wall"] for r in h if phase(r) is not None]
            rows.append(
                f"| {e['shape']} ({e['files'] - 1} + installer) | {fmt([r['wall'] for r in h], 2)} | "
                f"{fmt([r['wall'] for r in j1], 2)} | {fmt([r['wall'] for r in j5], 2)} | {fmt(best, 2)} | "
                f"{fmt(r1, 2)} | {fmt(r5, 2)} | {fmt([phase(r) for r in h if phase(r)], 2, False)} / "
                f"{fmt([phase(r) for r in j5 if phase(r)], 2, False)} | {fmt(pr, 2)} | {fmt(fixed, 2)} | "
                f"{fmt([s * 100 for s in share], 0)} % |")
        rows += ["", "| shape | run | start to list request ms | list request to its last byte ms | that to the seed "
                 "request ms | seed request to its last byte ms | that to the first package request ms | package "
                 "phase s | last package byte to the end ms | files in flight mean / max | refill ms | connections / "
                 "requests |", "|---|---|---|---|---|---|---|---|---|---|---|---|"]
        for e in entries:
            for kind, label in (("headless", "controller"), ("j1", "aria2c -j1"), ("j5", "aria2c -j5")):
                runs = [r for r in self.runs(e, kind) if r.get("line")]

                def ms(a, b=None):
                    out = []
                    for r in runs:
                        line = r["line"]
                        if line.get(a) is None or (b is not None and line.get(b) is None):
                            continue
                        out.append((line[a] - (line[b] if b else 0)) * 1000)
                    return out

                def line_values(key, digits):
                    return fmt([r["line"][key] for r in runs if r["line"].get(key) is not None], digits, False)

                refill = [statistics.median(r["line"]["refill"]) * 1000 for r in runs if r["line"].get("refill")]
                end = [(r["wall"] - r["line"]["pkg_last_byte"]) * 1000 for r in runs
                       if r["line"].get("pkg_last_byte") is not None]
                rows.append(
                    f"| {e['shape']} | {label} | {fmt(ms('list_sent'), 0)} | {fmt(ms('list_done', 'list_sent'), 0)} | "
                    f"{fmt(ms('seed_sent', 'list_done'), 0)} | {fmt(ms('seed_done', 'seed_sent'), 0)} | "
                    f"{fmt(ms('pkg_sent', 'seed_done'), 0)} | {fmt([phase(r) for r in runs if phase(r)], 2)} | "
                    f"{fmt(end, 0)} | {line_values('in_flight_mean', 2)} / {line_values('in_flight_max', 0)} | "
                    f"{fmt(refill, 0)} | {line_values('pkg_connections', 0)} / {line_values('requests', 0)} |")
        # The ticks keep their phase (they are scheduled on a fixed clock from the first one), so how far from a
        # tick a request was sent tells whether it waited for one.
        for e in entries:
            phases = {}
            for key in ("seed_sent", "pkg_sent"):
                phases[key] = [((r["line"][key] - r["first_status"] + TICK / 2) % TICK - TICK / 2) * 1000
                               for r in self.runs(e, "headless")
                               if r.get("line", {}).get(key) is not None and "first_status" in r]
            rows.append(f"\n{e['shape']}, controller: the seed's request {fmt(phases['seed_sent'], 0)} ms from a "
                        f"tick, the first package request {fmt(phases['pkg_sent'], 0)} ms from a tick")
        return "\n".join(rows)


def hash_seconds(path):
    """Wall time of one SHA-256 of the file (read in 1 MiB pieces), the cost of a hash at memory speed."""
    import hashlib

    t0 = time.monotonic()
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(MIB), b""):
            digest.update(piece)
    return time.monotonic() - t0


def engine_wrapper(work):
    """The program copies its engine under its own engine name, and every copy of the program (tests included)
    stops leftover engines of that name, machine-wide. A PID namespace hides other engines from ours but not ours
    from them, so the benchmark's engine is started through this one-line exec: same binary, same arguments, same
    process, but a name no other program stops."""
    path = os.path.join(work, "engine-exec")
    with open(path, "w") as f:
        f.write(f'#!/bin/sh\nexec {shutil.which("aria2c")} "$@"\n')
    os.chmod(path, 0o755)
    return path


def baseline_conf(shipped, work):
    """The program's configuration for the direct aria2c runs. The shipped text leaves the secret empty (the
    program fills it in when it unpacks the file) and aria2c refuses an empty one even with RPC off, so the copy
    gets a throwaway token; RPC is off in those runs anyway."""
    import secrets

    with open(shipped, "rb") as f:
        text = f.read()
    lines = text.split(b"\n")
    for i, line in enumerate(lines):
        if line.rstrip(b"\r") == b"rpc-secret=":
            lines[i] = b"rpc-secret=" + secrets.token_hex(16).encode() + (b"\r" if line.endswith(b"\r") else b"")
    path = os.path.join(work, "baseline.conf")
    with open(path, "wb") as f:
        f.write(b"\n".join(lines))
    return path


def pss_kib(pid):
    """Proportional set size: shared pages split among the processes that map them, so sums do not count a
    shared library twice."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def session_members(sid):
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.getsid(int(entry)) == sid:
                    members.append(int(entry))
            except OSError:
                pass
    return members


def start_xvfb(work):
    for display in range(90, 140):
        if os.path.exists(f"/tmp/.X{display}-lock") or os.path.exists(f"/tmp/.X11-unix/X{display}"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.out"), "w"))
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and proc.poll() is None:
            if subprocess.run(["xdpyinfo", "-display", f":{display}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return proc, f":{display}"
            time.sleep(0.1)
        stop(proc)
    raise RuntimeError("no X server could be started")


def measure_window(args, work, reps):
    """Time from process start to the skin window being viewable (xdotool, polled every 10 ms), then, 8 s after
    it is shown (the page has loaded by then), the window process's RSS and that of the web engine's helper
    processes. Without the page: run as root with the web engine's sandbox left on, where the window leaves the
    page out entirely; with it: the sandbox off and the gift page served by the mirror."""
    root = os.path.join(work, "window-mirror")
    subprocess.run([args.mirror_bin, "generate", "--root", root, "--size", "1M", "--files", "1"], check=True,
                   stdout=subprocess.DEVNULL)
    port_file = os.path.join(work, "window-mirror.port")
    mirror_log = os.path.join(work, "window-mirror.log")
    mirror = subprocess.Popen([args.mirror_bin, "serve", "--root", root, "--port", "0", "--port-file", port_file,
                               "--log", mirror_log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xvfb = None
    rows = []
    try:
        port = wait_for_port_file(port_file, mirror, "mirror")
        xvfb, display = start_xvfb(work)
        base = f"http://127.0.0.1:{port}"
        cases = [("with the web page", True)]
        if os.geteuid() == 0:
            cases.append(("without the web page", False))
        else:
            log("window: not root, so the page cannot be left out; only the figures with the page")
        for label, page in cases:
            shown, rss, helpers, hwm, pss = [], [], [], [], []
            for rep in range(reps):
                run = os.path.join(work, f"window-{int(page)}-{rep}")
                env = {k: v for k, v in os.environ.items()
                       if k not in ("QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS", "QT_QPA_PLATFORM",
                                    "WAYLAND_DISPLAY")}
                for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime"),
                                 ("TMPDIR", "tmp")):
                    env[key] = os.path.join(run, sub)
                    os.makedirs(env[key], mode=0o700)
                env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb",
                            "MORVEL_PACKAGE_LIST_URL": base + "/qd_setup.exe.data", "MORVEL_PLAN_SERVER": base,
                            "MORVEL_STATISTICS_HOST": f"127.0.0.1:{port}", "MORVEL_REPORT_ADDRESS": "127.0.0.1",
                            "MORVEL_GIFT_PAGE_BASE": base, "MORVEL_ALT_DOWNLOADS_URL": base + "/download/"})
                if page:
                    env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
                t0 = time.monotonic()
                proc = subprocess.Popen([args.window], env=env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(run, "stderr.txt"), "w"), start_new_session=True)
                t_shown = None
                while time.monotonic() - t0 < 60 and proc.poll() is None:
                    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)],
                                           env=env, capture_output=True, text=True).stdout.strip()
                    if found:
                        t_shown = time.monotonic() - t0
                        break
                    time.sleep(0.01)
                if t_shown is not None:
                    time.sleep(8)
                    shown.append(t_shown * 1000)
                    rss.append(proc_status_kib(proc.pid, "VmRSS") / 1024)
                    hwm.append(proc_status_kib(proc.pid, "VmHWM") / 1024)
                    members = session_members(proc.pid)
                    helpers.append(sum(proc_status_kib(p, "VmRSS") for p in members if p != proc.pid) / 1024)
                    pss.append(sum(pss_kib(p) for p in members) / 1024)
                else:
                    log(f"window: not shown ({label}, status {proc.poll()})")
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(timeout=10)
                except (OSError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except OSError:
                        pass
                    proc.wait()
                for p in session_members(proc.pid):
                    try:
                        os.kill(p, signal.SIGKILL)
                    except OSError:
                        pass
                shutil.rmtree(run, ignore_errors=True)
                log(f"  window {label} rep {rep + 1}: shown after {shown[-1] if shown else float('nan'):.0f} ms")
            page_loads = 0
            if os.path.exists(mirror_log):
                with open(mirror_log) as f:
                    page_loads = sum(1 for line in f if "/download/gift/" in line)
            rows.append((label, shown, rss, hwm, helpers, pss))
            log(f"  (gift page requests so far: {page_loads})")
    finally:
        stop(xvfb)
        stop(mirror)
        shutil.rmtree(root, ignore_errors=True)
    lines = ["| window | start to skin shown ms | window process RSS MiB | its peak RSS MiB | web engine helper "
             "processes RSS MiB | all of them PSS MiB |", "|---|---|---|---|---|---|"]
    for label, shown, rss, hwm, helpers, pss in rows:
        lines.append(f"| {label} | {fmt(shown, 0)} | {fmt(rss, 1)} | {fmt(hwm, 1)} | {fmt(helpers, 1)} | "
                     f"{fmt(pss, 1)} |")
    return "\n".join(lines)



def conf_int(path, key, default):
    """An integer setting of the engine configuration (the program reads its concurrency from there too)."""
    with open(path, errors="replace") as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            if name == key and value.strip().isdigit():
                return int(value)
    return default


def fmt(values, digits, spread=True):
    if not values:
        return "n/a"
    med = statistics.median(values)
    text = f"{med:.{digits}f}"
    if spread and len(values) > 1:
        text += f" ({min(values):.{digits}f}–{max(values):.{digits}f})"
    return text


def machine():
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    aria = subprocess.run(["aria2c", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return (f"{os.cpu_count()} CPUs ({model}), {mem_kib / (1 << 20):.1f} GiB memory, {platform.system()} "
            f"{platform.release()}, {aria}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(repo, "build/bench"),
                        help="build folder holding tools/mirror/morvel-mirror and tools/headless/morvel-headless")
    parser.add_argument("--conf", default=os.path.join(repo, "resources/morvel.conf"),
                        help="the program's engine configuration, for the direct aria2c runs")
    parser.add_argument("--work", default="", help="work folder (default: a new one in $TMPDIR, removed after)")
    parser.add_argument("--shapes", default=",".join(SHAPES), help="comma-separated, of " + ", ".join(SHAPES))
    parser.add_argument("--reps", type=int, default=2, help="repetitions of every run on the loopback shapes")
    parser.add_argument("--rtt-reps", type=int, default=5, help="repetitions of every run on the round-trip shapes")
    parser.add_argument("--rate", type=int, default=100000000, help="the throttled mirror's bytes per second")
    parser.add_argument("--rtt-ms", type=float, default=80.0, help="the delay line's round trip in milliseconds")
    parser.add_argument("--link-rate", type=int, default=4000000,
                        help="the delay line's bytes per second on every connection towards the client")
    parser.add_argument("--timeout", type=int, default=900)
    parser.add_argument("--no-nginx", action="store_true", help="leave out the nginx rows and the round-trip shapes")
    parser.add_argument("--out", default="", help="also write the Markdown tables to this file")
    parser.add_argument("--window", default="", help="the window program; its figures are measured when given")
    parser.add_argument("--window-reps", type=int, default=3)
    parser.add_argument("--verification-reps", type=int, default=12,
                        help="pairs of runs of the loopback verification case (1 GiB in one part); 0 leaves it out")
    parser.add_argument("--throttled-reps", type=int, default=4,
                        help="pairs of runs of the throttled verification case; 0 leaves it out")
    parser.add_argument("--throttled-rate", type=int, default=40000000,
                        help="the throttled verification case's bytes per second, all connections together")
    parser.add_argument("--throttled-files", type=int, default=20, help="parts of the throttled case's 1 GiB")
    parser.add_argument("--only-verification", action="store_true",
                        help="run the verification section alone (no shapes, no window)")
    args = parser.parse_args()
    args.nginx = "" if args.no_nginx else (shutil.which("nginx") or shutil.which("nginx", path="/usr/sbin:/sbin"))
    if not args.nginx and not args.no_nginx:
        log("nginx not found: the nginx rows and the round-trip shapes are left out (apt-get install nginx-light)")
    unknown = [s for s in filter(None, args.shapes.split(",")) if s not in SHAPES]
    if unknown:
        sys.exit(f"unknown shape(s): {', '.join(unknown)}; there are {', '.join(SHAPES)}")

    own_work = not args.work
    args.work = args.work or tempfile.mkdtemp(prefix="morvel-bench.")
    os.makedirs(args.work, exist_ok=True)
    free = shutil.disk_usage(args.work).free
    if free < 4 * GIB:
        sys.exit(f"{args.work}: {free / GIB:.1f} GiB free, the largest shape needs about 3 GiB")

    started = datetime.datetime.now(datetime.timezone.utc)
    log(f"machine: {machine()}")
    log(f"work folder: {args.work}")
    bench = Bench(args)

    def on_signal(signum, _frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    t_all = time.monotonic()
    window_table = ""
    loads = []
    try:
        if args.window and not args.only_verification:
            log("== window")
            args.mirror_bin = bench.mirror_bin
            window_table = measure_window(args, args.work, args.window_reps)
        if not args.only_verification:
            for shape in filter(None, args.shapes.split(",")):
                bench.shape(shape)
                loads.append(os.getloadavg()[0])
        if args.verification_reps > 0:
            bench.verification("1 GiB in one part on loopback", GIB, 1, 0, args.verification_reps)
            loads.append(os.getloadavg()[0])
        if args.throttled_reps > 0:
            bench.verification(f"1 GiB in {args.throttled_files} parts at {args.throttled_rate / 1e6:g} MB/s",
                               GIB, args.throttled_files, args.throttled_rate, args.throttled_reps)
            loads.append(os.getloadavg()[0])
    finally:
        for proc in bench.procs:
            stop(proc)
        if own_work:
            shutil.rmtree(args.work, ignore_errors=True)
    minutes = (time.monotonic() - t_all) / 60
    text = (f"date: {started:%Y-%m-%d %H:%M} UTC, {minutes:.1f} min\nmachine: {machine()}\n"
            f"load average (1 min) after each section: {' '.join(f'{x:.2f}' for x in loads)}\n"
            f"command: {os.environ.get('MORVEL_BENCH_COMMAND') or ' '.join(sys.argv)}\n")
    for table in (bench.table(), bench.link_tables()):
        if table:
            text += f"\n{table}\n"
    for entry in bench.verify_entries:
        text += f"\n{bench.verification_table(entry)}\n"
    if window_table:
        text += f"\n{window_table}\n"
    elif not args.window and not args.only_verification:
        text += "\nwindow: not measured (no window program given)\n"
    log("")
    log(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
