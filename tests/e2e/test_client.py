"""The desktop client as the user meets it: the splash and its hand-over to the main window, the
start minimised, the tray, the main window's layout, the bar page, the site's outside links and
the first-run start-at-login marker."""

import json
import os
import time
import unittest

import harness
from harness import HOME_HOST, HOME_URL, ProbeError, ProgramTestCase

SPLASH_PAGE = "lvapp://localhost/index.html"
BAR_PAGE = "lvapp://localhost/bar.html"
SCREEN = (1920, 1080)
OPEN_LABEL = "باز کردن لومیوا"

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
# which is when the window is shown (the probe's answers lag behind while the window maps).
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


class Clock:
    """Seconds since the program's start, from the page clock (ms since the epoch)."""

    def __init__(self, program):
        self.wall_start = time.time() - (time.monotonic() - program.started_at)

    def of_page(self, ms):
        return ms / 1000.0 - self.wall_start


def watch_handover(test, program, screenshots=False, during_splash=None):
    """Follows the start until `main` is shown and the splash gone. Returns the moments, in seconds
    since start: splash_seen (probe), loaded and out (splash page), shown (bar page), splash_gone
    (probe); and the states of splash and main when first seen visible."""
    clock = Clock(program)
    seen = {"splash_seen": None, "loaded": None, "payload": "none", "out": None, "shown": None,
            "main_seen": None, "splash_gone": None, "splash": None, "main": None, "listening_at": None,
            "bar_watched": None, "before_splash": None}
    record = shown = None
    took_early = took_loaded = did_splash = False
    deadline = time.monotonic() + 40
    while seen["splash_gone"] is None:
        if time.monotonic() > deadline:
            raise AssertionError(f"the hand-over did not complete: {seen}")
        asked = program.elapsed()
        try:
            state = program.state()
        except (OSError, ProbeError, ValueError):
            time.sleep(0.05)
            continue
        now = program.elapsed()
        found = windows_of(state)
        splash, main = found.get("splash"), found.get("main")
        if splash is None and seen["splash_seen"] is None:
            seen["before_splash"] = asked  # set-up had not made the splash when this was asked
        if splash is not None and splash["visible"] and seen["splash_seen"] is None:
            seen["splash_seen"], seen["splash"] = now, splash
        if main is not None and main["visible"] and seen["main_seen"] is None:
            seen["main_seen"], seen["main"] = now, main
        if seen["main_seen"] is not None and splash is None:
            seen["splash_gone"] = now
            break
        if main is not None and shown is None:
            shown = try_eval(program, "bar", WATCH_SHOWN)
            if shown is not None:
                seen["bar_watched"] = now
                test.assertTrue(shown["hiddenAtStart"] and shown["at"] is None,
                                f"the bar page was visible before it could be watched: {shown}")
        # The splash is read until `loaded` and the fade have been seen; no later, so that no
        # request is pending on it when it closes.
        fade_seen = record is not None and record.get("outAt") is not None
        late = seen["loaded"] is not None and now > seen["loaded"] + 0.45
        if splash is not None and not fade_seen and not late:
            record = try_eval(program, "splash", LISTEN_FOR_LOADED) or record
            if record and record.get("listening"):
                if seen["listening_at"] is None:
                    seen["listening_at"] = now
                    test.assertFalse(record["outBefore"], "the splash had faded before it could be watched")
                if record.get("at") is not None:
                    seen["loaded"], seen["payload"] = clock.of_page(record["at"]), record["payload"]
                if record.get("outAt") is not None:
                    seen["out"] = clock.of_page(record["outAt"])
                if screenshots and not took_early and (try_eval(program, "splash", PAGE_CLOCK) or 0) > 1500:
                    harness.window_screenshot(program, "splash", "splash-early", test.artifacts)
                    took_early = True
                if screenshots and not took_loaded and seen["loaded"] is not None:
                    harness.window_screenshot(program, "splash", "splash-after-loaded", test.artifacts)
                    took_loaded = True
                if during_splash is not None and not did_splash and seen["loaded"] is None:
                    during_splash()
                    did_splash = True
        time.sleep(0.04)
    shown = try_eval(program, "bar", WATCH_SHOWN)
    if shown and shown.get("at") is not None:
        seen["shown"] = clock.of_page(shown["at"])
    test.assertIsNotNone(seen["splash_seen"], "the splash window was never seen")
    if seen["loaded"] is None and seen["out"] is not None:
        # The listener came too late for the event itself (a slow start); the page's fade,
        # 300 ms after it, tells the moment all the same.
        seen["loaded"], seen["loaded_from_fade"] = seen["out"] - 0.3, True
    else:
        test.assertIsNone(seen["payload"], "the payload of `loaded` is JSON null")
    test.assertIsNotNone(seen["loaded"], f"the splash page never received `loaded`: {seen}")
    test.assertIsNotNone(seen["shown"], f"the bar page never saw its window shown: {seen}")
    test.assertIsNotNone(seen["bar_watched"], "the bar page was never watched")
    if screenshots:
        test.assertTrue(took_early and took_loaded, "the splash screenshots were not taken")
    os.makedirs(test.artifacts, exist_ok=True)
    with open(os.path.join(test.artifacts, "handover.json"), "w", encoding="utf-8") as out:
        json.dump(seen, out, indent=1)
    seen["clock"] = clock
    return seen


