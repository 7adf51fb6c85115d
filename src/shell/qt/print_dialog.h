#pragma once
// A page's window.print(): the desktop's print dialog over the page's window. Internal to the shell.

class QWebEngineView;

namespace shell {

// From now on each print request of the view's pages opens the dialog, window-modal and without
// a loop of its own; accepted, the page goes to the printer or the PDF file chosen there. One
// dialog or print at a time: requests meanwhile are dropped.
void offer_printing(QWebEngineView& view);

}  // namespace shell
