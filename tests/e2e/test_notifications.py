"""The notification poller end to end: the real program, the fixture site's pending-notifications
endpoint and the fixture notification server on the private session bus.

Each program polls once, about 8 s after it starts (the next poll would come two minutes later), so
every scenario is one short launch; scenarios that need nothing shared run one after another. One
scenario waits for the second poll.
"""

import ctypes
import json
import os
import re
import socket
import stat
import struct
import subprocess
import threading
import time
import unittest
import urllib.parse

import harness
from harness import HOME_HOST, HOME_URL, PENDING_PATH, ProgramTestCase, feed, notifications, topology, wait_until

PRODUCT_NAME = "لومیوا"
# The click's label: the program's word for "open", as on its tray menu.
OPEN_WORD = "باز کردن"
PRODUCT_TOKEN = "LumivaroApp/2.3 (Windows)"
TOAST_IMAGE_NAME = "lumivaro-notify-icon.png"
FEED_BODY_LIMIT = 10 * 1024 * 1024
DEVICE_ID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")

# The first poll comes 8 s after the poller starts, which set-up does last, after the site webview's
# first load. Beyond that a loaded machine is allowed for: the program cannot report when its
# request went out, nor the site see it before the handshake and the headers are through.
POLL_START_DELAY = 8.0
FIRST_POLL_ALLOWANCE = harness.allowance(1.0)
# The poller's HTTP client gives up on a request after this long.
POLL_TIMEOUT = 20.0
# Longest time the program may take to show and store a decoded answer; a failed answer is
# watched this long before "nothing changed" is believed.
SETTLE = 4.0

# The program's HTTP client trusts this bundle (the run's CA is in it).
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
# File times come from the kernel's coarse clock, up to a tick behind time.time().
FILE_TIME_GRAIN = 0.02

STORED_DEVICE = "0b1c2d3e-4f50-4a61-8b72-8c9dae0f1a2b"
# Written with spaces, as no program writes it, so that any save shows in the bytes.
STORED_STATE = {"last": 5, "seen": [1], "device": STORED_DEVICE}


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def item(item_id, title=None, body=None, url=None):
    found = {"id": item_id}
    if title is not None:
        found["title"] = title
    if body is not None:
        found["body"] = body
    if url is not None:
        found["url"] = url
    return found


def png_size(data):
    """(width, height) of PNG bytes, or None when they are not a PNG."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n") or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def image_file(hint):
    """The file an image-path hint names (a file:// address or a plain path)."""
    if hint.startswith("file://"):
        return urllib.parse.unquote(urllib.parse.urlsplit(hint).path)
    return hint


class RefusedConnections:
    """Watches loopback for connection attempts to address:port that were refused (a SYN answered
    by a RST): [(time.monotonic(), client port)]. Needs CAP_NET_RAW, which the test namespace gives."""

    def __init__(self, address, port):
        self.address, self.port = socket.inet_aton(address), port
        self._lock = threading.Lock()
        self._syn = {}
        self._refused = []
        self._stop = threading.Event()
        self._sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.ntohs(0x0800))
        self._sock.bind(("lo", 0))
        self._sock.settimeout(0.2)
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(5)
        self._sock.close()

    def refused(self):
        with self._lock:
            return list(self._refused)

    def _run(self):
        while not self._stop.is_set():
            try:
                frame, where = self._sock.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                return
            if where[2] == socket.PACKET_OUTGOING:  # loopback shows each packet twice
                continue
            ip = frame[14:]
            if len(ip) < 20 or ip[0] >> 4 != 4 or ip[9] != 6:
                continue
            tcp = ip[(ip[0] & 0x0F) * 4:]
            if len(tcp) < 14:
                continue
            source, destination = ip[12:16], ip[16:20]
            sport, dport = struct.unpack(">HH", tcp[:4])
            flags = tcp[13]
            with self._lock:
                if destination == self.address and dport == self.port and flags & 0x02 and not flags & 0x10:
                    self._syn[sport] = time.monotonic()
                elif source == self.address and sport == self.port and flags & 0x04 and dport in self._syn:
                    self._refused.append((self._syn.pop(dport), dport))


class FileOpens:
    """Counts how often a file is opened, by anyone, from now on (inotify IN_OPEN). Closes are
    watched too: inotify merges an event into an unread one just like it, and a close between
    two opens keeps them apart."""

    IN_CLOSE_NOWRITE = 0x10
    IN_OPEN = 0x20

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self._fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self._fd, os.fsencode(path), self.IN_OPEN | self.IN_CLOSE_NOWRITE) < 0:
            os.close(self._fd)
            raise OSError(ctypes.get_errno(), f"inotify_add_watch {path}")
        self._count = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self._fd)

    def count(self):
        while True:
            try:
                events = os.read(self._fd, 65536)
            except BlockingIOError:
                return self._count
            offset = 0
            while offset < len(events):
                _, mask, _, name_length = struct.unpack_from("iIII", events, offset)
                if mask & self.IN_OPEN:
                    self._count += 1
                offset += 16 + name_length


