"""The shell layer in a real webview: what the local pages may and may not call through the script
bridge, that the site's remote pages get no bridge at all, the single-instance hand-over of a second
launch, and the start-at-login entry."""

import configparser
import os
import shlex
import time
import unittest

import harness
from harness import HOME_HOST, HOME_URL, ProbeError, ProgramTestCase

PRODUCT_NAME = "لومیوا"
SPLASH_PAGE = "lvapp://localhost/index.html"
BAR_PAGE = "lvapp://localhost/bar.html"


def page_ready(program, webview, url):
    """True once `webview` shows `url` with the shell's global object defined."""
    found = program.webview(webview)
    if found is None or found[1].get("url") != url:
        return False
    return program.eval(webview, "typeof window.__SHELL__ === 'object' && document.readyState !== 'loading'")


def rejection(program, webview, script):
    """The error text of a call expected to be refused (AssertionError when it succeeds)."""
    try:
        value = program.eval(webview, script)
    except ProbeError as error:
        return str(error)
    raise AssertionError(f"{script!r} in {webview} was expected to fail but answered {value!r}")


def desktop_entry(text):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys of desktop entries are case-sensitive
    parser.read_string(text)
    return parser["Desktop Entry"]


def exec_arguments(value):
    """The argument list of an Exec value: the general string escapes first, then the quoting."""
    unescaped = value.replace("\\\\", "\x00").replace("\\s", " ").replace("\x00", "\\")
    return shlex.split(unescaped, posix=True)


class ScriptBridge(ProgramTestCase):
    """One launch: the splash is kept up by a slow first page, so its refusals can be seen before the
    hand-over; then the bar, the app commands and the remote page."""

    def test_local_pages_are_checked_and_the_remote_page_has_no_bridge(self):
        # The first page takes 5 s, so the splash stays up about 5.7 s.
        self.site.set_delay("/", 5.0, host=HOME_HOST)
        program = self.launch()

        # --- splash: the event commands only
        harness.wait_until(lambda: page_ready(program, "splash", SPLASH_PAGE), 20, 0.1, "the splash page")
        error = rejection(program, "splash", "__SHELL__.window.current().minimize()")
        self.assertIn("window.minimize", error)
        self.assertIn("not allowed", error)
        self.assertIn("splash", error)
        # Granted to the splash: listening (the hand-over's `loaded` reaches it this way).
        unlisten_ok = program.eval("splash", "__SHELL__.event.listen('probe-check', () => {}).then(u => typeof u)")
        self.assertEqual(unlisten_ok, "function")
        splash = program.window("splash")
        self.assertTrue(splash["visible"], splash)
        self.assertFalse(splash["minimized"], "a refused minimise must not minimise the splash")
        self.assertIsNotNone(program.window("splash"), "the splash was replaced before its checks ended")

        # --- bar: window commands of the main-window set take effect
        program.wait_for_window("main", visible=True, timeout=30)
        program.wait_for_no_window("splash", timeout=10)
        harness.wait_until(lambda: page_ready(program, "bar", BAR_PAGE), 20, 0.1, "the bar page")
        current = "__SHELL__.window.current()"
        self.assertEqual(program.eval("bar", current + ".label"), "main")
        self.assertIs(program.eval("bar", current + ".isFullscreen()"), True)

        program.eval("bar", current + ".setFullscreen(false)")
        program.wait_for_window("main", fullscreen=False, timeout=10)
        self.assertIs(program.eval("bar", current + ".isFullscreen()"), False)
        program.eval("bar", current + ".setFullscreen(true)")
        program.wait_for_window("main", fullscreen=True, timeout=10)

        program.eval("bar", current + ".minimize()")
        program.wait_for_window("main", minimized=True, timeout=10)
        program.menu("open")  # brings it back for what follows
        program.wait_for_window("main", minimized=False, visible=True, timeout=10)

        # --- app commands go to the program's handler; unknown ones get the shell's exact text
        self.assertIs(program.eval("bar", "__SHELL__.invoke('can_back')"), False)
        self.assertIs(program.eval("bar", "__SHELL__.invoke('can_back', {ignored: 1})"), False)
        self.assertIsNone(program.eval("bar", "__SHELL__.invoke('go_back')"))
        self.assertEqual(rejection(program, "bar", "__SHELL__.invoke('nope')"), "Command nope not found")
        self.assertEqual(rejection(program, "bar", "__SHELL__.invoke('Can_back')"), "Command Can_back not found")
        self.assertEqual(rejection(program, "bar", "__SHELL__.invoke('go_back2')"), "Command go_back2 not found")
        # A group the program grants nothing of is refused even to the bar.
        error = rejection(program, "bar", "__SHELL__.invoke('autostart.is_enabled')")
        self.assertIn("autostart.is_enabled", error)

        # --- the remote page in `site`: no global object, no channel transport
        program.wait_for_url("site", HOME_URL, timeout=20)
        self.assertEqual(program.eval("site", "location.host"), HOME_HOST)
        found = program.eval("site", "({shell: typeof window.__SHELL__ === 'undefined',"
                                     " transport: !(window.qt && window.qt.webChannelTransport),"
                                     " channel: typeof window.QWebChannel})")
        self.assertEqual(found, {"shell": True, "transport": True, "channel": "undefined"})
        # The same holds for what the page's own script sees at load, on another site page.
        program.eval("site", "setTimeout(() => { location.href = '/shell-check'; }, 0); true")
        program.wait_for_url("site", f"https://{HOME_HOST}/shell-check", timeout=20)
        check = harness.wait_until(lambda: program.eval("site", "window.shellCheck || null"), 20, 0.2,
                                   "the shell-check page's findings")
        self.assertEqual(check, {"shell": "undefined", "qt": "undefined", "transport": "undefined",
                                 "QWebChannel": "undefined"})

        self.assertEqual(program.quit(), 0)


