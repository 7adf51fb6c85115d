"""Start-up time, memory and idle CPU of the client, beside Debian's `chromium --app=<url>`, measured
in the same run with marks that mean the same on both sides.

Run through bench/startup_bench.sh, which provides the sealed X server, session bus and fixture site
(tests/e2e/run_suite.sh). LUMIVARO_BENCH_RUNS sets the number of measured runs of each (default 9);
one unmeasured warm-up run of each comes first. LUMIVARO_BENCH_STEADY_AT sets where the later steady
idle window starts, in seconds after the site is shown (default 50; the window lasts 10 s).

Each run has two phases:
- splash: the client's splash window; chromium's app window at the splash's size and place, on the
  same splash page. Marks, in ms from just before the spawn: first window mapped (an X MapNotify on
  the root window, seen by an event watcher, no polling), first paint and first contentful paint (the
  page's own paint entries, timeOrigin + startTime, read through the probe or DevTools).
- site: the client's `main` window (full screen, the site's home page), shown after the splash's
  designed wait: reported apart, as the X map of the client's second window; chromium's same window
  made full screen and navigated to the same home page. From that moment the tree's CPU time is read
  over 0-10 s (the hand-over's tail), 10-20 s (settled) and a later steady 10 s, and its memory at 20 s
  and at the end of the steady window.
A third run, the client started with --minimized (as at login: `main` never shown), is left alone
from its spawn and measured over the same steady window after it.
CPU is the tree's clock ticks (children it reaped included) and, finer, the run time of each thread
(schedstat, ns), by process in the JSON.
Memory is summed over the whole process tree: PSS with its anonymous, file and shmem parts, USS, RSS.
File-backed pages are shared with any other process that maps the same files, so summed PSS and
USS move with what else runs (other copies of the engine); anonymous PSS does not.
"""

import base64
import contextlib
import ctypes
import ctypes.util
import functools
import http.server
import json
import os
import select
import shlex
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

import harness

RUNS = int(os.environ.get("LUMIVARO_BENCH_RUNS", "9"))
STEADY_AT = float(os.environ.get("LUMIVARO_BENCH_STEADY_AT", "50"))
IDLE_WINDOWS = [("handover", 0.0, 10.0), ("settled", 10.0, 20.0), ("steady", STEADY_AT, STEADY_AT + 10.0)]
MEMORY_AT = {"settled": 20.0, "steady": STEADY_AT + 10.0}
# The hidden start's, from its spawn.
HIDDEN_WINDOWS = [("hidden", STEADY_AT, STEADY_AT + 10.0)]
HIDDEN_MEMORY_AT = {"hidden": STEADY_AT + 10.0}
SPLASH_SIZE = (400, 640)  # the client's splash window, logical pixels (scale 1 under the bench's X server)
PAINT_POLL = 0.05  # paint entries keep their timestamps, so reading them less often loses nothing
PHASE_TIMEOUT = 30.0
ATTEMPTS = 2  # a run that fails under a loaded machine is taken once more before the bench gives up
DIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dist")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

VIEWPORT_SCRIPT = "[innerWidth, innerHeight, outerWidth, outerHeight]"
PAINT_SCRIPT = ("({origin: performance.timeOrigin, paint: performance.getEntriesByType('paint')"
                ".map(e => [e.name, e.startTime]), viewport: [innerWidth, innerHeight]})")


class RunFailed(Exception):
    pass


def deadline_check(deadline, what):
    if time.monotonic() > deadline:
        raise RunFailed(f"timed out waiting for {what}")


# ---------------------------------------------------------------- X map events

