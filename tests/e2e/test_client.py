"""The desktop client as the user meets it: the splash and its hand-over to the main window, the
start minimised, the tray, the main window's layout, the bar page, the site's outside links and
the first-run start-at-login marker."""

import json
import os
import subprocess
import time
import unittest

import harness
from harness import HOME_HOST, HOME_URL, ProbeError, ProgramTestCase

SPLASH_PAGE = "lvapp://localhost/index.html"
BAR_PAGE = "lvapp://localhost/bar.html"
SCREEN = (1920, 1080)
OPEN_LABEL = "باز کردن لومیوا"

# The hand-over as the program keeps it: `loaded` no sooner than this after the start, `main` shown
# this long after `loaded`, the fallback this long after set-up started it.
MIN_SPLASH_TIME, REVEAL_PAUSE, FALLBACK_DELAY = 1.2, 0.65, 6.0
# The splash page fades this long after it heard `loaded` (its own timer).
FADE_DELAY = 0.3

# Installed in the splash page as soon as it can be: the moment the event `loaded` arrives (page
# clock, ms since the epoch) and the moment the page starts its fade.
LISTEN_FOR_LOADED = """(() => {
  if (location.href !== %s || !window.__SHELL__ || !document.body) return null;
  if (window.__e2eLoaded) return window.__e2eLoaded;
  const record = window.__e2eLoaded = {listening: false, at: null, payload: 'none', outAt: null,
                                       outBefore: document.body.classList.contains('out')};
  new MutationObserver(() => {
    if (record.outAt === null && document.body.classList.contains('out')) record.outAt = Date.now();
  }).observe(document.body, {attributes: true});
  return __SHELL__.event.listen('loaded', (e) => {
    if (record.at === null) { record.at = Date.now(); record.payload = e.payload; }
  }).then(() => { record.listening = true; return record; });
})()""" % json.dumps(SPLASH_PAGE)

# Installed in the bar page while `main` is still hidden: the moment the page becomes visible,
# which is when the window is shown.
WATCH_SHOWN = """(() => {
  if (location.href !== %s) return null;
  if (!window.__e2eShown) {
    const record = window.__e2eShown = {hiddenAtStart: document.hidden, at: null};
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden && record.at === null) record.at = Date.now();
    });
  }
  return window.__e2eShown;
})()""" % json.dumps(BAR_PAGE)

PAGE_CLOCK = "performance.now()"


def rect(view):
    return (view["x"], view["y"], view["width"], view["height"])


def windows_of(state):
    return {w["label"]: w for w in state.get("windows", [])}


def page_ready(program, webview, url):
    """True once the document in `webview` is `url` and has loaded (the probe's url is the
    navigation's target, which the document reaches only later)."""
    if program.webview(webview) is None:
        return False
    return program.eval(webview, "location.href === %s && document.readyState === 'complete'" % json.dumps(url))


def try_eval(program, webview, script):
    try:
        return program.eval(webview, script)
    except (ProbeError, OSError, ValueError):
        return None


def page_instant(ms):
    """A page's clock reading (ms since the epoch) on the clock of the program's instants. Good to
    the few milliseconds the two clocks' readings lie apart."""
    return ms / 1000.0 - (time.time() - time.monotonic())


def first(moments, kind, label, after=None):
    """The first moment of kind and label (at or after `after`), or None."""
    for moment in moments:
        if moment["kind"] == kind and moment["label"] == label and (after is None or moment["at"] >= after):
            return moment
    return None


def try_shot(test, program, name):
    """A screenshot of the splash window; the instant it was done, or None when the window went first."""
    try:
        harness.window_screenshot(program, "splash", name, test.artifacts)
    except (TypeError, ProbeError, OSError, subprocess.CalledProcessError):
        return None
    return time.monotonic()


