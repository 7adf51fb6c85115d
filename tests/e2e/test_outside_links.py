"""Addresses leaving the site webview, and loads the program starts itself: what reaches the
system launcher (only what the user asked for in the site page itself, only web, mail and
telephone addresses), addresses with odd hosts, and one page asked for twice while it loads."""

import json
import time
import unittest

import harness
from harness import HOME_HOST, HOME_URL, SitePageCase, feed, notifications

PAGE = f"https://{HOME_HOST}/outside-links"
# The page of the transparent foreign frames laid over links of the page.
COVER_PAGE = "/outside-links-cover"
# How long nothing more may reach the launcher after an action, before that is believed.
SETTLE = 1.5


class OutsideCase(SitePageCase):
    def start(self, page=PAGE):
        app = super().start()
        if page != HOME_URL:
            self.go(app, page)
        return app

    def go(self, app, url):
        super().go(app, url)
        if url == PAGE:
            harness.wait_until(lambda: self.page(app, "window.frameReady"), 15, 0.2, "the foreign frame")

    def click_seen(self, press, presses_seen):
        """A real click that the document counting presses has seen (input that comes right after a
        page loaded, before it painted, may be dropped: then it is made again). presses_seen answers
        None once the document is no longer the one counting: the click replaced it."""
        for _ in range(3):
            before = presses_seen()
            press()
            try:
                harness.wait_until(lambda: presses_seen() in (None, before + 1), 4, 0.1, "the click")
                return
            except AssertionError:
                # A navigation the click started may keep the page from answering for a while.
                if harness.wait_until(lambda: [presses_seen()], 15, 0.2, "the page to answer")[0] != before:
                    return
        raise AssertionError("three clicks never reached the page")

    def click(self, app, selector):
        self.page(app, "if (window.__suitePresses === undefined) { window.__suitePresses = 0;"
                       " addEventListener('pointerdown', () => window.__suitePresses++, true); } null")
        counted = ("new Promise(r => requestAnimationFrame(() => requestAnimationFrame("
                   "() => r(window.__suitePresses === undefined ? null : window.__suitePresses))))")
        self.click_seen(lambda: app.click_element("site", selector), lambda: self.page(app, counted))

    def frame_point(self, app, element_id, frame="frame"):
        """Where on the screen the centre of an element of a frame of the page is, and how many presses
        the frame has seen; None once the page is no longer there."""
        answer = self.page(app, "typeof window.frameCentre === 'function'"
                                f" ? window.frameCentre({json.dumps(element_id)}, {json.dumps(frame)}) : null")
        if answer is None:
            return None
        ratio = self.page(app, "window.devicePixelRatio")
        point = app.screen_point("site", round(answer["x"] * ratio), round(answer["y"] * ratio))
        return point, answer["presses"]

    def frame_presses(self, app, frame):
        where = self.frame_point(app, "area" if frame != "frame" else "where", frame)
        return where and where[1]

    def click_in_frame(self, app, element_id, frame="frame"):
        self.click_seen(lambda: harness.click(*self.frame_point(app, element_id, frame)[0]),
                        lambda: self.frame_presses(app, frame))

    def launches_after(self, action, expected):
        """Runs action and checks that exactly the addresses expected reach the launcher."""
        before = len(self.home.launched_urls())
        action()
        if expected:
            harness.wait_until(lambda: len(self.home.launched_urls()) >= before + len(expected), 10, 0.1,
                               f"the launcher to get {expected}")
        time.sleep(SETTLE)
        self.assertEqual(self.home.launched_urls()[before:], expected)


