"""The end-to-end harness itself: sealed network, fixture site, bus fixtures, and the program's
start, window and quit."""

import json
import os
import shutil
import socket
import ssl
import subprocess
import time
import unittest

import harness
from harness import HOME_HOST, ProgramTestCase, topology


def curl(*args, timeout=15):
    return subprocess.run(["curl", "-sS", "--max-time", "10", *args], capture_output=True, text=True, timeout=timeout)


class NetworkAndSite(ProgramTestCase):
    needs_program = False

    def test_site_hosts_answer_over_https_with_the_test_ca(self):
        for host in topology.SITE_HOSTS + topology.FOREIGN_HOSTS[:1]:
            with self.subTest(host=host):
                done = curl("-o", "/dev/null", "-w", "%{http_code}", f"https://{host}/")
                self.assertEqual((done.returncode, done.stdout), (0, "200"), done.stderr)
        logged = self.site.requests(path="/")
        self.assertEqual([r["host"] for r in logged], list(topology.SITE_HOSTS + topology.FOREIGN_HOSTS[:1]))
        self.assertTrue(logged[0]["user_agent"].startswith("curl/"))

    def test_broken_hosts_fail_the_way_their_names_say(self):
        cases = [
            (f"https://{topology.BADCERT_HOST}/", 60),                        # untrusted certificate
            (f"https://{topology.NOWHERE_HOST}/", 6),                         # does not resolve
            (f"https://{topology.REFUSED_HOST}/", 7),                         # refused
            (f"https://{HOME_HOST}:{topology.REFUSED_PORT}/", 7),             # refused port
        ]
        for url, curl_code in cases:
            with self.subTest(url=url):
                self.assertEqual(curl(url).returncode, curl_code)
        # The untrusted host still answers when its own authority is the one trusted.
        done = curl("--cacert", os.path.join(harness.RUN, "pki", "untrusted-ca.pem"),
                    f"https://{topology.BADCERT_HOST}/")
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_nothing_outside_the_namespace_is_reachable(self):
        with self.assertRaises(OSError):
            socket.create_connection(("10.255.255.1", 443), timeout=2)

    def test_request_log_cookie_and_scripted_pending_answers(self):
        done = curl("-i", f"https://{HOME_HOST}/cookie?value=abc")
        self.assertIn("lv_s=abc; Secure; Path=/", done.stdout)
        self.site.set_pending({"status": 500, "body": "oops"}, {"body": harness.feed(7, [])})
        pending = f"https://{HOME_HOST}/api/notifications/pending?since=0"
        first = curl("-w", " %{http_code}", "-H", "Cookie: lv_s=abc", "-A", "probe-agent", pending)
        second = curl(pending)
        third = curl(pending)
        self.assertEqual(first.stdout, "oops 500")
        self.assertEqual(json.loads(second.stdout), {"last": 7, "items": []})
        self.assertEqual(json.loads(third.stdout), {"last": 0, "items": []})
        logged = self.site.requests(path=harness.PENDING_PATH)
        self.assertEqual(len(logged), 3)
        self.assertEqual((logged[0]["cookie"], logged[0]["user_agent"]), ("lv_s=abc", "probe-agent"))
        self.assertEqual(logged[0]["path"], "/api/notifications/pending?since=0")
        head = curl("-I", f"https://chat.{HOME_HOST}/")
        self.assertIn("200", head.stdout.splitlines()[0])
        self.assertEqual(self.site.requests(method="HEAD")[0]["host"], f"chat.{HOME_HOST}")

    def test_site_can_refuse_connections_for_a_while(self):
        with self.site.refusing():
            self.assertEqual(curl(f"https://{HOME_HOST}/").returncode, 7)
        self.assertEqual(curl(f"https://{HOME_HOST}/").returncode, 0)

    def test_hanging_answer_never_comes(self):
        self.site.set_pending({"hang": True})
        done = curl("--max-time", "1", f"https://{HOME_HOST}{harness.PENDING_PATH}")
        self.assertEqual(done.returncode, 28)  # timed out

    def test_proxy_logs_connect_targets_in_order(self):
        proxy = harness.proxy()
        for host in (f"quiz.{HOME_HOST}", HOME_HOST):
            done = curl("-I", "--proxy", proxy.url, f"https://{host}/")
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(proxy.targets(), [f"quiz.{HOME_HOST}:443", f"{HOME_HOST}:443"])

    def test_python_tls_trusts_the_test_ca_through_the_system_bundle(self):
        context = ssl.create_default_context(cafile="/etc/ssl/certs/ca-certificates.crt")
        with socket.create_connection((HOME_HOST, 443), timeout=5) as raw:
            with context.wrap_socket(raw, server_hostname=HOME_HOST) as tls:
                self.assertEqual(tls.version()[:3], "TLS")