def watch_handover(test, program, screenshots=False, during_splash=None):
    """Follows the start until the program reports `main` shown and the splash closed. Returns the
    program's own instants of the hand-over (on the clock of time.monotonic(); see HandOver),
    what the pages saw on their own clocks (the splash page's `record` of `loaded` and its fade,
    the `bar` page's of its window shown), the states of splash and main when first seen visible,
    and when the test's own steps were done: `listening_at` (the test's listener was in the splash
    page), `bar_watched_at`, `during` (what during_splash() answered, run once the splash page
    listens and before `loaded`) with `during_done`, and the screenshots' `shots` {name: instant}."""
    seen = {"splash": None, "main": None, "record": None, "record_asked_at": None, "listening_at": None, "bar": None,
            "bar_watched_at": None, "during": None, "during_done": None, "shots": {}}
    deadline = time.monotonic() + harness.patient(40)
    while True:
        if time.monotonic() > deadline:
            raise AssertionError(f"the hand-over did not complete: {seen}")
        try:
            state = program.state()
            moments = program.moments()
        except (OSError, ProbeError, ValueError):
            time.sleep(0.05)
            continue
        found = windows_of(state)
        splash, main = found.get("splash"), found.get("main")
        if splash is not None and splash["visible"] and seen["splash"] is None:
            seen["splash"] = splash
        if main is not None and main["visible"] and seen["main"] is None:
            seen["main"] = main
        if first(moments, "closed", "splash") and first(moments, "shown", "main"):
            break
        if main is not None and seen["bar"] is None:
            shown = try_eval(program, "bar", WATCH_SHOWN)
            if shown is not None:
                seen["bar"], seen["bar_watched_at"] = shown, time.monotonic()
        emitted = first(moments, "emit-asked", "loaded")
        delivered = first(moments, "delivered", "loaded")
        # The splash page is read until its window is asked to close; no later, so that no request
        # is pending on it when it closes.
        if splash is not None and not first(moments, "close-asked", "splash"):
            shots = seen["shots"]
            listening = seen["listening_at"] is not None
            # First what has only the 650 ms before the close.
            if screenshots and listening and "splash-after-loaded" not in shots and delivered is not None:
                shots["splash-after-loaded"] = try_shot(test, program, "splash-after-loaded")
            record = seen["record"]
            if record is None or record.get("outAt") is None:
                asked = time.monotonic()
                read = try_eval(program, "splash", LISTEN_FOR_LOADED)
                if read is not None:
                    record, seen["record"], seen["record_asked_at"] = read, read, asked
            if record and record.get("listening"):
                if seen["listening_at"] is None:
                    seen["listening_at"] = time.monotonic()
                    seen["out_before_listening"] = record["outBefore"]
                if (screenshots and "splash-early" not in shots and emitted is None
                        and (try_eval(program, "splash", PAGE_CLOCK) or 0) > 1500):
                    shots["splash-early"] = try_shot(test, program, "splash-early")
                if during_splash is not None and seen["during"] is None and emitted is None:
                    seen["during"] = during_splash()
                    seen["during_done"] = time.monotonic()
        time.sleep(0.04)

    moments = program.moments()
    seen["moments"] = moments
    seen["started"] = program.start_instant()
    seen["emits"] = [m for m in moments if m["kind"] == "emit-asked" and m["label"] == "loaded"]
    for name, kind, label in (("emit", "emit-asked", "loaded"), ("delivered", "delivered", "loaded"),
                              ("show_asked", "show-asked", "main"), ("focus_asked", "focus-asked", "main"),
                              ("close_asked", "close-asked", "splash"), ("shown", "shown", "main"),
                              ("closed", "closed", "splash"), ("site_finished", "page-load-finished", "site"),
                              ("splash_load", "load", "splash"), ("main_created", "window-created", "main"),
                              ("bar_finished", "page-load-finished", "bar")):
        seen[name] = first(moments, kind, label)
    bar = try_eval(program, "bar", WATCH_SHOWN)
    if bar is not None and seen["bar"] is not None:
        seen["bar"] = bar
    test.assertIsNotNone(seen["splash"], "the splash window was never seen")
    os.makedirs(test.artifacts, exist_ok=True)
    with open(os.path.join(test.artifacts, "handover.json"), "w", encoding="utf-8") as out:
        json.dump(seen, out, indent=1)
    return seen


