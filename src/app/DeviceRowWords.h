#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <string>

// The translated words device rows show, looked up once and handed to every row made with them: a
// rebuild of thousands of rows asks the translation store a few times, not a few times per row,
// and the rows' texts share the words' storage. Made anew for each rebuild, so a language loaded
// meanwhile shows in the next one. GUI thread only.
class DeviceRowWords
{
public:
    DeviceRowWords();

    // The type column's text of a productSeries (the series itself when it has no translation).
    const QString& typeText(const std::string& productSeries);
    // Whether typeText was asked for that productSeries already.
    bool knowsType(const std::string& productSeries) const { return m_types.count(productSeries) != 0; }
    // The activation column's text.
    const QString& activatedText(bool activated) const;
    // The up-time column's text: days, hours and minutes, "0" minutes under one minute, empty for
    // none (0 or less).
    QString upTimeText(int64_t seconds) const;

private:
    QString m_day;
    QString m_hour;
    QString m_minute;
    QString m_activated;
    QString m_notActivated;
    std::map<std::string, QString> m_types;
};
