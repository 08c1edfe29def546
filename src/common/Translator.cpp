/*
 * Loads one language's texts from an ini file and looks them up by key. The load settles a
 * language id, turns it into a file name through an index file, finds that file in the search
 * directories and parses it into an IniText, which is filled in its constructor. The finished
 * object is then swapped in under the mutex that lookups take shared, so translating threads wait
 * for the swap but not for the disk. Until a load, and again after a close, lookups return the key
 * itself.
 */
#include "common/Translator.h"

#include "platform/Environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <mutex>

// ---- IniText ---------------------------------------------------------------------------------

namespace {

// Works in one pass from left to right, so an escaped backslash cannot start a second escape: the
// characters a, \, \, n become a, \, n and not a line break. A lone backslash at the end is kept.
QString unescape(const QString& text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar n = text[i + 1];
        switch (n.unicode()) {
        case 'n':
            out += QLatin1Char('\n');
            ++i;
            break;
        case 't':
            out += QLatin1Char('\t');
            ++i;
            break;
        case 'r':
            out += QLatin1Char('\r');
            ++i;
            break;
        case '\\':
            out += QLatin1Char('\\');
            ++i;
            break;
        case '"':
            out += QLatin1Char('"');
            ++i;
            break;
        default: out += c; break; // an unknown escape stays as written
        }
    }
    return out;
}

// Folds A to Z only, whatever the locale, so section and key names match the same way on every
// system; other letters stay case-sensitive.
QString lowerAscii(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    }
    return out;
}

QString g_localeOverride;

} // namespace

IniText::IniText(const QString& path) : m_path(path)
{
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    parse(file.readAll());
    // Means the file could be opened; an empty file counts as loaded too.
    m_loaded = true;
}

void IniText::parse(const QByteArray& utf8)
{
    QString text = QString::fromUtf8(utf8);
    // A byte-order mark left in place would hide a '[' or a comment sign at the start of the first
    // line.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Keys that stand before the first section header land here.
    QString section = QStringLiteral("general");
    const auto lines = QStringView(text).split(QLatin1Char('\n'));
    for (QStringView raw : lines) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // For "[Text]" close is 5 and the name is the 4 characters after the bracket. "[]"
            // gives 1 and is skipped, so the keys below it go to the section before.
            if (close > 1)
                section = lowerAscii(line.mid(1, close - 1).trimmed().toString());
            continue; // a broken section line is skipped
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Covers both a line without '=' (-1) and one with nothing before it (0). The first '='
        // splits, so a value may hold more of them.
        if (eq <= 0)
            continue;
        const QString key = lowerAscii(line.left(eq).trimmed().toString());
        if (key.isEmpty())
            continue;
        QStringView value = line.mid(eq + 1).trimmed();
        // Quotes keep the spaces at a value's ends, which the trim would remove. They go before
        // unescaping, so an escaped quote inside is not taken for the closing one; a single quote
        // character stays as the value.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        auto& keys = m_sections[section];
        // The first of several equal keys wins, also when a section appears twice, since both
        // parts fill the same map.
        if (!keys.contains(key))
            keys.insert(key, unescape(value.toString()));
    }
}

QString IniText::value(const QString& section, const QString& key, const QString& fallback) const
{
    const auto s = m_sections.constFind(lowerAscii(section));
    if (s == m_sections.cend())
        return fallback;
    const auto k = s->constFind(lowerAscii(key));
    return k == s->cend() ? fallback : *k;
}

bool IniText::contains(const QString& section, const QString& key) const
{
    const auto s = m_sections.constFind(lowerAscii(section));
    return s != m_sections.cend() && s->contains(lowerAscii(key));
}

// ---- Translator ------------------------------------------------------------------------------

Translator& Translator::instance()
{
    static Translator translator;
    return translator;
}

Translator::Translator() = default;

QString Translator::applicationDir()
{
    const QString exe = QString::fromStdString(zyn::platform::executablePath());
    return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

QString Translator::absolutePath(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char(':')))
        return path;
    return QDir::cleanPath(applicationDir() + QLatin1Char('/') + path);
}

bool Translator::addSearchDir(const QString& dir)
{
    // A relative directory is resolved against the current directory at the time of the call, not
    // the application's. removeSearchDir does the same, so it needs the same current directory to
    // find the entry.
    const QString abs = QDir::cleanPath(QDir(dir).absolutePath());
    std::unique_lock lock(m_mutex);
    if (!m_searchDirs.contains(abs))
        m_searchDirs.append(abs);
    return true;
}

void Translator::removeSearchDir(const QString& dir)
{
    const QString abs = QDir::cleanPath(QDir(dir).absolutePath());
    std::unique_lock lock(m_mutex);
    m_searchDirs.removeAll(abs);
}

QStringList Translator::searchDirs() const
{
    std::shared_lock lock(m_mutex);
    // The caller gets its own list, so the find methods can probe the disk without holding the
    // lock.
    return m_searchDirs;
}