class HandOver(ProgramTestCase):
    """The splash shows index.html and gives way to `main` at the moments the first page decides.
    The timings are the program's own instants: when it emitted `loaded` and asked for `main` to be
    shown and the splash closed (on the reveal's thread), and when the shell carried that out."""

    def check_splash(self, seen):
        splash = seen["splash"]
        views = {v["label"]: v for v in splash["webviews"]}
        self.assertEqual(list(views), ["splash"])
        self.assertEqual(views["splash"]["url"], SPLASH_PAGE)
        self.assertEqual((splash["width"], splash["height"]), (400, 640))
        centre = (splash["x"] + 200, splash["y"] + 320)
        self.assertLess(abs(centre[0] - SCREEN[0] / 2), 40, splash)
        self.assertLess(abs(centre[1] - SCREEN[1] / 2), 40, splash)
        self.assertFalse(splash["fullscreen"])

    def loaded_at(self, seen):
        """When the program emitted `loaded`, in seconds since its start; checked to be once, with
        JSON null, never before 1.2 s."""
        self.assertEqual(len(seen["emits"]), 1, f"`loaded` emitted more than once: {seen['emits']}")
        self.assertEqual(seen["emit"]["detail"], "null", "the payload of `loaded` is JSON null")
        self.assertEqual(seen["delivered"]["detail"], "null")
        self.assertGreaterEqual(seen["delivered"]["at"], seen["emit"]["at"])
        loaded = seen["emit"]["at"] - seen["started"]
        self.assertGreaterEqual(loaded, MIN_SPLASH_TIME, f"`loaded` {loaded:.3f} s after the start")
        return loaded

    def check_reveal_pause(self, seen):
        # `main` is asked for 650 ms after `loaded`, and shown only then; the splash closes right
        # after. Past the pause, a loaded machine may oversleep: the program cannot report that.
        emit, show, shown = seen["emit"]["at"], seen["show_asked"]["at"], seen["shown"]["at"]
        pause = show - emit
        self.assertGreaterEqual(pause, REVEAL_PAUSE, f"`main` asked for {pause:.3f} s after `loaded`")
        self.assertLessEqual(pause, REVEAL_PAUSE + harness.allowance(0.25), f"`main` {pause:.3f} s after `loaded`")
        self.assertGreaterEqual(shown, show, "`main` was shown before it was asked for")
        early = [m for m in seen["moments"] if m["kind"] == "shown" and m["label"] == "main" and m["at"] < show]
        self.assertEqual(early, [], "`main` was shown before the hand-over")
        self.assertGreaterEqual(seen["focus_asked"]["at"], show)
        self.assertGreaterEqual(seen["close_asked"]["at"], seen["focus_asked"]["at"])
        self.assertLessEqual(seen["close_asked"]["at"] - show, harness.allowance(0.1), seen["close_asked"])
        self.assertGreaterEqual(seen["closed"]["at"], shown, "the splash closed before `main` was shown")
        self.assertLessEqual(seen["closed"]["at"] - shown, harness.allowance(0.25), seen["closed"])
        self.check_pages(seen)

    def check_pages(self, seen):
        """What the pages saw, on their own clocks: where the program cannot report it, a loaded
        machine is allowed for."""
        record, delivered = seen["record"], seen["delivered"]
        if seen["listening_at"] is not None and seen["listening_at"] < delivered["at"]:
            # The test's listener was in the page when the program delivered `loaded`; once the page
            # had a moment for it (on a loaded machine, longer), it had heard it.
            self.assertFalse(seen["out_before_listening"], "the splash had faded before `loaded`")
            self.assertIn("splash", delivered["reached"])
            if seen["record_asked_at"] > delivered["at"] + harness.allowance(0.1):
                self.assertIsNotNone(record.get("at"), f"the splash page never heard `loaded`: {record}")
        if record and record.get("at") is not None:
            self.assertIsNone(record["payload"], "the payload of `loaded` is JSON null")
            self.assertIn("splash", delivered["reached"])
            heard = page_instant(record["at"])
            self.assertGreaterEqual(heard, delivered["at"] - 0.05, "the page heard `loaded` before it was sent")
            if record.get("outAt") is not None:
                # The page fades 300 ms after `loaded`.
                fade = (record["outAt"] - record["at"]) / 1000.0
                self.assertGreaterEqual(fade, FADE_DELAY - 0.05, record)
                self.assertLessEqual(fade, FADE_DELAY + harness.allowance(0.25), record)
        bar = seen["bar"]
        if seen["bar_watched_at"] is not None and seen["bar_watched_at"] < seen["show_asked"]["at"]:
            # Watched while `main` was hidden: the bar page saw its window shown, and only then.
            self.assertTrue(bar["hiddenAtStart"], f"the bar page was visible before its window was shown: {bar}")
            self.assertIsNotNone(bar["at"], f"the bar page never saw its window shown: {bar}")
            visible = page_instant(bar["at"])
            self.assertGreaterEqual(visible, seen["show_asked"]["at"] - 0.05, bar)
            self.assertLessEqual(visible, seen["shown"]["at"] + harness.allowance(0.5), bar)

    def check_main(self, program, scale=1.0, bar_height=56):
        main = program.wait_for_window("main", visible=True, timeout=10)
        self.assertTrue(main["fullscreen"], main)
        self.assertAlmostEqual(main["scale"], scale)
        self.assertEqual((main["x"], main["y"], main["width"], main["height"]), (0, 0) + SCREEN)
        views = {v["label"]: v for v in main["webviews"]}
        self.assertEqual(sorted(views), ["bar", "site"])
        self.assertEqual(rect(views["bar"]), (0, 0, SCREEN[0], bar_height))
        self.assertEqual(rect(views["site"]), (0, bar_height, SCREEN[0], SCREEN[1] - bar_height))
        self.assertEqual(views["bar"]["url"], BAR_PAGE)
        self.assertIsNone(program.window("splash"))
        return views

    def site_finished_at(self, seen):
        """When the shell reported the site's first page finished, in seconds since the start."""
        finished = seen["site_finished"]
        self.assertIsNotNone(finished, "the site's first page never finished")
        self.assertEqual(finished["detail"], HOME_URL)
        return finished["at"] - seen["started"]

    def check_trigger(self, seen):
        """`loaded` at the later of 1.2 s and the trigger: the earlier of the site's first finished
        page and the fallback, 6 s after set-up started it (after the splash was made, before
        `main` was). Past that, the reveal's thread may start late on a loaded machine. Answers
        which of the two it was."""
        started, loaded = seen["started"], seen["emit"]["at"]
        finished = seen["site_finished"]["at"] if seen["site_finished"] else float("inf")
        earliest = min(finished, seen["splash_load"]["at"] + FALLBACK_DELAY)
        latest = min(finished, seen["main_created"]["at"] + FALLBACK_DELAY)
        since = lambda at: round(at - started, 3)  # noqa: E731
        self.assertGreaterEqual(loaded, earliest,
                                f"`loaded` at {since(loaded)} s, before its trigger at {since(earliest)} s")
        self.assertLessEqual(loaded, max(started + MIN_SPLASH_TIME, latest) + harness.allowance(0.25),
                             f"`loaded` at {since(loaded)} s, its trigger at {since(latest)} s")
        return "page" if finished < seen["splash_load"]["at"] + FALLBACK_DELAY else "fallback"

    def test_first_page_finishes_early(self):
        program = self.launch()
        seen = watch_handover(self, program)
        self.check_splash(seen)
        self.loaded_at(seen)
        self.site_finished_at(seen)
        # At 1.2 s when the page was quicker, else as the page finishes (how early the first page
        # can finish is the engine's start-up time on this machine; on a loaded one, the fallback
        # may come first).
        self.check_trigger(seen)
        self.check_reveal_pause(seen)
        views = self.check_main(program)
        self.assertEqual(views["site"]["url"], HOME_URL)

        # The main window with the bar, once the bar's font and slide-in are done.
        harness.wait_until(lambda: program.eval("bar", "document.fonts.check('600 13px V') &&"
                                                       " document.fonts.status === 'loaded'"), 10, 0.1, "the bar font")
        harness.wait_painted(program, "bar")  # the pill's 0.35 s slide-in
        harness.window_screenshot(program, "main", "main-with-bar", self.artifacts)
        harness.screenshot("bar", (0, 0, SCREEN[0], 56), self.artifacts)
        self.assertEqual(program.quit(), 0)

    def test_first_page_finishes_late(self):
        self.site.set_delay("/", 3.0, host=HOME_HOST)
        program = self.launch()
        seen = watch_handover(self, program)
        self.check_splash(seen)
        self.loaded_at(seen)
        finished = self.site_finished_at(seen)
        first_get = self.site.requests(host=HOME_HOST, path="/", method="GET")[0]
        requested = first_get["monotonic"] - seen["started"]
        self.assertGreaterEqual(finished, requested + 3.0 - 0.05)
        # `loaded` as soon as the page finishes (unless a loaded machine let the fallback come first).
        self.check_trigger(seen)
        self.check_reveal_pause(seen)
        self.check_main(program)
        self.assertEqual(program.quit(), 0)

    def refused_window_commands(self, program):
        """What the splash page's window commands, a real drag and a double click on it did: the
        observations, or None when the splash went before they were done."""
        calls = ("minimize()", "close()", "isFullscreen()", "setFullscreen(true)", "startDragging()",
                 "toggleMaximize()")
        try:
            # The splash set holds the event commands only.
            settled = program.eval("splash", "Promise.allSettled([%s]).then(all => all.map(r => r.status === "
                                             "'rejected' ? 'rejected: ' + String(r.reason) : 'resolved'))"
                                   % ", ".join(f"(async () => __SHELL__.window.current().{call})()" for call in calls))
            # The page marks itself as a drag region; a real press and drag and a double click
            # ask for commands the splash is not granted, so nothing moves.
            before = program.window("splash")
            centre = (before["x"] + 200, before["y"] + 320)
            harness.drag(centre, (centre[0] + 120, centre[1] + 90), steps=15, pause=0.03)
            harness.double_click(*centre)
            time.sleep(0.3)
            after = program.window("splash")
            if after is None:
                return None
        except (ProbeError, TypeError):
            if program.window("splash") is None:
                return None
            raise
        return {"calls": dict(zip(calls, settled)), "before": before, "after": after}

    def test_first_page_never_finishes(self):
        self.site.set_delay("/", host=HOME_HOST, hang=True)
        # The checks on the splash must be done while it is up, which the fallback ends 6 s after
        # set-up: the test and the program come first meanwhile, and a start slow enough to leave
        # too little of that is tried again.
        tries = []
        for _ in range(4):
            with harness.first_in_line([os.getpid()]):
                program = self.launch()
                seen = watch_handover(self, program, screenshots=True,
                                      during_splash=lambda: self.refused_window_commands(program))
            ended = seen["closed"]["at"]
            shots = seen["shots"]
            if (seen["during"] is not None and seen["during_done"] < seen["close_asked"]["at"]
                    and all(shots.get(name) is not None and shots[name] < ended
                            for name in ("splash-early", "splash-after-loaded"))):
                break
            tries.append({"close_asked": seen["close_asked"]["at"] - seen["started"],
                          "during_done": seen["during_done"] and seen["during_done"] - seen["started"],
                          "shots": {name: at and at - seen["started"] for name, at in shots.items()}})
            program.terminate()
            self.site.release_hangs()
        else:
            self.fail(f"the splash never stayed long enough for the checks and screenshots: {tries}")

        for call, outcome in seen["during"]["calls"].items():
            with self.subTest(call=call):
                self.assertTrue(outcome.startswith("rejected: "), outcome)
                self.assertIn("not allowed", outcome)
        before, after = seen["during"]["before"], seen["during"]["after"]
        self.assertEqual((after["x"], after["y"], after["width"], after["height"]),
                         (before["x"], before["y"], before["width"], before["height"]))
        self.assertFalse(after["minimized"] or after["maximized"] or after["fullscreen"], after)
        self.assertTrue(after["visible"])

        self.check_splash(seen)
        self.loaded_at(seen)
        # The fallback: 6 s after set-up started its thread.
        self.assertIsNone(seen["site_finished"])
        self.assertEqual(self.check_trigger(seen), "fallback")
        self.check_reveal_pause(seen)
        views = self.check_main(program)
        self.assertEqual(self.site.requests(host=HOME_HOST, path="/", method="GET")[0]["path"], "/")
        self.assertNotEqual(views["site"].get("title"), "Lumivaro fixture home")
        self.assertEqual(program.quit(), 0)


