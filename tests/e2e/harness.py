"""What end-to-end suites use to drive the real program. See README.md in this folder.

Only meaningful inside tests/e2e/run_suite.sh, which provides the namespace, the X server, the
session bus with the notification server and tray watcher, and the environment read here.
"""

import contextlib
import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

import topology
from connect_proxy import ConnectProxy
from site_server import Answer, SiteServer

RUN = os.environ.get("LUMIVARO_E2E_RUN", "")
BIN = os.environ.get("LUMIVARO_BIN", "")
ARTIFACTS = os.environ.get("LUMIVARO_E2E_ARTIFACTS", "")
FIXTURES = os.environ.get("LUMIVARO_E2E_FIXTURES", "")
WM = os.environ.get("LUMIVARO_E2E_WM", "")

HOME_HOST = topology.HOME_HOST
HOME_URL = f"https://{HOME_HOST}/"
SITE_HOSTS = topology.SITE_HOSTS
APP_IDENTIFIER = "top.lumivaro.app"
# The engine's own helper, which every engine process of the program runs.
ENGINE_PROCESS = "QtWebEngineProcess"
PRODUCT_NAME = "لومیوا"
# The start-at-login entry is named after the package, whose name is the product name.
AUTOSTART_ENTRY_NAME = PRODUCT_NAME
PENDING_PATH = "/api/notifications/pending"

if not RUN:
    sys.exit("run this suite through tests/e2e/run_suite.sh <suite.py> <path of Lumivaro>")

_counter_lock = threading.Lock()
_counter = [0]


def _next(prefix):
    with _counter_lock:
        _counter[0] += 1
        return f"{prefix}-{_counter[0]}"


# ---------------------------------------------------------------- a loaded machine

# The suites run beside builds and other suites, on a machine that may be busy to several times its
# cores. Each time-out of a wait for a state is this many times the one it names (a time-out costs
# only when something is wrong), and so is each allowance a timing check makes for what the program
# cannot report itself. A bound the program keeps is never scaled.
SLOWDOWN = float(os.environ.get("LUMIVARO_E2E_SLOWDOWN", "") or 4.0)


def patient(timeout):
    """A wait's time-out, for a loaded machine."""
    return timeout * SLOWDOWN


def allowance(seconds):
    """What a timing check allows, beyond the program's own bound, for a loaded machine where the
    program cannot report the instant (a page's own clock, a request on the wire, a sleep's
    overshoot): `seconds` on an idle machine."""
    return seconds * SLOWDOWN


@contextlib.contextmanager
def first_in_line(pids, niceness=-10):
    """For the block, every thread of the processes runs before ordinary work on the machine (the
    builds and suites beside it), and so does what they start meanwhile, for as long as it lives.
    For what the test must get done within a time the program sets (a picture of the splash, which
    stays only a few seconds), or a start that must be quick to show a bound at all; never for a
    timing check's sake."""
    threads = []
    for pid in pids:
        with contextlib.suppress(FileNotFoundError):
            threads += [int(tid) for tid in os.listdir(f"/proc/{pid}/task")]
    for tid in threads:
        # Without the right to raise a priority (a user namespace's root has none), as it was.
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.setpriority(os.PRIO_PROCESS, tid, niceness)
    try:
        yield
    finally:
        for tid in threads:
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.setpriority(os.PRIO_PROCESS, tid, 0)


# ---------------------------------------------------------------- waiting

def wait_until(predicate, timeout=10.0, interval=0.1, message="condition"):
    """Calls predicate until it returns a true value (returned) or the time is up (AssertionError
    naming the last value or exception). The time-out is scaled for a loaded machine (patient)."""
    timeout = patient(timeout)
    deadline = time.monotonic() + timeout
    last, error = None, None
    while True:
        try:
            last = predicate()
            error = None
            if last:
                return last
        except Exception as exc:  # the condition may not be checkable yet
            error = exc
        if time.monotonic() >= deadline:
            detail = f"last error: {error!r}" if error is not None else f"last value: {last!r}"
            raise AssertionError(f"timed out after {timeout}s waiting for {message}; {detail}")
        time.sleep(interval)


def program_available():
    return bool(BIN) and os.access(BIN, os.X_OK)


def require_program(test):
    """Skips the test (or class) when the program has not been built."""
    if not program_available():
        test.skipTest(f"the program is not built yet: {BIN or 'LUMIVARO_BIN unset'}")


# ---------------------------------------------------------------- fixtures in this process

_site = None
_proxy = None


class Site(SiteServer):
    """The fixture site, its waits scaled for a loaded machine."""

    def wait_for_request(self, host=None, path=None, method=None, count=1, timeout=15.0):
        return super().wait_for_request(host, path, method, count, patient(timeout))