class MapWatcher:
    """Records every map of a top-level window (a MapNotify on the root window's substructure; with a
    window manager that is the frame) with the time it arrived and the window's size then. libxcb
    through ctypes: python-xlib is not installed, and libxcb always is where Qt runs."""

    CREATE_NOTIFY, MAP_NOTIFY, CONFIGURE_NOTIFY = 16, 19, 22

    def __init__(self):
        self.xcb = ctypes.CDLL(ctypes.util.find_library("xcb") or "libxcb.so.1")
        self.libc = ctypes.CDLL(None)
        self._declare()
        screen = ctypes.c_int(0)
        self.conn = self.xcb.xcb_connect(None, ctypes.byref(screen))
        if not self.conn or self.xcb.xcb_connection_has_error(self.conn):
            raise RuntimeError(f"cannot connect to the X server {os.environ.get('DISPLAY')}")
        roots = self.xcb.xcb_setup_roots_iterator(self.xcb.xcb_get_setup(self.conn))
        for _ in range(screen.value):
            self.xcb.xcb_screen_next(ctypes.byref(roots))
        # xcb_screen_t: root, default_colormap, white_pixel, black_pixel, current_input_masks, width, height
        self.root, _, _, _, _, width, height = struct.unpack("<5IHH", ctypes.string_at(roots.data, 24))
        self.screen_size = (width, height)
        substructure_notify = ctypes.c_uint32(1 << 19)
        error = self.xcb.xcb_request_check(
            self.conn, self.xcb.xcb_change_window_attributes_checked(self.conn, self.root, 1 << 11,
                                                                     ctypes.byref(substructure_notify)))
        if error:
            self.libc.free(error)
            raise RuntimeError("the X server refused SubstructureNotify on the root window")
        self.sizes = {}
        self.maps = []  # (epoch seconds, window, (width, height))
        self.changed = threading.Condition()
        self.stopping = False
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _declare(self):
        class ScreenIterator(ctypes.Structure):
            _fields_ = [("data", ctypes.c_void_p), ("rem", ctypes.c_int), ("index", ctypes.c_int)]

        class VoidCookie(ctypes.Structure):
            _fields_ = [("sequence", ctypes.c_uint)]

        x = self.xcb
        x.xcb_connect.restype = ctypes.c_void_p
        x.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        x.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
        x.xcb_get_setup.restype = ctypes.c_void_p
        x.xcb_get_setup.argtypes = [ctypes.c_void_p]
        x.xcb_setup_roots_iterator.restype = ScreenIterator
        x.xcb_setup_roots_iterator.argtypes = [ctypes.c_void_p]
        x.xcb_screen_next.argtypes = [ctypes.POINTER(ScreenIterator)]
        x.xcb_change_window_attributes_checked.restype = VoidCookie
        x.xcb_change_window_attributes_checked.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                                           ctypes.POINTER(ctypes.c_uint32)]
        x.xcb_request_check.restype = ctypes.c_void_p
        x.xcb_request_check.argtypes = [ctypes.c_void_p, VoidCookie]
        x.xcb_get_file_descriptor.argtypes = [ctypes.c_void_p]
        x.xcb_poll_for_event.restype = ctypes.c_void_p
        x.xcb_poll_for_event.argtypes = [ctypes.c_void_p]
        x.xcb_disconnect.argtypes = [ctypes.c_void_p]
        self.libc.free.argtypes = [ctypes.c_void_p]

    def _loop(self):
        fd = self.xcb.xcb_get_file_descriptor(self.conn)
        while not self.stopping:
            while True:
                event = self.xcb.xcb_poll_for_event(self.conn)
                if not event:
                    break
                now = time.time()
                data = ctypes.string_at(event, 32)
                self.libc.free(event)
                self._record(now, data)
            if self.xcb.xcb_connection_has_error(self.conn):
                return
            select.select([fd], [], [], 0.5)

    def _record(self, now, data):
        kind = data[0] & 0x7F
        with self.changed:
            if kind == self.CREATE_NOTIFY:
                _, _, _, _, window, _, _, width, height, _, _ = struct.unpack_from("<BBHIIhhHHHBx", data)
                self.sizes[window] = (width, height)
            elif kind == self.CONFIGURE_NOTIFY:
                _, _, _, _, window, _, _, _, width, height, _, _ = struct.unpack_from("<BBHIIIhhHHHBx", data)
                self.sizes[window] = (width, height)
            elif kind == self.MAP_NOTIFY:
                _, _, _, _, window, override_redirect = struct.unpack_from("<BBHIIB", data)
                if not override_redirect:  # menus and tooltips are not windows of their own
                    self.maps.append((now, window, self.sizes.get(window)))
            else:
                return
            self.changed.notify_all()

    def mark(self):
        with self.changed:
            return len(self.maps)

    def wait_for_map(self, since, timeout, exclude=()):
        """The first map recorded after mark `since` of a window not in exclude, or None."""
        end = time.monotonic() + timeout
        with self.changed:
            while True:
                for entry in self.maps[since:]:
                    if entry[1] not in exclude:
                        return entry
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def size_of(self, window):
        with self.changed:
            return self.sizes.get(window)

    def close(self):
        self.stopping = True
        self.thread.join(2)
        self.xcb.xcb_disconnect(self.conn)