class ScaleFactor(ProgramTestCase):
    def test_webviews_sit_at_physical_rectangles_at_one_and_a_half(self):
        program = self.launch(env={"QT_SCALE_FACTOR": "1.5"})
        seen = watch_handover(self, program)
        self.assertEqual((seen["splash"]["width"], seen["splash"]["height"]), (600, 960))
        main = program.wait_for_window("main", visible=True, timeout=10)
        self.assertAlmostEqual(main["scale"], 1.5)
        self.assertEqual((main["x"], main["y"], main["width"], main["height"]), (0, 0, 1920, 1080))
        views = {v["label"]: v for v in main["webviews"]}
        self.assertEqual(rect(views["bar"]), (0, 0, 1920, 84))
        self.assertEqual(rect(views["site"]), (0, 84, 1920, 996))
        self.assertEqual(program.eval("bar", "[window.devicePixelRatio, innerWidth, innerHeight]"), [1.5, 1280, 56])
        harness.wait_until(lambda: program.eval("bar", "document.fonts.status === 'loaded'"), 10, 0.1, "the bar font")
        harness.wait_painted(program, "bar")
        harness.screenshot("bar-at-1.5", (0, 0, 1920, 84), self.artifacts)
        self.assertEqual(program.quit(), 0)


class MinimizedStart(ProgramTestCase):
    def test_minimized_start_shows_main_only_on_demand(self):
        program = self.launch(["--minimized"])
        # Past the first page and past the 6 s fallback (set-up starts it; a loaded machine may
        # oversleep): still no splash, `main` hidden, and nothing of the hand-over was done.
        ended = program.wait_for_moment("setup-ended")["at"]
        finished = program.wait_for_moment("page-load-finished", "site", timeout=30)["at"]
        past = max(ended + FALLBACK_DELAY + harness.allowance(0.25), finished)
        states = program.timeline(lambda s: time.monotonic() > past, timeout=30, interval=0.1)
        for _, state in states:
            found = windows_of(state)
            self.assertNotIn("splash", found)
            if "main" in found:
                self.assertFalse(found["main"]["visible"], found["main"])
        program.wait_for_url("site", HOME_URL, timeout=10)
        self.assertFalse(program.window("main")["visible"])
        self.assertTrue(program.state()["tray"]["exists"])
        done = [m for m in program.moments() if m["kind"] in ("emit-asked", "show-asked", "shown", "window-created")
                and m["label"] in ("loaded", "main", "splash")]
        self.assertEqual([(m["kind"], m["label"]) for m in done], [("window-created", "main")])

        # The tray's `open`, chosen on the desktop's menu.
        tray = harness.tray_item_of(program)
        labels = [e["label"].replace("&", "") for e in tray.menu_items() if e["type"] != "separator"]
        self.assertEqual(labels, [OPEN_LABEL, "خروج"])
        tray.click_menu(OPEN_LABEL)
        program.wait_for_window("main", visible=True, timeout=10)
        self.assertIsNone(program.window("splash"))

        # Closing hides it, the pages stay; a left click on the tray icon brings the same pages back.
        program.eval("site", "setTimeout(() => { location.href = '/a'; }, 0); true")
        page_a = program.wait_for_url("site", f"https://{HOME_HOST}/a", timeout=15)
        program.close_window("main")
        program.wait_for_window("main", visible=False, timeout=10)
        self.assertTrue(program.running())
        self.assertEqual(program.webview("site")[1]["url"], page_a)
        tray.activate()
        program.wait_for_window("main", visible=True, timeout=10)
        self.assertEqual(program.webview("site")[1]["url"], page_a)
        self.assertEqual(program.eval("site", "document.getElementById('where').textContent"), f"{HOME_HOST} page a")

        # Closed again: a second launch shows it.
        program.close_window("main")
        program.wait_for_window("main", visible=False, timeout=10)
        second = self.run_program(["--minimized"], timeout=40)
        self.assertEqual(second.returncode, 0, second.stdout[-2000:])
        program.wait_for_window("main", visible=True, timeout=15)
        self.assertEqual(program.webview("site")[1]["url"], page_a)

        # The probe's left click too (press and release as the shell reports them).
        program.close_window("main")
        program.wait_for_window("main", visible=False, timeout=10)
        program.tray("click")
        program.wait_for_window("main", visible=True, timeout=10)

        self.assertEqual(program.quit(), 0)


