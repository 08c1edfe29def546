/*
 * Exercises Translator from start to finish: choosing a language, reading an index and a language
 * file, looking up texts, and finding files in search directories. The fixture builds throwaway
 * resource folders inside a scratch directory and overrides the system locale, so results do not
 * depend on the machine's settings. The order of calls in a test matters: the locale override and
 * the files must be in place before load(), and translate() answers differently before and after
 * it. One test loads the resources of the source tree instead of a made-up folder.
 */
#include "common/Translator.h"

#include "../support/ScratchDir.h"
#include "../support/SourceDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>

namespace {

// The folder that holds language/ in the source tree.
QString shippedResources()
{
    return QString::fromUtf8(zyn::test::sourceDir()) + QStringLiteral("/resources");
}

// QFile does not create missing parent folders, hence the mkpath first. ASSERT_TRUE in a void
// helper returns from the helper alone: the test is marked as failed, but its body runs on.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class TranslatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.ok());
        // The override is static state of Translator, not of one object, so it is set before each
        // test and handed back in TearDown. Without it load(-1) would follow the locale of the
        // machine.
        Translator::setSystemLocaleNameForTesting(QStringLiteral("en_US"));
    }
    void TearDown() override { Translator::setSystemLocaleNameForTesting({}); }

    // A resource folder with the index and the given language files.
    QString folder(const QByteArray& index, std::initializer_list<std::pair<const char*, QByteArray>> files)
    {
        // The counter gives each call a folder of its own (res0, res1, ...), so files of one table
        // case cannot be found by the next.
        const QString dir = QString::fromStdString(m_scratch.path()) + "/res" + QString::number(m_count++);
        // A null array and an empty one differ here: null writes no index file, empty writes an
        // index without content.
        if (!index.isNull())
            writeFile(dir + "/language/LanguageIndex.ini", index);
        for (const auto& [name, text] : files)
            writeFile(dir + "/language/" + name, text);
        return dir;
    }

    zyn::test::ScratchDir m_scratch{"zyn_translator"};
    int m_count = 0;
};

TEST_F(TranslatorTest, KeyShowsAsItselfUntilLoaded)
{
    Translator t;
    // Before load() a key comes back as its own text. After load() an unknown key gives an empty
    // text instead, as the next test checks.
    EXPECT_EQ(t.translate("IDCS_TOOL_NAME"), QStringLiteral("IDCS_TOOL_NAME"));
    EXPECT_EQ(t.translate(""), QString());
    EXPECT_EQ(t.translate(static_cast<const char*>(nullptr)), QString());
    // 1033 is 0x0409, English (United States), which is also the id that fallbacks report.
    EXPECT_EQ(t.languageId(), 1033);
}

TEST_F(TranslatorTest, ShippedEnglishFileCoversTheKeysAndKeepsCommas)
{
    Translator t;
    // With -1 the caller names no language, so the choice falls to the index and the locale, here
    // en_US from SetUp.
    EXPECT_TRUE(t.load(-1, shippedResources()));
    EXPECT_EQ(t.languageId(), 1033);
    EXPECT_FALSE(t.translate("IDCS_TOOL_NAME").isEmpty());
    EXPECT_EQ(t.translate("IDCS_OK"), QStringLiteral("OK"));
    EXPECT_EQ(t.translate("IDCS_HOUR"), QStringLiteral(" h ")); // quoted spaces survive
    EXPECT_TRUE(t.translate("IDCS_RESTORE_DEVICE_PASSWORD_INFO").contains(QLatin1Char(',')));
    EXPECT_EQ(t.translate("IDCS_NO_SUCH_KEY"), QString());
}

