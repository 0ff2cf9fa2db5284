/*
 * Asks Qt and libHaru for their versions at run time; the program's own is pasted in while
 * compiling.
 */
#include "app/about.h"

#include <QMessageBox>
#include <QtGlobal>

#include <hpdf.h>

void ShowAbout(QWidget* parent) {
    QMessageBox::about(
        parent, QStringLiteral("Keltavo"),
        QStringLiteral("Keltavo v" KELTAVO_VERSION "\n逆反射测量仪控制程序\n\nQt %1 · libHaru %2")
            .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(HPDF_GetVersion())));
}
