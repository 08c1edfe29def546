#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <shared_mutex>
#include <string>

// A read-only UTF-8 INI text: case-insensitive sections and keys, the first of equal keys wins;
// keys before any section belong to "General". Values are trimmed; a value in double quotes keeps
// its inner text as it stands (commas and spaces included), and "\n", "\t", "\r", "\\" and "\""
// are unescaped in either form. Lines that are not a section, a comment or "key=value" are
// skipped. A missing file reads as empty.
class IniText
{
public:
    IniText() = default;
    explicit IniText(const QString& path);

    bool isLoaded() const { return m_loaded; }
    QString path() const { return m_path; }
    // The value, or `fallback` when the section or the key is missing.
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    bool contains(const QString& section, const QString& key) const;

    void parse(const QByteArray& utf8);

private:
    QString m_path;
    bool m_loaded = false;
    QHash<QString, QHash<QString, QString>> m_sections; // lower-case section -> lower-case key
};

// The process-wide translation store: every text the user sees is a key ("IDS_...", "IDCS_...")
// looked up here at display time. Before load() a key shows as itself; after it, a key missing
// from the language file (every key when no file was found) is empty text.
class Translator
{
public:
    static Translator& instance();

    Translator();

    // Chooses and reads the language file. `languageId` -1 or 0 chooses from the index
    // ("LanguageId") or the system locale; an empty `languageFile` takes the index's entry for the
    // id. Falls back to "language/English (United States).ini" (id 1033). True when a language
    // file was found and read.
    bool load(int languageId = -1, const QString& resourceFolder = {}, const QString& languageFile = {});

    QString translate(const char* key) const;
    QString translate(const std::string& key) const { return translate(key.c_str()); }
    QString translate(const QString& key) const { return translate(key.toUtf8().constData()); }

    int languageId() const;

    bool addSearchDir(const QString& dir);
    void removeSearchDir(const QString& dir);
    QStringList searchDirs() const;

    // The absolute folder for `name`: the first search directory holding it, then the current
    // directory, else the application directory joined with it (not tested). Empty for "".
    QString findDir(const QString& name) const;
    // As findDir for an existing file, with the application directory tested too, then the
    // resource ":/name"; empty text when nothing exists.
    QString findFile(const QString& name) const;
    // The path when absolute; otherwise resolved against the application directory.
    static QString absolutePath(const QString& path);
    // The running executable's folder.
    static QString applicationDir();

    void close();

    // The language id for a locale name: zh_CN 2052; zh_TW, zh_HK, zh_SG 1028; ru_* 1049; else 1033.
    static int languageIdForLocale(const QString& localeName);
    // Test hook: the locale name load() uses in place of the system's (empty = the system's).
    static void setSystemLocaleNameForTesting(const QString& name);

    static constexpr int kDefaultLanguageId = 1033;

private:
    mutable std::shared_mutex m_mutex;
    QStringList m_searchDirs;
    int m_languageId = kDefaultLanguageId;
    std::unique_ptr<IniText> m_file;
};

namespace zyn {

// The translation of a text key (the key itself before a language file is loaded).
inline QString translated(const char* key)
{
    return Translator::instance().translate(key);
}

} // namespace zyn
