#include "ui/info_window.h"

#include "ui/appearance.h"
#include "ui/dialog_units.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSizeGrip>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace zunova {

namespace {

// Lets the user open a row's text for selecting and copying, but keeps no edit.
class DiscardingEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
};

QLabel* AddLabel(QWidget* parent, const char* objectName, const QString& text, const QRect& place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setGeometry(place);
    return label;
}

}  // namespace

InfoWindow::InfoWindow(QWidget* owner)
    : DraggableDialog(owner, Qt::Tool | Qt::FramelessWindowHint), m_pList(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("infoWindow"));
    setFont(SystemDialogFont());
    const DialogUnits du(font());
    resize(du.Size(307, 79));

    auto* hide = new QPushButton(QStringLiteral("Hide me"), this);
    hide->setObjectName(QStringLiteral("hideMeButton"));
    hide->setGeometry(du.Rect(2, 2, 52, 15));
    hide->setDefault(true);
    connect(hide, &QPushButton::clicked, this, &InfoWindow::OnHideMe);

    m_apLabels = {AddLabel(this, "filenameLabel", QStringLiteral("Filename:"), du.Rect(4, 19, 30, 8)),
                  AddLabel(this, "lengthLabel", QStringLiteral("Length:"), du.Rect(4, 28, 25, 8)),
                  AddLabel(this, "sizeLabel", QStringLiteral("Size:"), du.Rect(4, 37, 16, 8))};

    m_pList->setGeometry(du.Rect(36, 19, 269, 56));
    SetUpRows();

    // Without a caption or a frame of its own the window is resized by this grip.
    auto* grip = new QSizeGrip(this);
    grip->setObjectName(QStringLiteral("sizeGrip"));
    grip->resize(grip->sizeHint());
}

void InfoWindow::SetUpRows() {
    m_pList->setObjectName(QStringLiteral("infoList"));
    m_pList->setColumnCount(1);
    m_pList->setHeaderLabels({QStringLiteral("Parameter")});
    m_pList->setHeaderHidden(true);
    m_pList->header()->setStretchLastSection(false);
    m_pList->setRootIsDecorated(false);
    m_pList->setColumnWidth(0, 380);
    m_pList->setFrameShadow(QFrame::Sunken);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_pList->setItemDelegate(new DiscardingEditDelegate(m_pList));
}

void InfoWindow::SetInfo(const QString& name, const QString& time, std::uint32_t size) {
    if (name.isNull() || time.isNull()) {
        return;
    }
    m_pList->clear();
    const QStringList rows{name, time, size == 0 ? QString() : QString::number(size)};
    for (const QString& text : rows) {
        auto* item = new QTreeWidgetItem(m_pList, {text});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    PlaceLabels();
}

void InfoWindow::PlaceLabels() {
    // The three labels read as one column: one font for all, the one the longest caption
    // fits, from the window's own font each time, since the room changes with the window.
    QStringList captions;
    for (const QLabel* label : m_apLabels) captions << label->text();
    // Each label stands level with its row and reaches to the list, whose rows are taller
    // than the layout's label height and begin lower than its labels.
    for (int row = 0; row < static_cast<int>(m_apLabels.size()); ++row) {
        QLabel* label = m_apLabels[static_cast<std::size_t>(row)];
        const QTreeWidgetItem* item = m_pList->topLevelItem(row);
        if (item == nullptr) continue;
        const QRect cell = m_pList->visualItemRect(item);
        const int centre = m_pList->viewport()->mapTo(this, cell.center()).y();
        const int height = label->sizeHint().height();
        const int left = label->x();
        label->setGeometry(left, centre - height / 2, m_pList->x() - left - 2, height);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setFont(font());
        FitCaptions(label, captions);
    }
}

void InfoWindow::showEvent(QShowEvent* event) {
    DraggableDialog::showEvent(event);
    PlaceLabels();
}

void InfoWindow::OnHideMe() {
    if (m_pShownFlag != nullptr) {
        *m_pShownFlag = false;
    }
    accept();
}

void InfoWindow::resizeEvent(QResizeEvent* event) {
    DraggableDialog::resizeEvent(event);
    const int w = event->size().width();
    const int h = event->size().height();
    m_pList->setGeometry(54, 29, w - 57, h - 35);
    m_pList->show();
    m_pList->setColumnWidth(0, w - 72);
    if (auto* grip = findChild<QSizeGrip*>(QStringLiteral("sizeGrip"))) {
        grip->move(w - grip->width(), h - grip->height());
    }
    PlaceLabels();
}

}  // namespace zunova