class HandOver(ProgramTestCase):
    """The splash shows index.html and gives way to `main` at the moments the first page decides."""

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

    def check_reveal_pause(self, seen):
        # `main` shows 650 ms after `loaded`, and only then; the splash closes right after.
        # (Two pages' clocks: the splash may take the event a little late.)
        gap = seen["shown"] - seen["loaded"]
        self.assertGreaterEqual(gap, 0.5, seen)
        self.assertLessEqual(gap, 1.0, seen)
        self.assertLessEqual(seen["splash_gone"] - seen["main_seen"], 1.0, seen)
        # The page fades 300 ms after `loaded`.
        if seen["out"] is not None and not seen.get("loaded_from_fade"):
            self.assertAlmostEqual(seen["out"] - seen["loaded"], 0.3, delta=0.25)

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
        return views

    def site_finished_at(self, program, clock):
        program.wait_for_url("site", HOME_URL, timeout=20)
        ms = harness.wait_until(lambda: program.eval("site", "performance.timing.loadEventEnd || 0"), 20, 0.1,
                                "the first site page to finish")
        return clock.of_page(ms)

    def test_first_page_finishes_early(self):
        program = self.launch()
        seen = watch_handover(self, program)
        self.check_splash(seen)
        finished = self.site_finished_at(program, seen["clock"])
        # Never before 1.2 s; at 1.2 s when the page was quicker, else as the page finishes
        # (how early the first page can finish is the engine's start-up time on this machine).
        self.assertGreaterEqual(seen["loaded"], 1.15, seen)
        self.assertGreaterEqual(seen["loaded"], finished - 0.15, (finished, seen))
        self.assertLessEqual(seen["loaded"], max(1.2, finished) + 0.5, (finished, seen))
        self.check_reveal_pause(seen)
        views = self.check_main(program)
        self.assertEqual(views["site"]["url"], HOME_URL)

        # The main window with the bar, once the bar's font and slide-in are done.
        harness.wait_until(lambda: program.eval("bar", "document.fonts.check('600 13px V') &&"
                                                       " document.fonts.status === 'loaded'"), 10, 0.1, "the bar font")
        time.sleep(0.6)  # the pill's 0.35 s slide-in (a picture, not a correctness condition)
        harness.window_screenshot(program, "main", "main-with-bar", self.artifacts)
        harness.screenshot("bar", (0, 0, SCREEN[0], 56), self.artifacts)
        self.assertEqual(program.quit(), 0)

    def test_first_page_finishes_late(self):
        self.site.set_delay("/", 3.0, host=HOME_HOST)
        program = self.launch()
        seen = watch_handover(self, program)
        self.check_splash(seen)
        finished = self.site_finished_at(program, seen["clock"])
        first_get = self.site.requests(host=HOME_HOST, path="/", method="GET")[0]
        requested = first_get["time"] - seen["clock"].wall_start
        self.assertGreaterEqual(finished, requested + 3.0 - 0.05)
        # `loaded` as soon as the page finishes.
        self.assertGreaterEqual(seen["loaded"], requested + 3.0 - 0.05, seen)
        self.assertGreaterEqual(seen["loaded"], finished - 0.15, (finished, seen))
        self.assertLessEqual(seen["loaded"], finished + 0.5, (finished, seen))
        self.check_reveal_pause(seen)
        self.check_main(program)
        self.assertEqual(program.quit(), 0)

    def test_first_page_never_finishes(self):
        self.site.set_delay("/", host=HOME_HOST, hang=True)
        program = self.launch()

        def splash_refuses_window_commands():
            # The splash set holds the event commands only.
            for call in ("minimize()", "close()", "isFullscreen()", "setFullscreen(true)", "startDragging()",
                         "toggleMaximize()"):
                with self.subTest(call=call):
                    with self.assertRaises(ProbeError) as refused:
                        program.eval("splash", "__SHELL__.window.current()." + call)
                    self.assertIn("not allowed", str(refused.exception))
            # The page marks itself as a drag region; a real press and drag and a double click
            # ask for commands the splash is not granted, so nothing moves.
            before = program.window("splash")
            centre = (before["x"] + 200, before["y"] + 320)
            harness.drag(centre, (centre[0] + 120, centre[1] + 90), steps=15, pause=0.03)
            harness.double_click(*centre)
            time.sleep(0.3)
            after = program.window("splash")
            self.assertEqual((after["x"], after["y"], after["width"], after["height"]),
                             (before["x"], before["y"], before["width"], before["height"]))
            self.assertFalse(after["minimized"] or after["maximized"] or after["fullscreen"], after)
            self.assertTrue(after["visible"])

        seen = watch_handover(self, program, screenshots=True, during_splash=splash_refuses_window_commands)
        self.check_splash(seen)
        # The fallback: 6 s after set-up started its thread (just after the splash was made).
        self.assertGreaterEqual(seen["loaded"], 6.0, seen)
        if seen["before_splash"] is not None:
            self.assertGreaterEqual(seen["loaded"], seen["before_splash"] + 6.0 - 0.05, seen)
        self.assertLessEqual(seen["loaded"], seen["splash_seen"] + 6.6, seen)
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
        time.sleep(0.6)
        harness.screenshot("bar-at-1.5", (0, 0, 1920, 84), self.artifacts)
        self.assertEqual(program.quit(), 0)