# ---------------------------------------------------------------- process tree

def tree(pid):
    return [pid] + harness.descendants(pid)


def thread_times(pid):
    """{thread id: ns it has run} of the process's threads (schedstat)."""
    found = {}
    with contextlib.suppress(OSError):
        for tid in os.listdir(f"/proc/{pid}/task"):
            with contextlib.suppress(OSError, ValueError, IndexError):
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    found[int(tid)] = int(f.read().split()[0])
    return found


def cpu_sample(pid):
    """(total ticks, {(pid, start time, name): ticks}, {(pid, start time, name): {tid: ns}}) of the tree.
    The total includes the children each process has reaped, so a process that ends within a window
    still counts, and only its share from within the window does. The thread times are finer (a tick
    is 10 ms), but miss what a thread that ends within a window ran in it."""
    total, each, threads = 0, {}, {}
    for member in tree(pid):
        with contextlib.suppress(OSError, ValueError):
            with open(f"/proc/{member}/stat") as f:
                head, tail = f.read().rsplit(")", 1)
            fields = tail.split()
            # fields 14-17: utime, stime, cutime, cstime; 22: starttime, which tells a reused pid apart
            own = int(fields[11]) + int(fields[12])
            total += own + int(fields[13]) + int(fields[14])
            key = (member, fields[19], process_name(member, head.split("(", 1)[1]))
            each[key] = own
            threads[key] = thread_times(member)
    return total, each, threads


def process_name(pid, command):
    """The command and, for engine processes, their --type (renderer, gpu-process, utility, ...)."""
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            # The engine rewrites its process title into one string, so spaces part arguments too.
            for arg in f.read().replace(b"\0", b" ").split():
                if arg.startswith(b"--type="):
                    return f"{command} {arg[7:].decode(errors='replace')}"
    return command


def cpu_share(before, after, seconds):
    """% of one core over the window, and the same by process name (processes that lived on); the
    same from the threads' run times, in all and by process (with the threads that ended in it)."""
    by_name = {}
    for key, ticks in after[1].items():
        share = 100.0 * (ticks - before[1].get(key, 0)) / CLOCK_TICKS / seconds
        by_name[key[2]] = round(by_name.get(key[2], 0.0) + share, 2)
    processes, run_ns = [], 0
    for key, threads in after[2].items():
        earlier = before[2].get(key, {})
        ns = sum(time_ns - earlier.get(tid, 0) for tid, time_ns in threads.items())
        run_ns += ns
        processes.append({"pid": key[0], "name": key[2], "cpu": round(100.0 * ns / 1e9 / seconds, 4),
                          "threads_ended": len(set(earlier) - set(threads))})
    return (100.0 * (after[0] - before[0]) / CLOCK_TICKS / seconds, by_name, 100.0 * run_ns / 1e9 / seconds,
            processes)


