/*
 * Reads the [Site] section of one settings file into a config, where a missing file gives the
 * untouched default outcome and a refused file or an absent required key gives kIncomplete with a
 * reason to show.
 */
#include "store/site_config.h"

#include <QFileInfo>
#include <QSysInfo>

#include "platform/ini_file.h"
#include "platform/settings_file.h"

namespace store {

SiteConfigOutcome ReadSiteConfig(const QString& path) {
    SiteConfigOutcome out;
    const platform::SettingsFile file = platform::ReadSettingsFile(path);
    if (file.state == platform::SettingsFileState::kMissing) return out;
    const QString section = QStringLiteral("Site");
    const auto read = [&](const char* key) {
        return platform::ReadString(path, section, QString::fromLatin1(key), QString(),
                                    platform::IniEncoding::kUtf8)
            .trimmed();
    };
    out.config.connection = read("connection");
    out.config.station = read("station");
    out.config.laptop = read("laptop");
    // Optional: the machine's host name stands in, so a missing laptop= is not reported.
    if (out.config.laptop.isEmpty()) out.config.laptop = QSysInfo::machineHostName();
    QStringList missing;
    if (file.state == platform::SettingsFileState::kRefused)
        out.reason = QStringLiteral("%1 无法读取（%2）").arg(path, file.reason);
    if (out.config.connection.isEmpty()) missing << QStringLiteral("connection=");
    if (out.config.station.isEmpty()) missing << QStringLiteral("station=");
    // A refusal reason is kept over the list of missing keys, so only one cause is reported.
    if (out.reason.isEmpty() && !missing.isEmpty())
        out.reason = QStringLiteral("%1 的 [Site] 缺少 %2").arg(path, missing.join(u'、'));
    out.state = out.reason.isEmpty() ? SiteConfigState::kRead : SiteConfigState::kIncomplete;
    return out;
}

}  // namespace store
