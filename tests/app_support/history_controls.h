#pragma once
// The history window's table and charts by their object names, as the tests use them most.

#include <QTableView>

#include "app/history_chart.h"
#include "app/history_window.h"
#include "tests/app_support/controls.h"

inline QTableView& TableOf(const HistoryWindow& window) {
    return *Find<QTableView>(window, "historyTable");
}

inline HistoryChart& ChartOf(const HistoryWindow& window) {
    return *Find<HistoryChart>(window, "historyChart");
}
