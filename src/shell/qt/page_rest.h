#pragma once
// A local page rests while nobody can see it. Internal to the shell.

class QWebEnginePage;

namespace shell {

// The page is frozen whenever the engine finds it may be (hidden and loaded, nothing playing,
// captured or inspected): its timers and scripts stop until it shows again, when the engine
// makes it active before it is drawn. It is never discarded, so its state and subscriptions stay.
void rest_while_hidden(QWebEnginePage& page);

}  // namespace shell
