#include "portio/select.h"
#include "ui/appearance.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zunova::ApplyAppearance();

    zunova::OpenedPort opened = zunova::OpenPort(zunova::PortSpecFromEnvironment());
    if (!opened.port) {
        QMessageBox::warning(nullptr, zunova::kApplicationName, QString::fromStdString(opened.error));
        return 1;
    }
    if (!opened.notice.empty()) {
        std::cerr << opened.notice << '\n';
    }
    zunova::MainWindow window(*opened.port);
    // The window's modal run is the program's whole life.
    window.exec();
    return 0;
}