MEMORY_FIELDS = {"Rss": "rss", "Pss": "pss", "Pss_Anon": "pss_anon", "Pss_File": "pss_file",
                 "Pss_Shmem": "pss_shmem", "Private_Clean": "uss", "Private_Dirty": "uss", "SwapPss": "swap_pss"}


def memory(pid):
    """Summed over the tree, in MiB: rss, pss, pss_anon, pss_file, pss_shmem, uss, swap_pss; and processes."""
    kib = dict.fromkeys(MEMORY_FIELDS.values(), 0)
    members = tree(pid)
    for member in members:
        with contextlib.suppress(OSError):
            with open(f"/proc/{member}/smaps_rollup") as f:
                for line in f:
                    name, _, rest = line.partition(":")
                    if name in MEMORY_FIELDS:
                        kib[MEMORY_FIELDS[name]] += int(rest.split()[0])
    found = {key: value / 1024.0 for key, value in kib.items()}
    found["processes"] = len(members)
    return found


def idle_phase(pid, shown, windows=IDLE_WINDOWS, memory_at=MEMORY_AT):
    """CPU over each idle window after `shown` (epoch seconds) and memory at the named moments."""
    moments = sorted({t for _, start, end in windows for t in (start, end)} | set(memory_at.values()))
    samples, memories, result = {}, {}, {}
    for moment in moments:
        wait = shown + moment - time.time()
        if wait > 0:
            time.sleep(wait)
        if not result:
            result["idle_start_late_ms"] = round((time.time() - shown - moment) * 1000.0, 1)
        samples[moment] = cpu_sample(pid)
        for name, at in memory_at.items():
            if at == moment:
                memories[name] = memory(pid)
    for name, start, end in windows:
        (result[f"cpu_{name}"], result[f"cpu_{name}_by_process"], result[f"cpu_{name}_ns"],
         result[f"cpu_{name}_processes"]) = cpu_share(samples[start], samples[end], end - start)
    for name, found in memories.items():
        result.update({f"{key}_{name}": value for key, value in found.items()})
    return result


def end_tree(proc):
    family = harness.descendants(proc.pid)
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


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def marks(started, mapped, answer):
    paint = paint_times(answer)
    return {
        "splash_viewport": answer["viewport"],
        "first_mapped": (mapped[0] - started) * 1000.0,
        "first_mapped_size": mapped[2],
        "first_paint": (paint.get("first-paint", paint["first-contentful-paint"]) - started) * 1000.0,
        "first_contentful_paint": (paint["first-contentful-paint"] - started) * 1000.0,
    }


# ---------------------------------------------------------------- the client

def name_roles(result, program):
    """Gives each process of the client's windows its role: the main process, a webview's renderer,
    the zygote. Asked through the probe, so only once the idle windows are over."""
    roles = {program.pid: "main process"}
    for window in program.state().get("windows", []):
        for view in window.get("webviews", []):
            if view.get("renderer_pid"):
                roles[view["renderer_pid"]] = f"{view['label']}'s renderer"
    for key, value in result.items():
        if key.endswith("_processes"):
            for process in value:
                process["role"] = roles.get(process["pid"],
                                            "zygote" if process["name"].endswith(" zygote") else process["name"])


