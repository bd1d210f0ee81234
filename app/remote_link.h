#pragma once

#include <QStringList>
#include <filesystem>
#include <memory>

class MainWindow;

// The board's page and API, tied to the window: a press on the page clicks the window's own
// button, the volume and the card are set through the window's own handlers, and every change
// of the window's state (from the window, a page or the command line) reaches the open pages.
// Started once the creation sequence is done; the page ends with the returned object. Nothing
// when the build has no page (a Windows Qt without HttpServer).
std::shared_ptr<void> StartRemote(MainWindow& window, const QStringList& arguments,
                                  const std::filesystem::path& settingsFile);

// `soundboard --where remote`: the page's address of the board running for this user and display.
int PrintRemotePlace();