class UserAskedOnly(OutsideCase):
    def test_what_the_user_asks_for_in_the_page_leaves_on_web_mail_and_phone_addresses_only(self):
        app = self.start()
        # The page's own scripts, with no user input (first, so no click's activation is left):
        # nothing leaves.
        scripts = [
            "window.open('https://foreign.test/scripted')",
            "setTimeout(() => window.open('https://foreign.test/timed'), 300)",
            "location.href = 'https://foreign.test/scripted-href'",
            "setTimeout(() => { location.href = 'https://foreign.test/timed-href'; }, 300)",
            "location.href = 'mailto:scripted@foreign.test'",
            "window.open('mailto:scripted@foreign.test')",
            "window.open('tel:+15550199')",
        ]
        for script in scripts:
            with self.subTest(script=script):
                self.launches_after(lambda: self.page(app, f"{script}; null"), [])
        self.assertEqual(self.page(app, "location.href"), PAGE)

        clicks = [
            ("#foreign", ["https://foreign.test/outside"]),
            ("#foreign-blank", ["https://foreign.test/outside-blank"]),
            ("#mailto", ["mailto:team@foreign.test"]),
            ("#tel", ["tel:+15550100"]),
            ("#open-foreign", ["https://foreign.test/outside-button"]),
            ("#script-href", ["https://foreign.test/outside-script"]),
            ("#custom", []),
            ("#custom-blank", []),
            ("#data-blank", []),
            ("#file", []),
            ("#file-blank", []),
        ]
        for selector, expected in clicks:
            with self.subTest(click=selector):
                self.launches_after(lambda: self.click(app, selector), expected)
                self.assertEqual(self.page(app, "location.href"), PAGE)
        self.assertEqual(sorted(w["label"] for w in app.state()["windows"]), ["main"])
        self.assertEqual([r["path"] for r in self.site.requests(host="foreign.test")
                          if r["path"].split("?")[0] != COVER_PAGE], ["/outside-links-frame"],
                         "a foreign page was loaded")
        self.assertEqual(app.quit(), 0)

    def test_a_foreign_frame_launches_nothing(self):
        app = self.start()
        addresses = []
        for n in range(5):
            addresses += [f"https://foreign.test/frame-{n}", f"http://other.test/frame-{n}",
                          f"mailto:frame-{n}@other.test", f"tel:+1555010{n}", f"lumivaro-custom:frame-{n}",
                          f"data:text/html,frame-{n}", f"file:///etc/frame-{n}"]
        self.launches_after(lambda: self.page(app, f"window.tellFrame({json.dumps(addresses)}); null"), [])

        # The user's own clicks inside the frame: none of them leaves either.
        for element_id in ["frame-blank", "frame-top", "frame-mailto", "frame-mailto-top", "frame-open"]:
            with self.subTest(click=element_id):
                self.launches_after(lambda: self.click_in_frame(app, element_id), [])
                self.assertEqual(self.page(app, "location.href"), PAGE)
        # Back in the page itself, a click on a foreign link leaves as before.
        self.launches_after(lambda: self.click(app, "#foreign"), ["https://foreign.test/outside"])
        self.assertEqual(app.quit(), 0)

    def test_a_frame_laid_over_a_link_launches_nothing_whatever_the_page_had_before(self):
        # Transparent foreign frames over links of the page, which take no focus and open their own
        # address on the click meant for the link.
        app = self.start()
        covers = [("cover", "#under-cover"), ("cover-mail", "#under-cover-mail")]
        earlier = [
            ("nothing", lambda: None),
            ("a click in the page", lambda: self.click(app, "#where")),
            ("a key in the page", lambda: (self.click(app, "#where"), harness.key("shift"))),
            # The pointer then comes back from outside the page straight into the frame.
            ("a click in the page, the pointer out", lambda: (self.click(app, "#where"), self.park_mouse(app))),
        ]
        for before, act in earlier:
            for frame, link in covers:
                with self.subTest(before=before, frame=frame):
                    act()
                    self.launches_after(lambda: self.click_in_frame(app, "area", frame), [])
                    self.assertEqual(self.page(app, "location.href"), PAGE)

        # A key pressed in the page while the pointer rests over the frame, then a click there.
        for frame, link in covers:
            with self.subTest(key_over=frame):
                self.click(app, "#where")
                point, _ = self.frame_point(app, "area", frame)
                harness.mouse_move(*point)
                harness.key("shift")
                self.launches_after(lambda: self.click_seen(lambda: harness.click(*point),
                                                            lambda: self.frame_presses(app, frame)), [])
                self.assertEqual(self.page(app, "location.href"), PAGE)

        # A frame that opens a while after the click, once the pointer is back on the page.
        with self.subTest(opens_later=True):
            self.click(app, "#where")

            def click_and_leave():
                self.click_in_frame(app, "area", "late-cover")
                harness.mouse_move(*app.element_point("site", "#where"))
                harness.wait_until(lambda: self.page(app, "window.frameCentre('area', 'late-cover')")["opened"] == 1,
                                   10, 0.1, "the frame to open")
            self.launches_after(click_and_leave, [])
            self.assertEqual(self.page(app, "location.href"), PAGE)

        # A frame the page lays under the pointer that has just clicked it, and a second click there.
        with self.subTest(laid_under_the_pointer=True):
            point = app.element_point("site", "#lay-cover")
            self.click(app, "#lay-cover")
            harness.wait_until(lambda: self.page(app, "document.getElementById('cover-moved').style.left") != "",
                               5, 0.1, "the frame laid over the button")
            self.launches_after(lambda: self.click_seen(lambda: harness.click(*point),
                                                        lambda: self.frame_presses(app, "cover-moved")), [])
            self.assertEqual(self.page(app, "location.href"), PAGE)

        # The page's own links, clicked for real, still leave once each.
        for selector, expected in [("#foreign", ["https://foreign.test/outside"]),
                                   ("#mailto", ["mailto:team@foreign.test"]),
                                   ("#foreign-blank", ["https://foreign.test/outside-blank"])]:
            with self.subTest(click=selector):
                self.launches_after(lambda: self.click(app, selector), expected)
                self.assertEqual(self.page(app, "location.href"), PAGE)
        self.assertEqual(app.quit(), 0)

    def test_a_foreign_frame_cannot_put_a_page_of_its_own_on_top(self):
        app = self.start()
        # Its blob and data documents (a look-alike sign-in form) never come in: the page stays as
        # it was.
        for element_id in ["frame-top-blob", "frame-top-data"]:
            with self.subTest(click=element_id):
                if self.page(app, "location.href") != PAGE:
                    self.go(app, PAGE)
                self.page(app, f"window.__suiteMark = {json.dumps(element_id)}; null")
                self.launches_after(lambda: self.click_in_frame(app, element_id), [])
                self.assertEqual(self.page(app, "[location.href, document.title, window.__suiteMark || null]"),
                                 [PAGE, f"outside links on {HOME_HOST}", element_id])
        # about:blank comes in without the engine asking anyone: it is dropped, and the page is back.
        with self.subTest(click="frame-top-about"):
            self.launches_after(lambda: self.click_in_frame(app, "frame-top-about"), [])
            self.wait_loaded(app, PAGE)
            self.assertEqual(self.page(app, "document.title"), f"outside links on {HOME_HOST}")

        # The site's own page from a blob of its own still opens.
        self.launches_after(lambda: self.click(app, "#own-blob"), [])
        harness.wait_until(lambda: self.page(app, "document.title") == "own blob", 10, 0.2, "the site's own blob page")
        self.assertTrue(self.page(app, "location.href").startswith(f"blob:https://{HOME_HOST}/"))
        self.assertEqual(app.quit(), 0)