class Proxy(ConnectProxy):
    """The CONNECT proxy fixture, its waits scaled for a loaded machine."""

    def wait_for_targets(self, count, timeout=15.0):
        return super().wait_for_targets(count, patient(timeout))


def site():
    """The fixture site (started on first use, shared by the suite's tests)."""
    global _site
    if _site is None:
        _site = Site(os.path.join(RUN, "pki"), log_path=os.path.join(RUN, "logs", "site.jsonl")).start()
    return _site


def proxy():
    """The CONNECT proxy fixture at proxy().url (started on first use)."""
    global _proxy
    if _proxy is None:
        _proxy = Proxy().start()
    return _proxy


def feed(last, items):
    """The text of a pending-notifications answer: items are dicts with id, title, body, url."""
    return json.dumps({"last": last, "items": list(items)}, ensure_ascii=False)


@contextlib.contextmanager
def network_down():
    """Takes loopback down for the block: every fixture host becomes unreachable (X and D-Bus go on)."""
    subprocess.run(["ip", "link", "set", "lo", "down"], check=True)
    try:
        yield
    finally:
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


# ---------------------------------------------------------------- throwaway homes

class Home:
    """A fresh HOME with its XDG folders, a private runtime folder (0700) and an NSS database that
    trusts the run's test CA."""

    def __init__(self, name="h"):
        # Kept short: the program's local sockets live under it, and socket paths hold 107 bytes.
        self.name = name
        self.path = os.path.join(RUN, "h", _next("h"))
        self.data = os.path.join(self.path, ".local", "share")
        self.config = os.path.join(self.path, ".config")
        self.cache = os.path.join(self.path, ".cache")
        self.runtime = os.path.join(self.path, "runtime")
        self.tmp = os.path.join(self.path, "tmp")
        for folder in (self.data, self.config, self.cache, self.runtime, self.tmp):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        os.makedirs(os.path.join(self.path, ".pki"), exist_ok=True)
        shutil.copytree(os.environ["LUMIVARO_E2E_NSSDB"], os.path.join(self.path, ".pki", "nssdb"))
        self.launches_file = os.path.join(self.path, "launches.jsonl")

    # where the program keeps things
    @property
    def app_data(self):
        return os.path.join(self.data, APP_IDENTIFIER)

    @property
    def notify_json(self):
        return os.path.join(self.app_data, "notify.json")

    @property
    def autostart_entry(self):
        return os.path.join(self.config, "autostart", f"{AUTOSTART_ENTRY_NAME}.desktop")

    @property
    def applications(self):
        return os.path.join(self.data, "applications")

    def env(self):
        return {
            "HOME": self.path,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.config,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
            "LUMIVARO_E2E_LAUNCHES": self.launches_file,
        }

    def read_json(self, path):
        """The parsed file, or None when it does not exist."""
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return None

    def read_notify_json(self):
        return self.read_json(self.notify_json)

    def write_notify_json(self, value):
        """Stores a state file: a dict (written as JSON) or raw text/bytes."""
        os.makedirs(self.app_data, exist_ok=True)
        data = json.dumps(value) if isinstance(value, dict) else value
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.notify_json, mode) as f:
            f.write(data)

    def read_text(self, path):
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def autostart_text(self):
        return self.read_text(self.autostart_entry)

    def launches(self):
        """What the system launcher (the recording xdg-open) was asked to open, oldest first."""
        try:
            with open(self.launches_file, encoding="utf-8") as f:
                return [json.loads(line)["args"] for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def launched_urls(self):
        return [args[0] for args in self.launches() if args]


# ---------------------------------------------------------------- the program

class ProbeError(Exception):
    pass


def descendants(pid):
    """Every process under pid, at any depth."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def engine_processes(pid):
    """Each engine process under pid, as (pid, command-line words, executable), found by its --type."""
    found = []
    for child in descendants(pid):
        try:
            # The engine rewrites its command line into one title, so words split at spaces too.
            with open(f"/proc/{child}/cmdline") as f:
                words = f.read().replace("\0", " ").split()
            executable = os.readlink(f"/proc/{child}/exe")
        except OSError:
            continue
        if any(w.startswith("--type=") for w in words):
            found.append((child, words, executable))
    return found


def engine_executables(pid):
    """The executable each engine process under pid runs."""
    return {executable for _, _, executable in engine_processes(pid)}


class Program:
    """One run of the real program. Use launch() to start one and wait for its probe."""

    def __init__(self, args=(), home=None, env=None, cwd=None, log_dir=None, probe=True, wrapper=()):
        self.home = home or Home()
        self.args = list(args)
        self.wrapper = list(wrapper)  # a command that runs the program in its own process (exec)
        self.name = _next("program")
        self.probe_path = os.path.join(RUN, "p", self.name + ".sock") if probe else None
        log_dir = log_dir or os.path.join(ARTIFACTS, "logs")
        os.makedirs(log_dir, exist_ok=True)
        self.log_path = os.path.join(log_dir, self.name + ".log")
        self.env = dict(os.environ)
        self.env.update(self.home.env())
        if self.probe_path:
            os.makedirs(os.path.dirname(self.probe_path), exist_ok=True)
            self.env["LUMIVARO_PROBE"] = self.probe_path
        for key, value in (env or {}).items():
            if value is None:
                self.env.pop(key, None)
            else:
                self.env[key] = value
        self.cwd = cwd or self.home.path
        self.proc = None
        self.started_at = None

    @property
    def pid(self):
        return self.proc.pid

    def start(self):
        log = open(self.log_path, "ab")
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen(self.wrapper + [BIN] + self.args, env=self.env, cwd=self.cwd,
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        return self

    def elapsed(self):
        """Seconds since the program was started."""
        return time.monotonic() - self.started_at

    def timeline(self, until, timeout=20.0, interval=0.05):
        """Polls the probe state until until(state) is true; returns [(elapsed seconds, state), ...]
        (the last entry is the state that passed). For timing checks such as the splash hand-over."""
        seen = []
        timeout = patient(timeout)
        deadline = time.monotonic() + timeout
        while True:
            try:
                state = self.state()
            except (OSError, ProbeError, ValueError):
                state = None
            if state is not None:
                seen.append((self.elapsed(), state))
                if until(state):
                    return seen
            if time.monotonic() >= deadline:
                raise AssertionError(f"condition not reached in {timeout}s; last state: {seen[-1:] or None}")
            time.sleep(interval)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def output(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    # ---- probe ----
    def request(self, message, timeout=10.0):
        """Sends one probe request (a dict) and returns the parsed answer."""
        if not self.probe_path:
            raise ProbeError("started without a probe")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(patient(timeout))
            s.connect(self.probe_path)
            s.sendall((json.dumps(message) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        if not data:
            raise ProbeError(f"no answer to {message}")
        return json.loads(data)

    def wait_for_probe(self, timeout=30.0):
        def ready():
            if not self.running():
                raise AssertionError(f"program exited with {self.proc.returncode}:\n{self.output()[-3000:]}")
            return os.path.exists(self.probe_path) and self.state()
        try:
            return wait_until(ready, timeout, 0.1, "the probe to answer")
        except AssertionError:
            if not self.running():
                raise AssertionError(f"program exited with {self.proc.returncode}:\n{self.output()[-3000:]}")
            raise

    def state(self):
        return self.request({"op": "state"})

    def window(self, label):
        """The window's state (dict) or None."""
        for window in self.state().get("windows", []):
            if window.get("label") == label:
                return window
        return None

    def webview(self, label):
        """(window state, webview state) of the webview, or None."""
        for window in self.state().get("windows", []):
            for webview in window.get("webviews", []):
                if webview.get("label") == label:
                    return window, webview
        return None

    def eval(self, webview, script, timeout=10.0):
        """Runs script in the webview's page (main world); returns its JSON value (a Promise is
        awaited). Raises ProbeError with the page's error."""
        answer = self.request({"op": "eval", "webview": webview, "script": script}, timeout)
        if not answer.get("ok"):
            raise ProbeError(answer.get("error", answer))
        return answer.get("result")

    def tray(self, kind="click"):
        return self.request({"op": "tray", "kind": kind})

    def menu(self, item_id):
        return self.request({"op": "menu", "id": item_id})

    def close_window(self, label="main"):
        return self.request({"op": "close", "window": label})

    def cookies(self, url=None, webview="site"):
        """[{name, value}]: what the webview's cookie query answers for url (the home address), as
        the poller asks it."""
        answer = self.request({"op": "cookies", "webview": webview, "url": url or HOME_URL})
        if not answer.get("ok"):
            raise ProbeError(answer.get("error", answer))
        return answer.get("cookies", [])

    # ---- the instants the program reports of itself ----
    def moments(self, kind=None, label=None, after=None):
        """What the shell did, oldest first, as the program noted it when it happened (see
        src/shell/test_access.h): dicts with kind, label, detail, reached and at (seconds on the
        clock of time.monotonic()); only those of kind and label, at or after `after`."""
        answer = self.request({"op": "moments"})
        return [m for m in answer["moments"] if (kind is None or m["kind"] == kind)
                and (label is None or m["label"] == label) and (after is None or m["at"] >= after)]

    def moment(self, kind, label=None, after=None):
        """The first such moment, or None."""
        return (self.moments(kind, label, after) or [None])[0]

    def wait_for_moment(self, kind, label=None, after=None, timeout=20.0):
        return wait_until(lambda: self.moment(kind, label, after), timeout, 0.1,
                          f"the program's {kind!r} of {label!r}")

    def start_instant(self):
        """The program's start as it reports it, on the clock of time.monotonic(): just before
        its entry read its own start instant."""
        return self.request({"op": "moments"})["started"]

    def wait_for_window(self, label, timeout=20.0, **wanted):
        """Waits until window `label` exists and its state has the wanted values (e.g. visible=True)."""
        def check():
            window = self.window(label)
            if window is not None and all(window.get(k) == v for k, v in wanted.items()):
                return window
            return None
        return wait_until(check, timeout, 0.1, f"window {label!r} with {wanted}")

    def wait_for_no_window(self, label, timeout=20.0):
        return wait_until(lambda: self.window(label) is None, timeout, 0.1, f"window {label!r} to go")

    def wait_for_url(self, webview, predicate, timeout=20.0):
        """Waits until the webview's url passes predicate (a callable, or an exact text)."""
        test = predicate if callable(predicate) else (lambda url: url == predicate)

        def check():
            found = self.webview(webview)
            return found is not None and test(found[1].get("url", "")) and found[1]["url"]
        return wait_until(check, timeout, 0.1, f"webview {webview!r} url matching {predicate!r}")

    # ---- input, in physical screen pixels ----
    def screen_point(self, webview, x, y):
        """Screen coordinates of the point (x, y) physical pixels inside the webview."""
        window, view = self.webview(webview)
        return window["x"] + view["x"] + x, window["y"] + view["y"] + y

    def element_point(self, webview, selector):
        """Screen coordinates of the centre of the first element matching selector."""
        box = self.eval(webview, "(() => { const e = document.querySelector(%s); if (!e) return null;"
                                 " const r = e.getBoundingClientRect(); const d = window.devicePixelRatio;"
                                 " return [(r.left + r.width / 2) * d, (r.top + r.height / 2) * d]; })()"
                        % json.dumps(selector))
        if box is None:
            raise AssertionError(f"no element {selector!r} in {webview}")
        return self.screen_point(webview, round(box[0]), round(box[1]))

    def click_element(self, webview, selector, double=False):
        x, y = self.element_point(webview, selector)
        (double_click if double else click)(x, y)
        return x, y

    # ---- ending ----
    def wait_exit(self, timeout=20.0):
        """The exit code (raises AssertionError if still running after timeout)."""
        try:
            return self.proc.wait(patient(timeout))
        except subprocess.TimeoutExpired:
            raise AssertionError(f"program still running after {patient(timeout)}s")

    def quit(self, timeout=20.0):
        """Chooses the tray menu's quit through the probe; returns the exit code."""
        self.menu("quit")
        return self.wait_exit(timeout)

    def terminate(self):
        """Ends the program and the engine processes it started, by pid."""
        if self.proc is None:
            return None
        family = descendants(self.proc.pid)
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)
        for pid in family:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        return self.proc.returncode


