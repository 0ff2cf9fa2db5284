/*
 * Treats a list's vertical scroll bar value as a row index, which holds only once Prepare has set
 * per-item scrolling.
 */
#include "app/list_box.h"

#include <QScrollBar>

namespace listbox {

void Prepare(QListWidget* list) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list->setUniformItemSizes(true);
    list->setStyleSheet(QStringLiteral("QListWidget::item { height: 23px; padding: 0px; }"));
}

int TopIndex(const QListWidget* list) {
    return list->verticalScrollBar()->value();
}

void SetTopIndex(QListWidget* list, int index) {
    // Rows added just now are laid out lazily; the scroll range must know them first.
    list->doItemsLayout();
    // Negative indexes become 0; with 10 rows and 4 fitting, 9 stops at 6.
    list->verticalScrollBar()->setValue(index < 0 ? 0 : index);
}

int ItemIndex(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // first() needs a non-empty list, so no selection gives -1.
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

void SetItemIndex(QListWidget* list, int index) {
    // In single-selection mode this also selects the row, so ItemIndex then returns it.
    list->setCurrentRow(index);
}

}  // namespace listbox
