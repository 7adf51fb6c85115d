"""The session cookie across a restart: the site sets a lasting lv_s in one run, and the poller of the
next run, started hidden as at login, sends what the web engine holds then: the restored cookie, or
what the site made of it in that run before the poll.

Each run polls once, about 8 s after it starts.
"""

import json
import os
import signal
import subprocess
import time
import unittest
import urllib.parse

import harness
from harness import HOME_HOST, HOME_URL, PENDING_PATH, ProgramTestCase, feed, wait_until

DAY = 86400


def cookie_page(value, max_age):
    return "/cookie?" + urllib.parse.urlencode({"value": value, "max_age": max_age})


class SessionCookieAfterRestart(ProgramTestCase):
    def first_poll(self, program, timeout=25):
        return self.site.wait_for_request(path=PENDING_PATH, count=1, timeout=timeout)[0]

    def set_in_first_run(self, value, max_age):
        """Run 1: the site sets lv_s as its first page loads; the program quits from the tray."""
        self.site.add_page("/", "", host=HOME_HOST, status=302, headers={"Location": cookie_page(value, max_age)})
        program = self.launch()
        wait_until(lambda: {"name": "lv_s", "value": value} in program.cookies(), 20, 0.2, f"lv_s={value} in run 1")
        self.assertEqual(program.quit(), 0)
        self.site.reset()

    def test_the_first_poll_after_a_hidden_restart_carries_the_restored_cookie(self):
        self.set_in_first_run("restored-1", DAY)
        program = self.launch(["--minimized"])
        request = self.first_poll(program)
        self.assertEqual(request["cookie"], "lv_s=restored-1")
        # The engine sends it with its own requests too, and the probe sees what the poller sees.
        home = self.site.requests(host=HOME_HOST, path="/", method="GET")
        self.assertTrue(home and home[0]["cookie"] == "lv_s=restored-1", home)
        self.assertEqual(program.cookies(), [{"name": "lv_s", "value": "restored-1"}])

    def test_what_the_site_makes_of_the_restored_cookie_before_a_poll_wins_over_the_stored_copy(self):
        # In run 2 the site's first page acts on the cookie, well before the first poll and before
        # the engine writes its store again.
        cases = [
            ("removed", cookie_page("gone", 0), None),
            ("replaced", cookie_page("fresh-2", DAY), "lv_s=fresh-2"),
        ]
        for name, page, sent in cases:
            with self.subTest(name):
                self.home = type(self.home)(name)
                self.set_in_first_run("restored-1", DAY)
                self.site.add_page("/", "", host=HOME_HOST, status=302, headers={"Location": page})
                program = self.launch(["--minimized"])
                request = self.first_poll(program)
                self.assertEqual(request["cookie"], sent)
                program.terminate()

    def test_a_stored_cookie_that_has_expired_is_not_sent(self):
        self.set_in_first_run("short-lived", 3)
        time.sleep(4)
        program = self.launch(["--minimized"])
        request = self.first_poll(program)
        self.assertIsNone(request["cookie"])
        self.assertEqual(program.cookies(), [])


class SessionCookieOfTheHomeHost(ProgramTestCase):
    """Any host of the site may set a cookie for the whole domain; only the home host's own lv_s
    says who is signed in, and a domain lv_s counts only without one."""

    def test_a_sub_hosts_domain_cookie_does_not_replace_the_home_hosts_own(self):
        sub_host = f"chat.{HOME_HOST}"
        domain_cookie = f"https://{sub_host}/cookie?" + urllib.parse.urlencode({"value": "x", "domain": HOME_HOST})
        cases = [
            # The home page signs in (host-only), then a sub-host page sets a domain lv_s after it.
            ("own then domain", {"Set-Cookie": "lv_s=real; Secure; Path=/", "Location": domain_cookie},
             2, "lv_s=real"),
            ("domain alone", {"Location": domain_cookie}, 1, "lv_s=x"),
        ]
        for name, headers, count, sent in cases:
            with self.subTest(name):
                self.site.reset()
                self.site.add_page("/", "", host=HOME_HOST, status=302, headers=headers)
                program = self.launch(["--minimized"], home=type(self.home)(name))
                wait_until(lambda: len([c for c in program.cookies() if c["name"] == "lv_s"]) == count, 20, 0.2,
                           f"{count} lv_s cookie(s) for the home host")
                request = self.first_poll(program)
                set_at = self.site.requests(host=sub_host, path="/cookie")[0]["time"]
                self.assertLess(set_at, request["time"], "the sub-host set its cookie only after the poll")
                self.assertEqual(request["cookie"], sent)
                program.terminate()

    def first_poll(self, program, timeout=25):
        return self.site.wait_for_request(path=PENDING_PATH, count=1, timeout=timeout)[0]


class OwnXServer:
    """An X server of the test's own, to end under a running program; the suite's serves the others."""

    def __init__(self, log_dir):
        os.makedirs(log_dir, exist_ok=True)
        read_end, write_end = os.pipe()
        with open(os.path.join(log_dir, "own-xvfb.log"), "ab") as log:
            self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                                          "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.end()
            raise AssertionError("the test's own Xvfb did not start")
        self.display = ":" + number

    def end(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(10)


class TheEndOfTheSession(ProgramTestCase):
    """The desktop ends the program at logout (SIGTERM), with its terminal (SIGHUP), from the keyboard
    (SIGINT), or by its X server going away. The engine writes cookies out lazily, so a sign-in of the
    last seconds before such an end must still last into the next start."""

    def test_a_sign_in_just_before_the_end_lasts_into_the_next_start(self):
        def by_signal(number):
            def end(program, x_server):
                program.proc.send_signal(number)
                return program.wait_exit(30)
            return end

        def by_x_server(program, x_server):
            x_server.end()
            return program.wait_exit(30)

        cases = [("SIGTERM", by_signal(signal.SIGTERM), 0), ("SIGHUP", by_signal(signal.SIGHUP), 0),
                 ("SIGINT", by_signal(signal.SIGINT), 0), ("X server", by_x_server, 1)]
        for name, end, status in cases:
            with self.subTest(name):
                home = harness.Home(name.replace(" ", "-"))
                x_server = OwnXServer(self.artifacts)
                self.addCleanup(x_server.end)
                self.site.reset()
                self.site.set_pending({"body": feed(5, [{"id": 1, "title": "t", "body": "b", "url": HOME_URL}])})
                program = self.launch(["--minimized"], home=home, env={"DISPLAY": x_server.display})
                self.site.wait_for_request(path=PENDING_PATH, count=1, timeout=25)
                state = wait_until(lambda: (home.read_notify_json() or {}).get("last") == 5 and home.read_notify_json(),
                                   15, 0.2, "the state of the first poll")
                program.eval("site", f"location.href = {json.dumps(cookie_page('signed-in', DAY))}; null")
                wait_until(lambda: {"name": "lv_s", "value": "signed-in"} in program.cookies(), 20, 0.2,
                           "the sign-in")
                time.sleep(2)

                self.assertEqual(end(program, x_server), status, program.output()[-3000:])
                self.assertEqual(home.read_notify_json(), state)

                self.site.reset()
                program = self.launch(["--minimized"], home=home)
                request = self.site.wait_for_request(path=PENDING_PATH, count=1, timeout=25)[0]
                self.assertEqual(request["cookie"], "lv_s=signed-in")
                self.assertEqual(request["path"], f"{PENDING_PATH}?since=5&device={state['device']}")
                self.assertEqual(program.quit(), 0)


if __name__ == "__main__":
    unittest.main()