def launch(args=(), home=None, env=None, cwd=None, log_dir=None, wait=True, timeout=40.0, wrapper=()):
    """Starts the program; with wait, returns once its probe answers."""
    program = Program(args, home, env, cwd, log_dir, wrapper=wrapper).start()
    if wait:
        program.wait_for_probe(timeout)
    return program


def run_program(args=(), home=None, env=None, cwd=None, timeout=30.0, wrapper=()):
    """Runs the program to its end without a probe (e.g. a second launch): CompletedProcess with
    returncode and output (stdout and stderr together)."""
    program = Program(args, home, env, cwd, probe=False, wrapper=wrapper)
    program.env.pop("LUMIVARO_PROBE", None)
    started = subprocess.Popen(program.wrapper + [BIN] + program.args, env=program.env, cwd=program.cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    timeout = patient(timeout)
    try:
        out, _ = started.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        family = descendants(started.pid)
        started.kill()
        for pid in family:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        out, _ = started.communicate()
        raise AssertionError(f"program did not end within {timeout}s: {out.decode(errors='replace')[-2000:]}")
    return subprocess.CompletedProcess(started.args, started.returncode, out.decode(errors="replace"))


# ---------------------------------------------------------------- the X display

def _x(*args, check=True):
    return subprocess.run(list(args), check=check, capture_output=True, text=True)


def screenshot(name, rect=None, folder=None):
    """Saves the screen (or rect = (x, y, width, height)) as <artifacts>/<name>.png; returns the path."""
    folder = folder or ARTIFACTS
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name if name.endswith(".png") else name + ".png")
    command = ["import", "-window", "root"]
    if rect:
        x, y, w, h = rect
        command += ["-crop", f"{w}x{h}+{x}+{y}", "+repage"]
    _x(*command, path)
    return path


