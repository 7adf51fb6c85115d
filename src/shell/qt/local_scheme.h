#pragma once
// The local page scheme: lvapp://localhost/<path>, answered from the asset provider.

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace shell {

inline constexpr char LOCAL_SCHEME[] = "lvapp";
inline constexpr char LOCAL_HOST[] = "localhost";

// Registers the scheme with the engine; before the application object exists.
void register_local_scheme();

// The address of a local page ("bar.html").
QUrl local_page_url(const std::string& path);

// The content type for a file name, by its extension.
QByteArray content_type_for(std::string_view path);

class LocalSchemeHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  LocalSchemeHandler(const AssetProvider& assets, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetProvider& assets_;
};

}  // namespace shell