class BarPage(ProgramTestCase):
    """Real mouse input on the bar: back, minimise, full screen, drag, double click, close."""

    def back_disabled(self, program):
        return program.eval("bar", "document.querySelector('.back').disabled")

    def test_back_and_window_buttons(self):
        program = self.launch(["--minimized"])
        program.menu("open")
        program.wait_for_window("main", visible=True, fullscreen=True, timeout=15)
        harness.wait_until(lambda: page_ready(program, "site", HOME_URL), 20, 0.1, "the home page")
        harness.wait_until(lambda: page_ready(program, "bar", BAR_PAGE), 20, 0.1, "the bar page")
        harness.wait_painted(program, "bar")  # the pill slides in over 0.35 s; clicks aim at its resting place
        self.assertIs(self.back_disabled(program), True)

        # A click on the disabled back button does nothing.
        program.click_element("bar", ".back")
        time.sleep(0.5)
        self.assertEqual(program.webview("site")[1]["url"], HOME_URL)

        # Following a link: the program tells the bar at once, and the bar's own poll would set
        # the button within 1.5 s even without it. The button is the page's: how soon the test
        # sees it allows for a loaded machine.
        clicked = time.monotonic()
        program.click_element("site", "#to-a")
        program.wait_for_url("site", f"https://{HOME_HOST}/a", timeout=15)
        told = harness.wait_until(lambda: [m for m in program.moments("delivered", "can-back", after=clicked)
                                           if m["detail"] == "true"], 10, 0.05, "`can-back` true")[0]
        self.assertIn("bar", told["reached"])
        harness.wait_until(lambda: self.back_disabled(program) is False, 5, 0.05, "the back button to enable")
        self.assertLessEqual(time.monotonic() - told["at"], 1.5 + harness.allowance(0.5))
        self.assertIs(program.eval("bar", "__SHELL__.invoke('can_back')"), True)

        # Pressing it goes back, and the button follows.
        harness.wait_until(lambda: page_ready(program, "site", f"https://{HOME_HOST}/a"), 15, 0.1, "page a")
        program.click_element("bar", ".back")
        program.wait_for_url("site", HOME_URL, timeout=15)
        harness.wait_until(lambda: self.back_disabled(program) is True, 5, 0.05, "the back button to disable")

        # Full-screen toggle: out of full screen to the normal size, in again on a double click
        # on the drag handle.
        program.click_element("bar", ".mx")
        normal = program.wait_for_window("main", fullscreen=False, timeout=10)
        harness.wait_until(lambda: program.window("main")["width"] == 1280, 10, 0.1, "the normal size")
        normal = program.window("main")
        self.assertEqual((normal["width"], normal["height"]), (1280, 820))
        views = {v["label"]: v for v in normal["webviews"]}
        self.assertEqual(rect(views["bar"]), (0, 0, 1280, 56))
        self.assertEqual(rect(views["site"]), (0, 56, 1280, 764))

        # Dragging the handle moves the window.
        time.sleep(0.5)
        start = program.element_point("bar", ".drag")
        harness.drag(start, (start[0] - 150, start[1] + 100), steps=25, pause=0.04)
        moved = harness.wait_until(lambda: (lambda w: w if (w["x"], w["y"]) != (normal["x"], normal["y"]) else None)(
            program.window("main")), 5, 0.1, "the window to move")
        self.assertAlmostEqual(moved["x"] - normal["x"], -150, delta=25)
        self.assertAlmostEqual(moved["y"] - normal["y"], 100, delta=25)
        self.assertFalse(moved["fullscreen"])

        # A plain click on the handle ends with its release: the next click elsewhere neither
        # moves the window nor is lost to a move that never ended.
        time.sleep(0.5)
        program.eval("site", "window.__e2eClicks = 0; document.addEventListener('click', () => window.__e2eClicks++); true")
        program.click_element("bar", ".drag")
        time.sleep(0.5)
        program.click_element("site", "#where")  # the heading: no link under it
        harness.wait_until(lambda: program.eval("site", "window.__e2eClicks") == 1, 5, 0.1, "the click in site")
        still = program.window("main")
        self.assertEqual((still["x"], still["y"]), (moved["x"], moved["y"]))

        time.sleep(0.5)
        program.click_element("bar", ".drag", double=True)
        program.wait_for_window("main", fullscreen=True, timeout=10)
        harness.wait_until(lambda: program.window("main")["width"] == SCREEN[0], 10, 0.1, "full screen")

        # Minimise; the tray restores it.
        time.sleep(0.5)
        program.click_element("bar", ".mn")
        program.wait_for_window("main", minimized=True, timeout=10)
        harness.tray_item_of(program).activate()
        program.wait_for_window("main", minimized=False, visible=True, timeout=10)

        # Close hides the window; the program stays in the tray with the same page.
        time.sleep(0.5)
        program.eval("site", "setTimeout(() => { location.href = '/b'; }, 0); true")
        page_b = program.wait_for_url("site", f"https://{HOME_HOST}/b", timeout=15)
        program.click_element("bar", ".x")
        program.wait_for_window("main", visible=False, timeout=10)
        self.assertTrue(program.running())
        self.assertTrue(program.state()["tray"]["exists"])
        program.menu("open")
        program.wait_for_window("main", visible=True, timeout=10)
        self.assertEqual(program.webview("site")[1]["url"], page_b)
        self.assertEqual(program.quit(), 0)


