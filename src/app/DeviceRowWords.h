#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <string>

// The translated words device rows show, looked up once and handed to every row made with them: a
// rebuild of thousands of rows asks the translation store a few times, not a few times per row,
// and the rows' texts share the words' storage. Made anew for each rebuild, so a language loaded
// meanwhile shows in the next one. It also hands out the texts of record values that rows of one
// kind of device repeat (model, version, ports...): a row whose value in a column is the one the
// row before showed shares that row's text, made once. GUI thread only.
class DeviceRowWords
{
public:
    static constexpr int kColumns = 18; // of a device row

    DeviceRowWords();

    // The type column's text of a productSeries (the series itself when it has no translation);
    // `first`, when given, tells whether this is the first ask for that productSeries.
    const QString& typeText(const std::string& productSeries, bool* first = nullptr);
    // The activation column's text.
    const QString& activatedText(bool activated) const;
    // The up-time column's text: days, hours and minutes, "0" minutes under one minute, empty for
    // none (0 or less).
    QString upTimeText(int64_t seconds) const;
    // A column's text of a UTF-8 value, and of a number in decimal (columns 0 to 17).
    const QString& sharedText(int column, const std::string& utf8);
    const QString& sharedNumber(int column, int64_t number);

private:
    QString m_day;
    QString m_hour;
    QString m_minute;
    QString m_activated;
    QString m_notActivated;
    std::map<std::string, QString> m_types;
    // The last value asked for in each column, and its text.
    struct LastText
    {
        bool made = false;
        std::string utf8;
        QString text;
    };
    struct LastNumber
    {
        bool made = false;
        int64_t number = 0;
        QString text;
    };
    std::array<LastText, kColumns> m_lastTexts;
    std::array<LastNumber, kColumns> m_lastNumbers;
};