class OddHosts(OutsideCase):
    # Hosts the engine navigates to that a strict URL parser refuses. Trailing dots are no part of
    # a site host, so with only those the address is the site's; any other oddity makes it
    # foreign. Columns: the address as written, whether it is the site's, the engine's text of it
    # and, for the site's, what the site webview loads when a new window asks for it (a run of
    # trailing dots becomes one).
    CASES = [
        ("https://lumivaro.test../a", True, "https://lumivaro.test../a", "https://lumivaro.test./a"),
        ("https://chat.lumivaro.test.../b", True, "https://chat.lumivaro.test.../b", "https://chat.lumivaro.test./b"),
        ("https://LUMIVARO.TEST../c", True, "https://lumivaro.test../c", "https://lumivaro.test./c"),
        ("https://lumivaro.test%2E/d", True, "https://lumivaro.test./d", "https://lumivaro.test./d"),
        ("https://a..lumivaro.test/e", False, "https://a..lumivaro.test/e", None),
        ("https://..lumivaro.test/f", False, "https://..lumivaro.test/f", None),
        ("https://-a.lumivaro.test/g", False, "https://-a.lumivaro.test/g", None),
        ("https://a$b.lumivaro.test/h", False, "https://a%24b.lumivaro.test/h", None),
        ("https://foreign.test../i", False, "https://foreign.test../i", None),
        ("https://lumivaro.test.foreign.test../j", False, "https://lumivaro.test.foreign.test../j", None),
    ]

    def taken_by_site(self, app, address):
        """Waits until the site webview shows address, or the offline page offering it: either way
        the webview took it as a site address."""
        shown = ("(() => { const link = document.querySelector('a');"
                 " return document.documentElement.lang === 'fa' && link ? link.getAttribute('href')"
                 " : location.href; })()")
        harness.wait_until(lambda: self.page(app, shown) == address, 20, 0.2, f"the site webview to take {address}")

    def back_to_page(self, app):
        if self.page(app, "location.href") != PAGE:
            self.go(app, PAGE)
        # The page's own script takes an empty label before the home host for the site's and keeps
        # its overlay up for a while when nothing loads.
        self.page(app, "window.__lvnav.hide(); null")

    def test_each_odd_host_ends_in_the_site_webview_or_goes_out_when_asked(self):
        app = self.start()
        for written, is_site, engine_text, opened_text in self.CASES:
            give = f"document.getElementById('given').setAttribute('href', {json.dumps(written)}); null"
            ways = [
                ("link", lambda: self.click(app, "#given"), engine_text, True),
                ("window.open", lambda: self.click(app, "#open-given"), opened_text, True),
                ("location.href", lambda: self.page(app, f"location.href = {json.dumps(written)}; null"),
                 engine_text, False),
            ]
            for way, act, site_text, user_asked in ways:
                with self.subTest(address=written, way=way):
                    self.back_to_page(app)
                    self.page(app, give)
                    if is_site:
                        self.launches_after(act, [])
                        self.taken_by_site(app, site_text)
                    else:
                        self.launches_after(act, [engine_text] if user_asked else [])
                        self.assertEqual(self.page(app, "location.href"), PAGE)
        self.assertEqual(app.quit(), 0)