# A page's answer once it has made its next two frames: the first may be under way when asked.
NEXT_TWO_FRAMES = "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(null))))"


def wait_painted(program, *webviews):
    """Waits until the webviews' pages have ended their animations and made the frames after them,
    and gives those frames their way to the screen (the compositor's, which the program does not
    report: a loaded machine is allowed for)."""
    for webview in webviews:
        wait_until(lambda: program.eval(webview, "document.getAnimations().every(a => a.playState === 'finished')"),
                   10, 0.1, f"the animations of {webview} to end")
        program.eval(webview, NEXT_TWO_FRAMES)
    time.sleep(allowance(0.1))


def window_screenshot(program, label, name, folder=None):
    window = program.window(label)
    return screenshot(name, (window["x"], window["y"], window["width"], window["height"]), folder)


def pixels(rect):
    """(width, height, RGB bytes) of a screen rectangle (x, y, width, height)."""
    x, y, w, h = rect
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                          "rgb:-"], check=True, capture_output=True).stdout
    return w, h, raw


def pixel(x, y):
    """(r, g, b) of one screen pixel."""
    _, _, raw = pixels((x, y, 1, 1))
    return tuple(raw[:3])


def x_property(window, name):
    """The value of an X window's property as xprop prints it, or None when it is not set."""
    done = subprocess.run(["xprop", "-id", str(window), name], capture_output=True, text=True, check=True)
    return done.stdout.split("=", 1)[-1].strip() if "=" in done.stdout else None


