"""The program's start as a process: what a second launch leaves behind and hands over, what a run
writes to its output streams, how a start that cannot go on ends, what stands in the way at the
single-instance paths, and which backend composites the windows."""

import contextlib
import fcntl
import glob
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

import harness
from harness import HOME_HOST, HOME_URL, ProgramTestCase, topology

RUN_FAILURE = "error while running lumivaro: "
NO_DISPLAY = ":987"  # nothing listens there inside the suite's namespace
# The user-action time of the launch in an X11 startup id.
LAUNCH_TIME = harness.LATER_USER_TIME
SOFTWARE_RASTERISER = ("_dri.so", "libgallium", "libLLVM")
OTHER_USER = 4242           # another local user: a real uid, owning what it plants
SHARED_FOLDER_OWNER = 4241  # owns the shared temporary folder, as root owns /tmp
# The suite runs as root, whom no file mode stops. These runs keep root's uid but none of its
# privileges, as an ordinary user: another user's files are out of their reach.
ORDINARY_USER = ["setpriv", "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all", "--"]
# Opens the lock file, becomes the other user, takes the lock and holds it until its input ends.
HOLD_LOCK = """
import fcntl, os, sys
lock = open(sys.argv[1], "a")
os.setgroups([])
os.setgid(int(sys.argv[2]))
os.setuid(int(sys.argv[2]))
fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
print(os.getuid(), flush=True)
sys.stdin.read()
"""


def entries(*roots):
    """Every path below the roots with what lstat says of it, to tell any file made or changed."""
    found = {}
    for root in roots:
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.join(folder, name)
                status = os.lstat(path)
                found[path] = (status.st_mode, status.st_size, status.st_mtime_ns)
    return found


def single_instance_path(home, suffix):
    return os.path.join(home.runtime, f"{harness.APP_IDENTIFIER}-{os.getuid()}.{suffix}")