def run_client(watcher):
    program = harness.Program([], home=harness.Home())
    since = watcher.mark()
    started = time.time()
    program.start()
    deadline = time.monotonic() + PHASE_TIMEOUT
    try:
        paint = None
        while paint is None:
            probe = "" if os.path.exists(program.probe_path) else " (no probe: pass a build with the test probe)"
            deadline_check(deadline, "the splash's paint entries" + probe)
            if not program.running():
                raise RunFailed(f"client exited with {program.proc.returncode}:\n{program.output()[-2000:]}")
            first = watcher.wait_for_map(since, 0)
            if first and watcher.wait_for_map(since, 0, exclude={first[1]}):
                raise RunFailed("client: the splash was gone before its paint entries were read")
            with contextlib.suppress(OSError, harness.ProbeError, ValueError):
                answer = program.eval("splash", PAINT_SCRIPT)
                if "first-contentful-paint" in paint_times(answer):
                    paint = answer
                    break
            time.sleep(PAINT_POLL)
        mapped = watcher.wait_for_map(since, deadline - time.monotonic())
        if mapped is None:
            raise RunFailed("client: no window mapped")
        shown = watcher.wait_for_map(since, deadline - time.monotonic(), exclude={mapped[1]})
        if shown is None:
            raise RunFailed("client: no second window mapped")
        result = marks(started, mapped, paint)
        result["site_shown"] = (shown[0] - started) * 1000.0
        result["site_size"] = watcher.size_of(shown[1])
        result.update(idle_phase(program.pid, shown[0]))
        if not program.running():
            raise RunFailed(f"client exited with {program.proc.returncode}:\n{program.output()[-2000:]}")
        # Asked only now, so that no probe request falls into the idle windows.
        main = program.window("main")
        if not (main and main.get("visible")):
            raise RunFailed(f"client: the second window mapped is not a visible main: {main}")
        result["site_viewport"] = program.eval("site", "[innerWidth, innerHeight]")
        name_roles(result, program)
    finally:
        program.terminate()
    return result


def run_client_hidden(watcher):
    """The client started as at login (--minimized: `main` is never shown), left alone from its spawn
    until its steady window is over; then asked whether it had loaded its pages and stayed hidden."""
    program = harness.Program(["--minimized"], home=harness.Home())
    since = watcher.mark()
    started = time.time()
    program.start()
    try:
        result = idle_phase(program.pid, started, HIDDEN_WINDOWS, HIDDEN_MEMORY_AT)
        if not program.running():
            raise RunFailed(f"client exited with {program.proc.returncode}:\n{program.output()[-2000:]}")
        if watcher.wait_for_map(since, 0):
            raise RunFailed("client: a window was mapped in a start with --minimized")
        main = program.window("main")
        if not main or main.get("visible"):
            raise RunFailed(f"client: `main` is not a hidden window after a start with --minimized: {main}")
        pages = {view["label"]: view.get("url") for view in main.get("webviews", [])}
        if pages.get("site") != harness.HOME_URL or pages.get("bar") != "lvapp://localhost/bar.html":
            raise RunFailed(f"client: its pages had not loaded: {pages}")
        name_roles(result, program)
    finally:
        program.terminate()
    return result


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

    def _read(self, size):
        data = self.reader.read(size)
        if len(data) != size:
            raise OSError("DevTools closed the connection")
        return data

    def _receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            size = second & 0x7F
            if size == 126:
                size = int.from_bytes(self._read(2), "big")
            elif size == 127:
                size = int.from_bytes(self._read(8), "big")
            data = self._read(size)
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
                return target
    return None


def engine_flags():
    """The engine flags the sealed environment gives the client's engine, so that both run alike."""
    return shlex.split(os.environ.get("QTWEBENGINE_CHROMIUM_FLAGS", ""))


# What chromium's app window adds around the page (its own title bar), as the last run measured it: the
# window is opened that much larger, so that its page has the splash's size. The warm-up run measures it.
chromium_frame = [0, 0]


