"""The tray icon as the desktop's panel meets it: on the session bus a StatusNotifierItem with a
com.canonical.dbusmenu menu, registered with whichever watcher is there, also one that comes late
or comes back; without a watcher, an icon in the X11 embedding tray."""

import os
import subprocess
import time
import unittest

import dbus

import harness
from harness import APP_IDENTIFIER, PRODUCT_NAME, ProgramTestCase

OPEN_LABEL = "باز کردن لومیوا"
QUIT_LABEL = "خروج"
MENU_IFACE = "com.canonical.dbusmenu"
ITEM_IFACE = "org.kde.StatusNotifierItem"


def labels(item):
    return [entry["label"] for entry in item.menu_items() if entry["type"] != "separator"]


class LateWatcher(ProgramTestCase):
    def test_item_registers_with_a_watcher_that_comes_late_and_with_the_next_one(self):
        with harness.no_watcher() as start_watcher:
            program = self.launch(["--minimized"])
            harness.wait_until(lambda: program.state()["tray"]["exists"], 10, 0.1, "the tray icon")
            harness.wait_until(lambda: program.elapsed() >= 2.0, 5, 0.05, "2 s after the start")
            first = start_watcher()
            item = harness.tray_item_of(program, timeout=5)
            self.assertEqual(str(item.property("Title")), PRODUCT_NAME)
            self.assertEqual(labels(item), [OPEN_LABEL, QUIT_LABEL])
            item.click_menu(OPEN_LABEL)
            program.wait_for_window("main", visible=True, timeout=10)
            program.close_window("main")
            program.wait_for_window("main", visible=False, timeout=10)

            # The panel ends and another starts: the same icon, menu and clicks come back.
            first.stop()
            harness.wait_until(lambda: harness.watcher_owner() is None, 10, 0.05, "the first watcher to go")
            start_watcher()
            item = harness.tray_item_of(program, timeout=5)
            self.assertEqual(str(item.property("Title")), PRODUCT_NAME)
            self.assertEqual(labels(item), [OPEN_LABEL, QUIT_LABEL])
            item.activate()
            program.wait_for_window("main", visible=True, timeout=10)
            self.assertEqual(len(harness.tray_items_of(program)), 1)
            item.click_menu(QUIT_LABEL)
            self.assertEqual(program.wait_exit(), 0)


def visible_windows_of_program():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "Lumivaro"], capture_output=True,
                           text=True)
    return found.stdout.split()


class EmbeddingTray(ProgramTestCase):
    """Where no watcher is on the bus, the icon sits in an X11 embedding tray, and hands over to the
    bus item once a watcher comes."""

    def start_x11_tray(self):
        log = open(os.path.join(self.artifacts, "trayer.log"), "ab")
        tray = subprocess.Popen(["trayer", "--edge", "bottom", "--widthtype", "pixel", "--width", "200"],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        log.close()

        def stop():
            tray.terminate()
            tray.wait(5)
        self.addCleanup(stop)
        harness.wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"],
                                                  capture_output=True).returncode == 0, 10, 0.1, "the X11 tray")

    def test_icon_sits_in_an_x11_tray_until_a_watcher_comes(self):
        os.makedirs(self.artifacts, exist_ok=True)
        with harness.no_watcher() as start_watcher:
            self.start_x11_tray()
            program = self.launch(["--minimized"])
            # With `main` hidden and no splash, the program's only visible window is its tray icon.
            icon = harness.wait_until(visible_windows_of_program, 10, 0.1, "the icon in the X11 tray")
            self.assertEqual(len(icon), 1)
            subprocess.run(["xdotool", "mousemove", "--window", icon[0], "5", "5", "click", "1"], check=True)
            program.wait_for_window("main", visible=True, timeout=10)
            program.close_window("main")
            program.wait_for_window("main", visible=False, timeout=10)

            start_watcher()
            item = harness.tray_item_of(program, timeout=5)
            harness.wait_until(lambda: not visible_windows_of_program(), 5, 0.1, "the icon to leave the X11 tray")
            self.assertEqual(len(harness.tray_items_of(program)), 1)
            item.click_menu(QUIT_LABEL)
            self.assertEqual(program.wait_exit(), 0)


