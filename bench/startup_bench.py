"""Start-up time, memory and idle CPU of the client, beside Debian's `chromium --app=<url>` opening
the same splash page, measured in the same run.

Run through bench/startup_bench.sh, which provides the sealed X server, session bus and fixture site
(tests/e2e/run_suite.sh). LUMIVARO_BENCH_RUNS sets the number of measured runs of each (default 7);
one unmeasured warm-up run of each comes first.

Times are wall-clock (epoch) seconds from just before the process is spawned:
- splash first paint / first contentful paint: the splash page's own paint entries
  (performance.timeOrigin + startTime), read through the probe (client) or DevTools (chromium);
- main shown: client, the first probe poll that answers window `main` visible; chromium, the first
  poll of xdotool that finds a visible window of class chromium (its window map).
Memory is summed over the whole process tree (engine processes included) at the end of the idle
period; idle CPU is the tree's user+system time over the 10 s after the main window shows.
"""

import base64
import contextlib
import functools
import http.server
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

import harness

RUNS = int(os.environ.get("LUMIVARO_BENCH_RUNS", "7"))
IDLE_SECONDS = 10.0
POLL = 0.01
PAINT_POLL = 0.05  # paint entries keep their timestamps, so reading them less often loses nothing
DIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dist")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

PAINT_SCRIPT = ("({origin: performance.timeOrigin, paint: performance.getEntriesByType('paint')"
                ".map(e => [e.name, e.startTime])})")


# ---------------------------------------------------------------- process tree

def tree(pid):
    return [pid] + harness._descendants(pid)


def cpu_ticks(pids):
    ticks = {}
    for pid in pids:
        with contextlib.suppress(OSError, ValueError):
            with open(f"/proc/{pid}/stat") as f:
                head, tail = f.read().rsplit(")", 1)
            fields = tail.split()
            # utime and stime are fields 14 and 15; starttime (22) tells a reused pid apart.
            ticks[(pid, fields[19], head.split("(", 1)[1])] = int(fields[11]) + int(fields[12])
    return ticks


def idle_cpu(pid, seconds):
    """Percent of one core used by the tree over `seconds` (processes that end meanwhile are lost),
    and the same by process name."""
    before = cpu_ticks(tree(pid))
    time.sleep(seconds)
    after = cpu_ticks(tree(pid))
    by_name = {}
    for key, value in after.items():
        share = 100.0 * (value - before.get(key, 0)) / CLOCK_TICKS / seconds
        by_name[key[2]] = round(by_name.get(key[2], 0.0) + share, 1)
    return sum(by_name.values()), by_name


def memory(pid):
    """(summed RSS, summed PSS) of the tree in MiB, and the number of processes."""
    rss = pss = 0
    pids = tree(pid)
    for each in pids:
        with contextlib.suppress(OSError):
            with open(f"/proc/{each}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
    return rss / 1024.0, pss / 1024.0, len(pids)


def end_tree(proc):
    family = harness._descendants(proc.pid)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)
    for each in family:
        with contextlib.suppress(ProcessLookupError):
            os.kill(each, signal.SIGKILL)


def paint_times(answer):
    """{name: epoch seconds} of the paint entries of a PAINT_SCRIPT answer."""
    return {name: (answer["origin"] + start) / 1000.0 for name, start in answer["paint"]}


# ---------------------------------------------------------------- the client

def run_client():
    program = harness.Program([], home=harness.Home())
    started = time.time()
    program.start()
    paint, shown, last_eval = None, None, 0.0
    deadline = time.monotonic() + 30
    try:
        while paint is None or shown is None:
            if time.monotonic() > deadline:
                raise AssertionError(f"client: paint {paint}, main shown {shown}:\n{program.output()[-2000:]}")
            if not program.running():
                raise AssertionError(f"client exited with {program.proc.returncode}:\n{program.output()[-2000:]}")
            try:
                state = program.state()
            except (OSError, harness.ProbeError, ValueError):
                time.sleep(POLL)
                continue
            now = time.time()
            windows = {w["label"]: w for w in state.get("windows", [])}
            if shown is None and windows.get("main", {}).get("visible"):
                shown = now
            if paint is None and "splash" in windows and now - last_eval >= PAINT_POLL:
                last_eval = now
                with contextlib.suppress(OSError, harness.ProbeError, ValueError):
                    found = paint_times(program.eval("splash", PAINT_SCRIPT))
                    if "first-contentful-paint" in found:
                        paint = found
            if paint is None and shown is not None and "splash" not in windows:
                raise AssertionError("client: the splash closed before its paint entries were read")
            time.sleep(POLL)
        cpu, cpu_by_name = idle_cpu(program.pid, IDLE_SECONDS)
        rss, pss, count = memory(program.pid)
    finally:
        program.terminate()
    return {
        "first_paint": paint.get("first-paint", paint["first-contentful-paint"]) - started,
        "first_contentful_paint": paint["first-contentful-paint"] - started,
        "main_shown": shown - started,
        "idle_cpu": cpu, "rss": rss, "pss": pss, "processes": count, "idle_cpu_by_process": cpu_by_name,
    }


