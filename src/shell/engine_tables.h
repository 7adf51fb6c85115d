#pragma once
// How the engine's load failures and feature requests read in the native-webview
// vocabulary. Qt-free, so the tables are checked without a display.

#include <vector>

#include "shell/native_webview.h"

namespace shell {

// The status of a load that failed with a network error (Chromium's net error number,
// as the engine reports it: negative, e.g. -105 for a name that does not resolve).
WebErrorStatus web_error_status_for_net_error(int net_error);

// The engine's feature numbers (QWebEnginePage::Feature in Qt 6.4; checked against it
// where the engine is used).
enum class EngineFeature : int {
  Notifications = 0,
  Geolocation = 1,
  MediaAudioCapture = 2,
  MediaVideoCapture = 3,
  MediaAudioVideoCapture = 4,
  MouseLock = 5,
  DesktopVideoCapture = 6,
  DesktopAudioVideoCapture = 7,
};

// The kinds one feature request asks for; it is granted only when every one is allowed.
std::vector<PermissionKind> permission_kinds_for_feature(EngineFeature feature);

}  // namespace shell