def run_chromium(watcher, page_url, site_url):
    home = harness.Home()
    profile = tempfile.mkdtemp(prefix="chromium-", dir=os.path.join(home.path, "tmp"))
    port = free_port()
    width, height = SPLASH_SIZE[0] + chromium_frame[0], SPLASH_SIZE[1] + chromium_frame[1]
    screen_width, screen_height = watcher.screen_size
    command = ["chromium", f"--app={page_url}", f"--window-size={width},{height}",
               f"--window-position={(screen_width - width) // 2},{(screen_height - height) // 2}",
               "--no-sandbox", "--no-first-run", "--disable-background-networking", "--disable-component-update",
               "--disable-sync", f"--user-data-dir={profile}", f"--remote-debugging-port={port}", *engine_flags()]
    env = dict(os.environ)
    env.update(home.env())
    log = open(os.path.join(harness.ARTIFACTS, "logs", f"chromium-{port}.log"), "ab")
    since = watcher.mark()
    started = time.time()
    proc = subprocess.Popen(command, env=env, cwd=home.path, stdin=subprocess.DEVNULL,
                            stdout=log, stderr=subprocess.STDOUT)
    log.close()
    devtools, target = None, None
    try:
        deadline = time.monotonic() + PHASE_TIMEOUT
        paint = None
        while paint is None:
            deadline_check(deadline, "chromium's paint entries")
            if proc.poll() is not None:
                raise RunFailed(f"chromium exited with {proc.returncode}")
            with contextlib.suppress(OSError, ValueError):
                if devtools is None:
                    target = page_target(port, page_url)
                    if target:
                        devtools = DevTools(target["webSocketDebuggerUrl"])
                if devtools is not None:
                    answer = devtools.evaluate(PAINT_SCRIPT)
                    if "first-contentful-paint" in paint_times(answer):
                        paint = answer
                        break
            time.sleep(PAINT_POLL)
        mapped = watcher.wait_for_map(since, deadline - time.monotonic())
        if mapped is None:
            raise RunFailed("chromium: no window mapped")
        result = marks(started, mapped, paint)
        inner_width, inner_height, outer_width, outer_height = devtools.evaluate(VIEWPORT_SCRIPT)
        result["splash_window"] = [outer_width, outer_height]
        chromium_frame[:] = [outer_width - inner_width, outer_height - inner_height]

        # The site phase, like the client's main window: full screen, the site's home page under a bar
        # (chromium's app title bar has the height of the client's own bar).
        window = devtools.call("Browser.getWindowForTarget", targetId=target["id"])["windowId"]
        devtools.call("Browser.setWindowBounds", windowId=window, bounds={"windowState": "fullscreen"})
        devtools.call("Page.navigate", url=site_url)
        deadline = time.monotonic() + PHASE_TIMEOUT
        while True:
            seen = (devtools.evaluate("[location.href, document.readyState]"),
                    devtools.call("Browser.getWindowBounds", windowId=window)["bounds"].get("windowState"),
                    devtools.evaluate(VIEWPORT_SCRIPT))
            full_screen = seen[1] == "fullscreen" and seen[2][2:] == list(watcher.screen_size)
            if seen[0] == [site_url, "complete"] and full_screen:
                break
            deadline_check(deadline, f"the site page full screen in chromium (page, window state, viewport: {seen})")
            time.sleep(PAINT_POLL)
        shown = time.time()
        result["site_shown"] = (shown - started) * 1000.0
        result["site_size"] = watcher.size_of(mapped[1])
        result["site_viewport"] = seen[2][:2]
        devtools.close()
        devtools = None  # nothing talks to chromium while it idles, as nothing talks to the client
        result.update(idle_phase(proc.pid, shown))
        if proc.poll() is not None:
            raise RunFailed(f"chromium exited with {proc.returncode}")
    finally:
        if devtools is not None:
            with contextlib.suppress(OSError):
                devtools.close()
        end_tree(proc)
    return result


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


def steady_label():
    return f"{STEADY_AT:g}-{STEADY_AT + 10:g} s"