def regular_file_text(path):
    """The text of path when it is a regular file (never opening a FIFO or following a link), else None."""
    try:
        if not stat.S_ISREG(os.lstat(path).st_mode):
            return None
    except FileNotFoundError:
        return None
    with open(path, encoding="utf-8") as f:
        return f.read()


def close_wait_sockets_of_site():
    """Server-side connections of the site whose client has closed while the site still holds them."""
    done = subprocess.run(["ss", "-Htn", "state", "close-wait", "( sport = :443 )"], capture_output=True, text=True,
                          check=True)
    return [line for line in done.stdout.splitlines() if f"{topology.SITE_ADDRESS}:443" in line]


class NotificationPoller(ProgramTestCase):

    # ---- helpers ----
    def start(self, home=None, **kwargs):
        return self.launch(home=home, **kwargs)

    def first_poll(self, program, timeout=30.0):
        """The first poll's request, and when the poller can have started: (earliest, latest) on the
        clock of the program's moments and of the site's `monotonic`."""
        request, = self.site.wait_for_request(host=HOME_HOST, path=PENDING_PATH, timeout=timeout)
        return request, self.poller_started(program)

    def poller_started(self, program):
        """(earliest, latest) instant of the poller's start: set-up starts it after the site webview's
        first load, before its own end."""
        load = program.wait_for_moment("load", "site")["at"]
        ended = program.wait_for_moment("setup-ended")["at"]
        return load, ended

    def assert_first_poll_on_time(self, request, started):
        earliest, latest = started
        at = request["monotonic"]
        self.assertGreaterEqual(at - earliest, POLL_START_DELAY,
                                f"first poll {at - earliest:.3f} s after the poller started")
        self.assertLessEqual(at - latest, POLL_START_DELAY + FIRST_POLL_ALLOWANCE,
                             f"first poll {at - latest:.3f} s after the poller started")

    def stored_home(self, name):
        home = harness.Home(name)
        home.write_notify_json(STORED_STATE)
        with open(home.notify_json, "rb") as f:
            stored = f.read()
        return home, stored

    def assert_nothing_changed(self, home, stored, what):
        with open(home.notify_json, "rb") as f:
            self.assertEqual(f.read(), stored, f"{what}: notify.json changed")
        self.assertEqual(notifications.records(), [], f"{what}: a notification was shown")
        self.assertEqual(len(self.site.requests(path=PENDING_PATH)), 1, f"{what}: the poll was retried early")

    def wait_for_state(self, home, expected, timeout=15.0):
        text = compact(expected)
        wait_until(lambda: regular_file_text(home.notify_json) == text, timeout, 0.1, f"notify.json to read {text}")

    def assert_fresh_first_poll(self, program):
        """The first poll comes on time with the empty state: since 0 and a new device id, returned."""
        request, started = self.first_poll(program)
        self.assert_first_poll_on_time(request, started)
        match = re.fullmatch(re.escape(PENDING_PATH) + r"\?since=0&device=([^&]*)", request["path"])
        self.assertIsNotNone(match, request["path"])
        self.assertRegex(match.group(1), DEVICE_ID)
        return match.group(1)

    def wait_for_main_at(self, program, url):
        program.wait_for_window("main", visible=True, minimized=False, timeout=15)
        program.wait_for_url("site", url, timeout=15)
        # The webview names the address as soon as it is asked for; the page itself comes later.
        wait_until(lambda: program.eval("site", "document.readyState === 'complete' && location.href") == url,
                   15, 0.2, f"the page {url} in site")

    def hide_main(self, program):
        program.close_window("main")
        program.wait_for_window("main", visible=False, timeout=10)

    # ---- scenarios ----
    def test_fresh_install_polls_at_8_s_with_a_new_device_and_the_session_cookie_and_shows_nothing(self):
        # The first page sets the session cookie, well before the first poll.
        self.site.add_page("/", "", host=HOME_HOST, status=302, headers={"Location": "/cookie?value=e2e-session-42"})
        self.site.set_pending({"body": feed(7, [item(11, "first", "not shown"), item(12, "second", "not shown")])})
        program = self.start()
        device = self.assert_fresh_first_poll(program)
        request, = self.site.requests(path=PENDING_PATH)
        self.assertEqual(request["scheme"], "https")
        self.assertEqual(request["headers"].get("Accept"), "application/json")
        self.assertEqual(request["user_agent"], PRODUCT_TOKEN)
        self.assertIn({"name": "lv_s", "value": "e2e-session-42"},
                      [{"name": c["name"], "value": c["value"]} for c in program.cookies()])
        self.assertEqual(request["cookie"], "lv_s=e2e-session-42")

        # Recorded without a notification (toasts come before the save), in the compact form.
        self.wait_for_state(self.home, {"last": 7, "seen": [11, 12], "device": device})
        self.assertEqual(notifications.records(), [])
        self.assertEqual(len(self.site.requests(path=PENDING_PATH)), 1)

    def test_new_items_show_in_order_and_a_click_shows_main_at_the_item_page(self):
        self.home.write_notify_json(STORED_STATE)
        os.makedirs(self.home.applications, exist_ok=True)
        open(os.path.join(self.home.applications, f"lumivaro-{PRODUCT_NAME}.desktop"), "w").close()
        chat_page = f"https://chat.{HOME_HOST}/lesson/3"
        self.site.set_pending({"body": feed(9, [
            item(1, "already seen", "not shown"),
            item(3, "  Lesson ready  ", "Lesson <b>3</b> & more", chat_page),
            item(2, " \n\t ", "", f"http://{HOME_HOST}/plain-http"),
            item(4, "درس تازه", "متن پیام", "https://foreign.test/elsewhere"),
            item(3, "again", "a repeated id shows once", chat_page),
        ])})
        program = self.start()
        self.first_poll(program)
        shown = notifications.wait_for(3, timeout=20)
        self.wait_for_state(self.home, {"last": 9, "seen": [1, 3, 2, 4], "device": STORED_DEVICE})
        shown = notifications.records()

        # The body is plain text: the server reads markup, so the program escapes it.
        self.assertEqual([(r["summary"], r["body"]) for r in shown],
                         [("  Lesson ready  ", "Lesson &lt;b&gt;3&lt;/b&gt; &amp; more"),
                          (PRODUCT_NAME, ""),
                          ("درس تازه", "متن پیام")])
        image = os.path.join(self.home.runtime, TOAST_IMAGE_NAME)
        for record in shown:
            with self.subTest(summary=record["summary"]):
                self.assertIn("default", record["actions"][::2])
                self.assertEqual(record["actions"], ["default", OPEN_WORD])
                self.assertEqual(record["hints"].get("desktop-entry"), harness.APP_IDENTIFIER)
                self.assertEqual(os.path.realpath(image_file(record["hints"].get("image-path", ""))),
                                 os.path.realpath(image))
        with open(image, "rb") as f:
            self.assertEqual(png_size(f.read()), (128, 128))
        lesson, plain_http, foreign = (r["id"] for r in shown)

        self.hide_main(program)
        notifications.click(lesson)
        self.wait_for_main_at(program, chat_page)
        notifications.click(foreign)
        self.wait_for_main_at(program, HOME_URL)
        # The same notification opens its page again.
        self.hide_main(program)
        notifications.click(lesson)
        self.wait_for_main_at(program, chat_page)
        notifications.click(plain_http)
        self.wait_for_main_at(program, HOME_URL)
        self.assertEqual(self.home.launched_urls(), [], "a click opened something outside the program")

    def test_a_click_hands_the_servers_activation_token_to_the_main_window(self):
        self.home.write_notify_json(STORED_STATE)
        lesson = f"https://{HOME_HOST}/a"
        self.site.set_pending({"body": feed(6, [item(2, "lesson", "body", lesson)])})
        program = self.start()
        self.first_poll(program)
        record, = notifications.wait_for(1, timeout=20)
        self.hide_main(program)
        # The server grants the focus with the click: here an X11 startup id with the click's time.
        notifications.click(record["id"], token=f"lumivaro-test-click_TIME{harness.LATER_USER_TIME}")
        self.wait_for_main_at(program, lesson)
        # The main window came up under the click's user-action time, which the window manager
        # weighs when it decides about the focus.
        window = wait_until(lambda: harness.visible_window_of(program), 10, 0.2, "the main window on the screen")
        self.assertEqual(harness.user_time_of(window), harness.LATER_USER_TIME)

    def test_a_page_notification_reaches_neither_the_desktop_nor_the_tray(self):
        self.home.write_notify_json(STORED_STATE)
        self.site.set_pending({"body": feed(6, [item(2, "from the poller", "body")])})
        program = self.start()
        program.wait_for_window("main", visible=True, timeout=30)
        wait_until(lambda: program.eval("site", "document.readyState === 'complete' && location.href") == HOME_URL,
                   20, 0.2, "the home page")
        # The site's permission row grants notifications to its pages.
        self.assertEqual(program.eval("site", "Notification.requestPermission()"), "granted")
        program.eval("site", "window.pageNotification = new Notification('from the page', {body: 'page body'});"
                             "window.pageNotificationShown = false;"
                             "pageNotification.onshow = () => { window.pageNotificationShown = true; }; null")
        made = time.time()
        request, _ = self.first_poll(program)
        self.assertLess(made, request["time"], "the page's notification came after the poll: nothing to tell")
        # The poller's notification comes after the page's would have: only it is there.
        wait_until(lambda: any(r["summary"] == "from the poller" for r in notifications.records()), 20, 0.2,
                   "the poller's notification")
        self.assertEqual([r["summary"] for r in notifications.records()], ["from the poller"])
        self.assertEqual(len(harness.tray_items_of(program)), 1)
        self.assertIs(program.eval("site", "window.pageNotificationShown"), False)

    def test_notifications_name_the_app_only_with_a_matching_desktop_entry(self):
        self.home.write_notify_json(STORED_STATE)
        applications = self.home.applications
        os.makedirs(os.path.join(applications, "sub"), exist_ok=True)
        for name in (f"sub/{PRODUCT_NAME}.desktop", f"{PRODUCT_NAME}.DESKTOP", "other.desktop",
                     f"{harness.APP_IDENTIFIER}.desktop.bak"):
            open(os.path.join(applications, name), "w").close()
        self.site.set_pending({"body": feed(6, [item(8, "no link", "body")])})
        program = self.start()
        self.first_poll(program)
        record, = notifications.wait_for(1, timeout=20)
        self.assertNotIn("desktop-entry", record["hints"])
        self.assertEqual(record["summary"], "no link")

        self.hide_main(program)
        notifications.click(record["id"])
        self.wait_for_main_at(program, HOME_URL)

    def test_failed_answers_change_nothing(self):
        new_items = feed(9, [item(2, "must not show", "body", f"https://{HOME_HOST}/a")])
        padded = new_items + " " * (FEED_BODY_LIMIT - len(new_items.encode()))
        cases = [  # (what, answer, how long a decoded answer could take to show)
            ("status 500", {"status": 500, "body": new_items}, SETTLE),
            ("not JSON", {"body": "<!doctype html><title>maintenance</title>", "content_type": "text/html"}, SETTLE),
            ("10 MiB body", {"body": padded}, 2 * SETTLE),
        ]
        for what, answer, settle in cases:
            with self.subTest(what):
                self.site.reset()
                notifications.reset()
                home, stored = self.stored_home("failed")
                self.site.set_pending(answer)
                program = self.start(home=home)
                request, started = self.first_poll(program)
                self.assert_first_poll_on_time(request, started)
                self.assertIn(f"since=5&device={STORED_DEVICE}", request["path"])
                time.sleep(settle)  # a decoded answer would have been shown and saved by now
                self.assert_nothing_changed(home, stored, what)
                program.terminate()

        with self.subTest("refused connection"):
            self.site.reset()
            notifications.reset()
            home, stored = self.stored_home("refused")
            self.site.set_pending({"body": new_items})
            with RefusedConnections(topology.SITE_ADDRESS, 443) as watch, self.site.refusing():
                program = self.start(home=home)
                # The poll is the only connection the program makes 8 s after the poller started.
                earliest, _ = self.poller_started(program)
                refused = wait_until(lambda: [t for t, _ in watch.refused() if t >= earliest + POLL_START_DELAY],
                                     30, 0.2, "the poll's connection to be refused")
                wait_until(lambda: time.monotonic() >= refused[0] + SETTLE, SETTLE + 1, 0.1)
                self.assertEqual(self.site.requests(path=PENDING_PATH), [])
            with open(home.notify_json, "rb") as f:
                self.assertEqual(f.read(), stored, "refused: notify.json changed")
            self.assertEqual(notifications.records(), [], "refused: a notification was shown")
            program.terminate()

    def test_an_answer_later_than_the_20_s_time_out_changes_nothing(self):
        home, stored = self.stored_home("late")
        late = 24.0
        self.site.set_pending({"body": feed(9, [item(2, "too late", "body")]), "delay": late})
        program = self.start(home=home)
        request, (earliest, _) = self.first_poll(program)
        # The site keeps the connection until it answers; once the program gives up, it waits closed.
        closed_at = wait_until(lambda: close_wait_sockets_of_site() and time.monotonic(), late, 0.1,
                               "the program to give up on the poll")
        # Not before 20 s from the request's start, which cannot come before the poller's 8 s; past
        # the time-out the test may see the closed connection late.
        self.assertGreaterEqual(closed_at - earliest, POLL_START_DELAY + POLL_TIMEOUT,
                                f"the program gave up {closed_at - request['monotonic']:.1f} s after the request")
        waited = closed_at - request["monotonic"]
        self.assertLessEqual(waited, POLL_TIMEOUT + harness.allowance(0.75),
                             f"the program gave up after {waited:.1f} s")
        wait_until(lambda: time.monotonic() >= request["monotonic"] + late + SETTLE, late + SETTLE + 1, 0.2)
        self.assert_nothing_changed(home, stored, "late answer")

    def test_a_state_file_that_is_no_regular_file_or_is_too_long_gives_the_empty_state(self):
        stored = compact(STORED_STATE)

        def write_padded(path):
            with open(path, "w") as f:
                f.write(stored + " " * (8 * 1024 * 1024))

        cases = [  # (what, how notify.json is made, whether the save then stands in its place)
            ("FIFO", os.mkfifo, True),
            ("link to /dev/zero", lambda path: os.symlink("/dev/zero", path), True),
            ("directory", os.mkdir, False),
            ("valid state padded to 8 MiB", write_padded, True),
        ]
        for what, make, replaced in cases:
            with self.subTest(what):
                self.site.reset()
                notifications.reset()
                home = harness.Home("special")
                os.makedirs(home.app_data, exist_ok=True)
                make(home.notify_json)
                self.site.set_pending({"body": feed(3, [item(1, "not shown", "body")])})
                program = self.start(home=home)
                device = self.assert_fresh_first_poll(program)
                if replaced:
                    self.wait_for_state(home, {"last": 3, "seen": [1], "device": device})
                else:
                    time.sleep(SETTLE)
                    self.assertTrue(stat.S_ISDIR(os.lstat(home.notify_json).st_mode))
                self.assertEqual(notifications.records(), [])
                program.terminate()

    def test_a_stored_device_with_a_space_is_sent_as_a_query_value_and_kept(self):
        self.home.write_notify_json({"last": 5, "seen": [1], "device": "a b"})
        self.site.set_pending({"body": feed(6, [item(2, "new", "body")])})
        program = self.start()
        request, _ = self.first_poll(program)
        self.assertEqual(request["path"], f"{PENDING_PATH}?since=5&device=a%20b")
        self.wait_for_state(self.home, {"last": 6, "seen": [1, 2], "device": "a b"})
        self.assertEqual([r["summary"] for r in notifications.wait_for(1)], ["new"])

    def test_the_state_is_saved_after_the_notifications_are_sent(self):
        self.home.write_notify_json(STORED_STATE)
        # The first notification asks for the server's capabilities on the main thread; a late
        # answer holds both notifications there for a while.
        notifications.set_capabilities_delay(0.5)
        self.site.set_pending({"body": feed(9, [item(2, "first", "a"), item(3, "second", "b")])})
        program = self.start()
        self.first_poll(program)
        self.wait_for_state(self.home, {"last": 9, "seen": [1, 2, 3], "device": STORED_DEVICE})
        saved_at = os.stat(self.home.notify_json).st_mtime
        self.assertEqual([r["summary"] for r in notifications.wait_for(2)], ["first", "second"])
        answered = notifications.capabilities_answers()[0]
        self.assertGreaterEqual(saved_at, answered - FILE_TIME_GRAIN,
                                f"saved {answered - saved_at:.3f} s before the notifications could be sent")

    def test_polls_share_one_connection_and_each_agent_reads_the_ca_bundle_once(self):
        """Waits for the second poll, about two minutes after the first."""
        self.home.write_notify_json(STORED_STATE)
        with FileOpens(CA_BUNDLE) as opens:
            program = self.start()
            first, second = self.site.wait_for_request(host=HOME_HOST, path=PENDING_PATH, count=2, timeout=180)
            warm_up = self.site.requests(method="HEAD", path="/")
            self.assertEqual(sorted(r["host"] for r in warm_up), sorted(harness.SITE_HOSTS))
            self.assertEqual(len({r["connection"] for r in warm_up}), len(harness.SITE_HOSTS))
            # One TLS handshake for both polls, and the bundle parsed by the warm-up's agent and the
            # poller's, not once per connection.
            self.assertEqual(first["connection"], second["connection"])
            self.assertEqual(opens.count(), 2)


if __name__ == "__main__":
    unittest.main()
