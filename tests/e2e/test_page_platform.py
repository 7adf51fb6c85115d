"""What the engine does for the pages beyond navigation: the permission rows on site pages and in
foreign frames (file access, clipboard read, autoplay and downloads among them), downloads into
the download folder, the history keys, console output, and renderers that die."""

import contextlib
import json
import os
import re
import signal
import time
import unittest
import urllib.parse

import harness
from harness import HOME_HOST, HOME_URL, SitePageCase, topology
from site_server import download_body

PAGE = f"https://{HOME_HOST}/page-platform"
DOWNLOADS_PAGE = f"https://{HOME_HOST}/downloads"
# The program's own names for a download while it arrives, and the engine's part file beside one.
STAGING = re.compile(r"\.lumivaro-download-\d+-\d+(\.download)?")
CONSOLE_LINES = ("page-platform console: log", "page-platform console: warn", "page-platform console: error")


class PagePlatformCase(SitePageCase):
    def mark(self, app, webview="site"):
        """Marks the current document, so that a new one can be told from it."""
        app.eval(webview, "window.__suiteMark = 'before'; null")

    def click_seen(self, app, selector, seen, webview="site"):
        """A real click whose effect `seen()` shows. The engine may drop input that reaches a page
        right after it loaded, before it painted; such a click never arrived, so it is made again."""
        for _ in range(4):
            app.eval(webview, harness.NEXT_TWO_FRAMES)
            app.click_element(webview, selector)
            try:
                return harness.wait_until(seen, 3, 0.1, f"the click on {selector}")
            except AssertionError:
                continue
        raise AssertionError(f"four clicks on {selector} in {webview} never arrived")