class MinimizedStart(ProgramTestCase):
    def test_minimized_start_shows_main_only_on_demand(self):
        program = self.launch(["--minimized"])
        # Past the first page and past the 6 s fallback: still no splash, `main` hidden.
        states = program.timeline(lambda s: program.elapsed() > 7.5, timeout=30, interval=0.1)
        for _, state in states:
            found = windows_of(state)
            self.assertNotIn("splash", found)
            if "main" in found:
                self.assertFalse(found["main"]["visible"], found["main"])
        program.wait_for_url("site", HOME_URL, timeout=10)
        self.assertFalse(program.window("main")["visible"])
        self.assertTrue(program.state()["tray"]["exists"])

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
        time.sleep(0.5)  # the pill slides in over 0.35 s; clicks aim at its resting place
        self.assertIs(self.back_disabled(program), True)

        # A click on the disabled back button does nothing.
        program.click_element("bar", ".back")
        time.sleep(0.5)
        self.assertEqual(program.webview("site")[1]["url"], HOME_URL)

        # Following a link enables the back button within 1.5 s.
        program.click_element("site", "#to-a")
        program.wait_for_url("site", f"https://{HOME_HOST}/a", timeout=15)
        followed = time.monotonic()
        harness.wait_until(lambda: self.back_disabled(program) is False, 5, 0.05, "the back button to enable")
        self.assertLessEqual(time.monotonic() - followed, 1.5 + 0.5)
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