class StartedTwice(OutsideCase):
    SLOW = "/outside-slow"

    def test_a_page_opened_twice_while_it_loads_loads_once(self):
        app = self.start(page=HOME_URL)
        self.site.set_delay(self.SLOW, 4.0)
        slow = f"https://{HOME_HOST}{self.SLOW}"
        self.page(app, f"window.open({json.dumps(slow)}); null")
        self.site.wait_for_request(host=HOME_HOST, path=self.SLOW)
        time.sleep(1.0)
        self.page(app, f"window.open({json.dumps(slow)}); null")
        self.wait_loaded(app, slow, timeout=20)
        self.assertEqual(len(self.site.requests(host=HOME_HOST, path=self.SLOW)), 1)
        self.assertFalse(self.page(app, "window.__lvnav.busy()"), "the overlay stayed up")
        self.assertEqual(self.home.launched_urls(), [])
        self.assertEqual(app.quit(), 0)

    def test_a_notification_clicked_twice_while_its_page_loads_loads_it_once(self):
        slow = f"https://{HOME_HOST}{self.SLOW}"
        self.home.write_notify_json({"last": 5, "seen": [1], "device": "0b1c2d3e-4f50-4a61-8b72-8c9dae0f1a2b"})
        self.site.set_pending({"body": feed(6, [{"id": 2, "title": "lesson", "body": "ready", "url": slow}])})
        app = self.start(page=HOME_URL)
        record, = notifications.wait_for(1, timeout=30)
        self.site.set_delay(self.SLOW, 4.0)
        notifications.click(record["id"])
        self.site.wait_for_request(host=HOME_HOST, path=self.SLOW)
        time.sleep(1.0)
        notifications.click(record["id"])
        self.wait_loaded(app, slow, timeout=20)
        self.assertEqual(len(self.site.requests(host=HOME_HOST, path=self.SLOW)), 1)
        self.assertFalse(self.page(app, "window.__lvnav.busy()"), "the overlay stayed up")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
