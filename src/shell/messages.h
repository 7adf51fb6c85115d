#pragma once
// The platform's own messages (Qt's warnings, the engine's notes): kept off the output streams,
// since the program has no console and writes nothing in normal use. LUMIVARO_DEBUG=1 lets them
// print as the toolkit would.

namespace shell {

// Whether LUMIVARO_DEBUG=1 is set: the platform's messages (and the pages' console) then print.
bool debug_output_enabled();

// Call first, before anything else of the shell or the toolkit runs. Installing twice is harmless.
void install_message_handler();

}  // namespace shell
