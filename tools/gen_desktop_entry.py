#!/usr/bin/env python3
"""Generates the program's desktop entry from config/app.json.

    gen_desktop_entry.py --app config/app.json --out generated/top.lumivaro.app.desktop.in

The program's installed path is known only when installing: the Exec line holds the placeholder
@LUMIVARO_DESKTOP_EXEC@, which cmake/InstallDesktopEntry.cmake fills with the quoted path.
"""

import argparse
import json
import sys

from generated_file import write_if_changed

EXEC_PLACEHOLDER = "@LUMIVARO_DESKTOP_EXEC@"


class ConfigError(Exception):
    pass


def escape_value(text):
    """The escapes every string value of a desktop entry has; a leading space would be dropped."""
    if any(ord(c) < 0x20 and c not in "\n\t\r" for c in text):
        raise ConfigError(f"control character in {text!r}")
    out = text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t").replace("\r", "\\r")
    if out.startswith(" "):
        out = "\\s" + out[1:]
    return out


def require_text(record, key, where):
    value = record.get(key)
    if not isinstance(value, str) or not value:
        raise ConfigError(f"{where}: \"{key}\" must be a text that is not empty")
    return value


def entry_text(app_path):
    try:
        with open(app_path, encoding="utf-8") as f:
            app = json.load(f)
    except (OSError, ValueError) as e:
        raise ConfigError(f"{app_path}: {e}")
    identifier = require_text(app, "identifier", app_path)
    # The entry and the icons are named after the identifier; the desktop looks them up by it.
    if any(c in identifier for c in "/\\ \t\n") or identifier.startswith("."):
        raise ConfigError(f"{app_path}: identifier {identifier!r} cannot name a file")
    package = app.get("package information", {})
    lines = [
        "[Desktop Entry]",
        "Type=Application",
        "Version=1.4",
        "Name=" + escape_value(require_text(app, "product name", app_path)),
    ]
    if isinstance(package.get("description"), str) and package["description"]:
        lines.append("Comment=" + escape_value(package["description"]))
    lines += [
        "Exec=" + EXEC_PLACEHOLDER,
        "Icon=" + escape_value(identifier),
        "Terminal=false",
        "Categories=Education;",
    ]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    try:
        text = entry_text(args.app)
    except ConfigError as e:
        print(f"gen_desktop_entry: {e}", file=sys.stderr)
        return 1
    write_if_changed(args.out, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
