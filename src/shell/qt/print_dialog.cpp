#include "shell/qt/print_dialog.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEngineView>
#include <memory>

namespace shell {
namespace {

// The engine rasterises the pages it prints: sharp on paper, without the gigabytes the
// printer's own high resolution would take for each page.
constexpr int PRINT_DPI = 300;

class PrintOffer final : public QObject {
 public:
  explicit PrintOffer(QWebEngineView& view) : QObject(&view), view_(view) {
    connect(&view, &QWebEngineView::printRequested, this, &PrintOffer::ask);
    connect(&view, &QWebEngineView::printFinished, this, [this](bool) { printer_.reset(); });
  }

  ~PrintOffer() override {
    // The dialog belongs to the window and would outlive the printer it was given.
    delete dialog_.data();
  }

  PrintOffer(const PrintOffer&) = delete;
  PrintOffer& operator=(const PrintOffer&) = delete;

 private:
  void ask() {
    if (printer_) return;
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setResolution(PRINT_DPI);
    printer_->setDocName(view_.title());
    auto* dialog = new QPrintDialog(printer_.get(), view_.window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] { view_.print(printer_.get()); });
    connect(dialog, &QDialog::rejected, this, [this] { printer_.reset(); });
    dialog_ = dialog;
    dialog->open();
  }

  QWebEngineView& view_;
  std::unique_ptr<QPrinter> printer_;  // from the request until its print has finished
  QPointer<QPrintDialog> dialog_;
};

}  // namespace

void offer_printing(QWebEngineView& view) { new PrintOffer(view); }

}  // namespace shell
