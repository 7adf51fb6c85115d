"""The site webview in the real engine: the offline page in place of a failed load and its two
ways back, cancelled navigations, permission answers, the back flag and the bar's back button,
the user agent, the navigation-feedback script on real pages, and the connection warm-up."""

import json
import socket
import threading
import time
import unittest

import harness
from harness import HOME_HOST, HOME_URL, PENDING_PATH, SITE_HOSTS, SitePageCase, topology

SITE_USER_AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/130.0.0.0 Safari/537.36 Edg/130.0.0.0 LumivaroApp/2.3 (Windows)")
PRODUCT_NAME = "لومیوا"
OFFLINE_HEADING = "اتصال به اینترنت برقرار نیست"
OFFLINE_LINE = "لطفا اینترنت خود را بررسی کنید و دوباره امتحان کنید."
TRY_AGAIN = "دوباره تلاش کنید"

NAV_PAGE = "/site-webview-nav"
OFFLINE_CHECKS_PAGE = "/site-webview-offline"
FRAME_PAGE = "/site-webview-frame"

# What the offline page (or any document) looks like, read in the page itself.
DOCUMENT_INFO = """(() => {
  const root = document.documentElement, link = document.querySelector("a"), script = document.querySelector("script");
  const sign = document.querySelector(".i"), heading = document.querySelector("h1"), line = document.querySelector("p");
  const order = [sign, heading, line, link].map(e => e ? e.getBoundingClientRect().top : null);
  return {lang: root.lang, dir: root.dir, title: document.title, href: location.href,
          sign: sign && sign.textContent, heading: heading && heading.textContent, line: line && line.textContent,
          link: link && link.getAttribute("href"), linkText: link && link.textContent.trim(),
          script: script && script.textContent, order: order, lvnav: typeof window.__lvnav,
          mark: window.__suiteMark || null, font: getComputedStyle(document.body).fontFamily};
})()"""


def engine_requests(site):
    """The requests the site webview made: all but the warm-up's bare HEADs and the poller's polls."""
    return [r for r in site.requests()
            if not (r["method"] == "HEAD" and r["user_agent"] is None)
            and r["path"].split("?", 1)[0] != PENDING_PATH]


def client_connects(log):
    """CONNECTs of the program's own HTTP client (warm-up and poller): the engine's carry its User-Agent."""
    return [entry for entry in log
            if entry["method"] == "CONNECT" and not any(k.lower() == "user-agent" for k in entry["headers"])]


def warm_up_connects(log):
    """The client's CONNECTs, first one per target: the poller (from 8 s on) only ever adds the home host again."""
    first = {}
    for entry in client_connects(log):
        first.setdefault(entry["target"], entry)
    return list(first.values())


class SilentProxy:
    """A proxy that reads each CONNECT, logs it and never answers (the client must give up by itself)."""

    def __init__(self, port=topology.PROXY_PORT + 1):
        self.url = f"http://{topology.PROXY_ADDRESS}:{port}"
        self._listener = socket.create_server((topology.PROXY_ADDRESS, port), reuse_port=False)
        self._lock = threading.Lock()
        self._log = []
        self._held = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._read, args=(client,), daemon=True).start()

    def _read(self, client):
        head = b""
        with self._lock:
            self._held.append(client)
        try:
            while b"\r\n\r\n" not in head:
                chunk = client.recv(4096)
                if not chunk:
                    return
                head += chunk
        except OSError:
            return
        lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        headers = dict(line.split(":", 1) for line in lines[1:] if ":" in line)
        with self._lock:
            self._log.append({"time": time.monotonic(), "method": parts[0], "target": parts[1] if len(parts) > 1 else "",
                              "headers": {k.strip(): v.strip() for k, v in headers.items()}})

    def log(self):
        with self._lock:
            return list(self._log)

    def close(self):
        self._listener.close()
        with self._lock:
            for client in self._held:
                client.close()


