#!/usr/bin/env python3
"""Generates the C++ of the application context from config/ and the shell's command list.

    gen_context.py --app config/app.json --commands src/shell/commands.json
                   --out generated/lumivaro_context_tables.cpp CAPABILITY.json...

Anything the shell cannot honour (declared windows, a content-security policy, a tray icon,
plugin settings, remote grants, an unknown permission or key) stops the build instead of being
dropped.
"""

import argparse
import json
import sys

from generated_file import write_if_changed

# The services the program registers; the core manifest's default set names only the shell's own
# command groups.
SERVICE_GROUPS = {"autostart", "notification"}


class ConfigError(Exception):
    pass


def cpp_string(text):
    """A C++ string literal; bytes outside printable ASCII become three-digit octal escapes."""
    out = ['"']
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % byte)
    out.append('"')
    return "".join(out)


def cpp_list(texts):
    return "{" + ", ".join(cpp_string(t) for t in texts) + "}"


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise ConfigError(f"{path}: {e}")


def require(record, key, kind, where):
    if key not in record:
        raise ConfigError(f"{where}: missing \"{key}\"")
    value = record[key]
    if not isinstance(value, kind):
        raise ConfigError(f"{where}: \"{key}\" has the wrong type")
    return value


# The keys of the configuration record, and of its package information. The package's name and
# version are the record's product name and version once more.
APP_KEYS = {"product name", "main binary name", "version", "identifier", "front-end folder", "bundle icons",
            "global script object", "windows", "content-security policy", "tray icon", "plugin configuration",
            "package information"}
PACKAGE_KEYS = {"authors", "description", "build package name"}


def refuse_unknown(record, known, where):
    unknown = sorted(set(record) - known)
    if unknown:
        raise ConfigError(f"{where}: unknown key \"{unknown[0]}\"")


def read_app(path):
    app = load_json(path)
    if not isinstance(app, dict):
        raise ConfigError(f"{path}: expected an object")
    refuse_unknown(app, APP_KEYS, path)
    cfg = {
        "product_name": require(app, "product name", str, path),
        "main_binary_name": require(app, "main binary name", str, path),
        "version": require(app, "version", str, path),
        "identifier": require(app, "identifier", str, path),
        "frontend_dist": require(app, "front-end folder", str, path),
        "bundle_icons": require(app, "bundle icons", list, path),
        "global_script_object": require(app, "global script object", bool, path),
    }
    if app.get("windows", []) != []:
        raise ConfigError(f"{path}: windows are made in code; the list must be empty")
    if app.get("content-security policy") is not None:
        raise ConfigError(f"{path}: no content-security policy is supported for the local pages")
    if app.get("tray icon") is not None:
        raise ConfigError(f"{path}: the tray icon is made in code")
    if app.get("plugin configuration", {}) != {}:
        raise ConfigError(f"{path}: services are configured in code")
    package = require(app, "package information", dict, path)
    refuse_unknown(package, PACKAGE_KEYS, path + " (package information)")
    cfg["description"] = require(package, "description", str, path)
    cfg["package_name"] = require(package, "build package name", str, path)
    cfg["authors"] = require(package, "authors", str, path)
    if not all(isinstance(i, str) for i in cfg["bundle_icons"]):
        raise ConfigError(f"{path}: bundle icons must be texts")
    return cfg


def permission_name(command):
    return command.replace("_", "-")


def build_manifests(commands_path):
    groups = load_json(commands_path)
    if not isinstance(groups, dict):
        raise ConfigError(f"{commands_path}: expected an object of command groups")
    manifests = []
    for group, commands in groups.items():
        if not isinstance(commands, list) or not all(isinstance(c, str) for c in commands):
            raise ConfigError(f"{commands_path}: group {group} must list command names")
        permissions = []
        for command in commands:
            permissions.append(("allow-" + permission_name(command), [command], []))
            permissions.append(("deny-" + permission_name(command), [], [command]))
        default_set = ["allow-" + permission_name(c) for c in commands]
        manifests.append({"name": group, "permissions": permissions, "default": default_set})
    core_default = [m["name"] + ":default" for m in manifests if m["name"] not in SERVICE_GROUPS]
    return [{"name": "core", "permissions": [], "default": core_default}] + manifests


