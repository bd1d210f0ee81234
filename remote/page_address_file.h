#pragma once

#include <QString>

// Where the running board serves its page, for `soundboard --where remote` and the scripts: one
// line holding the page's address on the loopback, in a file of the user's runtime directory
// named after the board (its user, display and executable directory, as the single-instance
// channel is), so that each board of a user has its own. The board writes it once it listens
// and removes it when it ends.
QString PageAddressFile();

// Writes the page's address; false when the file cannot be written.
bool WritePageAddress(const QString& address);
void RemovePageAddress();

// `soundboard --where remote`: prints the running board's page address and returns 0, or prints
// "FAIL: why" and returns 1 when no board serves one (none runs, or the one that wrote the file
// ended without removing it and nothing answers there).
int PrintPageAddress();