class SiteWebviewCase(SitePageCase):
    def click(self, app, selector, webview="site"):
        """A real click that the page has seen. The engine may drop input that reaches a page right
        after it loaded, before it painted; such a click never arrived, so it is made again."""
        recorder = ("(() => { if (window.__suiteClicks === undefined) { window.__suiteClicks = 0;"
                    " addEventListener('click', () => window.__suiteClicks++, true); }"
                    " return new Promise(r => requestAnimationFrame(() => requestAnimationFrame("
                    "() => r(window.__suiteClicks)))); })()")
        for _ in range(3):
            before = app.eval(webview, recorder)
            app.click_element(webview, selector)
            try:
                harness.wait_until(lambda: app.eval(webview, "window.__suiteClicks") != before, 4, 0.1,
                                   f"the click on {selector}")
                return
            except AssertionError:
                # The document may have been replaced by the click itself: then it did arrive.
                if harness.wait_until(lambda: [app.eval(webview, "window.__suiteClicks === undefined")], 10, 0.2,
                                      "the page to answer")[0]:
                    return
        raise AssertionError(f"three clicks on {selector} in {webview} never reached the page")

    def mark(self, app, value):
        """Marks the current document, so a later check can tell whether it was replaced."""
        self.page(app, f"window.__suiteMark = {json.dumps(value)}; null")

    def wait_offline(self, app, address, timeout=25.0):
        """Waits for a fresh (unmarked) offline page for address; returns what it holds."""
        seen = []

        def ready():
            info = self.page(app, DOCUMENT_INFO)
            seen[:] = [{k: (v[:80] if isinstance(v, str) else v) for k, v in info.items() if k != "script"}]
            return info["lang"] == "fa" and info["link"] == address and info["mark"] is None and info
        try:
            info = harness.wait_until(ready, timeout, 0.2, f"the offline page for {address}")
        except AssertionError as error:
            raise AssertionError(f"{error}; last document: {seen}") from None
        self.assertEqual((info["dir"], info["title"], info["heading"], info["line"], info["linkText"], info["sign"]),
                         ("rtl", PRODUCT_NAME, OFFLINE_HEADING, OFFLINE_LINE, TRY_AGAIN, "⚡"))
        self.assertIn("online", info["script"])
        self.assertIn(json.dumps(address), info["script"])        # the online handler's target, in quotes
        self.assertEqual(info["order"], sorted(info["order"]), "sign, heading, line and link top to bottom")
        self.assertTrue(info["font"].startswith("Vazirmatn"), info["font"])
        self.assertEqual(info["lvnav"], "undefined", "a document without a host gets no navigation script")
        self.assertFalse(info["href"].startswith("https:"), f"the offline page has no site address: {info['href']}")
        return info

    def wait_accent_on_screen(self, rect, what):
        """Waits until the screen rectangle shows the accent yellow #ffc23a (the engine paints a
        moment after the document says it is ready)."""
        def painted():
            _, _, raw = harness.pixels(rect)
            return any(r > 200 and 150 < g < 230 and b < 120 for r, g, b in zip(raw[0::3], raw[1::3], raw[2::3]))
        harness.wait_until(painted, 10, 0.2, f"{what} on the screen")

    def link_row(self, app, selector):
        """The screen row through the middle of an element, as a rectangle."""
        box = self.page(app, f"(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();"
                             " const d = devicePixelRatio; return [r.left * d, (r.top + r.height / 2) * d, r.width * d]; })()")
        x, y = app.screen_point("site", round(box[0]), round(box[1]))
        return x, y, max(1, round(box[2])), 1

    def assert_stays(self, app, seconds, check, message):
        """check() holds throughout `seconds` (for behaviours whose sign is that nothing happens)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertTrue(check(), message)
            time.sleep(0.2)

    def assert_site_requests_carry_user_agent(self, app):
        self.assertEqual(self.page(app, "navigator.userAgent"), SITE_USER_AGENT)
        made = engine_requests(self.site)
        self.assertTrue(made)
        self.assertEqual([(r["method"], r["host"], r["path"], r["user_agent"]) for r in made
                          if r["user_agent"] != SITE_USER_AGENT], [])


class OfflinePage(SiteWebviewCase):
    def test_failed_site_loads_show_the_offline_page_and_try_again_loads_the_address_again(self):
        app = self.start()
        cases = [
            ("to-nowhere", f"https://{topology.NOWHERE_HOST}/"),                 # does not resolve
            ("to-refused-port", f"https://{HOME_HOST}:{topology.REFUSED_PORT}/"),  # refused port
            ("to-badcert", f"https://{topology.BADCERT_HOST}/"),                 # untrusted certificate
        ]
        for number, (link, address) in enumerate(cases):
            with self.subTest(link=link):
                if number:
                    self.go(app, HOME_URL)
                self.click(app, f"#{link}")
                self.wait_offline(app, address)
                if link == "to-badcert":
                    self.wait_accent_on_screen(self.link_row(app, "a"), "the try-again pill")
                    harness.window_screenshot(app, "main", "offline-page", self.artifacts)
                # The try-again link loads the address again: it fails again, so a new offline page comes.
                failures = len(self.site.handshake_failures())
                self.mark(app, link)
                self.click(app, "a")
                self.wait_offline(app, address)
                if link == "to-badcert":
                    harness.wait_until(lambda: len(self.site.handshake_failures()) > failures, 10, 0.2,
                                       "a second handshake with the untrusted host")

        # Once the site answers again, an online event and the try-again link each bring the page back.
        self.go(app, f"https://{HOME_HOST}{OFFLINE_CHECKS_PAGE}")
        deep = f"https://deep.chat.{HOME_HOST}/a"
        with self.site.refusing():
            self.click(app, "#to-deep")
            self.wait_offline(app, deep)
        self.park_mouse(app)
        self.mark(app, "offline")
        # Already online when shown: the page does not reload by itself.
        self.assert_stays(app, 2.0, lambda: not self.site.requests(host=f"deep.chat.{HOME_HOST}", path="/a"),
                          "the offline page reloaded without an online event")
        self.page(app, "window.dispatchEvent(new Event('online')); null")
        self.wait_loaded(app, deep)
        self.assertEqual(self.page(app, "document.title"), "Lumivaro fixture a")
        self.site.wait_for_request(host=f"deep.chat.{HOME_HOST}", path="/a")

        self.go(app, f"https://{HOME_HOST}{OFFLINE_CHECKS_PAGE}")
        www = f"https://www.{HOME_HOST}/b"
        with self.site.refusing():
            self.click(app, "#to-www")
            self.wait_offline(app, www)
        self.click(app, "a")
        self.wait_loaded(app, www)
        self.assertEqual(self.page(app, "document.title"), "Lumivaro fixture b")
        self.assertEqual(app.quit(), 0)

    def test_the_history_comes_back_to_an_offline_page_and_goes_on_past_it(self):
        app = self.start()
        self.go(app, f"https://{HOME_HOST}{OFFLINE_CHECKS_PAGE}")
        deep = f"https://deep.chat.{HOME_HOST}/a"
        with self.site.refusing():
            self.click(app, "#to-deep")
            self.wait_offline(app, deep)
        self.go(app, f"https://{HOME_HOST}/b")
        self.click(app, ".back", "bar")
        self.wait_offline(app, deep)
        # Back once more: the failed address itself, which the site now answers.
        self.click(app, ".back", "bar")
        self.wait_loaded(app, deep)
        self.assertEqual(self.page(app, "document.title"), "Lumivaro fixture a")
        self.assertEqual(app.quit(), 0)

    def test_cancelled_navigations_show_nothing(self):
        app = self.start()
        # window.stop() while the answer is still on its way, and an answer that makes no document (204).
        self.site.set_delay("/site-webview-slow", 6.0, times=1)
        cases = [("/site-webview-slow", "window.stop()"), ("/status/204", None)]
        for path, cancel in cases:
            with self.subTest(path=path):
                self.mark(app, path)
                self.page(app, f"location.href = {json.dumps(path)}; null")
                self.site.wait_for_request(host=HOME_HOST, path=path)
                # The start of a site navigation shows the overlay, whatever started it.
                harness.wait_until(lambda: self.page(app, "window.__lvnav.busy()"), 10, 0.1, "the overlay")
                if cancel:
                    self.page(app, f"{cancel}; null")

                def unchanged():
                    return self.page(app, "[location.href, window.__suiteMark, document.documentElement.lang]") \
                        == [HOME_URL, path, "en"]
                self.assert_stays(app, 7.0 if cancel else 3.0, unchanged, "a cancelled navigation changed the page")
                self.page(app, "window.__lvnav.hide(); null")
        # The webview is not stuck: the next navigation loads.
        self.go(app, f"https://{HOME_HOST}/a")
        self.assertEqual(app.quit(), 0)


class Permissions(SiteWebviewCase):
    def test_camera_for_site_pages_only_and_geolocation_for_none(self):
        app = self.start()
        self.go(app, f"https://{HOME_HOST}/permissions")
        self.assertEqual(self.page(app, "window.requestCamera()"), "granted")
        self.assertEqual(self.page(app, "window.requestGeolocation()"), "denied")
        self.assertEqual(self.page(app, "window.permissionResults"), {"camera": "granted", "geolocation": "denied"})

        # A foreign page inside a site page asks for itself.
        self.go(app, f"https://{HOME_HOST}{FRAME_PAGE}")
        harness.wait_until(lambda: self.page(app, "window.frameReady"), 15, 0.2, "the foreign frame")
        result = self.page(app, "window.askFrame()", timeout=20)
        self.assertEqual(result, {"camera": "NotAllowedError", "geolocation": "denied", "host": "foreign.test",
                                  "lvnav": "undefined"})
        self.assertEqual(app.quit(), 0)


class History(SiteWebviewCase):
    def can_back(self, app):
        return app.eval("bar", "window.__SHELL__.invoke('can_back')")

    def wait_back_state(self, app, value):
        """CAN_BACK and the bar's back button both say value."""
        harness.wait_until(
            lambda: self.can_back(app) is value
            and app.eval("bar", "!document.querySelector('.back').disabled") is value,
            10, 0.1, f"can_back and the back button {value}")

    def test_back_flag_and_back_button_follow_the_site_history(self):
        app = self.start()
        self.wait_back_state(app, False)
        self.click(app, "#to-a")
        self.wait_loaded(app, f"https://{HOME_HOST}/a")
        self.wait_back_state(app, True)
        self.click(app, "#to-b")
        self.wait_loaded(app, f"https://{HOME_HOST}/b")

        self.click(app, ".back", "bar")
        self.wait_loaded(app, f"https://{HOME_HOST}/a")
        self.wait_back_state(app, True)
        self.click(app, ".back", "bar")
        self.wait_loaded(app, HOME_URL)
        self.wait_back_state(app, False)
        # A disabled button sends nothing.
        self.mark(app, "home")
        app.click_element("bar", ".back")   # a disabled button gets no click event to wait for
        self.assert_stays(app, 2.0, lambda: self.page(app, "[location.href, window.__suiteMark]") == [HOME_URL, "home"],
                          "the disabled back button navigated")

        # A page's own history entry counts too.
        self.page(app, "history.pushState({}, '', '/pushed'); null")
        self.wait_back_state(app, True)
        self.click(app, ".back", "bar")
        app.wait_for_url("site", HOME_URL)
        self.wait_back_state(app, False)

        self.assert_site_requests_carry_user_agent(app)
        self.assertEqual(app.quit(), 0)


