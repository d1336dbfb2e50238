#include "portio/player_lock.h"
#include "ports/select.h"
#include "ui/appearance.h"
#include "ui/main_window.h"

#include <QApplication>

#include <iostream>
#include <memory>
#include <optional>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zunova::ApplyAppearance();

    const std::string setting = zunova::PortSettingFromEnvironment();
    // The window works on the player now and then; between its commands other programs may.
    const std::vector<std::filesystem::path> lockFiles = zunova::PlayerLockFiles(setting);
    zunova::MakePlayerLockFolders(setting, lockFiles);
    zunova::PlayerLock lock(lockFiles, "zunova");
    zunova::PlayerHolds holds(lock);
    // A new emulated player is made while the port opens. When another program has the
    // player, the window still opens: its first detection tells the user, and "Detect!"
    // tries again.
    std::optional<zunova::PlayerHold> opening(std::in_place, &holds);
    zunova::Result<zunova::OpenedPort> opened = zunova::OpenPort(setting);
    opening.reset();
    // Without a port the window still opens: its status line and a message box say why, and
    // nothing stands in for the player the user meant.
    std::unique_ptr<zunova::PortIo> port;
    if (opened) {
        port = std::move(opened->port);
        if (!opened->notice.empty()) std::cerr << opened->notice << '\n';
    } else {
        std::cerr << opened.Error() << '\n';
        port = std::make_unique<zunova::NoPort>();
    }
    zunova::MainWindow window(*port, nullptr, &holds);
    if (!opened) window.SetPortProblem(opened.Error());
    // The window's modal run is the program's whole life.
    window.exec();
    return 0;
}
