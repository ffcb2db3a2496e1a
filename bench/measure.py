#!/usr/bin/env python3
"""Benchmarks the headless controller against the same aria2c fed the same URL list.

Called by bench/run.sh, normally inside its own network and PID namespaces, so that the engine's fixed RPC port
and the kill-by-name of the engine cannot meet any other engine on the machine. Standard library only.

For every package shape and server it runs, per repetition and in this order: the headless controller (real
500 ms tick) from its start to "mode: ReadyToInstall", then `aria2c --conf-path=<the program's configuration>
-i <urls> -j1` and the same with -j5. Each run gets a fresh download folder, removed afterwards. Every figure
printed is a ratio or a figure measured in this run; nothing is compared with a fixed limit.

Gap between files (engine side): a 10 ms poller stats the download folder. A file's first byte is the moment it
appears (the engine creates it when the first response arrives); it is complete when its allocated blocks cover
its manifest size (the engine keeps up to its disk cache in memory and writes the rest when the file finishes,
so the size alone would run ahead of the data). gap = appearance of file i+1 - completion of file i, over the
package files in manifest order. Not measured for -j5, whose files overlap.

With --window, the window program is started under a private Xvfb first: time to the skin shown and memory,
with and without the web page (see measure_window).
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

GIB = 1 << 30
MIB = 1 << 20
TICK = 0.5
CLK_TCK = os.sysconf("SC_CLK_TCK")

SHAPES = {
    "1x1GiB": (1 * GIB, 1),
    "20x50MiB": (20 * 50 * MIB, 20),
    "200x4MiB": (200 * 4 * MIB, 200),
}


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


class FileWatcher(threading.Thread):
    """Polls the download folder every 10 ms for the sequential files of one run (see the module text)."""

    def __init__(self, folder, files):
        super().__init__(daemon=True)
        self.paths = [os.path.join(folder, os.path.basename(name)) for name, _ in files]
        self.sizes = [size for _, size in files]
        self.appear = [None] * len(files)
        self.complete = [None] * len(files)
        self.halt = threading.Event()

    def run(self):
        n = len(self.paths)
        cur = 0
        while cur < n and not self.halt.is_set():
            now = time.monotonic()
            for k in (cur, cur + 1):
                if k < n and self.appear[k] is None and os.path.exists(self.paths[k]):
                    self.appear[k] = now
            if self.appear[cur] is not None:
                try:
                    st = os.stat(self.paths[cur])
                    if st.st_size >= self.sizes[cur] and st.st_blocks * 512 >= self.sizes[cur]:
                        self.complete[cur] = now
                        cur += 1
                        continue
                except OSError:
                    pass
            time.sleep(0.01)

    def gaps(self):
        out = []
        for i in range(len(self.paths) - 1):
            if self.complete[i] is not None and self.appear[i + 1] is not None:
                out.append(self.appear[i + 1] - self.complete[i])
        return out


def check_folder(folder, files):
    for name, size in files:
        path = os.path.join(folder, os.path.basename(name))
        if not os.path.exists(path) or os.path.getsize(path) != size:
            return f"{os.path.basename(name)} missing or of the wrong size"
    return ""


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = args.work
        self.mirror_bin = os.path.join(args.build, "tools/mirror/morvel-mirror")
        self.headless_bin = os.path.join(args.build, "tools/headless/morvel-headless")
        self.conf = baseline_conf(args.conf, args.work)
        self.results = []  # dicts per (shape, server)
        self.procs = []
        self.run_counter = 0
        self.engine_wrapper = engine_wrapper(args.work)

    # ---- servers ----

    def start_mirror(self, root, rate):
        tag = "mirror-rate" if rate else "mirror"
        port_file = os.path.join(self.work, tag + ".port")
        if os.path.exists(port_file):
            os.remove(port_file)
        cmd = [self.mirror_bin, "serve", "--root", root, "--port", "0", "--port-file", port_file,
               "--log", os.path.join(self.work, tag + ".log")]
        if rate:
            cmd += ["--rate", str(rate)]
        out = open(os.path.join(self.work, tag + ".out"), "w")
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        port = wait_for_port_file(port_file, proc, tag)
        return proc, port

    def start_nginx(self, root):
        prefix = os.path.join(self.work, "nginx")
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

    def prepare_nginx_root(self, mirror_root, mirror_port, nginx_port):
        """The mirror's own seed, the mirror's package list with the base URL moved to nginx, the same files."""
        import urllib.request

        root = os.path.join(self.work, "nginx-root")
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        base = f"http://127.0.0.1:{mirror_port}"
        listing = urllib.request.urlopen(base + "/qd_setup.exe.data").read().decode()
        seed = urllib.request.urlopen(base + "/seed.gz").read()
        listing = listing.replace(f"{base}/package", f"http://127.0.0.1:{nginx_port}/package")
        with open(os.path.join(root, "qd_setup.exe.data"), "w") as f:
            f.write(listing)
        with open(os.path.join(root, "seed.gz"), "wb") as f:
            f.write(seed)
        os.symlink(os.path.join(mirror_root, "package"), os.path.join(root, "package"))
        return root

    # ---- runs ----

    def fresh_dir(self, what):
        self.run_counter += 1
        path = os.path.join(self.work, f"run{self.run_counter:03d}-{what}")
        os.makedirs(path)
        return path

    def run_headless(self, list_port, stats_port, files):
        run = self.fresh_dir("headless")
        dl = os.path.join(run, "download")
        env = dict(os.environ)
        for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime"),
                         ("TMPDIR", "tmp")):
            env[key] = os.path.join(run, sub)
            os.makedirs(env[key], mode=0o700)
        os.makedirs(dl)
        stats = f"http://127.0.0.1:{stats_port}"
        env.update({
            "MORVEL_PACKAGE_LIST_URL": f"http://127.0.0.1:{list_port}/qd_setup.exe.data",
            "MORVEL_PLAN_SERVER": stats,
            "MORVEL_STATISTICS_HOST": f"127.0.0.1:{stats_port}",
            "MORVEL_REPORT_ADDRESS": "127.0.0.1",
            "MORVEL_GIFT_PAGE_BASE": stats,
            "MORVEL_ALT_DOWNLOADS_URL": stats + "/download/",
            "MORVEL_ARIA2C": self.engine_wrapper,
        })
        cmd = [self.headless_bin, "--folder", dl, "--timeout", str(self.args.timeout)]
        if shutil.disk_usage(run).free < 16 * GIB:
            cmd += ["--assume-free-gb", "100"]  # the start needs 15 GB free; this bench needs far less
        watcher = FileWatcher(dl, files)
        result = {"ok": False}
        lines = []
        t0 = time.monotonic()
        err = open(os.path.join(run, "stderr.txt"), "w")
        proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=err, text=True, bufsize=1)
        watcher.start()
        engine_cpu = None
        first_status = None
        for line in proc.stdout:
            now = time.monotonic()
            lines.append(line.rstrip("\n"))
            if first_status is None and line.startswith("status: "):
                first_status = now  # printed within the tick, right after the refresh
            if line.startswith("mode: ReadyToInstall") and "wall" not in result:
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
        watcher.halt.set()
        watcher.join()
        problem = check_folder(dl, files)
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
            result["gaps"] = watcher.gaps()
            # The ticks keep their phase (they are scheduled on a fixed clock), so how far after a tick each
            # package file's first byte comes is the part of the gap that is not waiting for a tick.
            if first_status is not None:
                result["after_tick"] = [((t - first_status) % TICK) for t in watcher.appear[1:] if t is not None]
            result["head"] = (watcher.appear[0] - t0) if watcher.appear[0] else None
            result["tail"] = (t0 + result["wall"] - watcher.complete[-1]) if watcher.complete[-1] else None
        shutil.rmtree(run, ignore_errors=True)
        return result

    def run_aria2(self, urls_file, jobs, files):
        run = self.fresh_dir(f"aria2-j{jobs}")
        # The program's configuration unchanged, except that the RPC server is off: with it on, aria2c keeps
        # running after the list is done. -d is given on the command line exactly as the program gives it.
        cmd = ["aria2c", f"--conf-path={self.conf}", "-i", urls_file, f"-j{jobs}", "-d", run, "--enable-rpc=false"]
        watcher = FileWatcher(run, files) if jobs == 1 else None
        t0 = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if watcher:
            watcher.start()
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - t0
        proc.returncode = os.waitstatus_to_exitcode(status)
        if watcher:
            watcher.halt.set()
            watcher.join()
        problem = check_folder(run, files)
        result = {"ok": proc.returncode == 0 and not problem, "wall": wall,
                  "engine_cpu": usage.ru_utime + usage.ru_stime}
        if not result["ok"]:
            log(f"    aria2c -j{jobs} failed (status {proc.returncode}; {problem})")
        if watcher:
            result["gaps"] = watcher.gaps()
        shutil.rmtree(run, ignore_errors=True)
        return result

    # ---- one shape ----

    def shape(self, name):
        size, count = SHAPES[name]
        log(f"== {name}: generating {count} file(s), {size / MIB:.0f} MiB")
        root = os.path.join(self.work, "mirror-root")
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run([self.mirror_bin, "generate", "--root", root, "--size", str(size), "--files", str(count)],
                       check=True, stdout=subprocess.DEVNULL)
        manifest = read_manifest(root)
        plain, plain_port = self.start_mirror(root, 0)
        rated, rated_port = self.start_mirror(root, self.args.rate)
        servers = [("mirror", plain_port, plain_port), (f"mirror@{self.args.rate // 1000000}MB/s", rated_port,
                                                       rated_port)]
        nginx = None
        if self.args.nginx:
            nginx, nginx_port = self.start_nginx(os.path.join(self.work, "nginx-root"))
            self.prepare_nginx_root(root, plain_port, nginx_port)
            servers.insert(1, ("nginx", nginx_port, plain_port))
        try:
            for server, list_port, stats_port in servers:
                self.server_runs(name, server, list_port, stats_port, manifest)
        finally:
            for proc in (plain, rated, nginx):
                stop(proc)
                if proc in self.procs:
                    self.procs.remove(proc)
            shutil.rmtree(root, ignore_errors=True)
            shutil.rmtree(os.path.join(self.work, "nginx-root"), ignore_errors=True)

    def server_runs(self, shape, server, list_port, stats_port, manifest):
        import urllib.request

        list_url = f"http://127.0.0.1:{list_port}/qd_setup.exe.data"
        listing = urllib.request.urlopen(list_url).read().decode()
        # The same URLs the controller hands to the engine: the list, the seed, every package file.
        base = listing.split('<Http url="', 1)[1].split('"', 1)[0]
        seed_name = listing.split('name="', 1)[1].split('"', 1)[0]
        seed_size = int(listing.split('name="', 1)[1].split('size="', 1)[1].split('"', 1)[0])
        urls = [list_url, f"http://127.0.0.1:{list_port}{seed_name}"] + [f"{base}/{n}" for n, _ in manifest]
        urls_file = os.path.join(self.work, "urls.txt")
        with open(urls_file, "w") as f:
            f.write("\n".join(urls) + "\n")
        all_bytes = sum(s for _, s in manifest) + len(listing.encode()) + seed_size
        reps = self.args.long_reps if len(manifest) > 100 else self.args.reps
        entry = {"shape": shape, "server": server, "files": len(manifest), "bytes": all_bytes,
                 "headless": [], "j1": [], "j5": []}
        for rep in range(max(reps, self.args.reps)):
            if rep < reps:
                h = self.run_headless(list_port, stats_port, manifest)
                if h["ok"]:
                    entry["headless"].append(h)
            a1 = self.run_aria2(urls_file, 1, manifest)
            if a1["ok"]:
                entry["j1"].append(a1)
            a5 = self.run_aria2(urls_file, 5, manifest)
            if a5["ok"]:
                entry["j5"].append(a5)
            if rep >= reps:
                controller = "controller not repeated (--long-reps)"
            elif h["ok"]:
                controller = f"controller {h['wall']:.2f} s"
            else:
                controller = "controller failed"
            log(f"  {shape} {server} rep {rep + 1}: {controller}, aria2c -j1 {a1['wall']:.2f} s, "
                f"-j5 {a5['wall']:.2f} s")
        self.results.append(entry)

    # ---- output ----

    def table(self):
        rows = []
        header = ("| shape | server | controller s | aria2c -j1 s | aria2c -j5 s | controller / -j1 | controller / -j5 "
                  "| gap controller ms | of which after the tick ms | gap -j1 ms | start / end ms | controller CPU s/GiB | engine CPU s/GiB "
                  "(controller run / -j1) | controller peak RSS MiB |")
        rows.append(header)
        rows.append("|" + "---|" * (header.count("|") - 1))
        for e in self.results:
            h, j1, j5 = e["headless"], e["j1"], e["j5"]
            gib = e["bytes"] / GIB
            hw = [r["wall"] for r in h]
            w1 = [r["wall"] for r in j1]
            w5 = [r["wall"] for r in j5]
            r1 = ratios(hw, w1)
            r5 = ratios(hw, w5)
            gh = [statistics.mean(r["gaps"]) * 1000 for r in h if r["gaps"]]
            g1 = [statistics.mean(r["gaps"]) * 1000 for r in j1 if r.get("gaps")]
            heads = [r["head"] * 1000 for r in h if r.get("head") is not None]
            tails = [r["tail"] * 1000 for r in h if r.get("tail") is not None]
            cpu = [r["cpu"] / gib for r in h if "cpu" in r]
            ecpu_h = [r["engine_cpu"] / gib for r in h if r.get("engine_cpu") is not None]
            ecpu_1 = [r["engine_cpu"] / gib for r in j1]
            rss = [r["hwm"] / 1024 for r in h if "hwm" in r]
            after = [statistics.median(r["after_tick"]) * 1000 for r in h if r.get("after_tick")]
            rows.append(
                f"| {e['shape']} | {e['server']} | {fmt(hw, 2)} | {fmt(w1, 2)} | {fmt(w5, 2)} | {fmt(r1, 2)} | "
                f"{fmt(r5, 2)} | {fmt(gh, 0)} | {fmt(after, 0)} | {fmt(g1, 0)} | {fmt(heads, 0, False)} / {fmt(tails, 0, False)} | "
                f"{fmt(cpu, 3)} | {fmt(ecpu_h, 2, False)} / {fmt(ecpu_1, 2, False)} | {fmt(rss, 1)} |")
        return "\n".join(rows)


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


def ratios(a, b):
    """Each controller run over each baseline run of the same server and shape (all pairs)."""
    return [x / y for x in a for y in b if y > 0]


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
    parser.add_argument("--reps", type=int, default=2, help="repetitions of every run")
    parser.add_argument("--long-reps", type=int, default=1,
                        help="controller repetitions for shapes of more than 100 files (one file a second)")
    parser.add_argument("--rate", type=int, default=100000000, help="the throttled mirror's bytes per second")
    parser.add_argument("--timeout", type=int, default=900)
    parser.add_argument("--no-nginx", action="store_true", help="leave out the nginx rows")
    parser.add_argument("--out", default="", help="also write the Markdown table to this file")
    parser.add_argument("--window", default="", help="the window program; its figures are measured when given")
    parser.add_argument("--window-reps", type=int, default=3)
    args = parser.parse_args()
    args.nginx = "" if args.no_nginx else (shutil.which("nginx") or shutil.which("nginx", path="/usr/sbin:/sbin"))
    if not args.nginx and not args.no_nginx:
        log("nginx not found: the nginx rows are left out (apt-get install nginx-light)")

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
    try:
        if args.window:
            log("== window")
            args.mirror_bin = bench.mirror_bin
            window_table = measure_window(args, args.work, args.window_reps)
        for shape in filter(None, args.shapes.split(",")):
            bench.shape(shape)
    finally:
        for proc in bench.procs:
            stop(proc)
        if own_work:
            shutil.rmtree(args.work, ignore_errors=True)
    table = bench.table()
    minutes = (time.monotonic() - t_all) / 60
    text = (f"date: {started:%Y-%m-%d %H:%M} UTC, {minutes:.1f} min\nmachine: {machine()}\n"
            f"command: {os.environ.get('MORVEL_BENCH_COMMAND') or ' '.join(sys.argv)}\n\n{table}\n")
    if window_table:
        text += f"\n{window_table}\n"
    elif not args.window:
        text += "\nwindow: not measured (no window program given)\n"
    log("")
    log(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