class PermissionRows(PagePlatformCase):
    FILE_RESULT = "window.pageRows.file_result()"

    def start_file_pick(self, app):
        """A real click on the site page's #open-file button; answers file_result once the click
        reached the page. A click that arrived without its press carries no user activation and
        is made again."""
        point = app.element_point("site", "#open-file")

        def arrived():
            outcome = self.page(app, self.FILE_RESULT)
            if outcome is not None and outcome.startswith("NotAllowedError: User activation"):
                self.page(app, "window.pageRows.file_reset()")
                return None
            return outcome
        for _ in range(4):
            self.page(app, harness.NEXT_TWO_FRAMES)
            harness.click(*point)
            try:
                return harness.wait_until(arrived, 3, 0.1, "the click on the site's button")
            except AssertionError:
                continue
        raise AssertionError("four clicks on the site's button never arrived")

    def pick_file(self, app, name):
        """Types a file name into the open file dialog and accepts it; answers file_result. The
        name is completed in a popup first, which may take a Return of its own."""
        harness.key("ctrl+a")
        harness.type_text(name)
        for _ in range(3):
            time.sleep(0.7)
            harness.key("Return")
            try:
                harness.wait_until(lambda: self.page(app, self.FILE_RESULT) != "picking", 2, 0.1,
                                   "the dialog to close")
                return self.page(app, self.FILE_RESULT)
            except AssertionError:
                continue
        raise AssertionError("the file dialog did not take the name")

    def test_site_pages_get_the_site_rows_and_foreign_frames_none(self):
        app = self.start()
        self.go(app, PAGE)
        harness.wait_until(lambda: self.page(app, "window.frameReady"), 15, 0.2, "the foreign frame")
        rows = [  # row, on the site page, in the foreign frame (None: see the row)
            # First, while nothing on the page had a user's click, which would let it play anyway.
            # The engine takes autoplay from the page as a whole: a frame plays as its page does.
            ("autoplay", "granted", None),
            ("camera", "granted", "NotAllowedError"),
            ("microphone", "granted", "NotAllowedError"),
            ("notifications", "granted", "denied"),
            ("geolocation", "denied", "denied"),
            ("clipboard_read", "granted", "NotAllowedError"),
        ]
        for row, on_site, in_frame in rows:
            with self.subTest(row=row):
                if row == "clipboard_read":
                    # Clipboard reads need a focused document, as after a user's click.
                    self.click_seen(app, "#where", lambda: self.page(app, "document.hasFocus()"))
                self.assertEqual(self.page(app, f"window.pageRows.{row}()", 20), on_site)
                if in_frame is not None:
                    self.assertEqual(self.page(app, f"window.frameRow({json.dumps(row)})", 20),
                                     {"row": row, "result": in_frame, "host": "foreign.test"})

        with self.subTest(row="download"):
            # The site page's file is saved, the frame's is not.
            downloads = os.path.join(self.home.path, "Downloads")
            self.page(app, "window.pageRows.download('from-site.txt')")
            self.page(app, "window.frameRow('download', 'from-frame.txt')")
            harness.wait_until(lambda: os.path.exists(os.path.join(downloads, "from-site.txt")), 15, 0.2,
                               "the site page's download")
            self.site.wait_for_request(host="foreign.test", path="/download")
            time.sleep(2.0)
            self.assertEqual(sorted(os.listdir(downloads)), ["from-site.txt"])

        # A document that is no site address (the offline page) plays nothing by itself, right
        # after a site page could.
        self.go(app, HOME_URL)
        self.page(app, f"location.href = 'https://{topology.NOWHERE_HOST}/'; null")
        harness.wait_until(lambda: self.page(app, "document.documentElement.lang") == "fa", 25, 0.2, "the offline page")
        self.page(app, f"document.head.appendChild(document.createElement('script')).src = "
                       f"'https://{HOME_HOST}/page-rows.js'; null")
        harness.wait_until(lambda: self.page(app, "!!window.pageRows"), 10, 0.1, "the rows on the offline page")
        self.assertEqual(self.page(app, "window.pageRows.autoplay()"), "NotAllowedError")

        self.go(app, PAGE)
        harness.wait_until(lambda: self.page(app, "window.frameReady"), 15, 0.2, "the foreign frame")
        with self.subTest(row="file_read_write"):
            # The engine's File System Access API is off, in site pages and frames alike, so the
            # row has nothing to apply to: the site takes the user's file through the file input.
            self.assertEqual(self.page(app, "window.pageRows.file_api()"), "undefined")
            self.assertEqual(self.page(app, "window.frameRow('file_api')"),
                             {"row": "file_api", "result": "undefined", "host": "foreign.test"})
            with open(os.path.join(self.home.path, "picked.txt"), "w") as f:
                f.write("as it was")
            self.assertEqual(self.start_file_pick(app), "picking")
            self.assertEqual(self.pick_file(app, "picked.txt"), "read: as it was")

        self.assertEqual(app.quit(), 0)

    def test_a_page_that_had_a_file_from_the_user_may_leave_and_take_it_again(self):
        # The same file picked on the home host and on a sub-host, over and over: the engine's
        # file access once ended the whole program on such a pick or on leaving for the other origin.
        app = self.start()
        with open(os.path.join(self.home.path, "picked.txt"), "w") as f:
            f.write("as it was")
        for n in range(3):
            for page in (PAGE, f"https://chat.{HOME_HOST}/page-platform"):
                try:
                    self.go(app, page)
                    self.assertEqual(self.start_file_pick(app), "picking")
                    self.pick_file(app, "picked.txt")
                except Exception:
                    self.assertTrue(app.running(), f"the program ended in round {n} at {page}: "
                                                   f"exit status {app.proc.poll()}")
                    raise
        self.assertEqual(app.quit(), 0)


