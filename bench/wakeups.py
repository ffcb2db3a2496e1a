#!/usr/bin/env python3
"""Counts the wake-ups of the program's threads and of its engine in three states: idle before the start,
downloading, and paused in the middle of the download.

A wake-up is a voluntary context switch (voluntary_ctxt_switches in /proc/<pid>/task/<tid>/status): the thread
went to sleep and was woken again. Each state is held for --seconds (30 by default) and the counts per thread are
read at its start and its end; the table gives them per second, our threads one by one (by their names) and
together, next to the engine's threads together. The program is the headless runner with --control: every
SIGUSR1 presses the start button (start, then pause). Run through bench/wakeups.sh, which puts it in its own
network and PID namespaces so that the engine's port 6800 meets no other engine. Standard library only.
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
from measure import child_pids, engine_wrapper, stop, wait_for_port_file  # noqa: E402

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
    """Wake-ups per second of each thread alive at both readings, keyed by name (threads of one name summed). With
    `pid`, the main thread is "main" and a thread still carrying the program's own name (an unnamed one) is
    "unnamed" plus its rank by thread id."""
    out = {}
    unnamed = sorted(tid for tid, name in after if pid is not None and tid != pid and name == after_name(after, pid))
    for key, end in after.items():
        if key not in before:
            continue
        tid, name = key
        if pid is not None and tid == pid:
            name = "main"
        elif tid in unnamed:
            name = f"unnamed {unnamed.index(tid) + 1}"
        out[name] = out.get(name, 0.0) + (end - before[key]) / seconds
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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build folder with tools/headless and tools/mirror")
    parser.add_argument("--label", default="", help="what the build is, for the table")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--rate", default="2M", help="the mirror's rate, so the download lasts the measurement")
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
            if "mode: Paused" not in f.read():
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