TEST_F(TranslatorTest, LanguageChoice)
{
    const QByteArray en = "[text]\nIDCS_OK=OK\n";
    // The UTF-8 bytes of a Chinese text. They differ from the English value, so the translated
    // IDCS_OK tells which of the two files was read.
    const QByteArray zh = "[text]\nIDCS_OK=\xe7\xa1\xae\xe5\xae\x9a\n";
    // One row is one call of load(): id and file are its arguments, index and locale the
    // surroundings, and the rest is the expected outcome. Ids are written in hex in the index and
    // compared in decimal: 0x0404 is 1028 and 0x0804 is 2052. Both 0 and -1 leave the choice to
    // the index.
    struct Case
    {
        const char* name;
        QByteArray index;
        int id;
        const char* locale;
        const char* file;
        int expectedId;
        const char* expectedOk;
    } cases[] = {
        {"locale zh_SG picks 0x0404", "[languages]\n0x0404=Chinese\n0x0409=English (United States)\n", -1,
         "zh_SG", "", 1028, "\xe7\xa1\xae\xe5\xae\x9a"},
        {"hex LanguageId 0x804", "LanguageId = 0x804\n[languages]\n0x0804=Chinese.ini\n", 0, "en_US", "",
         2052, "\xe7\xa1\xae\xe5\xae\x9a"},
        {"decimal LanguageId in General", "[General]\nLanguageId=2052\n[languages]\n0x0804=Chinese\n", -1,
         "en_US", "", 2052, "\xe7\xa1\xae\xe5\xae\x9a"},
        {"explicit id wins over the index", "LanguageId=2052\n[languages]\n0x0804=Chinese\n", 1033, "zh_CN",
         "", 1033, "OK"},
        {"file name ending in .INI", "", -1, "en_US", "Chinese.INI", 1033, "\xe7\xa1\xae\xe5\xae\x9a"},
        {"missing file falls back to English", "[languages]\n0x0419=Russian\n", -1, "ru_RU", "", 1033, "OK"},
        {"missing index", QByteArray(), -1, "zh_CN", "", 1033, "OK"},
        {"broken index lines", "[languages\n0x0409\n=x\nLanguageId=zz\n", -1, "en_US", "", 1033, "OK"},
    };
    for (const auto& c : cases) {
        const QString dir = folder(c.index, {{"English (United States).ini", en}, {"Chinese.INI", zh}});
        // Puts the Chinese text under both spellings of the extension: index entries lead to
        // Chinese.ini, while the row with an explicit file asks for Chinese.INI. QFile::copy does
        // not overwrite, so where both names mean one file the call does nothing.
        QFile::copy(dir + "/language/Chinese.INI", dir + "/language/Chinese.ini");
        Translator::setSystemLocaleNameForTesting(QString::fromUtf8(c.locale));
        Translator t;
        // Falling back counts as success. In the ru_RU row Russian.ini does not exist, so the
        // English file is loaded and the id becomes 1033, not 1049.
        EXPECT_TRUE(t.load(c.id, dir, QString::fromUtf8(c.file))) << c.name;
        // Id and file are separate choices: the row naming Chinese.INI shows Chinese text while
        // the id stays 1033.
        EXPECT_EQ(t.languageId(), c.expectedId) << c.name;
        EXPECT_EQ(t.translate("IDCS_OK"), QString::fromUtf8(c.expectedOk)) << c.name;
    }
}

TEST_F(TranslatorTest, NoLanguageFileAtAllGivesEmptyTexts)
{
    Translator t;
    const QString dir = folder("[languages]\n0x0409=English (United States)\n", {});
    // The index names English, but no language file exists, so even the fallback fails. A failed
    // load still ends the state in which keys show as themselves: the text below is empty, not
    // IDCS_OK.
    EXPECT_FALSE(t.load(-1, dir));
    EXPECT_EQ(t.languageId(), 1033);
    EXPECT_EQ(t.translate("IDCS_OK"), QString());
}

