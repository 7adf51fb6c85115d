#include "shell/qt/page_rest.h"

#include <QWebEnginePage>

namespace shell {

void rest_while_hidden(QWebEnginePage& page) {
  using State = QWebEnginePage::LifecycleState;
  // Queued: the engine recommends from inside its own visibility and state changes, and the page
  // may have shown again by the time this runs.
  QObject::connect(
      &page, &QWebEnginePage::recommendedStateChanged, &page,
      [&page](State) {
        if (page.recommendedState() == State::Frozen && page.lifecycleState() == State::Active && !page.isVisible()) {
          page.setLifecycleState(State::Frozen);
        }
      },
      Qt::QueuedConnection);
}

}  // namespace shell
