#pragma once

#include <string_view>

// Hands an address (UTF-8) to the desktop's "open" action, which starts the default handler
// for its scheme: a browser for http and https, a chat client for its own scheme. Returns at
// once without waiting for the handler; the address reaches it as one argument, never through
// a shell. An empty address, or one that would read as an option, opens nothing. Gives
// whether the opener was started; what the opener then does is not known here.
bool shellOpen(std::string_view address);
