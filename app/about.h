#pragma once

class QWidget;

// The "Keltavo v1.1" menu entry: name, version and the libraries in use.
void ShowAbout(QWidget* parent);