class NavigationFeedback(SiteWebviewCase):
    def hints(self, app):
        return self.page(app, "[...document.querySelectorAll('link[rel=preconnect],link[rel=dns-prefetch]')]"
                              ".map(l => [l.rel, l.getAttribute('href'), l.getAttribute('crossorigin')])")

    def overlay(self, app):
        return self.page(app, """(() => { const o = document.getElementById("lvnav");
            return {busy: window.__lvnav.busy(), on: !!o && o.classList.contains("on"),
                    last: !!o && document.documentElement.lastElementChild === o,
                    parts: o ? [...o.querySelectorAll("*")].map(e => e.className) : [],
                    opacity: o ? getComputedStyle(o).opacity : null}; })()""")

    def settle(self, app):
        """Lets the page's zero-delay timers run."""
        self.page(app, "new Promise(r => setTimeout(() => setTimeout(r, 50), 0)).then(() => null)")

    def click_seen(self, app, selector):
        """A real click, waited for until the page has seen it (the window sees every click first)."""
        self.click(app, selector)
        self.settle(app)

    def hover(self, app, link_id, times):
        for _ in range(times):
            seen = self.page(app, f"window.seenHovers[{json.dumps(link_id)}] || 0")
            self.park_mouse(app)
            harness.mouse_move(*app.element_point("site", f"#{link_id}"))
            harness.wait_until(lambda: self.page(app, f"window.seenHovers[{json.dumps(link_id)}] || 0") > seen,
                               10, 0.1, f"hover over {link_id}")
        self.park_mouse(app)

    def test_overlay_hints_and_prefetch_on_real_pages(self):
        app = self.start()
        page_url = f"https://{HOME_HOST}{NAV_PAGE}"
        self.go(app, page_url)
        self.mark(app, "nav")
        subs = SITE_HOSTS[1:]
        self.assertEqual(self.hints(app), [[rel, f"https://{h}", "use-credentials" if rel == "preconnect" else None]
                                           for h in subs for rel in ("preconnect", "dns-prefetch")])

        # A same-host link that the page handles itself: no overlay. A tap on this very page: swallowed.
        self.click_seen(app, "#same-prevented")
        self.assertEqual(self.overlay(app)["busy"], False)
        self.assertFalse(self.overlay(app)["on"])
        self.click_seen(app, "#same-page")
        self.assertEqual(self.page(app, "[window.samePageClicks, window.__suiteMark]"), [0, "nav"])
        self.assertEqual(self.overlay(app)["busy"], False)

        # Hovering a link to another site host twice prefetches it once; one on the page's host never.
        self.hover(app, "hover-other", 2)
        self.hover(app, "hover-same", 2)
        prefetches = self.page(app, "[...document.querySelectorAll('link[rel=prefetch]')]"
                                    ".map(l => [l.getAttribute('href'), l.getAttribute('as')])")
        self.assertEqual(prefetches, [[f"https://portfolio.{HOME_HOST}/site-webview-hover", "document"]])
        self.site.wait_for_request(host=f"portfolio.{HOME_HOST}", path="/site-webview-hover")

        # A link to another site host gets the overlay even when the page prevents its default;
        # while it is up, clicks never reach the page.
        self.click_seen(app, "#other-host-prevented")
        state = self.overlay(app)
        self.assertEqual((state["busy"], state["on"], state["last"]), (True, True, True))
        self.assertEqual(state["parts"], ["dim", "bar", "orb", "ring", "dot"])
        harness.wait_until(lambda: self.overlay(app)["opacity"] == "1", 5, 0.1, "the overlay faded in")
        # The progress bar runs along the top edge from the right.
        _, site_view = app.webview("site")
        x, y = app.screen_point("site", site_view["width"] - 40, 1)
        self.wait_accent_on_screen((x, y, 30, 1), "the progress bar")
        harness.window_screenshot(app, "main", "overlay", self.artifacts)
        self.click_seen(app, "#counter")
        self.assertEqual(self.page(app, "window.counterClicks"), 0)
        self.assertEqual(self.page(app, "location.href"), page_url)

        # An ordinary link to another site host: the overlay is up until the next page takes over.
        self.page(app, "window.__lvnav.hide(); null")
        self.site.set_delay("/site-webview-target", 4.0, host=f"chat.{HOME_HOST}", times=1)
        self.click_seen(app, "#other-host")
        self.assertTrue(self.overlay(app)["on"])
        self.wait_loaded(app, f"https://chat.{HOME_HOST}/site-webview-target")
        self.assertEqual(self.page(app, "typeof window.__lvnav"), "object")

        # A quiz page hints the home host and the four other sub-hosts, in order.
        quiz = f"https://quiz.{HOME_HOST}{NAV_PAGE}"
        self.go(app, quiz)
        expected = [h for h in SITE_HOSTS if h != f"quiz.{HOME_HOST}"]
        self.assertEqual(self.hints(app), [[rel, f"https://{h}", "use-credentials" if rel == "preconnect" else None]
                                           for h in expected for rel in ("preconnect", "dns-prefetch")])

        self.assert_site_requests_carry_user_agent(app)
        self.assertEqual(app.quit(), 0)