def tables():
    """[(title, [(key, label, compared)])]"""
    def memory_rows(at):
        return [
            (f"pss_{at}", "summed PSS (MiB)", True),
            (f"pss_anon_{at}", "  anonymous PSS (MiB)", True),
            (f"pss_file_{at}", "  file PSS (MiB)", True),
            (f"pss_shmem_{at}", "  shmem PSS (MiB)", True),
            (f"uss_{at}", "summed USS (MiB)", True),
            (f"rss_{at}", "summed RSS (MiB)", True),
            (f"processes_{at}", "processes in the tree", False),
        ]
    return [
        ("start-up, ms from spawn (splash phase: client splash, chromium at the splash's size)", [
            ("first_mapped", "first window mapped", True),
            ("first_paint", "splash first paint", True),
            ("first_contentful_paint", "splash first contentful paint", True),
            ("site_shown", "site shown (client: main mapped, after the designed wait)", False),
        ]),
        ("idle CPU after the site is shown, % of one core (both full screen, the site's home page)", [
            ("cpu_handover", "0-10 s (the hand-over's tail)", False),
            ("cpu_settled", "10-20 s", True),
            ("cpu_steady", steady_label(), True),
            ("cpu_steady_ns", f"{steady_label()}, threads' run time", True),
        ]),
        ("memory 20 s after the site is shown", memory_rows("settled")),
        (f"memory {STEADY_AT + 10:g} s after the site is shown", memory_rows("steady")),
    ]


def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"


def size_of(runs, key):
    return "x".join(map(str, runs[-1].get(key) or ["?"]))


HIDDEN_ROLES = ["main process", "zygote", "bar's renderer", "site's renderer"]


def role_share(run, role):
    return sum(p["cpu"] for p in run["cpu_hidden_processes"] if p["role"] == role)


def hidden_report(hidden):
    def row(label, values, digits):
        spread = f"{min(values):.{digits}f}-{max(values):.{digits}f}"
        return f"{label:60} {statistics.median(values):9.{digits}f}   {spread}"
    lines = ["", f"hidden start (--minimized, `main` never shown), left alone from its spawn; idle CPU over "
                 f"{steady_label()} after the spawn, % of one core",
             f"{'':60} {'client':>9}   range"]
    lines.append(row("process tree, threads' run time", [run["cpu_hidden_ns"] for run in hidden], 3))
    for role in HIDDEN_ROLES:
        lines.append(row(f"  {role}", [role_share(run, role) for run in hidden], 3))
    others = [max(0.0, run["cpu_hidden_ns"] - sum(role_share(run, role) for role in HIDDEN_ROLES)) for run in hidden]
    lines.append(row("  other processes", others, 3))
    lines.append(row("process tree, clock ticks", [run["cpu_hidden"] for run in hidden], 2))
    lines.append(row("threads that ended in the window", [sum(p["threads_ended"] for p in run["cpu_hidden_processes"])
                                                          for run in hidden], 0))
    for key, label in (("pss", "summed PSS"), ("pss_anon", "  anonymous PSS"), ("uss", "summed USS"),
                       ("rss", "summed RSS")):
        lines.append(row(f"{label} (MiB) at {STEADY_AT + 10:g} s", [run[f"{key}_hidden"] for run in hidden], 1))
    lines.append(row("processes in the tree", [run["processes_hidden"] for run in hidden], 0))
    return lines