class BusFixtures(ProgramTestCase):
    needs_program = False

    def gdbus_notify(self, summary, hints="{}"):
        done = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
             "--object-path", "/org/freedesktop/Notifications",
             "--method", "org.freedesktop.Notifications.Notify",
             "smoke", "0", "", summary, "body <b>x</b>", "['default', 'Open']", hints, "5000"],
            capture_output=True, text=True, check=True)
        return int(done.stdout.strip().strip("(),").split()[-1])

    def test_notification_server_records_and_clicks(self):
        notification_id = self.gdbus_notify("hello", "{'image-path': <'/tmp/x.png'>, 'desktop-entry': <'top.lumivaro.app'>}")
        monitor = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", "org.freedesktop.Notifications"],
                                   stdout=subprocess.PIPE, text=True)
        try:
            time.sleep(0.5)  # the monitor subscribes
            harness.notifications.click(notification_id)
            line = ""
            while "ActionInvoked" not in line:
                line = monitor.stdout.readline()
            self.assertIn(f"(uint32 {notification_id}, 'default')", line)
        finally:
            monitor.terminate()
            monitor.wait(5)
            monitor.stdout.close()
        record, = harness.notifications.records()
        self.assertEqual((record["app_name"], record["summary"], record["actions"]), ("smoke", "hello", ["default", "Open"]))
        self.assertEqual(record["hints"], {"image-path": "/tmp/x.png", "desktop-entry": "top.lumivaro.app"})

    def test_capabilities_can_be_narrowed(self):
        harness.notifications.set_capabilities(["actions", "body"])
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                               "--object-path", "/org/freedesktop/Notifications",
                               "--method", "org.freedesktop.Notifications.GetCapabilities"],
                              capture_output=True, text=True, check=True)
        self.assertEqual(done.stdout.strip(), "(['actions', 'body'],)")

    def test_tray_watcher_reports_a_host(self):
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                               "--object-path", "/StatusNotifierWatcher", "--method",
                               "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                               "IsStatusNotifierHostRegistered"], capture_output=True, text=True, check=True)
        self.assertEqual(done.stdout.strip(), "(<true>,)")


class TheProgram(ProgramTestCase):
    def test_starts_shows_a_window_and_quits_with_zero(self):
        program = self.launch()
        window = program.wait_for_window("main", visible=True, timeout=30)
        self.assertGreater(window["width"], 0)
        self.screenshot("main")
        self.assertEqual(program.quit(), 0)

    def test_real_mouse_click_follows_a_link_in_site(self):
        program = self.launch()
        program.wait_for_window("main", visible=True, timeout=30)
        harness.wait_until(lambda: program.eval("site", "document.readyState") == "complete"
                           and program.eval("site", "!!document.querySelector('#to-a')"), 20,
                           message="the fixture home page in site")
        program.click_element("site", "#to-a")
        self.site.wait_for_request(host=HOME_HOST, path="/a")
        program.wait_for_url("site", harness.HOME_URL + "a")

    def test_tray_icon_registers_on_the_bus(self):
        program = self.launch()
        item = harness.tray_item_of(program)
        labels = [entry["label"].replace("&", "") for entry in item.menu_items() if entry["type"] != "separator"]
        probe_menu = program.state()["tray"]["menu"]
        self.assertEqual(labels, [entry["label"] for entry in probe_menu])
        # Choosing the probe's last entry ("quit") through the desktop's menu protocol ends the program.
        item.click_menu(probe_menu[-1]["label"])
        self.assertEqual(program.wait_exit(), 0)

    def test_probe_path_holding_anything_but_a_socket_is_refused_and_left_alone(self):
        kept = os.path.join(self.home.path, "kept.txt")
        with open(kept, "w") as f:
            f.write("kept")
        cases = [("file", lambda path: shutil.copy(kept, path)), ("link", lambda path: os.symlink(kept, path)),
                 ("folder", os.mkdir)]
        for kind, make in cases:
            with self.subTest(kind=kind):
                path = os.path.join(self.home.path, "probe-" + kind)
                make(path)
                before = os.lstat(path)
                program = harness.Program(home=self.home, env={"LUMIVARO_PROBE": path}, log_dir=self.artifacts,
                                          probe=False)
                self.programs.append(program.start())
                self.assertEqual(program.wait_exit(), 2, program.output())
                self.assertIn("exists and is not a socket", program.output())
                after = os.lstat(path)
                self.assertEqual((after.st_ino, after.st_mode, after.st_mtime_ns),
                                 (before.st_ino, before.st_mode, before.st_mtime_ns))
        with open(kept) as f:
            self.assertEqual(f.read(), "kept")
        # A socket an earlier run left behind is taken over.
        program = harness.Program(home=self.home, log_dir=self.artifacts)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as stale:
            stale.bind(program.probe_path)
        self.programs.append(program.start())
        self.assertIn("windows", program.wait_for_probe())


if __name__ == "__main__":
    unittest.main()