class SecondLaunch(ProgramTestCase):
    def test_second_launch_hands_over_and_exits_zero(self):
        program = self.launch(["--minimized"])
        program.wait_for_window("main", visible=False, timeout=30)
        self.assertIsNone(program.window("splash"))

        for args in ([], ["--minimized"]):
            with self.subTest(args=args):
                # The running copy's main window is hidden before each launch.
                program.close_window("main")
                program.wait_for_window("main", visible=False, timeout=10)
                began = time.monotonic()
                second = self.run_program(args, timeout=40)
                self.assertEqual(second.returncode, 0, second.stdout[-2000:])
                self.assertLess(time.monotonic() - began, 30)
                program.wait_for_window("main", visible=True, timeout=15)
                self.assertTrue(program.running())
                self.assertIsNone(program.window("splash"), "a second launch must not make a splash")

        # The running copy's callback receives the launch's arguments and working folder.
        folder = os.path.join(self.home.tmp, "elsewhere")
        os.makedirs(folder, exist_ok=True)
        second = self.run_program(["--minimized", "two words", "--x=1"], cwd=folder, timeout=40)
        self.assertEqual(second.returncode, 0, second.stdout[-2000:])
        launches = harness.wait_until(
            lambda: [l for l in program.request({"op": "second_instances"})["second_instances"]
                     if l["working_folder"] == folder], 10, 0.1, "the hand-over record")
        self.assertEqual(launches[-1]["arguments"][1:], ["--minimized", "two words", "--x=1"])
        self.assertEqual(os.path.realpath(launches[-1]["arguments"][0]), os.path.realpath(harness.BIN))

        self.assertEqual(program.quit(), 0)
        # The lock went with the first copy: the next launch becomes the running copy.
        again = self.launch(["--minimized"])
        again.wait_for_window("main", visible=False, timeout=30)
        self.assertEqual(again.quit(), 0)


class StartAtLogin(ProgramTestCase):
    def test_enable_writes_the_autostart_entry(self):
        self.assertIsNone(self.home.autostart_text())
        program = self.launch(["--minimized"])
        program.wait_for_window("main", timeout=30)  # set-up has passed its start-at-login step
        text = harness.wait_until(self.home.autostart_text, 10, 0.1, "the autostart entry")
        entry = desktop_entry(text)
        self.assertEqual(entry.get("Type"), "Application")
        self.assertEqual(entry.get("Name"), PRODUCT_NAME)
        arguments = exec_arguments(entry["Exec"])
        self.assertEqual(len(arguments), 2, arguments)
        self.assertTrue(os.path.isabs(arguments[0]), arguments)
        self.assertEqual(os.path.realpath(arguments[0]), os.path.realpath(harness.BIN))
        self.assertEqual(arguments[1], "--minimized")
        self.assertEqual(os.path.basename(self.home.autostart_entry), "لومیوا.desktop")
        self.assertEqual(program.quit(), 0)


if __name__ == "__main__":
    unittest.main()
