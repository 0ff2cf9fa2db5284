/*
 * Asks for a file to save to, in a Qt dialog whose list shows sizes and dates in the default
 * QLocale. MakeSaveFileDialog builds the box and puts LocaleFileColumns between the file system
 * model and the view; ChooseSaveFile runs it and takes the path. The locale is read at each
 * display, so it should be set before the box is shown, as LoadQtChinese does.
 */
#include "platform/file_dialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace platform {

namespace {

// The columns of QFileSystemModel: name, size, type, date modified.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

// Size and date as the program's locale writes them; QFileSystemModel takes the session's.
class LocaleFileColumns : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        // Null while no file system model is set as the source; the base class then answers.
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files ||
            (index.column() != kSizeColumn && index.column() != kDateColumn))
            return QIdentityProxyModel::data(index, role);
        // The index belongs to this proxy, and fileInfo accepts only the source model's own, hence
        // the mapping.
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == kDateColumn)
            return QLocale().toString(info.lastModified(), QLocale::ShortFormat);
        // A folder's own byte size says nothing about its contents, so its cell stays as the model
        // gives it.
        if (info.isDir()) return QIdentityProxyModel::data(index, role);
        return QLocale().formattedDataSize(info.size());
    }
};

}  // namespace

std::unique_ptr<QFileDialog> MakeSaveFileDialog(QWidget* parent, const QString& caption,
                                                const QString& path, const QString& filter) {
    auto dialog = std::make_unique<QFileDialog>(parent, caption, path, filter);
    // Set before the calls below: the proxy model and the search for the tree view work only on
    // Qt's own widgets.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The dialog is the proxy's parent and deletes it.
    dialog->setProxyModel(new LocaleFileColumns(dialog.get()));
    // The type and date columns as wide as their texts, the name column taking the rest.
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = list->header();
        // A stretched last section would override the date column's fit to its contents.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column <= kDateColumn; ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    return dialog;
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& path,
                       const QString& filter) {
    const std::unique_ptr<QFileDialog> dialog = MakeSaveFileDialog(parent, caption, path, filter);
    // exec blocks in a nested event loop until the box closes.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().constFirst();
}

}  // namespace platform
