#pragma once
// "打开文件夹": the folder in the desktop's file manager. Where there is none, or it fails to
// open the folder, a box names the folder instead, so the operator can go there by hand.

#include <QString>
#include <functional>

namespace platform {

// The text of that box, and the lines under it ("位置：<folder>").
QString FolderNotOpenedMessage();
QString FolderNotOpenedDetails(const QString& folder);

// Returns at once; `done` (optional) runs on this thread once it is known whether the folder
// opened, after the box, if there was one.
void OpenFolder(const QString& folder, std::function<void(bool opened)> done = {});

}  // namespace platform