class WarmUp(SiteWebviewCase):
    def test_six_heads_through_the_proxy_in_order(self):
        proxy = harness.proxy()
        app = self.launch(env={"HTTPS_PROXY": proxy.url})
        connects = harness.wait_until(lambda: len(warm_up_connects(proxy.log())) >= 6 and warm_up_connects(proxy.log()),
                                      40, 0.2, "six warm-up CONNECTs")
        self.assertEqual([c["target"] for c in connects], [f"{host}:443" for host in SITE_HOSTS])
        heads = harness.wait_until(
            lambda: len([r for r in self.site.requests(method="HEAD") if r["user_agent"] is None]) >= 6
            and [r for r in self.site.requests(method="HEAD") if r["user_agent"] is None], 20, 0.2, "six HEADs")
        self.assertEqual([(r["host"], r["path"]) for r in heads], [(host, "/") for host in SITE_HOSTS])
        app.wait_for_window("main", visible=True, timeout=30)
        self.assertEqual(app.quit(), 0)

    def test_a_refusing_proxy_ends_the_warm_up_at_once_and_the_client_goes_on(self):
        proxy = harness.proxy()
        proxy.refuse = True
        app = self.launch(env={"HTTPS_PROXY": proxy.url})
        connects = harness.wait_until(lambda: len(warm_up_connects(proxy.log())) >= 6 and warm_up_connects(proxy.log()),
                                      40, 0.2, "six warm-up CONNECTs")
        self.assertEqual([c["target"] for c in connects], [f"{host}:443" for host in SITE_HOSTS])
        self.assertLess(connects[-1]["time"] - connects[0]["time"], 5.0, "each refusal ends its request at once")
        sub_host_attempts = lambda: [c["target"] for c in client_connects(proxy.log()) if c["target"] != f"{HOME_HOST}:443"]
        self.assert_stays(app, 2.0, lambda: len(sub_host_attempts()) == 5, "the warm-up retried")
        app.wait_for_window("main", visible=True, timeout=30)
        self.assertEqual(app.quit(), 0)

    def test_a_silent_proxy_gives_each_host_six_seconds_and_nothing_waits_for_it(self):
        silent = SilentProxy()
        self.addCleanup(silent.close)
        app = self.launch(env={"HTTPS_PROXY": silent.url})
        connects = harness.wait_until(lambda: len(warm_up_connects(silent.log())) >= 3 and warm_up_connects(silent.log()),
                                      40, 0.2, "three warm-up CONNECTs")
        self.assertEqual([c["target"] for c in connects[:3]], [f"{host}:443" for host in SITE_HOSTS[:3]])
        for earlier, later in zip(connects, connects[1:3]):
            self.assertTrue(5.5 <= later["time"] - earlier["time"] <= 9.0, later["time"] - earlier["time"])
        # The warm-up has about 18 s to go; the window is up and the tray quits regardless.
        app.wait_for_window("main", visible=True, timeout=10)
        started = time.monotonic()
        self.assertEqual(app.quit(), 0)
        self.assertLess(time.monotonic() - started, 10.0)

    def test_without_network_the_warm_up_ends_within_its_time_outs_and_the_client_goes_on(self):
        # Without a link every connection attempt hangs, so each of the six requests takes its
        # full 6 s. Once that time is over, the network comes back: no warm-up request is left.
        with harness.network_down():
            app = self.launch()
            app.wait_for_window("main", visible=True, timeout=30)
            # Set-up starts the warm-up last; past its six time-outs a loaded machine may oversleep.
            over = app.wait_for_moment("setup-ended")["at"] + 6 * 6 + harness.allowance(1.0)
            harness.wait_until(lambda: time.monotonic() > over, 60, 0.5, "the warm-up's six time-outs")
        self.wait_offline(app, HOME_URL, timeout=40)
        self.assert_stays(app, 3.0, lambda: not self.site.requests(method="HEAD"), "the warm-up outlived its time-outs")
        self.page(app, "window.dispatchEvent(new Event('online')); null")
        self.wait_loaded(app, HOME_URL)
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