def report(client, chromium, hidden):
    cores = len(os.sched_getaffinity(0))
    loads = [run["load"] for run in client + chromium + hidden]
    lines = [f"median of {len(client)} interleaved runs each (one warm-up run each before, not counted); "
             f"{cores} cores; load average (1 min) at the runs' start {min(loads):.1f} to {max(loads):.1f}, "
             f"median {statistics.median(loads):.1f}"]
    lines.append(f"page sizes: splash client {size_of(client, 'splash_viewport')}, chromium "
                 f"{size_of(chromium, 'splash_viewport')} (its window {size_of(chromium, 'splash_window')}); "
                 f"site client {size_of(client, 'site_viewport')}, chromium {size_of(chromium, 'site_viewport')}")
    for title, rows in tables():
        lines += ["", title, f"{'':60} {'client':>9} {'chromium':>9} {'ratio':>6}   client range / chromium range"]
        for key, label, compared in rows:
            a = [run[key] for run in client]
            b = [run[key] for run in chromium]
            ma, mb = statistics.median(a), statistics.median(b)
            spread = f"{min(a):.1f}-{max(a):.1f} / {min(b):.1f}-{max(b):.1f}"
            lines.append(f"{label:60} {ma:9.1f} {mb:9.1f} {ratio(ma, mb) if compared else '':>6}   {spread}")
    lines += hidden_report(hidden)
    lines += ["", "per run (load average at each side's start; client / chromium; the hidden start's load and CPU):",
              f"{'run':>4} {'load':>11} {'mapped ms':>11} {'paint ms':>11} {'PSS MiB':>9} {'anon MiB':>9} "
              f"{'CPU 10-20':>11} {'CPU steady':>11} {'hidden':>13}"]
    for index, (a, b, c) in enumerate(zip(client, chromium, hidden), 1):
        def pair(key, digits):
            return f"{a[key]:.{digits}f}/{b[key]:.{digits}f}"
        lines.append(f"{index:>4} {pair('load', 1):>11} {pair('first_mapped', 0):>11} {pair('first_paint', 0):>11} "
                     f"{pair('pss_settled', 0):>9} {pair('pss_anon_settled', 0):>9} {pair('cpu_settled', 1):>11} "
                     f"{pair('cpu_steady', 1):>11} {c['load']:>5.1f} {c['cpu_hidden_ns']:>7.3f}")
    return "\n".join(lines)


def measured(kind, run_once):
    """One run, taken again once when it fails (a loaded machine can stall a phase past its time-out)."""
    for attempt in range(ATTEMPTS):
        load = load_average()
        try:
            result = run_once()
        except (RunFailed, OSError, ValueError, harness.ProbeError) as error:
            print(f"  {kind} failed (attempt {attempt + 1}): {error}", flush=True)
            if attempt + 1 == ATTEMPTS:
                raise
            continue
        result["load"] = load
        result["load_end"] = load_average()
        return result
    raise AssertionError("unreachable")


def main():
    if not harness.WM:
        # Chromium's full screen is the window manager's doing; without one its window keeps its size.
        sys.exit("the start-up bench needs the window manager of the sealed environment (unset LUMIVARO_E2E_NO_WM)")
    subprocess.run(["chromium", "--version"], check=True)
    server = serve_dist()
    page_url = f"http://127.0.0.1:{server.server_address[1]}/index.html"
    site_url = harness.HOME_URL
    harness.site()  # the client's first page comes from the fixture site
    os.makedirs(os.path.join(harness.ARTIFACTS, "logs"), exist_ok=True)
    watcher = MapWatcher()
    client, chromium, hidden = [], [], []
    try:
        for index in range(RUNS + 1):
            label = "warm-up" if index == 0 else f"run {index}"
            sides = [("client", lambda: run_client(watcher), client),
                     ("chromium", lambda: run_chromium(watcher, page_url, site_url), chromium),
                     ("hidden client", lambda: run_client_hidden(watcher), hidden)]
            # Interleaved, and the one that goes first rotates: a slow stretch weighs on all alike.
            turn = index % len(sides)
            for kind, run_once, runs in sides[turn:] + sides[:turn]:
                result = measured(kind, run_once)
                print(f"{label}: {kind} {json.dumps(result)}", flush=True)
                if index:
                    runs.append(result)
    finally:
        watcher.close()
        server.shutdown()
    text = report(client, chromium, hidden)
    print("\n" + text)
    with open(os.path.join(harness.ARTIFACTS, "startup_bench.json"), "w") as f:
        json.dump({"cores": len(os.sched_getaffinity(0)), "client": client, "chromium": chromium, "hidden": hidden},
                  f, indent=1)
    with open(os.path.join(harness.ARTIFACTS, "startup_bench.txt"), "w") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    sys.exit(main())
