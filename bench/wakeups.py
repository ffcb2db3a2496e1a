#!/usr/bin/env python3
"""Counts the wake-ups of the program's threads and of its engine in three states: idle before the start,
downloading, and paused in the middle of the download.

A wake-up is a voluntary context switch (voluntary_ctxt_switches in /proc/<pid>/task/<tid>/status): the thread
went to sleep and was woken again. Each state is held for --seconds (30 by default) and the counts per thread are
read at its start and its end; the table gives them per second, our threads one by one (by their names) and
together, next to the engine's threads together. The program is the headless runner with --control: every
SIGUSR1 presses the start button (start, then pause). Run through bench/wakeups.sh, which puts it in its own
network and PID namespaces so that the engine's port 6800 meets no other engine. Standard library only.

With --window the program is the window, `morvel`, on its own Xvfb, its start button pressed with xdotool (start,
then pause), and its state read from the lines MORVEL_TRACE_STATUS=1 prints. Its threads are split by name into
ours (the main thread, morvel-*, and threads still carrying the program's name: unnamed ones, which before the
threads were named were ours) and the rest (Qt's and its web engine's threads inside the window process); the web
page's helper processes (renderer, zygote, GPU) are separate processes and counted apart, like the engine.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import child_pids, engine_wrapper, start_xvfb, stop, wait_for_port_file  # noqa: E402

MIB = 1 << 20


def thread_counts(pid):
    """{(tid, name): voluntary context switches} of every thread of the process."""
    counts = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return counts
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                name, switches = "?", 0
                for line in f:
                    if line.startswith("Name:"):
                        name = line.split(None, 1)[1].strip()
                    elif line.startswith("voluntary_ctxt_switches:"):
                        switches = int(line.split()[1])
            counts[(int(tid), name)] = switches
        except OSError:
            pass
    return counts


def rates(before, after, seconds, pid=None):
    """Wake-ups per second of each thread alive at the end, keyed by name (threads of one name summed); one born in
    between is counted from zero, one that ended in between is missed (a pooled thread that expired, say). With
    `pid`, the main thread is "main" and a thread still carrying the program's own name (an unnamed one) is
    "unnamed" plus its rank by thread id."""
    out = {}
    unnamed = sorted(tid for tid, name in after if pid is not None and tid != pid and name == after_name(after, pid))
    for key, end in after.items():
        tid, name = key
        if pid is not None and tid == pid:
            name = "main"
        elif tid in unnamed:
            name = f"unnamed {unnamed.index(tid) + 1}"
        out[name] = out.get(name, 0.0) + (end - before.get(key, 0)) / seconds
    return out


def after_name(counts, pid):
    for tid, name in counts:
        if tid == pid:
            return name
    return None


def measure_state(pid, seconds):
    engines = child_pids(pid)
    ours0 = thread_counts(pid)
    eng0 = {e: thread_counts(e) for e in engines}
    time.sleep(seconds)
    ours = rates(ours0, thread_counts(pid), seconds, pid)
    engine = sum(sum(rates(eng0[e], thread_counts(e), seconds).values()) for e in engines)
    return ours, engine if engines else None


def descendants(pid):
    """Every process below `pid`, children first."""
    found, queue = [], [pid]
    while queue:
        kids = child_pids(queue.pop(0))
        found += kids
        queue += kids
    return found


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def process_rates(pids, before, seconds):
    """Wake-ups per second of the given processes' threads together (processes born in between from zero)."""
    return sum(sum(rates(before.get(p, {}), thread_counts(p), seconds).values()) for p in pids)


def measure_window_state(pid, seconds):
    """Our threads by name, the window process's other threads by name, the engine, and the web page's helper
    processes, as wake-ups per second."""
    own0 = thread_counts(pid)
    other0 = {p: thread_counts(p) for p in descendants(pid)}
    time.sleep(seconds)
    own = rates(own0, thread_counts(pid), seconds, pid)
    helpers = descendants(pid)
    engines = [p for p in helpers if comm(p) == "aria2c"]
    web = [p for p in helpers if p not in engines]
    ours = {n: v for n, v in own.items() if n == "main" or n.startswith("morvel-") or n.startswith("unnamed")}
    qt = {n: v for n, v in own.items() if n not in ours}
    engine = process_rates(engines, other0, seconds) if engines else None
    return ours, qt, engine, process_rates(web, other0, seconds), len(web)