def user_time_of(window):
    """_NET_WM_USER_TIME of a top-level window, on its user-time window when it has one."""
    holder = x_property(window, "_NET_WM_USER_TIME_WINDOW")
    if holder and holder.startswith("window id #"):
        window = int(holder.split("#", 1)[1].strip(), 16)
    value = x_property(window, "_NET_WM_USER_TIME")
    return int(value) if value is not None else None


def visible_window_of(program):
    """The program's one visible top-level X window, or None while it has none or several."""
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.pid)],
                          capture_output=True, text=True)
    windows = done.stdout.split()
    return int(windows[0]) if len(windows) == 1 else None


# A user-action time as a launch or a notification server hands it over: far ahead of the suite's
# X server clock (milliseconds since it started), yet less than half the clock's range ahead, so
# that it counts as later.
LATER_USER_TIME = 1 << 30


_xlib = None


def pointer_location():
    """(x, y) of the pointer on the screen: asked of the X server itself, no process started."""
    global _xlib
    if _xlib is None:
        library = ctypes.CDLL("libX11.so.6")
        library.XOpenDisplay.restype = ctypes.c_void_p
        library.XOpenDisplay.argtypes = [ctypes.c_char_p]
        library.XDefaultRootWindow.restype = ctypes.c_ulong
        library.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        window, number = ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)
        library.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, window, window, number, number, number,
                                          number, ctypes.POINTER(ctypes.c_uint)]
        display = library.XOpenDisplay(None)
        if not display:
            raise OSError(f"cannot open the display {os.environ.get('DISPLAY')}")
        _xlib = (library, display)
    library, display = _xlib
    root, child = ctypes.c_ulong(), ctypes.c_ulong()
    x, y, window_x, window_y, mask = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint()
    library.XQueryPointer(display, library.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(child),
                          ctypes.byref(x), ctypes.byref(y), ctypes.byref(window_x), ctypes.byref(window_y),
                          ctypes.byref(mask))
    return x.value, y.value


def mouse_move(x, y):
    x, y = int(x), int(y)
    # --sync waits until the pointer has moved: for ever when it is there already.
    if pointer_location() == (x, y):
        return
    _x("xdotool", "mousemove", "--sync", str(x), str(y))


def click(x, y, button=1):
    mouse_move(x, y)
    _x("xdotool", "click", str(button))


def double_click(x, y, button=1):
    mouse_move(x, y)
    _x("xdotool", "click", "--repeat", "2", "--delay", "80", str(button))