def mapped_libraries(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return {line.split()[-1] for line in maps if "/" in line}


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    return int(stat[stat.rindex(")") + 2:].split()[1])


def engine_process_types(pid, started_by=None):
    """The --type of each engine process under the program (only those whose parent is started_by),
    as its command line shows it."""
    types = []
    for child, words, _ in harness.engine_processes(pid):
        with contextlib.suppress(OSError):
            if started_by is not None and parent_of(child) != started_by:
                continue
            kind = next(w[len("--type="):] for w in words if w.startswith("--type="))
            types.append(kind + (" (unsandboxed)" if "--no-zygote-sandbox" in words else ""))
    return sorted(types)


def zygotes(pid):
    """The engine's zygotes: its --type=zygote processes that the program started itself. A renderer
    that a zygote has just forked bears the zygote's command line until it sets its own, which on a
    busy machine can be a while."""
    return [kind for kind in engine_process_types(pid, started_by=pid) if kind.startswith("zygote")]


# Kept before the freeze takes the page's own: waits until the page's next frames have been made.
# The way to the screen is the compositor's and may take longer on a loaded machine.
KEEP_FRAMES = "window.__nextFrame = window.requestAnimationFrame.bind(window); null"
NEXT_FRAMES = "new Promise(r => window.__nextFrame(() => window.__nextFrame(() => r(true))))"


class SecondLaunch(ProgramTestCase):
    def test_a_second_launch_on_a_fresh_home_makes_no_file_and_hands_over_its_token(self):
        program = self.launch(["--minimized"])
        program.wait_for_window("main", visible=False, timeout=30)
        # Its own home, but the running copy's runtime folder, where the lock and socket are.
        fresh = harness.Home()
        before = entries(fresh.path, self.home.runtime)
        token = f"lumivaro-test-launch_TIME{LAUNCH_TIME}"
        second = self.run_program([], home=fresh, env={"XDG_RUNTIME_DIR": self.home.runtime,
                                                       "DESKTOP_STARTUP_ID": token}, timeout=40)
        self.assertEqual((second.returncode, second.stdout), (0, ""))
        self.assertEqual(entries(fresh.path, self.home.runtime), before, "the second launch made or changed files")

        program.wait_for_window("main", visible=True, timeout=15)
        launches = program.request({"op": "second_instances"})["second_instances"]
        self.assertEqual([launch["activation_token"] for launch in launches], [token])
        # The running copy showed its window under the launch's user-action time, which the window
        # manager weighs when it decides about the focus.
        window = harness.wait_until(lambda: harness.visible_window_of(program), 10, 0.2,
                                    "the main window on the screen")
        self.assertEqual(harness.user_time_of(window), LAUNCH_TIME)
        self.assertEqual(program.quit(), 0)


class Output(ProgramTestCase):
    def test_a_normal_run_writes_nothing_unless_debugging(self):
        for debug in (False, True):
            with self.subTest(debug=debug):
                program = self.launch([], home=harness.Home(), env={"LUMIVARO_DEBUG": "1" if debug else None})
                program.wait_for_window("main", visible=True, timeout=30)
                program.wait_for_url("site", HOME_URL, timeout=20)
                program.eval("site", "location.href = '/a'; null")
                program.wait_for_url("site", f"https://{HOME_HOST}/a", timeout=20)
                self.assertEqual(program.quit(), 0)
                if debug:
                    # The toolkit's notes print again: the suite runs the engine without its sandbox.
                    self.assertIn("Sandboxing disabled by user", program.output())
                else:
                    self.assertEqual(program.output(), "")


class FailedStart(ProgramTestCase):
    def test_no_display_ends_with_the_message_and_status_one_whatever_toolkit_options_say(self):
        # The toolkit's own options in the arguments have no effect: offscreen would start without a display.
        for args in ([], ["-platform", "offscreen"], ["--platform", "offscreen"], ["-display", os.environ["DISPLAY"]]):
            with self.subTest(args=args):
                done = self.run_program(args, env={"DISPLAY": NO_DISPLAY}, timeout=30)
                self.assertEqual(done.returncode, 1, done.stdout[-2000:])
                lines = done.stdout.splitlines()
                self.assertEqual(len(lines), 1, done.stdout)
                self.assertTrue(lines[0].startswith(RUN_FAILURE + "cannot open the desktop display"), lines[0])
                self.assertIn(NO_DISPLAY, lines[0])


class SingleInstancePaths(ProgramTestCase):
    def assert_run_failure(self, done, *parts):
        self.assertEqual(done.returncode, 1, done.stdout[-2000:])
        self.assertTrue(done.stdout.startswith(RUN_FAILURE + "single instance: "), done.stdout)
        for part in parts:
            self.assertIn(part, done.stdout)

    def test_a_running_copy_that_does_not_answer(self):
        program = self.launch(["--minimized"])
        program.wait_for_window("main", visible=False, timeout=30)
        os.kill(program.pid, signal.SIGSTOP)
        try:
            began = time.monotonic()
            done = self.run_program([], timeout=40)
            waited = time.monotonic() - began
        finally:
            os.kill(program.pid, signal.SIGCONT)
        self.assert_run_failure(done, f"process {program.pid}", "does not answer")
        self.assertLess(waited, 20)
        # The running copy is none the worse and still takes the next launch.
        self.assertEqual(self.run_program([], timeout=40).returncode, 0)
        program.wait_for_window("main", visible=True, timeout=15)
        self.assertEqual(program.quit(), 0)

    def test_a_lock_held_by_another_process(self):
        lock_path = single_instance_path(self.home, "lock")
        with open(lock_path, "w") as lock:
            lock.write(f"{os.getpid()}\n")
            lock.flush()
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            done = self.run_program([], timeout=40)
        self.assert_run_failure(done, f"process {os.getpid()}", "does not answer")
        # Released, it is the next launch's.
        program = self.launch(["--minimized"])
        program.wait_for_window("main", visible=False, timeout=30)
        self.assertEqual(program.quit(), 0)

    def test_a_folder_at_the_lock_or_socket_path_is_moved_aside_and_the_start_goes_on(self):
        for suffix in ("sock", "lock"):
            with self.subTest(path=suffix):
                home = harness.Home()
                path = single_instance_path(home, suffix)
                os.makedirs(path)
                with open(os.path.join(path, "kept"), "w") as f:
                    f.write("the user's")
                program = self.launch(["--minimized"], home=home)
                program.wait_for_window("main", visible=False, timeout=30)
                moved = [name for name in os.listdir(home.runtime) if name.startswith(os.path.basename(path) + ".")]
                self.assertEqual(len(moved), 1, os.listdir(home.runtime))
                with open(os.path.join(home.runtime, moved[0], "kept")) as f:
                    self.assertEqual(f.read(), "the user's")
                # The copy that started is the running one: a second launch reaches it.
                self.assertEqual(self.run_program([], home=home, timeout=40).returncode, 0)
                program.wait_for_window("main", visible=True, timeout=15)
                self.assertEqual(program.quit(), 0)


class SingleInstanceWithoutRuntimeFolder(ProgramTestCase):
    """Without XDG_RUNTIME_DIR (su, ssh, minimal sessions) the one folder the program knows to be
    shared with other users is the temporary one."""

    def shared_temporary_folder(self):
        folder = os.path.join(self.home.path, "shared-tmp")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        os.chown(folder, SHARED_FOLDER_OWNER, SHARED_FOLDER_OWNER)
        os.chmod(folder, 0o1777)
        return folder

    def plant(self, kind, path, home):
        """What the other user leaves at the path; returns a process holding a lock, if any."""
        if kind == "file":
            with open(path, "w") as f:
                f.write("not yours\n")
        elif kind == "folder":
            os.makedirs(path)
        elif kind == "link":
            # Pointing at a file of the user's, which must not be written through it.
            with open(os.path.join(home.path, "victim"), "w") as f:
                f.write("the user's\n")
            os.symlink(os.path.join(home.path, "victim"), path)
        elif kind == "held lock":
            open(path, "w").close()
        os.lchown(path, OTHER_USER, OTHER_USER)
        if kind != "held lock":
            return None
        holder = subprocess.Popen([sys.executable, "-c", HOLD_LOCK, path, str(OTHER_USER)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.wait, 10)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline().strip(), str(OTHER_USER), "the other user holds the lock")
        return holder

    def test_what_another_user_leaves_in_the_shared_folder_does_not_stop_the_start(self):
        name = f"{harness.APP_IDENTIFIER}-{os.getuid()}"
        cases = [(suffix, kind) for suffix in ("lock", "sock") for kind in ("file", "folder", "link")]
        cases.append(("lock", "held lock"))
        for suffix, kind in cases:
            with self.subTest(path=suffix, plant=kind):
                home = harness.Home()
                shared = self.shared_temporary_folder()
                path = os.path.join(shared, f"{name}.{suffix}")
                holder = self.plant(kind, path, home)
                planted = os.lstat(path)
                # A cache folder deep enough that the socket's path would not fit a socket address.
                cache = os.path.join(home.path, "a-cache-folder-deeper-than-a-socket-address-holds" * 2, ".cache")
                env = {"XDG_RUNTIME_DIR": None, "TMPDIR": shared, "XDG_CACHE_HOME": cache}

                program = self.launch(["--minimized"], home=home, env=env, wrapper=ORDINARY_USER)
                program.wait_for_window("main", visible=False, timeout=30)
                # The same user's next launch still reaches the running copy.
                second = self.run_program([], home=home, env=env, wrapper=ORDINARY_USER, timeout=40)
                self.assertEqual((second.returncode, second.stdout), (0, ""))
                program.wait_for_window("main", visible=True, timeout=15)
                self.assertEqual(program.quit(), 0)

                # The user's own place: private, and left with the lock alone.
                place, = glob.glob(os.path.join(cache, harness.APP_IDENTIFIER, "instance-*"))
                self.assert_private(place)
                self.assertEqual(os.listdir(place), [f"{name}.lock"])
                now = os.lstat(path)
                self.assertEqual((now.st_ino, now.st_uid, stat.S_IFMT(now.st_mode)),
                                 (planted.st_ino, OTHER_USER, stat.S_IFMT(planted.st_mode)))
                if kind == "link":
                    self.assertEqual(home.read_text(os.path.join(home.path, "victim")), "the user's\n")
                if holder is not None:
                    self.assertIsNone(holder.poll(), "the other user's lock holder ended")
                    holder.stdin.close()

    def assert_private(self, folder):
        status = os.lstat(folder)
        self.assertTrue(stat.S_ISDIR(status.st_mode), folder)
        self.assertEqual((status.st_uid, stat.S_IMODE(status.st_mode)), (os.getuid(), 0o700), folder)

    def test_without_a_usable_cache_folder_a_folder_of_the_users_own_in_the_shared_one(self):
        shared = self.shared_temporary_folder()
        theirs = os.path.join(shared, "theirs")
        os.makedirs(theirs)
        os.chown(theirs, OTHER_USER, OTHER_USER)
        env = {"XDG_RUNTIME_DIR": None, "TMPDIR": shared, "XDG_CACHE_HOME": os.path.join(theirs, "cache")}
        program = self.launch(["--minimized"], env=env, wrapper=ORDINARY_USER)
        program.wait_for_window("main", visible=False, timeout=30)
        self.assert_private(os.path.join(shared, f"{harness.APP_IDENTIFIER}-{os.getuid()}"))
        self.assertEqual(self.run_program([], env=env, wrapper=ORDINARY_USER, timeout=40).returncode, 0)
        program.wait_for_window("main", visible=True, timeout=15)
        self.assertEqual(program.quit(), 0)

    def test_a_cache_folder_that_another_user_owns_is_refused(self):
        shared = self.shared_temporary_folder()
        theirs = os.path.join(shared, harness.APP_IDENTIFIER)
        os.makedirs(theirs)
        os.chown(theirs, OTHER_USER, OTHER_USER)
        os.chmod(theirs, 0o777)
        env = {"XDG_RUNTIME_DIR": None, "XDG_CACHE_HOME": shared}
        done = self.run_program([], env=env, wrapper=ORDINARY_USER, timeout=40)
        self.assertEqual(done.returncode, 1, done.stdout[-2000:])
        self.assertEqual(done.stdout, f"{RUN_FAILURE}single instance: {theirs} belongs to another user ({OTHER_USER})\n")
        self.assertEqual(os.listdir(theirs), [])


# The splash draws by the clock, each frame over the last. To compare two runs pixel for pixel its
# loop is stopped and its own script run again on a fresh canvas with the clock held at one
# moment, drawing until the picture no longer changes.
FREEZE_SPLASH = """new Promise(resolve => {
  window.requestAnimationFrame = () => 0;
  setTimeout(() => {
    const old = document.getElementById("c");
    const canvas = old.cloneNode(false);
    old.replaceWith(canvas);
    const pending = [];
    window.requestAnimationFrame = callback => { pending.push(callback); return 0; };
    let now = 0;
    performance.now = () => now;
    const code = [...document.scripts].map(s => s.textContent).find(t => t.includes("requestAnimationFrame"));
    (0, eval)(code);
    const draw = () => {
      if (!pending.length) return setTimeout(draw, 20);
      const frame = pending.pop();
      now = 10000;
      for (let i = 0; i < 100; i++) { pending.length = 0; frame(); }
      resolve(true);
    };
    setTimeout(draw, 300);
  }, 200);
})"""


class Compositing(ProgramTestCase):
    def test_no_software_rasteriser_in_the_process_when_the_engine_runs_without_its_gpu(self):
        # The suite runs the engine with --disable-gpu; the user's own backend still wins.
        for backend, rasteriser in ((None, False), ("rhi", True)):
            with self.subTest(QT_QUICK_BACKEND=backend):
                program = self.launch(["--minimized"], home=harness.Home(), env={"QT_QUICK_BACKEND": backend})
                program.wait_for_window("main", visible=False, timeout=30)
                program.wait_for_url("site", HOME_URL, timeout=20)
                found = sorted(name for name in mapped_libraries(program.pid)
                               if any(mark in name for mark in SOFTWARE_RASTERISER))
                self.assertEqual(bool(found), rasteriser, found)
                # One zygote, for the renderers: the engine's other services live in the program.
                self.assertEqual(zygotes(program.pid), ["zygote"], engine_process_types(program.pid))
                # All of them from the engine's own helper, none from the program's folder.
                executables = harness.engine_executables(program.pid)
                self.assertEqual({os.path.basename(e) for e in executables}, {harness.ENGINE_PROCESS}, executables)
                self.assertNotIn(os.path.dirname(os.path.realpath(harness.BIN)),
                                 {os.path.dirname(e) for e in executables})
                self.assertEqual(program.quit(), 0)

    def splash_shot(self, backend):
        """The program, started with the backend, and a screenshot of its splash on a fixed frame."""
        # A slow first page keeps the splash until the fallback hands over, 6 s after set-up; the
        # shot counts when it was done before the program sent `loaded`, at which the page starts
        # to change. A start slow enough to leave too little of that is tried again.
        self.site.set_delay("/", 9.0, host=HOME_HOST)
        tries = []
        for _ in range(5):
            program = self.launch([], home=harness.Home(), env={"QT_QUICK_BACKEND": backend})
            steps = {}
            try:
                shot = self.frozen_splash(program, steps, lambda: harness.window_screenshot(
                    program, "splash", f"splash-{backend}", self.artifacts))
                if self.before_loaded(program, steps):
                    return program, shot
            except (AssertionError, harness.ProbeError, TypeError) as error:
                steps["error"] = str(error)[:200]
            tries.append(steps)
            program.terminate()
        self.fail(f"the splash never stayed long enough to be taken: {tries}")

    @staticmethod
    def frozen_splash(program, steps, take):
        """Freezes the splash on its fixed frame and takes it: what take() answered. Each step's
        instant goes to steps."""
        started = program.start_instant()
        mark = lambda name: steps.__setitem__(name, round(time.monotonic() - started, 3))  # noqa: E731
        harness.wait_until(lambda: program.eval("splash", "document.readyState === 'complete' && "
                                                          "document.fonts.status === 'loaded'"),
                           10, 0.1, "the splash")
        mark("ready")
        # The freeze draws a hundred frames in the page: seconds of the renderer's time on a loaded
        # machine, in the few seconds the splash stays. The program and the test come first meanwhile
        # (the picture does not depend on when it is made).
        with harness.first_in_line([os.getpid(), program.pid] + harness.descendants(program.pid)):
            program.eval("splash", KEEP_FRAMES)
            program.eval("splash", FREEZE_SPLASH)
            mark("frozen")
            program.eval("splash", NEXT_FRAMES)
            time.sleep(harness.allowance(0.1))  # the frame on its way to the screen
            shot = take()
            steps["taken"] = time.monotonic()
        mark("shot")
        return shot

    @staticmethod
    def before_loaded(program, steps):
        """Whether the shot was done before the program delivered `loaded` to the splash."""
        delivered = program.moment("delivered", "loaded")
        if delivered is not None:
            steps["delivered"] = round(delivered["at"] - program.start_instant(), 3)
            steps["setup"] = round(program.moment("setup-began")["at"] - program.start_instant(), 3)
        return delivered is None or steps["taken"] < delivered["at"]

    @staticmethod
    def show_offline_page(program, site):
        """Lets the home page load, sends the site to an unreachable host and waits until the main
        window has painted its offline page."""
        site.set_delay("/", 0.0, host=HOME_HOST)
        program.wait_for_window("main", visible=True, timeout=30)
        program.wait_for_no_window("splash", timeout=10)
        harness.wait_until(lambda: program.eval("site", "location.href + ' ' + document.readyState")
                           == HOME_URL + " complete", 30, 0.2, "the home page")
        unreachable = f"https://{topology.REFUSED_HOST}/"
        program.eval("site", f"location.href = {json.dumps(unreachable)}; null")
        harness.wait_until(lambda: program.eval("site", "document.documentElement.lang === 'fa' && "
                                                        "document.fonts.status === 'loaded'"), 25, 0.2, "the offline page")
        harness.wait_painted(program, "bar", "site")

    def shots(self, backend):
        """Screenshots of the splash, the bar and the offline page with the backend."""
        harness.mouse_move(1919, 1079)  # no hover anywhere
        program, splash = self.splash_shot(backend)
        self.show_offline_page(program, self.site)
        window, bar = program.webview("bar")
        bar_shot = self.screenshot(f"bar-{backend}", (window["x"] + bar["x"], window["y"] + bar["y"],
                                                      bar["width"], bar["height"]))
        offline = harness.window_screenshot(program, "main", f"offline-{backend}", self.artifacts)
        self.assertEqual(program.quit(), 0)
        return {"splash": splash, "bar": bar_shot, "offline": offline}

    def test_software_and_opengl_paint_the_same(self):
        software, opengl = self.shots("software"), self.shots("rhi")
        for name in software:
            with self.subTest(picture=name):
                compared = subprocess.run(["compare", "-metric", "AE", software[name], opengl[name], "null:"],
                                          capture_output=True, text=True)
                self.assertEqual(compared.stderr.strip(), "0", f"{name}: pixels that differ")


class WaylandCompositing(ProgramTestCase):
    """The same choice on a Wayland compositor: headless weston, read back through its screenshot
    client (the whole output; the splash is cut out of it by the compositor's background)."""

    def run_on_weston(self, backend):
        """The program on a weston of its own with the backend: the rasteriser's libraries it mapped,
        and the screenshots of the splash and of the main window's offline page."""
        with harness.Weston() as weston:
            self.site.set_delay("/", 9.0, host=HOME_HOST)
            name = backend or "default"
            # As on X: a start too slow to leave the shot the splash's time is tried again.
            tries = []
            for _ in range(5):
                program = self.launch([], home=harness.Home(), env=dict(weston.env(), QT_QUICK_BACKEND=backend))
                steps = {}
                try:
                    output = Compositing.frozen_splash(program, steps, lambda: weston.screenshot(
                        os.path.join(self.artifacts, f"wayland-output-{name}.png")))
                    if Compositing.before_loaded(program, steps):
                        break
                except (AssertionError, harness.ProbeError) as error:
                    steps["error"] = str(error)[:200]
                tries.append(steps)
                program.terminate()
            else:
                self.fail(f"the splash went before it was taken: {tries}")
            splash = os.path.join(self.artifacts, f"wayland-splash-{name}.png")
            # Only the splash differs from the compositor's background; xdg-shell lets it choose
            # no place of its own, so it is found where the compositor put it.
            subprocess.run(["convert", output, "-bordercolor", weston.BACKGROUND, "-border", "1", "-trim", "+repage",
                            splash], check=True)

            Compositing.show_offline_page(program, self.site)
            main = weston.screenshot(os.path.join(self.artifacts, f"wayland-main-{name}.png"))
            # Once both windows have been shown and the site loaded.
            libraries = sorted(path for path in mapped_libraries(program.pid)
                               if any(mark in path for mark in SOFTWARE_RASTERISER))
            self.assertEqual(program.quit(), 0)
        return libraries, {"splash": splash, "main": main}

    def test_no_software_rasteriser_under_wayland_and_opengl_paints_the_same(self):
        default_libraries, default_shots = self.run_on_weston(None)
        self.assertEqual(default_libraries, [])
        # The user's own backend still wins, and the check sees the rasteriser where it is loaded.
        opengl_libraries, opengl_shots = self.run_on_weston("rhi")
        self.assertNotEqual(opengl_libraries, [])
        for name in default_shots:
            with self.subTest(picture=name):
                compared = subprocess.run(["compare", "-metric", "AE", default_shots[name], opengl_shots[name],
                                           "null:"], capture_output=True, text=True)
                self.assertEqual(compared.stderr.strip(), "0", f"{name}: pixels that differ")
        # The splash is all there: the page's own size, not the output's.
        size = subprocess.run(["identify", "-format", "%w %h", default_shots["splash"]], capture_output=True,
                              text=True, check=True).stdout.split()
        self.assertEqual(size, ["400", "640"])


if __name__ == "__main__":
    unittest.main()
