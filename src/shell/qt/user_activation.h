#pragma once
// Whether the user asked for a navigation or a new window of a remote page. The engine tells
// its user activation only to the page, and says nothing of which frame the input went to, so
// a script of ours in a world of its own watches the top-level document. Internal.

#include <QWebEngineScript>
#include <functional>
#include <string>

class QWebEnginePage;

namespace shell {

// Injected into the main frame of every remote page.
QWebEngineScript user_activation_script();

// Whether the top-level navigation to the address (its first address, for a redirect) started
// with the engine's user activation on it, coming from input to the top-level document (as
// ask_input_in_top_document has it). Each start answers true once. The answer comes later, on
// the main thread; false when the document cannot say.
void ask_navigation_activation(QWebEnginePage& page, const std::string& address, std::function<void(bool)> answer);

// Whether the user's last input went to the top-level document's own elements: later than the
// pointer last went over a frame of it or the focus left it, and with the pointer on no frame
// now. The answer comes later, on the main thread.
void ask_input_in_top_document(QWebEnginePage& page, std::function<void(bool)> answer);

// Whether the top-level document itself started the download of the address (the engine's text
// of it), with the engine's user activation on it, coming from input to that document: the
// document learns of its own downloads as of its navigations, and of no frame's. Each start
// answers true once. The answer comes later, on the main thread; false when the document
// cannot say.
void ask_download_activation(QWebEnginePage& page, const std::string& address, std::function<void(bool)> answer);

}  // namespace shell