def drag(start, end, steps=10, button=1, pause=0.02):
    """Presses at start, moves to end in steps, releases. One xdotool for the whole gesture: on a
    loaded machine a process for each step would stretch it by seconds."""
    mouse_move(*start)
    gesture, at = ["mousedown", str(button)], (int(start[0]), int(start[1]))
    for i in range(1, steps + 1):
        point = (int(start[0] + (end[0] - start[0]) * i / steps), int(start[1] + (end[1] - start[1]) * i / steps))
        gesture += ["sleep", str(pause)]
        if point != at:
            gesture += ["mousemove", "--sync", str(point[0]), str(point[1])]
            at = point
    _x("xdotool", *gesture, "sleep", str(pause), "mouseup", str(button))


def key(*keys):
    """Sends key presses to the focused window, e.g. key("ctrl+r")."""
    _x("xdotool", "key", *keys)


def type_text(text, delay_ms=30):
    """Types text into the focused window, one key at a time."""
    _x("xdotool", "type", "--delay", str(delay_ms), text)


# ---------------------------------------------------------------- a Wayland compositor

class Weston:
    """A headless weston of the test's own (its own runtime folder and socket): the pixman renderer,
    so that its output can be read back, no panel, a plain background and no animations. Programs
    reach it through env(); ended by its pid."""

    BACKGROUND = "#00ff00"
    CONFIG = ("[core]\nidle-time=0\n"
              "[shell]\npanel-position=none\nbackground-color=0xff00ff00\nlocking=false\nanimation=none\n"
              "close-animation=none\nstartup-animation=none\nfocus-animation=none\n")

    def __init__(self, width=1280, height=800, log_dir=None):
        self.width, self.height = width, height
        self.runtime = os.path.join(RUN, _next("wayland"))
        os.makedirs(self.runtime, mode=0o700)
        self.socket = os.path.join(self.runtime, "wayland-0")
        log_dir = log_dir or os.path.join(ARTIFACTS, "logs")
        os.makedirs(log_dir, exist_ok=True)
        self.log_path = os.path.join(log_dir, os.path.basename(self.runtime) + ".log")
        self.proc = None

    def start(self, timeout=15.0):
        config = os.path.join(self.runtime, "weston.ini")
        with open(config, "w") as f:
            f.write(self.CONFIG)
        log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", f"--width={self.width}",
             f"--height={self.height}", "--socket=wayland-0", f"--config={config}",
             # Lets a client read the output back.
             "--debug"],
            env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime), stdin=subprocess.DEVNULL, stdout=log,
            stderr=subprocess.STDOUT)
        log.close()
        wait_until(lambda: os.path.exists(self.socket) or self.proc.poll() is not None, timeout, 0.05, "weston")
        if self.proc.poll() is not None:
            raise AssertionError(f"weston ended with {self.proc.returncode}: see {self.log_path}")
        return self

    def env(self):
        """What a program needs to run on this compositor and on no X server."""
        return {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": self.socket, "DISPLAY": None}

    def screenshot(self, path):
        """The whole output as a PNG at path."""
        folder = os.path.join(self.runtime, _next("shot"))
        os.makedirs(folder)
        subprocess.run(["weston-screenshooter"], cwd=folder, check=True, timeout=patient(30), capture_output=True,
                       env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY="wayland-0"))
        shot, = os.listdir(folder)
        shutil.move(os.path.join(folder, shot), path)
        return path

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------- the session bus fixtures

def _bus():
    import dbus
    return dbus.SessionBus()


class Notifications:
    """Client of the fixture notification server (records Notify calls, clicks notifications)."""

    def _control(self):
        import dbus
        return dbus.Interface(_bus().get_object("org.freedesktop.Notifications", "/control"),
                              "test.lumivaro.NotificationsControl")

    def records(self):
        return json.loads(str(self._control().Records()))

    def wait_for(self, count=1, timeout=20.0):
        """Waits until at least count notifications were shown; returns all records."""
        return wait_until(lambda: len(self.records()) >= count and self.records(), timeout, 0.2,
                          f"{count} notification(s)")

    def click(self, notification_id, action="default", token=""):
        """A click as the server reports it: the activation token (token, or one of the server's
        own), then the action."""
        self._control().Click(notification_id, action, token)

    def dismiss(self, notification_id, reason=2):
        self._control().Dismiss(notification_id, reason)

    def set_capabilities(self, capabilities):
        self._control().SetCapabilities(list(capabilities))

    def set_capabilities_delay(self, seconds):
        """Later GetCapabilities calls are answered this many seconds late."""
        self._control().SetCapabilitiesDelay(float(seconds))

    def capabilities_answers(self):
        """When GetCapabilities answers were sent (time.time()), oldest first."""
        return json.loads(str(self._control().CapabilitiesAnswers()))

    def reset(self):
        self._control().Reset()