# Installed in the bar page: its command calls and lifecycle events (page clock, whether the page
# was hidden then), the changes of its back button, and the ticks of a timer of its own.
RECORD_BAR = """(() => {
  if (window.__e2eBar) return true;
  const record = window.__e2eBar = {calls: [], events: [], back: [], ticks: 0, invoke: __SHELL__.invoke};
  __SHELL__.invoke = (command, args) => {
    record.calls.push([command, performance.now(), document.hidden]);
    return record.invoke(command, args);
  };
  for (const name of ['freeze', 'resume', 'visibilitychange']) {
    document.addEventListener(name, () => record.events.push([name, performance.now(), document.hidden]));
  }
  const back = document.querySelector('.back');
  new MutationObserver(() => record.back.push([back.disabled, performance.now()]))
    .observe(back, {attributes: true, attributeFilter: ['disabled']});
  setInterval(() => { record.ticks++; }, 100);
  return true;
})()"""


class HiddenMain(ProgramTestCase):
    """While `main` is hidden its bar page does nothing; as it shows, the back button is right at once."""

    def bar(self, program):
        return program.eval("bar", "window.__e2eBar")

    def site_ticks(self, program):
        return program.eval("site", "window.__e2eTicks")

    def shown_again(self, program, show, can_back):
        """Shows `main` with `show`; checks that the page asked at once and that the answer set the
        back button. Returns the bar's record."""
        hidden = self.bar(program)
        show()
        program.wait_for_window("main", visible=True, timeout=10)
        harness.wait_until(lambda: program.eval("bar", "document.querySelector('.back').disabled") is not can_back,
                           10, 0.05, "the back button after the show")
        record = self.bar(program)
        visible = [at for name, at, was_hidden in record["events"][len(hidden["events"]):]
                   if name == "visibilitychange" and not was_hidden]
        self.assertEqual(len(visible), 1, record["events"])
        asked = [at for command, at, was_hidden in record["calls"][len(hidden["calls"]):]
                 if command == "can_back" and not was_hidden]
        self.assertTrue(asked, record["calls"])
        # In the moment it became visible, not at the next tick of its poll.
        self.assertLess(asked[0] - visible[0], 250, (asked, visible))
        changed = [at for disabled, at in record["back"][len(hidden["back"]):] if disabled is not can_back]
        self.assertTrue(changed, record["back"])
        self.assertLess(changed[0] - visible[0], 1500, (changed, visible))
        return record

    def test_the_bar_page_rests_while_main_is_hidden(self):
        program = self.launch(["--minimized"])
        program.wait_for_url("site", HOME_URL, timeout=30)
        harness.wait_until(lambda: page_ready(program, "bar", BAR_PAGE), 20, 0.1, "the bar page")
        harness.wait_until(lambda: page_ready(program, "site", HOME_URL), 20, 0.1, "the home page")
        self.assertIs(program.eval("bar", RECORD_BAR), True)
        program.eval("site", "window.__e2eTicks = 0; setInterval(() => { window.__e2eTicks++; }, 100); true")

        # Hidden from the start: the site's page runs (as a browser runs a hidden page), the bar's
        # does not, neither its poll nor any timer.
        harness.wait_until(lambda: self.site_ticks(program) >= 3, 20, 0.1, "the site's timer while hidden")
        record = self.bar(program)
        self.assertEqual((record["calls"], record["ticks"]), ([], 0), record)

        # History made while hidden, and the bar's button left wrong, as by a lost event: the bar
        # is right as soon as the tray shows the window.
        program.eval("site", "setTimeout(() => { location.href = '/a'; }, 0); true")
        program.wait_for_url("site", f"https://{HOME_HOST}/a", timeout=15)
        harness.wait_until(lambda: program.eval("bar", "window.__e2eBar.invoke('can_back')"), 10, 0.1, "can_back")
        program.eval("bar", "document.querySelector('.back').disabled = true; true")
        self.assertFalse(program.window("main")["visible"])
        self.shown_again(program, harness.tray_item_of(program).activate, can_back=True)
        harness.wait_until(lambda: self.bar(program)["ticks"] > 0, 10, 0.1, "the bar's timer once shown")

        # Hidden again: it rests from then on; back in the site while it does, and shown by the tray's
        # `open`.
        program.close_window("main")
        program.wait_for_window("main", visible=False, timeout=10)
        harness.wait_until(lambda: self.bar(program)["events"][-1][0] == "freeze", 10, 0.1, "the bar page to freeze")
        rested = self.bar(program)
        program.eval("site", "history.back(); true")
        program.wait_for_url("site", HOME_URL, timeout=15)
        harness.wait_until(lambda: program.eval("bar", "window.__e2eBar.invoke('can_back')") is False, 10, 0.1,
                           "can_back")
        program.eval("bar", "document.querySelector('.back').disabled = false; true")
        record = self.bar(program)
        self.assertEqual((record["calls"][len(rested["calls"]):], record["ticks"]), ([], rested["ticks"]), record)
        self.shown_again(program, lambda: program.menu("open"), can_back=False)
        self.assertEqual(program.quit(), 0)


