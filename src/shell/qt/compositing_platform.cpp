#include "shell/qt/compositing_platform.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace shell {
namespace {

// Each platform plugin's choice of its OpenGL integration; "none" leaves it without one.
constexpr std::array<const char*, 2> GL_INTEGRATION_VARIABLES = {"QT_XCB_GL_INTEGRATION",
                                                                 "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Mesa reads this as a boolean.
bool mesa_forced_to_software() {
  const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (value == nullptr) return false;
  const std::string text = lower(value);
  return text == "1" || text == "true" || text == "yes" || text == "y";
}

// Render nodes of virtual devices give Mesa nothing to accelerate with.
bool is_virtual_render_driver(const std::string& driver) { return driver == "vgem" || driver == "vkms"; }

bool hardware_render_node_present() {
  if (::access("/dev/nvidiactl", R_OK | W_OK) == 0) return true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("renderD")) continue;
    if (::access(entry.path().c_str(), R_OK | W_OK) != 0) continue;
    std::error_code link_error;
    const auto driver = std::filesystem::read_symlink("/sys/class/drm/" + name + "/device/driver", link_error);
    if (!link_error && is_virtual_render_driver(driver.filename().string())) continue;
    return true;
  }
  return false;
}

}  // namespace

CompositingInputs probe_compositing_inputs() {
  CompositingInputs inputs;
  if (const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"); flags != nullptr) inputs.engine_flags = flags;
  if (const char* backend = std::getenv("QT_QUICK_BACKEND"); backend != nullptr) inputs.quick_backend = backend;
  inputs.hardware_gl = !mesa_forced_to_software() && hardware_render_node_present();
  return inputs;
}

CompositingSetup::CompositingSetup(Compositing compositing) {
  if (compositing == Compositing::OpenGL) {
    // The engine's views and the scene graph share one GL context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return;
  }
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  // The engine still makes its shared GL context at start, which alone loads the software
  // rasteriser; without a GL integration, on X11 or Wayland, there is none to make.
  for (std::size_t i = 0; i < GL_INTEGRATION_VARIABLES.size(); ++i) {
    if (!qEnvironmentVariableIsEmpty(GL_INTEGRATION_VARIABLES[i])) continue;
    qputenv(GL_INTEGRATION_VARIABLES[i], "none");
    set_gl_integration_[i] = true;
  }
}

void CompositingSetup::application_made() {
  // The Wayland plugin reads its variable at the first question about OpenGL, which the engine
  // asks as the application starts; asked here as well, it is read before it goes.
  if (std::find(set_gl_integration_.begin(), set_gl_integration_.end(), true) != set_gl_integration_.end()) {
    (void)QOpenGLContext::supportsThreadedOpenGL();
  }
  for (std::size_t i = 0; i < GL_INTEGRATION_VARIABLES.size(); ++i) {
    if (set_gl_integration_[i]) qunsetenv(GL_INTEGRATION_VARIABLES[i]);
    set_gl_integration_[i] = false;
  }
}

}  // namespace shell
