#pragma once
// The list control's top index and selected row, as the result list's handlers use them.

#include <QListWidget>

namespace listbox {

// The list is laid out one row per scroll step, so the scroll position is the top index.
void Prepare(QListWidget* list);
int TopIndex(const QListWidget* list);
// Out-of-range values are clamped by the control: count (or more) shows the last rows, -1 the top.
void SetTopIndex(QListWidget* list, int index);
int ItemIndex(const QListWidget* list);
void SetItemIndex(QListWidget* list, int index);

}  // namespace listbox