notifications = Notifications()


class TrayItem:
    """The program's tray icon as a StatusNotifierItem on the private bus, and its D-Bus menu."""

    ITEM_IFACE = "org.kde.StatusNotifierItem"
    MENU_IFACE = "com.canonical.dbusmenu"

    def __init__(self, service, path):
        self.service, self.path = service, path

    def _item(self):
        return _bus().get_object(self.service, self.path)

    def property(self, name):
        import dbus
        return dbus.Interface(self._item(), "org.freedesktop.DBus.Properties").Get(self.ITEM_IFACE, name)

    def activate(self, x=0, y=0):
        """A left click, as the desktop's tray reports it."""
        self._item().Activate(x, y, dbus_interface=self.ITEM_IFACE)

    def secondary_activate(self, x=0, y=0):
        self._item().SecondaryActivate(x, y, dbus_interface=self.ITEM_IFACE)

    def context_menu(self, x=0, y=0):
        self._item().ContextMenu(x, y, dbus_interface=self.ITEM_IFACE)

    def _menu(self):
        return _bus().get_object(self.service, str(self.property("Menu")))

    def menu_items(self):
        """The menu's entries: [{"id", "label", "enabled", "visible", "type"}] in order."""
        _, layout = self._menu().GetLayout(0, -1, [], dbus_interface=self.MENU_IFACE)
        found = []

        def walk(node):
            node_id, props, children = node
            if node_id != 0:
                found.append({"id": int(node_id), "label": str(props.get("label", "")),
                              "enabled": bool(props.get("enabled", True)), "visible": bool(props.get("visible", True)),
                              "type": str(props.get("type", "standard"))})
            for child in children:
                walk(child)
        walk(layout)
        return found

    def click_menu(self, label):
        """Chooses the entry whose label (mnemonic marks removed) is label."""
        import dbus
        for entry in self.menu_items():
            if entry["label"].replace("&", "") == label:
                menu = self._menu()
                menu.AboutToShow(0, dbus_interface=self.MENU_IFACE)
                menu.Event(entry["id"], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())),
                           dbus_interface=self.MENU_IFACE)
                return entry
        raise AssertionError(f"no tray menu entry {label!r}: {self.menu_items()}")


def tray_items():
    """Every tray item registered with the fixture watcher: [{"service", "path", "sender", ...}]."""
    import dbus
    control = dbus.Interface(_bus().get_object("org.kde.StatusNotifierWatcher", "/control"),
                             "test.lumivaro.WatcherControl")
    return json.loads(str(control.Items()))


def tray_items_of(program):
    """Every TrayItem the program's process has registered with the watcher, in order."""
    import dbus
    daemon = dbus.Interface(_bus().get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"), "org.freedesktop.DBus")
    found = []
    for item in tray_items():
        with contextlib.suppress(dbus.DBusException):
            if int(daemon.GetConnectionUnixProcessID(item["sender"])) == program.pid:
                found.append(TrayItem(item["service"], item["path"]))
    return found


def tray_item_of(program, timeout=20.0):
    """The TrayItem registered by the program's process."""
    return wait_until(lambda: (tray_items_of(program) or [None])[0], timeout, 0.2, f"a tray item of pid {program.pid}")


WATCHER_NAME = "org.kde.StatusNotifierWatcher"


def watcher_owner():
    """The unique bus name that owns the watcher's name, or None."""
    import dbus
    daemon = dbus.Interface(_bus().get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"), "org.freedesktop.DBus")
    return str(daemon.GetNameOwner(WATCHER_NAME)) if daemon.NameHasOwner(WATCHER_NAME) else None


class Watcher:
    """A fixture StatusNotifierWatcher process of the test's own (the suite's one must have
    given up the name first: see no_watcher()); ended by its pid."""

    def __init__(self, log_dir=None):
        self.ready = os.path.join(RUN, _next("watcher") + ".ready")
        log_dir = log_dir or os.path.join(ARTIFACTS, "logs")
        os.makedirs(log_dir, exist_ok=True)
        self.log_path = os.path.join(log_dir, os.path.basename(self.ready)[:-len(".ready")] + ".log")
        self.proc = None

    def start(self, timeout=10.0):
        log = open(self.log_path, "ab")
        self.proc = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "status_notifier_watcher.py"),
                                      "--ready", self.ready], stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT)
        log.close()
        wait_until(lambda: os.path.exists(self.ready) or self.proc.poll() is not None, timeout, 0.05,
                   "the test's watcher")
        if self.proc.poll() is not None:
            raise AssertionError(f"the test's watcher ended with {self.proc.returncode}: see {self.log_path}")
        return self

    def stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)


