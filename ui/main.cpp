#include "portio/player_lock.h"
#include "portio/select.h"
#include "ui/appearance.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>
#include <optional>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zunova::ApplyAppearance();

    const std::string spec = zunova::PortSpecFromEnvironment();
    // The window works on the player now and then; between its commands other programs may.
    const std::vector<std::filesystem::path> lockFiles = zunova::PlayerLockFiles(spec);
    zunova::MakePlayerLockFolders(spec, lockFiles);
    zunova::PlayerLock lock(lockFiles, "zunova");
    zunova::PlayerHolds holds(lock);
    // A new emulated player is made while the port opens. When another program has the
    // player, the window still opens: its first detection tells the user, and "Detect!"
    // tries again.
    std::optional<zunova::PlayerHold> opening(std::in_place, &holds);
    zunova::Result<zunova::OpenedPort> opened = zunova::OpenPort(spec);
    opening.reset();
    if (!opened) {
        QMessageBox::warning(nullptr, zunova::kApplicationName, QString::fromStdString(opened.Error()));
        return 1;
    }
    if (!opened->notice.empty()) {
        std::cerr << opened->notice << '\n';
    }
    zunova::MainWindow window(*opened->port, nullptr, &holds);
    // The window's modal run is the program's whole life.
    window.exec();
    return 0;
}
