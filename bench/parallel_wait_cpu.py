#!/usr/bin/env python3
"""Processor use and wake-ups of the program's own process in a wait, with --parallel N.

Starts the real program under the virtual display given in DISPLAY (an Xvfb server the caller runs)
with `--site example.com --start --parallel N`, over a web.txt of N services on N loopback hosts
(127.0.0.2 and up), each answered by a small server of this script with a light page at once. Once
every slot's page has been asked for, it waits 5 seconds into the slots' 20-second wait and measures
over 10 seconds, from /proc: the processor time of the program's process (all its threads) as a share
of one core, and the context switches of its main thread (its wake-ups) per second; and the same
share for the program with all its descendants (web processes, network process, sandbox helpers),
with the proportional memory (PSS) of them all at the end of the window.

Usage: DISPLAY=:N parallel_wait_cpu.py path/to/tav [N ...]   (default N: 1 8 16)
"""

import http.server
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

INTO_THE_WAIT = 5.0
WINDOW = 10.0
PAGE = b"<!doctype html><title>service</title><p>a light page</p>"


class Handler(http.server.BaseHTTPRequestHandler):
    requests = []
    lock = threading.Lock()

    def do_GET(self):
        with Handler.lock:
            Handler.requests.append((time.monotonic(), self.server.server_address[0]))
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def start_servers(count):
    servers = []
    for i in range(count):
        server = http.server.ThreadingHTTPServer(("127.0.0.%d" % (i + 2), 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    return servers


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime and stime


def descendants(pid):
    """pid and every process below it, found through the parent of each process in /proc."""
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as stat:
                parents[int(name)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            pass
    tree, grew = {pid}, True
    while grew:
        grew = False
        for child, parent in parents.items():
            if parent in tree and child not in tree:
                tree.add(child)
                grew = True
    return tree


def tree_ticks(pids):
    total = 0
    for pid in pids:
        try:
            total += cpu_ticks(pid)
        except OSError:
            pass
    return total


def tree_pss_kb(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def main_thread_switches(pid):
    total = 0
    with open("/proc/%d/task/%d/status" % (pid, pid)) as status:
        for line in status:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def measure(tav, slots):
    Handler.requests = []
    servers = start_servers(slots)
    with tempfile.TemporaryDirectory(prefix="tav-parallel-wait-") as folder:
        with open(os.path.join(folder, "web.txt"), "w") as web:
            for server in servers:
                host, port = server.server_address
                web.write("http://%s:%d/service/\r\n" % (host, port))
        with open(os.path.join(folder, "site.txt"), "w") as site:
            site.write("example.com\r\n")
        environment = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "GDK_BACKEND", "GSK_RENDERER", "TAV_TEST_CLOCK_SPEED"):
            environment.pop(name, None)
        for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_DATA_HOME", "data"), ("XDG_STATE_HOME", "state"),
                          ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(folder, sub)
            os.makedirs(path, mode=0o700)
            environment[name] = path
        program = subprocess.Popen([tav, "--site", "example.com", "--start", "--parallel", str(slots)],
                                   cwd=folder, env=environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 90
            while len(Handler.requests) < slots and time.monotonic() < deadline:
                time.sleep(0.05)
            if len(Handler.requests) < slots:
                raise RuntimeError("only %d of %d requests came" % (len(Handler.requests), slots))
            last = max(arrived for arrived, _ in Handler.requests)
            time.sleep(max(0.0, last + INTO_THE_WAIT - time.monotonic()))
            tree = descendants(program.pid)
            all_ticks = tree_ticks(tree)
            ticks, switches, begin = cpu_ticks(program.pid), main_thread_switches(program.pid), time.monotonic()
            asked = len(Handler.requests)
            time.sleep(WINDOW)
            seconds = time.monotonic() - begin
            used = (cpu_ticks(program.pid) - ticks) / os.sysconf("SC_CLK_TCK")
            wake_ups = (main_thread_switches(program.pid) - switches) / seconds
            all_used = (tree_ticks(tree) - all_ticks) / os.sysconf("SC_CLK_TCK")
            pss_mb = tree_pss_kb(descendants(program.pid)) / 1024
            in_wait = len(Handler.requests) == asked
        finally:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(30)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
            for server in servers:
                server.shutdown()
                server.server_close()
    return used / seconds * 100, wake_ups, all_used / seconds * 100, pss_mb, in_wait


def main():
    if len(sys.argv) < 2 or "DISPLAY" not in os.environ:
        sys.exit(__doc__)
    tav = os.path.abspath(sys.argv[1])
    counts = [int(n) for n in sys.argv[2:]] or [1, 8, 16]
    print("N   processor (% of a core)   main-thread wake-ups/s   with its processes (%)   their PSS (MB)"
          "   measured inside the wait")
    for slots in counts:
        percent, wake_ups, all_percent, pss_mb, in_wait = measure(tav, slots)
        print("%-3d %-25.2f %-24.1f %-24.2f %-16.0f %s" % (slots, percent, wake_ups, all_percent, pss_mb,
                                                         "yes" if in_wait else "NO"))


if __name__ == "__main__":
    main()