# ---------------------------------------------------------------- chromium

class DevTools:
    """Just enough of a WebSocket client for DevTools requests (RFC 6455: masked text frames out,
    unmasked frames in)."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {parts.path} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.reader = self.sock.makefile("rb")
        status = self.reader.readline()
        if b" 101 " not in status:
            raise OSError(f"DevTools refused the WebSocket: {status!r}")
        while self.reader.readline() not in (b"\r\n", b""):
            pass
        self.next_id = 0

    def close(self):
        self.reader.close()
        self.sock.close()

    def _send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        size = len(payload)
        if size < 126:
            header = bytes([0x81, 0x80 | size])
        elif size < 65536:
            header = bytes([0x81, 0x80 | 126]) + size.to_bytes(2, "big")
        else:
            header = bytes([0x81, 0x80 | 127]) + size.to_bytes(8, "big")
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _receive(self):
        message = b""
        while True:
            first, second = self.reader.read(2)
            size = second & 0x7F
            if size == 126:
                size = int.from_bytes(self.reader.read(2), "big")
            elif size == 127:
                size = int.from_bytes(self.reader.read(8), "big")
            data = self.reader.read(size)
            opcode = first & 0x0F
            if opcode == 0x8:
                raise OSError("DevTools closed the WebSocket")
            if opcode in (0x0, 0x1, 0x2):
                message += data
                if first & 0x80:
                    return json.loads(message)

    def call(self, method, **params):
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            answer = self._receive()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise OSError(f"{method}: {answer['error']}")
                return answer["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise OSError(f"page error: {result['exceptionDetails']}")
        return result["result"].get("value")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def page_target(port, page_url):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=2) as answer:
        for target in json.load(answer):
            if target.get("type") == "page" and target.get("url") == page_url:
                return target["webSocketDebuggerUrl"]
    return None


def watch_map(found, stop):
    """Records in found["mapped"] the time of the first poll that sees a visible chromium window."""
    while not stop.is_set():
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "chromium"],
                              capture_output=True, text=True)
        if done.stdout.strip():
            found["mapped"] = time.time()
            return
        time.sleep(POLL)


def run_chromium(page_url, site_url):
    home = harness.Home()
    profile = tempfile.mkdtemp(prefix="chromium-", dir=os.path.join(home.path, "tmp"))
    port = free_port()
    command = ["chromium", f"--app={page_url}", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}", f"--remote-debugging-port={port}"]
    env = dict(os.environ)
    env.update(home.env())
    log = open(os.path.join(harness.ARTIFACTS, "logs", f"chromium-{port}.log"), "ab")
    found, stop = {}, threading.Event()
    started = time.time()
    proc = subprocess.Popen(command, env=env, cwd=home.path, stdin=subprocess.DEVNULL,
                            stdout=log, stderr=subprocess.STDOUT)
    log.close()
    watcher = threading.Thread(target=watch_map, args=(found, stop), daemon=True)
    watcher.start()
    devtools = None
    try:
        deadline = time.monotonic() + 30
        paint = None
        while paint is None:
            if time.monotonic() > deadline or proc.poll() is not None:
                raise AssertionError(f"chromium: no paint entries (exit {proc.poll()})")
            try:
                if devtools is None:
                    target = page_target(port, page_url)
                    if target:
                        devtools = DevTools(target)
                if devtools is not None:
                    entries = paint_times(devtools.evaluate(PAINT_SCRIPT))
                    if "first-contentful-paint" in entries:
                        paint = entries
            except (OSError, ValueError):
                pass
            time.sleep(PAINT_POLL)
        watcher.join(30)
        if "mapped" not in found:
            raise AssertionError("chromium: no visible window of class chromium")
        shown = found["mapped"]
        # The idle period starts once the window is up and the page has painted, as for the client.
        wait = max(shown, paint["first-contentful-paint"]) - time.time()
        if wait > 0:
            time.sleep(wait)
        cpu, cpu_by_name = idle_cpu(proc.pid, IDLE_SECONDS)
        rss, pss, count = memory(proc.pid)
        # Like for like with the client's main window: the same window showing the site's home page.
        devtools.call("Page.navigate", url=site_url)
        harness.wait_until(lambda: devtools.evaluate("document.readyState") == "complete"
                           and devtools.evaluate("location.href") == site_url, 20, 0.05, "the site page in chromium")
        site_cpu, site_cpu_by_name = idle_cpu(proc.pid, IDLE_SECONDS)
        site_rss, site_pss, site_count = memory(proc.pid)
    finally:
        stop.set()
        if devtools is not None:
            with contextlib.suppress(OSError):
                devtools.close()
        end_tree(proc)
    return {
        "first_paint": paint.get("first-paint", paint["first-contentful-paint"]) - started,
        "first_contentful_paint": paint["first-contentful-paint"] - started,
        "main_shown": shown - started,
        "idle_cpu": cpu, "rss": rss, "pss": pss, "processes": count, "idle_cpu_by_process": cpu_by_name,
        "site_idle_cpu": site_cpu, "site_rss": site_rss, "site_pss": site_pss, "site_processes": site_count,
        "site_idle_cpu_by_process": site_cpu_by_name,
    }


# ---------------------------------------------------------------- the page server and the report

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".woff2": "font/woff2"}

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass


def serve_dist():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             functools.partial(QuietHandler, directory=os.path.realpath(DIST)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


ROWS = [  # key, label, unit, scale
    ("first_paint", "splash first paint", "ms", 1000.0),
    ("first_contentful_paint", "splash first contentful paint", "ms", 1000.0),
    ("main_shown", "main window shown (chromium: window mapped)", "ms", 1000.0),
    ("pss", "memory, summed PSS", "MiB", 1.0),
    ("rss", "memory, summed RSS", "MiB", 1.0),
    ("processes", "processes in the tree", "", 1.0),
    ("idle_cpu", "idle CPU over 10 s", "% core", 1.0),
]
SITE_ROWS = [
    ("site_pss", "pss", "memory, summed PSS", "MiB"),
    ("site_rss", "rss", "memory, summed RSS", "MiB"),
    ("site_processes", "processes", "processes in the tree", ""),
    ("site_idle_cpu", "idle_cpu", "idle CPU over 10 s", "% core"),
]


def median(runs, key, scale=1.0):
    return statistics.median(run[key] for run in runs) * scale


def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"


def report(client, chromium):
    lines = [f"median of {RUNS} runs each (one warm-up run each before, not counted)", "",
             f"{'':48} {'client':>10} {'chromium':>10} {'ratio':>7}"]
    for key, label, unit, scale in ROWS:
        a, b = median(client, key, scale), median(chromium, key, scale)
        lines.append(f"{label + (' (' + unit + ')' if unit else ''):48} {a:10.1f} {b:10.1f} {ratio(a, b):>7}")
    lines += ["", "after the hand-over, client main window (site home page) vs chromium's window navigated",
              "to the same site home page:"]
    for chromium_key, client_key, label, unit in SITE_ROWS:
        a, b = median(client, client_key), median(chromium, chromium_key)
        lines.append(f"{label + (' (' + unit + ')' if unit else ''):48} {a:10.1f} {b:10.1f} {ratio(a, b):>7}")
    return "\n".join(lines)


def main():
    subprocess.run(["chromium", "--version"], check=True)
    server = serve_dist()
    page_url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    site_url = harness.HOME_URL
    harness.site()  # the client's first page comes from the fixture site
    os.makedirs(os.path.join(harness.ARTIFACTS, "logs"), exist_ok=True)
    client, chromium = [], []
    for index in range(RUNS + 1):
        # Alternating, so that a slow stretch of the machine weighs on both alike.
        one_client = run_client()
        one_chromium = run_chromium(page_url, site_url)
        label = "warm-up" if index == 0 else f"run {index}"
        print(f"{label}: client {json.dumps(one_client)}", flush=True)
        print(f"{label}: chromium {json.dumps(one_chromium)}", flush=True)
        if index:
            client.append(one_client)
            chromium.append(one_chromium)
    text = report(client, chromium)
    print("\n" + text)
    with open(os.path.join(harness.ARTIFACTS, "startup_bench.json"), "w") as f:
        json.dump({"client": client, "chromium": chromium}, f, indent=1)
    with open(os.path.join(harness.ARTIFACTS, "startup_bench.txt"), "w") as f:
        f.write(text + "\n")
    server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