def resolve_capability(path, manifests, resolved):
    cap = load_json(path)
    ident = require(cap, "identifier", str, path)
    windows = require(cap, "windows", list, path)
    webviews = require(cap, "webviews", list, path)
    if require(cap, "local", bool, path) is not True:
        raise ConfigError(f"{path}: only grants for local pages are supported")
    for label in windows + webviews:
        if not isinstance(label, str):
            raise ConfigError(f"{path}: labels must be texts")
    by_name = {m["name"]: m for m in manifests}

    def expand(identifier, seen):
        group, sep, name = identifier.partition(":")
        if not sep or group not in by_name:
            raise ConfigError(f"{path} ({ident}): unknown permission {identifier}")
        manifest = by_name[group]
        if name == "default":
            if identifier in seen:
                raise ConfigError(f"{path}: {identifier} refers to itself")
            for entry in manifest["default"]:
                full = entry if ":" in entry else group + ":" + entry
                yield from expand(full, seen | {identifier})
            return
        for perm_name, allow, deny in manifest["permissions"]:
            if perm_name == name:
                yield group, allow, deny
                return
        raise ConfigError(f"{path} ({ident}): unknown permission {identifier}")

    for identifier in require(cap, "permissions", list, path):
        if not isinstance(identifier, str):
            raise ConfigError(f"{path}: permissions must be texts")
        for group, allow, deny in expand(identifier, frozenset()):
            grant = (tuple(windows), tuple(webviews))
            for kind, commands in (("allowed", allow), ("denied", deny)):
                for command in commands:
                    entry = resolved.setdefault(group + "." + command, {"allowed": [], "denied": []})
                    if grant not in entry[kind]:
                        entry[kind].append(grant)


def generate(cfg, manifests, resolved):
    out = []
    w = out.append
    w("// Generated by tools/gen_context.py from config/ and src/shell/commands.json; do not edit.")
    w('#include "context/generated_context.h"')
    w('#include "context/identity.h"')
    w("")
    w("#include <initializer_list>")
    w("#include <string_view>")
    w("#include <utility>")
    w("")
    w("namespace lumivaro {")
    w("")
    w("// The configuration and the program's identity constants must tell the same story.")
    for constant, key in (("PRODUCT_NAME", "product_name"), ("MAIN_BINARY_NAME", "main_binary_name"),
                          ("APP_VERSION", "version"), ("APP_IDENTIFIER", "identifier"),
                          ("PACKAGE_DESCRIPTION", "description"), ("BUILD_PACKAGE_NAME", "package_name")):
        w(f'static_assert({constant} == std::string_view({cpp_string(cfg[key])}), "config/app.json and identity.h disagree on {constant}");')
    w("")
    w("namespace {")
    w("")
    w("shell::Grant local_grant(std::initializer_list<std::string_view> windows,")
    w("                         std::initializer_list<std::string_view> webviews) {")
    w("  shell::Grant grant;")
    w("  grant.context = shell::ExecutionContext::Local;")
    w("  for (auto label : windows) grant.windows.push_back(compile_label_pattern(label));")
    w("  for (auto label : webviews) grant.webviews.push_back(compile_label_pattern(label));")
    w("  return grant;")
    w("}")
    w("")
    w("}  // namespace")
    w("")
    w("shell::AppConfig generated_app_config() {")
    w("  shell::AppConfig config;")
    for key in ("product_name", "main_binary_name", "version", "identifier", "frontend_dist"):
        w(f"  config.{key} = {cpp_string(cfg[key])};")
    w(f"  config.bundle_icons = {cpp_list(cfg['bundle_icons'])};")
    w(f"  config.global_script_object = {'true' if cfg['global_script_object'] else 'false'};")
    w("  return config;")
    w("}")
    w("")
    w("PackageTexts generated_package_texts() {")
    w(f"  return PackageTexts{{{cpp_string(cfg['product_name'])}, {cpp_string(cfg['version'])}, "
      f"{cpp_string(cfg['authors'])}, {cpp_string(cfg['description'])}, {cpp_string(cfg['package_name'])}}};")
    w("}")
    w("")
    w("shell::PermissionTables generated_permission_tables() {")
    w("  shell::PermissionTables tables;")
    for m in manifests:
        w("  {")
        w("    shell::PermissionManifest manifest;")
        w(f"    manifest.name = {cpp_string(m['name'])};")
        for name, allow, deny in m["permissions"]:
            w(f"    manifest.permissions.push_back({{{cpp_string(name)}, {cpp_list(allow)}, {cpp_list(deny)}}});")
        w(f"    manifest.default_set = {cpp_list(m['default'])};")
        w("    tables.manifests.push_back(std::move(manifest));")
        w("  }")
    for command in sorted(resolved):
        entry = resolved[command]
        w("  {")
        w("    shell::ResolvedCommand command;")
        w(f"    command.command = {cpp_string(command)};")
        for kind in ("allowed", "denied"):
            for windows, webviews in entry[kind]:
                w(f"    command.{kind}.push_back(local_grant({cpp_list(windows)}, {cpp_list(webviews)}));")
        w("    tables.commands.push_back(std::move(command));")
        w("  }")
    w("  return tables;")
    w("}")
    w("")
    w("}  // namespace lumivaro")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--commands", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("capabilities", nargs="+")
    args = parser.parse_args()
    try:
        cfg = read_app(args.app)
        manifests = build_manifests(args.commands)
        resolved = {}
        for path in args.capabilities:
            resolve_capability(path, manifests, resolved)
    except ConfigError as e:
        print(f"gen_context: {e}", file=sys.stderr)
        return 1
    text = generate(cfg, manifests, resolved)
    write_if_changed(args.out, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
