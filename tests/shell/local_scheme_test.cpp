// The local page scheme in the real engine: a local page loads from the asset table and fetches
// its other files there, byte for byte and with their content type; what the table does not hold,
// or another host, is not found.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <string>
#include <vector>

#include "support/shell_child.h"

namespace {

using namespace lumivaro::shell_testing;

// Bytes a text transfer would spoil: NUL, bytes above 0x7f, CR LF, and more of them than one read.
std::string binary_blob() {
  std::string bytes = std::string("\x89PNG\r\n\x1a\n\0\xff\xfe", 11);
  std::uint32_t state = 2463534242u;
  while (bytes.size() < 300 * 1024) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes += static_cast<char>(state & 0xff);
  }
  return bytes;
}

constexpr char PAGE[] = R"(<!doctype html><meta charset="utf-8"><title>scheme</title><script>
const addresses = %ADDRESSES%;
function load(address) {
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open('GET', address);
    request.responseType = 'arraybuffer';
    request.onload = () => resolve(request);
    request.onerror = () => resolve(null);
    request.send();
  });
}
async function look(address) {
  const request = await load(address);
  if (!request) return { found: false };
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', request.response));
  return { found: request.status === 200, status: request.status, type: request.getResponseHeader('content-type'),
           sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };
}
(async () => {
  const seen = { page: location.href };
  for (const address of addresses) seen[address] = await look(address);
  await __SHELL__.invoke('report', seen);
})();
</script>)";

struct Case {
  std::string address;
  const char* key;  // the file it reads, or none when it must not be found
  const char* type;
};

std::string sha256_hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

void local_scheme_serves_the_table() {
  isolate_environment();
  start_watchdog(60, "a local page fetching from the local scheme");
  const std::vector<Case> cases = {
      {"lvapp://localhost/data.json", "/data.json", "application/json"},
      {"lvapp://localhost/style.css?v=2#top", "/style.css", "text/css; charset=utf-8"},
      {"lvapp://localhost/logo-mark.png", "/logo-mark.png", "image/png"},
      {"lvapp://localhost/font.woff2", "/font.woff2", "font/woff2"},
      {"lvapp://localhost/sub/with%20space.js", "/sub/with space.js", "text/javascript; charset=utf-8"},
      {"lvapp://localhost/notes.txt", "/notes.txt", "application/octet-stream"},
      {"lvapp://localhost/missing.html", nullptr, nullptr},
      {"lvapp://localhost/", nullptr, nullptr},
      {"lvapp://localhost/DATA.JSON", nullptr, nullptr},
      {"lvapp://elsewhere/data.json", nullptr, nullptr},
  };
  std::string addresses = "[";
  for (const Case& c : cases) addresses += (addresses.size() > 1 ? "," : "") + ("\"" + c.address + "\"");
  addresses += "]";
  std::string page = PAGE;
  page.replace(page.find("%ADDRESSES%"), 11, addresses);

  InMemoryAssets::Files files = {
      {"/index.html", page},
      {"/data.json", R"({"answer":42,"text":"لومیوا"})"},
      {"/style.css", "body{background:#070707}"},
      {"/logo-mark.png", binary_blob()},
      {"/font.woff2", std::string("wOF2\0\0\x01\x00", 8)},
      {"/sub/with space.js", "export const x = 1;\n"},
      {"/notes.txt", "plain\r\ntext\n"},
  };

  auto checks = std::make_shared<Checks>();
  auto config = std::make_unique<shell::AppBuilder::Config>();
  config->command_handler = [checks, cases, files](shell::CommandCall& call) {
    if (call.name() != "report") return false;
    const QJsonObject seen = QJsonDocument::fromJson(QByteArray::fromStdString(call.args_json())).object();
    checks->expect(seen.value("page").toString() == "lvapp://localhost/index.html",
                   "the page is at " + seen.value("page").toString().toStdString());
    for (const Case& c : cases) {
      const QJsonObject got = seen.value(QString::fromStdString(c.address)).toObject();
      const std::string what = c.address + " gave " + QJsonDocument(got).toJson(QJsonDocument::Compact).toStdString();
      if (c.key == nullptr) {
        checks->expect(!got.value("found").toBool(true), what);
        continue;
      }
      checks->expect(got.value("found").toBool() && got.value("status").toInt() == 200, what);
      checks->expect(got.value("type").toString().toStdString() == c.type, what + ", not the type " + c.type);
      checks->expect(got.value("sha256").toString().toStdString() == sha256_hex(files.at(c.key)),
                     what + ", not the bytes of " + c.key);
    }
    call.resolve("null");
    checks->report();
    call.handle().exit(checks->failed() ? 1 : 0);
    return true;
  };
  config->setup = [](const shell::ShellHandle& handle) -> shell::Status {
    shell::WindowOptions options;
    options.label = "w";
    auto made = handle.create_window_with_webview(options, shell::WebviewBuilder::local("page", "index.html"));
    if (!made) return made.error();
    return {};
  };
  run(make_runtime(std::move(config), test_context(std::move(files))));
}

TEST(LocalScheme, ServesTheAssetTableByteForByteAndNothingElse) {
  EXPECT_EXIT(local_scheme_serves_the_table(), ::testing::ExitedWithCode(0), PASSED);
}

}  // namespace
