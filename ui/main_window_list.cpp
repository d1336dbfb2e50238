#include "ui/appearance.h"
#include "ui/main_window.h"
#include "ui/song_list.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace zunova {

int FilenameColumnWidth(int rowCount) { return rowCount > 5 ? 148 : 166; }

void MainWindow::SetUpList() {
    QPalette colours = m_pList->palette();
    colours.setColor(QPalette::Base, kListBackground);
    colours.setColor(QPalette::AlternateBase, kListBackground);
    m_pList->setPalette(colours);
    m_pList->setIconSize(QSize(16, 16));

    m_pList->setColumnCount(3);
    m_pList->setHeaderLabels({QStringLiteral("Filename"), QStringLiteral("Size"), QStringLiteral("Time")});
    m_pList->setColumnWidth(0, FilenameColumnWidth(0));
    m_pList->setColumnWidth(1, 100);
    m_pList->setColumnWidth(2, 70);

    m_pList->setRootIsDecorated(false);
    m_pList->setItemsExpandable(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setSortingEnabled(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setMouseTracking(true);
    m_pList->header()->setSectionsClickable(false);
    m_pList->header()->setSectionsMovable(true);
    m_pList->header()->setStretchLastSection(false);
}

void MainWindow::SetFilenameColumnWidth(int rowCount) { m_pList->setColumnWidth(0, FilenameColumnWidth(rowCount)); }

}  // namespace zunova