TEST_F(TranslatorTest, LanguageFileSyntax)
{
    // Each line probes one parsing rule: a byte order mark ahead of the first line, blanks around
    // the equals sign, escaped quotes and \n, and lines to be skipped. The unclosed "[broken" must
    // not end the [text] section, or IDS_D would be lost.
    const QString dir = folder("", {{"English (United States).ini", "\xef\xbb\xbf; comment\n"
                                                                    "[text]\n"
                                                                    "IDS_A = Hello, world\n"
                                                                    "IDS_B=\"Quoted, with \\\"quotes\\\"\"\n"
                                                                    "IDS_C=Line one\\nLine two\n"
                                                                    "broken line without equals\n"
                                                                    "[broken\n"
                                                                    "IDS_D=still in text\n"
                                                                    "IDS_A=second wins not\n"
                                                                    "ids_e=lower-case key\n"
                                                                    "[other]\nIDS_F=elsewhere\n"}});
    Translator t;
    ASSERT_TRUE(t.load(1033, dir));
    // IDS_A occurs twice in the file and the first value stays.
    EXPECT_EQ(t.translate("IDS_A"), QStringLiteral("Hello, world"));
    EXPECT_EQ(t.translate("IDS_B"), QStringLiteral("Quoted, with \"quotes\""));
    EXPECT_EQ(t.translate("IDS_C"), QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(t.translate("IDS_D"), QStringLiteral("still in text"));
    // The file spells this key ids_e, so the lookup ignores case.
    EXPECT_EQ(t.translate("IDS_E"), QStringLiteral("lower-case key"));
    // Keys outside [text] are not taken over.
    EXPECT_EQ(t.translate("IDS_F"), QString());
}

TEST_F(TranslatorTest, SearchDirectoriesAndLookups)
{
    Translator t;
    const QString a = QString::fromStdString(m_scratch.path()) + "/a";
    const QString b = QString::fromStdString(m_scratch.path()) + "/b";
    writeFile(a + "/skin/x.png", "a");
    writeFile(b + "/skin/x.png", "b");
    writeFile(b + "/only-b.txt", "b");
    EXPECT_TRUE(t.addSearchDir(a));
    EXPECT_TRUE(t.addSearchDir(b));
    // This path names folder a again by a detour. Adding it succeeds but creates no second entry,
    // so the count stays at 2.
    EXPECT_TRUE(t.addSearchDir(a + "/../a"));
    EXPECT_EQ(t.searchDirs().size(), 2);

    // Both folders hold this file. The one added first wins.
    EXPECT_EQ(t.findFile("skin/x.png"), a + "/skin/x.png");
    EXPECT_EQ(t.findFile("only-b.txt"), b + "/only-b.txt");
    EXPECT_EQ(t.findFile("missing.txt"), QString());
    EXPECT_EQ(t.findFile(""), QString());
    EXPECT_EQ(t.findDir("skin"), a + "/skin");
    EXPECT_EQ(t.findDir(""), QString());
    // Unlike findFile, findDir does not answer a miss with an empty path: it gives the place under
    // the application folder, whether or not it exists.
    EXPECT_EQ(t.findDir("nowhere"), Translator::applicationDir() + "/nowhere");
    EXPECT_EQ(t.findDir(b), b);

    // With a gone, the same lookup moves on to the copy in b.
    t.removeSearchDir(a);
    EXPECT_EQ(t.findFile("skin/x.png"), b + "/skin/x.png");
    EXPECT_EQ(Translator::absolutePath("/abs/p"), QStringLiteral("/abs/p"));
    EXPECT_EQ(Translator::absolutePath("rel/p"), Translator::applicationDir() + "/rel/p");
}

TEST_F(TranslatorTest, LocaleNames)
{
    // Of the Chinese locales tested here, zh_CN alone maps to 0x0804; the others share 0x0404.
    // Locales without a language of their own, such as de_DE and C, end at 1033.
    EXPECT_EQ(Translator::languageIdForLocale("zh_CN"), 2052);
    for (const char* name : {"zh_TW", "zh_HK", "zh_SG"})
        EXPECT_EQ(Translator::languageIdForLocale(name), 1028) << name;
    EXPECT_EQ(Translator::languageIdForLocale("ru_RU"), 1049);
    EXPECT_EQ(Translator::languageIdForLocale("de_DE"), 1033);
    EXPECT_EQ(Translator::languageIdForLocale("C"), 1033);
}

} // namespace
