"""Addresses leaving the site webview, and loads the program starts itself: what reaches the
system launcher (only what the user asked for in the site page itself, only web, mail and
telephone addresses), addresses with odd hosts, and one page asked for twice while it loads."""

import json
import os
import time
import unittest

import harness
from harness import HOME_HOST, HOME_URL, ProgramTestCase, feed, notifications

PAGE = f"https://{HOME_HOST}/outside-links"
# How long nothing more may reach the launcher after an action, before that is believed.
SETTLE = 1.5


class OutsideCase(ProgramTestCase):
    def start(self, page=PAGE):
        app = self.launch()
        app.wait_for_window("main", visible=True, timeout=30)
        self.wait_loaded(app, HOME_URL)
        if page != HOME_URL:
            self.go(app, page)
        return app

    def page(self, app, script, timeout=15.0):
        return app.eval("site", script, timeout)

    def wait_loaded(self, app, url, timeout=25.0):
        app.wait_for_url("site", url, timeout)
        return harness.wait_until(lambda: self.page(app, "[location.href, document.readyState]") == [url, "complete"],
                                  timeout, 0.1, f"{url} loaded")

    def go(self, app, url):
        self.park_mouse(app)
        self.page(app, f"location.href = {json.dumps(url)}; null")
        self.wait_loaded(app, url)
        if url == PAGE:
            harness.wait_until(lambda: self.page(app, "window.frameReady"), 15, 0.2, "the foreign frame")

    def park_mouse(self, app):
        """Rests the pointer on the bar, away from any link of `site` (a hover would prefetch)."""
        harness.mouse_move(*app.screen_point("bar", 4, 4))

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

    def click_in_frame(self, app, element_id):
        where = lambda: self.page(app, f"window.frameCentre({json.dumps(element_id)})")
        ratio = self.page(app, "window.devicePixelRatio")

        def press():
            centre = where()
            harness.click(*app.screen_point("site", round(centre["x"] * ratio), round(centre["y"] * ratio)))
        self.click_seen(press, lambda: where()["presses"])

    def launches_after(self, action, expected):
        """Runs action and checks that exactly the addresses expected reach the launcher."""
        before = len(self.home.launched_urls())
        action()
        if expected:
            harness.wait_until(lambda: len(self.home.launched_urls()) >= before + len(expected), 10, 0.1,
                               f"the launcher to get {expected}")
        time.sleep(SETTLE)
        self.assertEqual(self.home.launched_urls()[before:], expected)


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