@contextlib.contextmanager
def no_watcher():
    """The suite's watcher gives up its bus name for the block, so the bus has no watcher until
    the test starts a Watcher of its own. Afterwards those are ended and the suite's watcher
    takes the name back."""
    import dbus
    shared = watcher_owner()
    if shared is None:
        raise AssertionError("the suite's watcher is not on the bus")
    control = lambda: dbus.Interface(_bus().get_object(shared, "/control"), "test.lumivaro.WatcherControl")
    control().Vacate()
    own = []

    def start():
        watcher = Watcher().start()
        own.append(watcher)
        return watcher
    try:
        yield start
    finally:
        for watcher in own:
            watcher.stop()
        wait_until(lambda: watcher_owner() is None, 10, 0.05, "the test's watchers to leave the bus")
        control().Reclaim()


# ---------------------------------------------------------------- a base class for suites

class ProgramTestCase(unittest.TestCase):
    """Each test gets a fresh home, a reset site and notification server; programs started with
    self.launch are ended after the test, their output kept under artifacts/<test>/, and a
    screenshot taken when the test failed."""

    needs_program = True

    def setUp(self):
        if self.needs_program:
            require_program(self)
        self.site = site()
        self.site.reset()
        if _proxy is not None:
            _proxy.reset()
        notifications.reset()
        self.home = Home(self._testMethodName)
        self.artifacts = os.path.join(ARTIFACTS, self.id().split(".", 1)[-1])
        self.programs = []

    def launch(self, args=(), home=None, env=None, cwd=None, wait=True, timeout=40.0, wrapper=()):
        program = Program(args, home or self.home, env, cwd, log_dir=self.artifacts, wrapper=wrapper).start()
        self.programs.append(program)
        if wait:
            program.wait_for_probe(timeout)
        return program

    def run_program(self, args=(), home=None, env=None, **kwargs):
        return run_program(args, home or self.home, env, **kwargs)

    def screenshot(self, name, rect=None):
        return screenshot(name, rect, self.artifacts)

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        problems = getattr(result, "failures", []) + getattr(result, "errors", [])
        return any(test is self or getattr(test, "test_case", None) is self for test, _ in problems)

    def tearDown(self):
        if self._failed() and self.programs:
            with contextlib.suppress(Exception):
                self.screenshot("failure")
        for program in self.programs:
            program.terminate()


class SitePageCase(ProgramTestCase):
    """Tests on the pages of `site`: the program started with the home page loaded there."""

    def start(self, env=None):
        app = self.launch(env=env)
        app.wait_for_window("main", visible=True, timeout=30)
        self.wait_loaded(app, HOME_URL)
        return app

    def page(self, app, script, timeout=15.0):
        return app.eval("site", script, timeout)

    def wait_loaded(self, app, url, webview="site", timeout=25.0):
        """Waits until the webview holds a completely loaded, unmarked (window.__suiteMark) document
        at url."""
        app.wait_for_url(webview, url, timeout)
        return wait_until(
            lambda: app.eval(webview, "[location.href, document.readyState, window.__suiteMark || null]")
            == [url, "complete", None],
            timeout, 0.1, f"{url} loaded in {webview}")

    def go(self, app, url):
        """A scripted navigation of `site`, for getting somewhere (behaviour under test uses real
        input)."""
        self.park_mouse(app)
        self.page(app, f"location.href = {json.dumps(url)}; null")
        self.wait_loaded(app, url)

    def park_mouse(self, app):
        """Rests the pointer on the bar, away from any link of `site` (a hover would prefetch)."""
        mouse_move(*app.screen_point("bar", 4, 4))


__all__ = [
    "Answer", "APP_IDENTIFIER", "ARTIFACTS", "BIN", "HOME_HOST", "HOME_URL", "Home", "PENDING_PATH", "Program",
    "SLOWDOWN", "allowance", "first_in_line", "patient", "pointer_location",
    "ProgramTestCase", "SITE_HOSTS", "SitePageCase", "TrayItem", "WM", "Watcher", "click", "descendants", "double_click", "drag", "feed", "key",
    "launch", "mouse_move", "network_down", "no_watcher", "notifications", "pixel", "pixels", "program_available",
    "proxy", "require_program", "run_program", "screenshot", "site", "topology", "tray_item_of", "tray_items",
    "tray_items_of", "type_text", "user_time_of", "visible_window_of", "wait_painted", "wait_until", "watcher_owner",
    "window_screenshot", "x_property", "LATER_USER_TIME", "NEXT_TWO_FRAMES", "Weston",
]
