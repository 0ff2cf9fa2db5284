#pragma once

class QWidget;

// The "Keltavo v<version>" menu entry: name, version and the libraries in use.
void ShowAbout(QWidget* parent);