QString Translator::findDir(const QString& name) const
{
    if (name.isEmpty())
        return {};
    if (QDir::isAbsolutePath(name))
        return QDir::cleanPath(name);
    for (const QString& dir : searchDirs()) {
        const QFileInfo info(dir + QLatin1Char('/') + name);
        if (info.isDir())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    const QFileInfo here(QDir::current(), name);
    if (here.isDir())
        return QDir::cleanPath(here.absoluteFilePath());
    // Unlike findFile, this returns a path even when nothing exists there, and absolute names
    // above are not checked either.
    return QDir::cleanPath(applicationDir() + QLatin1Char('/') + name);
}

QString Translator::findFile(const QString& name) const
{
    if (name.isEmpty())
        return {};
    if (QDir::isAbsolutePath(name))
        return QFileInfo(name).isFile() ? QDir::cleanPath(name) : QString();
    for (const QString& dir : searchDirs()) {
        const QFileInfo info(dir + QLatin1Char('/') + name);
        if (info.isFile())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    const QFileInfo here(QDir::current(), name);
    if (here.isFile())
        return QDir::cleanPath(here.absoluteFilePath());
    const QFileInfo app(applicationDir() + QLatin1Char('/') + name);
    if (app.isFile())
        return QDir::cleanPath(app.absoluteFilePath());
    // Files built into the program come last, so a file on disk overrides one of the same name.
    const QString resource = QLatin1Char(':') + name;
    if (QFileInfo(resource).isFile())
        return resource;
    return {};
}

int Translator::languageIdForLocale(const QString& localeName)
{
    if (localeName == QLatin1String("zh_CN"))
        return 2052;
    if (localeName == QLatin1String("zh_TW") || localeName == QLatin1String("zh_HK")
        || localeName == QLatin1String("zh_SG"))
        return 1028;
    if (localeName.contains(QLatin1String("ru_")))
        return 1049;
    return kDefaultLanguageId;
}

void Translator::setSystemLocaleNameForTesting(const QString& name)
{
    g_localeOverride = name;
}

bool Translator::load(int languageId, const QString& resourceFolder, const QString& languageFile)
{
    if (!resourceFolder.isEmpty())
        addSearchDir(resourceFolder);
    // Added after the resource folder, so on a first load that folder is searched first;
    // directories already listed keep their place.
    addSearchDir(applicationDir());

    const IniText index(findFile(QStringLiteral("language/LanguageIndex.ini")));

    int id = languageId;
    // Both values ask for a choice: the index file's LanguageId first, then the system locale.
    if (id == -1 || id == 0) {
        const QString text = index.value(QStringLiteral("General"), QStringLiteral("LanguageId")).trimmed();
        if (text.isEmpty()) {
            id =
                languageIdForLocale(g_localeOverride.isEmpty() ? QLocale::system().name() : g_localeOverride);
        } else {
            bool ok = false;
            if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                id = text.mid(2).toInt(&ok, 16);
            else
                id = text.toInt(&ok, 10);
            if (!ok)
                id = 0; // unreadable: no file will match, so the fallback below is taken
        }
    }

    QString name = languageFile;
    if (name.isEmpty()) {
        // 2052 becomes "0x0804". The lookup ignores case, so the index may write its hex digits
        // either way.
        const QString key =
            QStringLiteral("0x%1").arg(static_cast<uint>(id) & 0xFFFFu, 4, 16, QLatin1Char('0'));
        name = index.value(QStringLiteral("languages"), key);
    }

    QString path;
    if (!name.isEmpty()) {
        path = name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive)
                   ? findFile(QStringLiteral("language/%1").arg(name))
                   : findFile(QStringLiteral("language/%1.ini").arg(name));
    }
    if (path.isEmpty()) {
        // The id follows the fallback, so languageId does not report a language whose file was not
        // found.
        id = kDefaultLanguageId;
        path = findFile(QStringLiteral("language/English (United States).ini"));
    }

    auto file = std::make_unique<IniText>(path);
    const bool loaded = file->isLoaded();
    // Taken only now because addSearchDir and findFile lock the same mutex, which is not
    // recursive. A failed load still replaces the previous texts.
    std::unique_lock lock(m_mutex);
    m_languageId = id;
    m_file = std::move(file);
    return loaded;
}

QString Translator::translate(const char* key) const
{
    if (!key || !*key)
        return {};
    std::shared_lock lock(m_mutex);
    if (!m_file)
        return QString::fromUtf8(key);
    return m_file->value(QStringLiteral("text"), QString::fromUtf8(key));
}

int Translator::languageId() const
{
    std::shared_lock lock(m_mutex);
    return m_languageId;
}

void Translator::close()
{
    std::unique_lock lock(m_mutex);
    // The language id and the search directories stay as they are.
    m_file.reset();
}