def wait_line(path, text, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(path, encoding="utf-8", errors="replace") as f:
            if any(line.strip() == text for line in f):
                return True
        time.sleep(0.1)
    return False


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20).stdout.strip()


def main_window(env, pid, timeout):
    """(x, y) of the main window's top left corner once it is shown."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for wid in xdotool(env, "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", ".*").split():
            if xdotool(env, "getwindowname", wid) != "Morvel下载器":
                continue
            geometry = dict(line.split("=", 1) for line in xdotool(env, "getwindowgeometry", "--shell",
                                                                    wid).splitlines() if "=" in line)
            if int(geometry.get("WIDTH", 0)) > 1:
                return int(geometry["X"]), int(geometry["Y"])
        time.sleep(0.2)
    raise RuntimeError("the main window did not appear")


def run_window(args, work, env, download):
    """The three states of the window; returns the rows for window_table."""
    build = args.build
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        version = next(line.split("=", 1)[1].strip() for line in f if line.startswith("CMAKE_PROJECT_VERSION:"))
    # The download folder stored as if chosen in an earlier run, so the start asks nothing.
    settings = os.path.join(env["XDG_CONFIG_HOME"], "Kestrune", version, "p2pupdater")
    os.makedirs(settings)
    with open(os.path.join(settings, "kestrune-morvel.exe"), "w", newline="") as f:
        f.write(f"[Setting]\r\nTargetDir={download}\r\n")
    xvfb, display = start_xvfb(work)
    program = None
    try:
        env = {k: v for k, v in env.items() if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY")}
        env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb", "MORVEL_TRACE_STATUS": "1"})
        env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox")
        out_path = os.path.join(work, "window.out")
        program = subprocess.Popen([os.path.join(build, "ui/qt/app/morvel")], env=env, stdout=open(out_path, "w"),
                                   stderr=open(os.path.join(work, "window.err"), "w"), start_new_session=True)
        x, y = main_window(env, program.pid, 60)
        start = (str(x + 717 + 57), str(y + 406 + 20))  # the start button's middle, on the skin
        time.sleep(8)  # settled: painted, the gift page loaded
        rows = [("idle before start", *measure_window_state(program.pid, args.seconds))]
        xdotool(env, "mousemove", "--sync", *start, "click", "1")
        if not wait_line(out_path, "mode: 1", 20):
            raise RuntimeError("the start button did not start the download")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not os.path.exists(os.path.join(download, "seed.gz")):
            time.sleep(0.1)
        time.sleep(3)
        rows.append(("downloading", *measure_window_state(program.pid, args.seconds)))
        xdotool(env, "mousemove", "--sync", *start, "click", "1")
        if not wait_line(out_path, "mode: 2", 20):
            raise RuntimeError("the start button did not pause the download")
        time.sleep(2)
        rows.append(("paused mid-download", *measure_window_state(program.pid, args.seconds)))
        return rows
    finally:
        if program is not None:
            try:
                os.killpg(program.pid, signal.SIGTERM)
                program.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                try:
                    os.killpg(program.pid, signal.SIGKILL)
                except OSError:
                    pass
                program.wait()
        stop(xvfb)


def window_table(label, seconds, rows):
    ours_names = sorted({n for row in rows for n in row[1]}, key=lambda n: (n != "main", n))
    qt_names = sorted({n for row in rows for n in row[2]})
    lines = [f"{label}: wake-ups per second over {seconds:.0f} s per state (window program)", "",
             "| | " + " | ".join(row[0] for row in rows) + " |", "|---|" + "---|" * len(rows)]

    def line(title, values):
        lines.append(f"| {title} | " + " | ".join(values) + " |")

    def cell(group, name):
        return [f"{row[group][name]:.1f}" if name in row[group] else "-" for row in rows]

    line("**ours together**", [f"**{sum(row[1].values()):.1f}**" for row in rows])
    for name in ours_names:
        line(f"ours: {name}", cell(1, name))
    line("**Qt's and the web engine's threads in the window process together**",
         [f"**{sum(row[2].values()):.1f}**" for row in rows])
    for name in qt_names:
        line(f"other: {name}", cell(2, name))
    line("engine (aria2c, all threads)", [f"{row[3]:.1f}" if row[3] is not None else "-" for row in rows])
    line("web page helper processes (all threads)", [f"{row[4]:.1f} ({row[5]} processes)" for row in rows])
    print("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with tools/headless and tools/mirror")
    parser.add_argument("--label", default="", help="what the build is, for the table")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--rate", default="2M", help="the mirror's rate, so the download lasts the measurement")
    parser.add_argument("--window", action="store_true", help="measure the window program (ui/qt/app/morvel)")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="morvel-wakeups.")
    mirror_bin = os.path.join(args.build, "tools/mirror/morvel-mirror")
    headless_bin = os.path.join(args.build, "tools/headless/morvel-headless")
    procs = []
    try:
        root = os.path.join(work, "mirror")
        subprocess.run([mirror_bin, "generate", "--root", root, "--size", str(400 * MIB), "--files", "40",
                        "--subdir", ""], check=True, stdout=subprocess.DEVNULL)
        port_file = os.path.join(work, "mirror.port")
        mirror = subprocess.Popen([mirror_bin, "serve", "--root", root, "--port", "0", "--port-file", port_file,
                                   "--rate", args.rate], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(mirror)
        port = wait_for_port_file(port_file, mirror, "mirror")
        base = f"http://127.0.0.1:{port}"
        env = dict(os.environ)
        for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_RUNTIME_DIR", "runtime"),
                         ("TMPDIR", "tmp"), ("XDG_STATE_HOME", "state")):
            env[key] = os.path.join(work, sub)
            os.makedirs(env[key], mode=0o700)
        download = os.path.join(work, "download")
        os.makedirs(download)
        env.update({"MORVEL_PACKAGE_LIST_URL": base + "/qd_setup.exe.data", "MORVEL_PLAN_SERVER": base,
                    "MORVEL_STATISTICS_HOST": f"127.0.0.1:{port}", "MORVEL_REPORT_ADDRESS": "127.0.0.1",
                    "MORVEL_GIFT_PAGE_BASE": base, "MORVEL_ALT_DOWNLOADS_URL": base + "/download/",
                    "MORVEL_ARIA2C": engine_wrapper(work)})
        if args.window:
            window_table(args.label, args.seconds, run_window(args, work, env, download))
            return
        out = open(os.path.join(work, "headless.out"), "w")
        program = subprocess.Popen([headless_bin, "--control", "--folder", download, "--assume-free-gb", "100",
                                    "--timeout", "600"], env=env, stdout=out, stderr=subprocess.STDOUT)
        procs.append(program)
        results = []
        time.sleep(2)
        results.append(("idle before start", *measure_state(program.pid, args.seconds)))
        program.send_signal(signal.SIGUSR1)  # start
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not os.path.exists(os.path.join(download, "seed.gz")):
            time.sleep(0.1)
        time.sleep(3)
        results.append(("downloading", *measure_state(program.pid, args.seconds)))
        program.send_signal(signal.SIGUSR1)  # pause
        time.sleep(2)
        results.append(("paused mid-download", *measure_state(program.pid, args.seconds)))
        with open(os.path.join(work, "headless.out")) as f:
            if "mode: 2" not in f.read():
                print("warning: the program never said it was paused", file=sys.stderr)
        names = sorted({name for _, ours, _ in results for name in ours})
        print(f"{args.label}: wake-ups per second over {args.seconds:.0f} s per state")
        print("| state | ours together | " + " | ".join(names) + " | engine |")
        print("|---|---|" + "---|" * len(names) + "---|")
        for state, ours, engine in results:
            cells = [f"{ours.get(n, 0.0):.1f}" if n in ours else "-" for n in names]
            engine_text = f"{engine:.1f}" if engine is not None else "-"
            print(f"| {state} | {sum(ours.values()):.1f} | " + " | ".join(cells) + f" | {engine_text} |")
    finally:
        for proc in reversed(procs):
            stop(proc)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