class OutsideLinks(ProgramTestCase):
    def test_foreign_addresses_open_outside_and_site_windows_stay_in_site(self):
        program = self.launch(["--minimized"])
        program.menu("open")
        program.wait_for_window("main", visible=True, timeout=15)
        harness.wait_until(lambda: page_ready(program, "site", HOME_URL), 20, 0.1, "the home page")

        cases = [("#to-foreign", "https://foreign.test/"), ("#new-window-foreign", "https://foreign.test/popup")]
        for selector, address in cases:
            with self.subTest(link=selector):
                count = len(self.home.launched_urls())
                program.click_element("site", selector)
                harness.wait_until(lambda: len(self.home.launched_urls()) > count, 10, 0.1, "the launcher")
                self.assertEqual(self.home.launched_urls()[count:], [address])
                time.sleep(0.5)
                self.assertEqual(program.webview("site")[1]["url"], HOME_URL)
                self.assertEqual(sorted(windows_of(program.state())), ["main"])

        count = len(self.home.launched_urls())
        program.click_element("site", "#new-window-site")
        program.wait_for_url("site", f"https://{HOME_HOST}/popup", timeout=15)
        self.assertEqual(sorted(windows_of(program.state())), ["main"])
        main = program.window("main")
        self.assertEqual(sorted(v["label"] for v in main["webviews"]), ["bar", "site"])
        time.sleep(0.5)
        self.assertEqual(self.home.launched_urls()[count:], [])
        self.assertNotIn(f"https://{HOME_HOST}/popup", self.home.launched_urls())
        self.assertEqual(self.site.requests(host="foreign.test"), [])
        self.assertEqual(program.quit(), 0)


