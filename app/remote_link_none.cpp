#include "app/remote_link.h"

#include <cstdio>

// A build without Qt HttpServer: the board has no page.
std::shared_ptr<void> StartRemote(MainWindow&, const QStringList&, const std::filesystem::path&) {
    return nullptr;
}

int PrintRemotePlace() {
    std::printf("FAIL: this build of the board serves no page\n");
    return 1;
}
