#pragma once
// The engine-level interface of one webview: what run_on_native_webview hands its closure.
// Enumeration values are fixed: the client's tables are written against them.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

enum class WebErrorStatus : int {
  Unknown = 0,
  CertificateCommonNameIsIncorrect = 1,
  CertificateExpired = 2,
  ClientCertificateContainsErrors = 3,
  CertificateRevoked = 4,
  CertificateIsInvalid = 5,
  ServerUnreachable = 6,
  Timeout = 7,
  ErrorHttpInvalidServerResponse = 8,
  ConnectionAborted = 9,
  ConnectionReset = 10,
  Disconnected = 11,
  CannotConnect = 12,
  HostNameNotResolved = 13,
  OperationCanceled = 14,
  RedirectFailed = 15,
  UnexpectedError = 16,
  ValidAuthenticationCredentialsRequired = 17,
  ValidProxyAuthenticationRequired = 18,
};

enum class PermissionKind : int {
  UnknownPermission = 0,
  Microphone = 1,
  Camera = 2,
  Geolocation = 3,
  Notifications = 4,
  OtherSensors = 5,
  ClipboardRead = 6,
  MultipleAutomaticDownloads = 7,
  FileReadWrite = 8,
  Autoplay = 9,
  LocalFonts = 10,
  MidiSystemExclusiveMessages = 11,
  WindowManagement = 12,
};

enum class PermissionState : int { Default = 0, Allow = 1, Deny = 2 };

struct NavigationStartingEvent {
  std::string uri;
  bool is_redirected = false;
  bool cancel = false;  // set by a handler to stop the navigation
};

struct NavigationCompletedEvent {
  bool is_success = false;
  WebErrorStatus web_error_status = WebErrorStatus::Unknown;
};

struct PermissionRequestedEvent {
  std::string uri;
  PermissionKind kind = PermissionKind::UnknownPermission;
  PermissionState state = PermissionState::Default;  // set by a handler to answer
};

struct Cookie {
  std::string name;
  std::string value;
  // Set by the address's own host alone, not for a whole domain (no Domain attribute).
  bool host_only = false;
};

// None: the cookie store could not be read.
using CookiesCompleted = std::function<void(std::optional<std::vector<Cookie>>)>;

// All members are called and all events raised on the main thread. Handlers stay
// registered for the webview's life; there is no removal.
class NativeWebview {
 public:
  virtual ~NativeWebview() = default;

  virtual bool set_status_bar_enabled(bool enabled) = 0;
  virtual bool set_default_context_menus_enabled(bool enabled) = 0;

  virtual bool add_navigation_starting(std::function<void(NavigationStartingEvent&)> handler) = 0;
  virtual bool add_content_loading(std::function<void()> handler) = 0;
  virtual bool add_navigation_completed(std::function<void(const NavigationCompletedEvent&)> handler) = 0;
  virtual bool add_history_changed(std::function<void()> handler) = 0;
  virtual bool add_permission_requested(std::function<void(PermissionRequestedEvent&)> handler) = 0;

  // Runs in the current top-level document; the result is not awaited.
  virtual bool execute_script(const std::string& script) = 0;
  // Shows the HTML as a document of its own, with no site address.
  virtual bool navigate_to_string(const std::string& html) = 0;
  virtual std::optional<bool> can_go_back() = 0;
  virtual bool go_back() = 0;
  // The cookies that a request to the address would carry; the completion runs later,
  // on the main thread, exactly once unless this returns false.
  virtual bool get_cookies(const std::string& uri, CookiesCompleted completed) = 0;
};

using NativeWebviewTask = std::function<void(const std::shared_ptr<NativeWebview>&)>;

}  // namespace shell