class ItemOnTheBus(ProgramTestCase):
    """What a panel reads and calls, answered the way the protocols say."""

    def test_item_and_menu_answer_a_panel(self):
        program = self.launch(["--minimized"])
        item = harness.tray_item_of(program)
        tray = program.state()["tray"]

        properties = dbus.Interface(item._item(), "org.freedesktop.DBus.Properties").GetAll(ITEM_IFACE)
        for name, value in [("Category", "ApplicationStatus"), ("Id", APP_IDENTIFIER), ("Title", PRODUCT_NAME),
                            ("Status", "Active"), ("ItemIsMenu", False)]:
            with self.subTest(property=name):
                self.assertEqual(properties[name], value)
        tip_icon, tip_pixmaps, tip_title, tip_text = properties["ToolTip"]
        self.assertEqual((str(tip_title), str(tip_text)), (PRODUCT_NAME, ""))
        w, h = tray["icon_width"], tray["icon_height"]
        pixmaps = [bytes(data) for pw, ph, data in properties["IconPixmap"] if (int(pw), int(ph)) == (w, h)]
        self.assertEqual([len(data) for data in pixmaps], [w * h * 4])
        # ARGB, alpha first: the icon's corners are see-through, its middle is opaque.
        data = pixmaps[0]
        self.assertEqual(data[0], 0)
        self.assertEqual(data[((h // 2) * w + w // 2) * 4], 255)

        menu = item._menu()
        menu_properties = dbus.Interface(menu, "org.freedesktop.DBus.Properties").GetAll(MENU_IFACE)
        self.assertGreaterEqual(int(menu_properties["Version"]), 3)  # with the group calls
        self.assertEqual(str(menu_properties["Status"]), "normal")
        self.assertIn(str(menu_properties["TextDirection"]), ("ltr", "rtl"))

        call = lambda method, *args: getattr(menu, method)(*args, dbus_interface=MENU_IFACE)
        _, (root, _, children) = call("GetLayout", 0, -1, [])
        self.assertEqual(int(root), 0)
        entries = [(int(i), dict(p), list(c)) for i, p, c in children]
        self.assertEqual([(p["label"], bool(p["enabled"]), bool(p["visible"]), c) for _, p, c in entries],
                         [(OPEN_LABEL, True, True, []), (QUIT_LABEL, True, True, [])])
        ids = [i for i, _, _ in entries]
        self.assertEqual(list(call("GetLayout", 0, 0, [])[1][2]), [])
        self.assertEqual([sorted(p) for _, p, _ in call("GetLayout", 0, 1, ["label"])[1][2]], [["label"], ["label"]])
        self.assertEqual([(int(i), str(p["label"])) for i, p in call("GetGroupProperties", ids, ["label"])],
                         list(zip(ids, [OPEN_LABEL, QUIT_LABEL])))
        self.assertEqual(str(call("GetProperty", ids[1], "label")), QUIT_LABEL)
        self.assertFalse(call("AboutToShow", 0))
        self.assertEqual(list(call("EventGroup", [(ids[0], "hovered", dbus.Int32(0, variant_level=1), 0)])), [])
        unknown = max(ids) + 100
        for method, args in [("GetLayout", (unknown, -1, [])), ("GetProperty", (unknown, "label")),
                             ("Event", (unknown, "clicked", dbus.Int32(0, variant_level=1), 0)),
                             ("EventGroup", ([(unknown, "clicked", dbus.Int32(0, variant_level=1), 0)],)),
                             ("AboutToShow", (unknown,))]:
            with self.subTest(unknown_id=method):
                with self.assertRaises(dbus.DBusException):
                    call(method, *args)

        # The middle button does nothing; the left one shows `main`; the menu's quit ends with 0.
        item.secondary_activate()
        time.sleep(1.0)
        self.assertFalse(program.window("main")["visible"])
        item.activate(10, 20)
        program.wait_for_window("main", visible=True, timeout=10)
        self.assertEqual(len(harness.tray_items_of(program)), 1)
        call("Event", ids[1], "clicked", dbus.Int32(0, variant_level=1), 0)
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