class Downloads(PagePlatformCase):
    def test_site_downloads_arrive_whole_in_the_download_folder_and_never_replace_a_file(self):
        # The user's own download folder, as the XDG user directories name it.
        folder = os.path.join(self.home.path, "Fetched")
        with open(os.path.join(self.home.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        app = self.start()
        self.go(app, PAGE)

        def visible():
            return sorted(name for name in os.listdir(folder) if not name.startswith(".")) \
                if os.path.isdir(folder) else []

        size = 3_000_000
        expected = []
        for mark in ("first", "second"):
            with self.subTest(mark=mark):
                # A real click on a link that the site answers with an attachment, its second half late.
                self.page(app, "document.getElementById('to-download').href = "
                               f"'/download?name=report.txt&mark={mark}&size={size}&pause=2'; null")
                # The loading overlay of the first click stays up (no new document came): it goes first.
                self.page(app, "window.__lvnav.hide(); null")
                self.click_seen(app, "#to-download", lambda: any(
                    f"mark={mark}" in r["path"] for r in self.site.requests(path="/download")))
                expected.append(download_body("report.txt", mark, size))
                names = ["report.txt", "report (1).txt"][:len(expected)]
                # While it arrives, no file of that name holds part of it.
                deadline = time.monotonic() + 1.5
                while time.monotonic() < deadline:
                    self.assertEqual(visible(), sorted(names[:-1]))
                    time.sleep(0.1)
                harness.wait_until(lambda: visible() == sorted(names), 20, 0.1, f"{names[-1]} in the download folder")
                for name, body in zip(names, expected):
                    with open(os.path.join(folder, name), "rb") as f:
                        self.assertEqual(f.read(), body, name)
        self.assertEqual(sorted(os.listdir(folder)), ["report (1).txt", "report.txt"])  # nothing else left
        self.assertFalse(os.path.exists(os.path.join(self.home.path, "Downloads")))
        self.assertEqual(app.quit(), 0)


class DownloadNames(PagePlatformCase):
    def test_every_suggested_name_ends_as_one_visible_plain_file(self):
        # The home folder itself as the download folder, as the user-dirs tool writes it once
        # ~/Downloads is gone: a hidden name here would be a shell's start-up file.
        with open(os.path.join(self.home.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/"\n')
        before = set(os.listdir(self.home.path))
        app = self.start()

        def named(disposition):
            return "/download?disposition=" + urllib.parse.quote(disposition)
        long_name = named(f'attachment; filename="{"a" * 300}.txt"')
        bare = "/download?disposition=attachment"
        cases = [  # what names the file, its address, its download attribute, the name it is saved under
            ("a leading dot", named('attachment; filename=".hidden-notes.txt"'), None, "hidden-notes.txt"),
            (".bash_profile", named('attachment; filename=".bash_profile"'), None, "bash_profile"),
            ("a newline and control characters",
             named("attachment; filename*=UTF-8''line%0Abreak%09tab%01%1B%7F%C2%85.txt"), None, "line break tab .txt"),
            ("../", named('attachment; filename="../"'), None, "download"),
            ("/", named('attachment; filename="/"'), None, "download (1)"),
            ("an absolute path", named('attachment; filename="/etc/profile.d/evil.sh"'), None, "evil.sh"),
            ("a way up to a hidden name", named('attachment; filename="../../.profile"'), None, "profile"),
            ("trailing dots and spaces", named('attachment; filename="notes. . "'), None, "notes"),
            ("300 bytes", long_name, None, "a" * 251 + ".txt"),
            ("300 bytes, numbered", long_name, None, "a" * 247 + " (1).txt"),
            ("empty: the address's name", named('attachment; filename=""'), None, "download (2)"),
            ("the address's hidden name", "/download/.env?disposition=attachment", None, "env"),
            ("a download attribute's leading dot", bare, ".bashrc", "bashrc"),
            ("a download attribute's newline", bare, "to\ndo.txt", "to do.txt"),
            ("a plain name, as it was", named('attachment; filename="report (final).txt"'), None,
             "report (final).txt"),
        ]
        for n, (how, address, attribute, name) in enumerate(cases):
            with self.subTest(how=how):
                # From the site's own host, started by its script: a site address needs no click.
                href = f"{address}&name=case-{n}&mark={n}&size=5000"
                self.page(app, "(() => { const link = document.createElement('a'); link.href = %s; "
                               "link.download = %s; document.body.appendChild(link); link.click(); link.remove(); "
                               "return null; })()" % (json.dumps(href), json.dumps(attribute or "")))
                path = os.path.join(self.home.path, name)
                harness.wait_until(lambda: os.path.exists(path), 15, 0.1, f"{name!r} in the home folder")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), download_body(f"case-{n}", str(n), 5000))

        saved = set(os.listdir(self.home.path)) - before
        self.assertEqual(sorted(saved), sorted(name for _, _, _, name in cases))  # nothing hidden left either
        for name in saved:
            path = os.path.join(self.home.path, name)
            self.assertTrue(os.path.isfile(path) and not os.path.islink(path), name)
            self.assertLessEqual(len(name.encode()), 255, name)
            self.assertFalse(re.search(r"[\x00-\x1f\x7f-\x9f]|^[. ]|[. ]$", name), repr(name))
        self.assertFalse(os.path.exists(os.path.join(self.home.path, ".bash_profile")))
        self.assertEqual(app.quit(), 0)


class LocalDownloads(PagePlatformCase):
    """Files made in the page (data and blob addresses) on the downloads page, and in the foreign
    frame on it."""

    FRAME_FILES = ["frame-data.txt", "frame-data-top.txt", "frame-blob.txt", "frame-https.txt"]

    def folder(self):
        return os.path.join(self.home.path, "Downloads")

    def listing(self):
        return sorted(os.listdir(self.folder())) if os.path.isdir(self.folder()) else []

    def click_in_frame(self, app, element):
        """A real click on an element of the foreign frame; waits until the frame had it."""
        seen = len(self.page(app, "window.frameClicks"))
        for _ in range(4):
            self.page(app, harness.NEXT_TWO_FRAMES)
            x, y = self.page(app, f"window.frameElementCentre({json.dumps(element)})")
            ratio = self.page(app, "window.devicePixelRatio")
            harness.click(*app.screen_point("site", round(x * ratio), round(y * ratio)))
            try:
                return harness.wait_until(lambda: len(self.page(app, "window.frameClicks")) > seen, 3, 0.1,
                                          f"the click on the frame's {element}")
            except AssertionError:
                continue
        raise AssertionError(f"four clicks on the frame's {element} never arrived")

    def frame_downloads(self, app, by):
        """Each of the frame's four downloads: by the user's click in the frame, or by its script."""
        asked = len(self.site.requests(host="foreign.test", path="/download"))
        for element in ("frame-data", "frame-data-top", "frame-blob", "frame-https"):
            if by == "click":
                self.click_in_frame(app, element)
            else:
                self.assertEqual(self.page(app, f"window.frameAsk({{run: {json.dumps(element)}}})"), "started")
            if element == "frame-https":
                # The web file's request shows that the last of them was asked for.
                self.site.wait_for_request(host="foreign.test", path="/download", count=asked + 1)

    def site_download(self, app, selector, name):
        """A real click on the site page's own link or button; waits for the file."""
        self.click_seen(app, selector, lambda: os.path.exists(os.path.join(self.folder(), name)))
        with open(os.path.join(self.folder(), name)) as f:
            self.assertEqual(f.read(), "made by the site page")

    def test_a_foreign_frame_saves_nothing_and_the_site_page_its_own_files(self):
        app = self.start()
        self.go(app, DOWNLOADS_PAGE)
        harness.wait_until(lambda: self.page(app, "window.frameReady"), 15, 0.2, "the foreign frame")

        with self.subTest("the frame's downloads, by clicks in it and by its script"):
            self.frame_downloads(app, "click")
            self.frame_downloads(app, "script")
        with self.subTest("the site page's own data and blob files"):
            self.site_download(app, "#site-data", "site-data.txt")
            self.site_download(app, "#site-blob", "site-blob.txt")
        with self.subTest("the frame's downloads right after the user's click on the site page"):
            # The engine's user activation is still on in the top-level document meanwhile.
            app.click_element("site", "#where")
            self.frame_downloads(app, "script")
            self.frame_downloads(app, "click")
            self.site_download(app, "#site-data", "site-data (1).txt")
        # Whatever the frame started had its answer before the site's last file arrived; refused
        # files leave nothing behind, hidden or not.
        def staged():
            return {name: os.path.getsize(os.path.join(self.folder(), name))
                    for name in self.listing() if STAGING.fullmatch(name)}
        try:
            harness.wait_until(lambda: not staged(), 10, 0.1, "the refused files' staging names to go")
        except AssertionError as error:
            self.fail(f"{error}: {staged()} (name: bytes)")
        self.assertEqual(self.listing(), ["site-blob.txt", "site-data (1).txt", "site-data.txt"])
        self.assertEqual(app.quit(), 0)


class UnfinishedDownloads(PagePlatformCase):
    UNFINISHED = 6  # as many as the engine fetches at once from one host
    def plant(self, home):
        """What the next start must leave alone, though it looks like its own: a whole file that
        never got its name, a link and a folder named as part files, a name of another pattern,
        and a part file outside the download folder. Answers {path: what it holds}."""
        folder = os.path.join(home.path, "Downloads")
        os.makedirs(folder, exist_ok=True)
        outside = os.path.join(home.path, "outside.txt")
        planted = {
            os.path.join(folder, ".lumivaro-download-4000000007-0"): "whole",
            os.path.join(folder, ".lumivaro-download-1-0.txt"): "another pattern",
            os.path.join(home.path, ".lumivaro-download-4000000005-0.download"): "outside the folder",
            outside: "a link's target",
        }
        for path, text in planted.items():
            with open(path, "w") as f:
                f.write(text)
        os.symlink(outside, os.path.join(folder, ".lumivaro-download-4000000008-0.download"))
        os.mkdir(os.path.join(folder, ".lumivaro-download-4000000009-0"))
        planted[os.path.join(folder, ".lumivaro-download-4000000008-0.download")] = "a link's target"
        return planted

    def staging(self, folder, planted):
        return sorted(name for name in os.listdir(folder)
                      if STAGING.fullmatch(name) and os.path.join(folder, name) not in planted
                      and not os.path.isdir(os.path.join(folder, name)))

    def test_a_quit_or_a_killed_copy_leaves_no_partial_download(self):
        for way in ("quit", "SIGTERM", "SIGKILL"):
            with self.subTest(way=way):
                home = harness.Home(way)
                folder = os.path.join(home.path, "Downloads")
                planted = self.plant(home)
                app = self.launch(home=home)
                app.wait_for_window("main", visible=True, timeout=30)
                self.wait_loaded(app, HOME_URL)

                def download(href):
                    self.page(app, "(() => { const link = document.createElement('a'); link.href = %s; "
                                   "link.download = ''; document.body.appendChild(link); link.click(); "
                                   "link.remove(); return null; })()" % json.dumps(href))
                download("/download?name=kept.txt&mark=whole&size=50000")
                kept = os.path.join(folder, "kept.txt")
                harness.wait_until(lambda: os.path.exists(kept), 15, 0.1, "the finished download")
                # Half of each arrives, the rest never does while the program runs. Several at
                # once: the engine removes the part files of cancelled downloads one by one on a
                # thread of its own, too late at quit for all but the first few.
                for n in range(self.UNFINISHED):
                    download(f"/download?name=held-{n}.bin&size=2000000&hold=1")

                def arriving():
                    return [name for name in self.staging(folder, planted) if name.endswith(".download")
                            and os.path.getsize(os.path.join(folder, name)) > 0]
                harness.wait_until(lambda: len(arriving()) == self.UNFINISHED, 15, 0.1,
                                   "the unfinished downloads' part files")

                if way == "quit":
                    self.assertEqual(app.quit(), 0)
                    self.assertEqual(self.staging(folder, planted), [])
                else:
                    family = harness.descendants(app.pid)
                    os.kill(app.pid, getattr(signal, way))
                    app.wait_exit()
                    for pid in family:
                        with contextlib.suppress(ProcessLookupError):
                            os.kill(pid, signal.SIGKILL)
                    if way == "SIGKILL":
                        self.assertTrue(arriving(), "a killed copy leaves its part files")
                    app = self.launch(home=home)
                    self.assertEqual(self.staging(folder, planted), [])
                    self.assertEqual(app.quit(), 0)
                self.site.release_hangs()

                self.assertEqual(sorted(name for name in os.listdir(folder) if not name.startswith(".")),
                                 ["kept.txt"])
                with open(kept, "rb") as f:
                    self.assertEqual(f.read(), download_body("kept.txt", "whole", 50000))
                for path, text in planted.items():
                    with open(path) as f:
                        self.assertEqual(f.read(), text, path)
                self.assertTrue(os.path.islink(os.path.join(folder, ".lumivaro-download-4000000008-0.download")))
                self.assertTrue(os.path.isdir(os.path.join(folder, ".lumivaro-download-4000000009-0")))


class HistoryKeys(PagePlatformCase):
    def wait_back_button(self, app, enabled):
        harness.wait_until(lambda: app.eval("bar", "!document.querySelector('.back').disabled") is enabled,
                           10, 0.1, f"the back button {'enabled' if enabled else 'disabled'}")

    def test_alt_left_and_alt_right_go_back_and_forward_in_the_site(self):
        app = self.start()
        # History made by the user's clicks (entries made without one are skipped by the engine).
        a, b = f"https://{HOME_HOST}/a", f"https://{HOME_HOST}/b"
        for link, url in (("#to-a", a), ("#to-b", b)):
            self.click_seen(app, link, lambda: app.webview("site")[1]["url"] == url)
            self.wait_loaded(app, url)
        self.wait_back_button(app, True)

        steps = [("alt+Left", a, True), ("alt+Left", HOME_URL, False), ("alt+Right", a, True), ("alt+Right", b, True)]
        for keys, url, back_enabled in steps:
            with self.subTest(keys=keys, url=url):
                # The keys go to the focused `site`: a click on the page's heading gives it the focus.
                self.click_seen(app, "#where", lambda: self.page(app, "document.hasFocus()"))
                harness.key(keys)
                self.wait_loaded(app, url)
                self.wait_back_button(app, back_enabled)
        self.assertEqual(app.quit(), 0)


class ConsoleOutput(PagePlatformCase):
    def test_site_console_reaches_the_output_only_with_the_debug_switch(self):
        # With the switch, the engine's own console logging: warnings and errors.
        for debug, shown in ((None, [False, False, False]), ("0", [False, False, False]), ("1", [False, True, True])):
            with self.subTest(LUMIVARO_DEBUG=debug):
                app = self.start(env={"LUMIVARO_DEBUG": debug})
                self.go(app, PAGE)
                self.assertEqual(app.quit(), 0)
                output = app.output()
                self.assertEqual([line in output for line in CONSOLE_LINES], shown, output[-2000:])


class DeadRenderers(PagePlatformCase):
    def renderer(self, app, webview):
        return app.webview(webview)[1]["renderer_pid"]

    def kill_renderer(self, app, webview, timeout=10):
        """Kills the webview's renderer (a process of the program under test) with SIGKILL and waits
        for the next one (a page without a renderer answers no script); returns the moment it was
        killed."""
        pid = self.renderer(app, webview)
        self.assertGreater(pid, 0)
        os.kill(pid, signal.SIGKILL)
        killed = time.monotonic()
        harness.wait_until(lambda: self.renderer(app, webview) not in (0, pid), timeout, 0.05,
                           f"a new {webview} renderer")
        return killed

    def test_killed_renderers_of_the_site_and_the_bar_come_back(self):
        app = self.start()
        a = f"https://{HOME_HOST}/a"
        self.go(app, a)
        cases = [("site", a), ("bar", "lvapp://localhost/bar.html")]
        for webview, url in cases:
            with self.subTest(webview=webview):
                self.mark(app, webview)
                killed = self.kill_renderer(app, webview)
                self.wait_loaded(app, url, webview, timeout=10)
                self.assertLess(time.monotonic() - killed, 10)
        # The bar works again: its back button follows the site's history.
        self.assertIs(app.eval("bar", "window.__SHELL__.invoke('can_back')"), True)
        harness.wait_until(lambda: app.eval("bar", "!document.querySelector('.back').disabled"), 10, 0.1,
                           "the bar's back button")

        # In place of a failed page: the offline page comes back, for the same address.
        nowhere = f"https://{topology.NOWHERE_HOST}/"
        self.page(app, f"location.href = {json.dumps(nowhere)}; null")
        offline = "[document.documentElement.lang, document.querySelector('a') && document.querySelector('a').href]"
        harness.wait_until(lambda: self.page(app, offline) == ["fa", nowhere], 25, 0.2, "the offline page")
        self.mark(app)
        self.kill_renderer(app, "site")
        harness.wait_until(lambda: self.page(app, f"[{offline}, window.__suiteMark || null]") == [["fa", nowhere], None],
                           10, 0.2, "the offline page again")
        self.assertEqual(app.quit(), 0)

    def test_a_renderer_that_keeps_dying_is_brought_back_later_each_time(self):
        app = self.start()
        waits = []
        for _ in range(4):
            killed = self.kill_renderer(app, "site", timeout=30)
            self.wait_loaded(app, HOME_URL, timeout=30)
            waits.append(time.monotonic() - killed)
        # At once, then after at least one, two and four seconds.
        self.assertLess(waits[0], 10, waits)
        for wait, least in zip(waits[1:], (1.0, 2.0, 4.0)):
            self.assertGreaterEqual(wait, least, waits)
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
