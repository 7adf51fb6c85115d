"""The program installed as a desktop program: `cmake --install` of the build under test puts the
program, its desktop entry and its icons under a prefix; a per-user install into a throwaway home's
~/.local gives its notifications the program's identity."""

import configparser
import os
import struct
import subprocess
import time
import unittest

import harness
from harness import APP_IDENTIFIER, HOME_HOST, PENDING_PATH, ProgramTestCase, feed, notifications

PRODUCT_NAME = "لومیوا"
ENTRY_NAME = f"{APP_IDENTIFIER}.desktop"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
STORED_STATE = {"last": 5, "seen": [1], "device": "0b1c2d3e-4f50-4a61-8b72-8c9dae0f1a2b"}


def build_dir():
    """The build of the program under test: from ctest, or the folder holding the program."""
    folder = os.environ.get("LUMIVARO_BUILD_DIR") or os.path.dirname(harness.BIN)
    if not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        raise unittest.SkipTest(f"no CMake build at {folder}")
    return folder


def install(prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    done = subprocess.run(["cmake", "--install", build_dir(), "--prefix", prefix], env=env, capture_output=True,
                          text=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"cmake --install failed:\n{done.stdout}\n{done.stderr}")


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys of desktop entries are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_string(f.read())
    return parser["Desktop Entry"]


def exec_arguments(value):
    """The argument list of an Exec value, by the desktop entry rules: the string escapes first,
    then the quoting (inside double quotes \\ escapes ", `, $ and \\), and %% is a single %."""
    text, i = "", 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            text += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1])
            i += 2
        else:
            text += value[i]
            i += 1
    arguments, current, quoted, started, i = [], "", False, False, 0
    while i < len(text):
        c = text[i]
        if quoted and c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
            current += text[i + 1]
            i += 1
        elif c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if started:
                arguments.append(current)
            current, started = "", False
        elif c == "%":
            if text[i + 1:i + 2] != "%":
                raise AssertionError(f"field code in {value!r}")
            current += "%"
            started = True
            i += 1
        else:
            current += c
            started = True
        i += 1
    if quoted:
        raise AssertionError(f"unterminated quote in {value!r}")
    if started:
        arguments.append(current)
    return arguments


def png_size(path):
    with open(path, "rb") as f:
        data = f.read(24)
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    return struct.unpack(">II", data[16:24])


class InstalledProgram(harness.Program):
    """The installed copy of the program, started by the path its desktop entry names. It runs
    without the test probe: what it does shows on the session bus and the fixture site."""

    def __init__(self, path, **kwargs):
        super().__init__(probe=False, **kwargs)
        self.path = path

    def start(self):
        log = open(self.log_path, "ab")
        self.started_at = time.monotonic()
        self.proc = subprocess.Popen([self.path] + self.args, env=self.env, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=subprocess.STDOUT)
        log.close()
        return self


class Install(ProgramTestCase):

    def check_layout(self, root, prefix):
        """Checks what an install with `prefix` put under `root` (the prefix, or DESTDIR + prefix);
        returns the program's path as its entry names it."""
        program = os.path.join(root, "bin", "Lumivaro")
        self.assertTrue(os.access(program, os.X_OK), f"{program} is not an installed program")
        # Nothing of the program's own for the engine: its processes run the engine's helper.
        self.assertFalse(os.path.exists(os.path.join(root, "libexec")))
        entry_path = os.path.join(root, "share", "applications", ENTRY_NAME)
        validated = subprocess.run(["desktop-file-validate", entry_path], capture_output=True, text=True)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))

        entry = desktop_entry(entry_path)
        self.assertEqual(entry.get("Type"), "Application")
        self.assertEqual(entry.get("Name"), PRODUCT_NAME)
        self.assertEqual(entry.get("Icon"), APP_IDENTIFIER)
        arguments = exec_arguments(entry["Exec"])
        self.assertEqual(arguments, [os.path.join(prefix, "bin", "Lumivaro")])
        for size in ICON_SIZES:
            icon = os.path.join(root, "share", "icons", "hicolor", f"{size}x{size}", "apps", f"{APP_IDENTIFIER}.png")
            with self.subTest(icon=icon):
                self.assertEqual(png_size(icon), (size, size))
        return arguments[0]

    def test_install_puts_program_entry_and_icons_under_the_prefix(self):
        # Quoting matters: a prefix with a space, a dollar, a quote, a back-quote and a percent sign.
        prefix = '/opt/lu mi $va"ro`x%y'
        staging = os.path.join(self.home.path, "stage")
        cases = [
            ("per user", os.path.join(self.home.path, ".local"), None),
            ("staged for packaging", prefix, staging),
        ]
        for name, where, destdir in cases:
            with self.subTest(name):
                install(where, destdir)
                root = destdir + where if destdir else where
                self.assertEqual(self.check_layout(root, where), os.path.join(where, "bin", "Lumivaro"))
        self.assertFalse(os.path.exists(prefix), "a staged install wrote outside its DESTDIR")

    def test_after_a_per_user_install_notifications_carry_the_programs_identity(self):
        install(os.path.join(self.home.path, ".local"))
        program = self.check_layout(os.path.join(self.home.path, ".local"), os.path.join(self.home.path, ".local"))
        # The user's applications folder is where the desktop, and the program, look for the entry.
        self.assertEqual(os.path.join(self.home.data, "applications", ENTRY_NAME),
                         os.path.join(self.home.path, ".local", "share", "applications", ENTRY_NAME))

        self.home.write_notify_json(STORED_STATE)
        self.site.set_pending({"body": feed(6, [{"id": 8, "title": "installed", "body": "body"}])})
        installed = InstalledProgram(program, home=self.home, log_dir=self.artifacts).start()
        self.programs.append(installed)
        self.site.wait_for_request(host=HOME_HOST, path=PENDING_PATH, timeout=40)
        try:
            record, = notifications.wait_for(1, timeout=20)
        except AssertionError as error:
            raise AssertionError(f"{error}\nprogram output:\n{installed.output()[-3000:]}")
        self.assertEqual(record["summary"], "installed")
        self.assertEqual(record["hints"].get("desktop-entry"), APP_IDENTIFIER)
        # The installed program's engine runs the engine's own helper.
        executables = harness.engine_executables(installed.pid)
        self.assertEqual({os.path.basename(e) for e in executables}, {harness.ENGINE_PROCESS}, executables)
        self.assertFalse(any(e.startswith(self.home.path) for e in executables), executables)


if __name__ == "__main__":
    unittest.main()