class FirstRun(ProgramTestCase):
    def marker(self):
        return os.path.join(self.home.app_data, "autostart.set")

    def run_to_setup(self):
        program = self.launch(["--minimized"])
        program.wait_for_window("main", timeout=30)  # set-up is past its start-at-login step
        harness.wait_until(lambda: program.webview("site") is not None, 10, 0.1, "the site webview")
        return program

    def test_first_run_enables_start_at_login_once(self):
        self.assertFalse(os.path.exists(self.marker()))
        program = self.run_to_setup()
        with open(self.marker(), "rb") as f:
            self.assertEqual(f.read(), b"1")
        entry = self.home.autostart_text()
        self.assertIsNotNone(entry, "the first run writes the autostart entry")
        self.assertIn("--minimized", entry)
        self.assertEqual(program.quit(), 0)

        # The second run changes nothing; nor does the third, after the user removed the entry.
        stamps = (os.stat(self.marker()).st_mtime_ns, os.stat(self.home.autostart_entry).st_mtime_ns)
        program = self.run_to_setup()
        time.sleep(0.5)
        self.assertEqual(self.home.autostart_text(), entry)
        self.assertEqual((os.stat(self.marker()).st_mtime_ns, os.stat(self.home.autostart_entry).st_mtime_ns), stamps)
        self.assertEqual(program.quit(), 0)

        os.remove(self.home.autostart_entry)
        program = self.run_to_setup()
        time.sleep(0.5)
        self.assertFalse(os.path.exists(self.home.autostart_entry), "the removed entry came back")
        with open(self.marker(), "rb") as f:
            self.assertEqual(f.read(), b"1")
        self.assertEqual(os.stat(self.marker()).st_mtime_ns, stamps[0])
        self.assertEqual(program.quit(), 0)

if __name__ == "__main__":
    unittest.main()
