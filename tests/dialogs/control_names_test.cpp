// Tests reach every control by its name: a name used twice in the program would let a search
// from one window land on another window's or a dialog's control of that name.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "dialogs/admin_password.h"
#include "dialogs/connection_settings.h"
#include "dialogs/pass_limits.h"
#include "dialogs/pass_limits_readback.h"
#include "dialogs/single_point_calibration.h"
#include "dialogs/three_point_calibration.h"
#include "tests/app_support/folder_fixture.h"

namespace {

class ControlNamesTest : public FolderFixture {};

TEST_F(ControlNamesTest, NoTwoControlsOfTheProgramShareAName) {
    // The history window is built on first use, as the dialogs are.
    History();
    const std::vector<QObject*> roots = {
        &Window(),
        &App().connectionSettings(),
        &App().singlePointCalibration(),
        &App().passLimits(),
        &App().adminPassword(),
        &App().threePointCalibration(),
        &App().passLimitsReadback(),
    };
    std::set<QObject*> seen;
    std::map<QString, std::vector<QObject*>> byName;
    for (QObject* root : roots) {
        std::vector<QObject*> all = {root};
        for (QObject* child : root->findChildren<QObject*>()) all.push_back(child);
        for (QObject* object : all) {
            // Qt names the parts of its own widgets (viewports, spin-box fields) alike.
            const QString name = object->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
            if (seen.insert(object).second) byName[name].push_back(object);
        }
    }
    // The dialogs' names were the ones at risk.
    EXPECT_EQ(byName.count(QStringLiteral("singlePointSaveButton")), 1u);
    EXPECT_EQ(byName.count(QStringLiteral("saveButton")), 1u);
    for (const auto& [name, objects] : byName)
        EXPECT_EQ(objects.size(), 1u)
            << name.toStdString() << " is the name of " << objects.size() << " objects";
}

}  // namespace
