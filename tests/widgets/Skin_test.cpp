/*
 * Checks how a skin is found on disk and put on the application or on a single widget. Each test
 * writes small sheets into a scratch directory, selects that folder and theme with Skin::apply,
 * then reads back the application's style sheet, SkinConfig or a widget's own sheet. SkinConfig
 * and the application's sheet are shared by the whole process, so a test selects its skin before
 * reading sheets.
 */
#include "widgets/Skin.h"

#include "common/Translator.h"

#include "../support/ScratchDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <cstdlib>

namespace {

QApplication& app()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static
    // like the application itself.
    static int argc = 1;
    static char name[] = "widgets_Skin_test";
    static char* argv[] = {name, nullptr};
    // This has to run before the application is built; the final 0 keeps a platform already set in
    // the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication application(argc, argv);
    return application;
}

void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class SkinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(m_scratch.ok());
        // The application outlives each test, so a sheet left by the previous one is cleared here.
        qApp->setStyleSheet(QString());
    }
    zyn::test::ScratchDir m_scratch{"zyn_skin"};
};

TEST_F(SkinTest, ApplySetsTheGeneralSheetWithTheAppDirectory)
{
    const QString skin = QString::fromStdString(m_scratch.path()) + "/myskin";
    writeFile(skin + "/qss/General.css", "QWidget { background: url(%1/skin/bg.png); }");
    ASSERT_TRUE(Skin::apply("qss", skin));
    EXPECT_EQ(SkinConfig::instance().theme(), QStringLiteral("qss"));
    EXPECT_EQ(SkinConfig::instance().folder(), skin);
    EXPECT_EQ(qApp->styleSheet(),
              "QWidget { background: url(" + Translator::applicationDir() + "/skin/bg.png); }");
}

TEST_F(SkinTest, AMissingSkinFolderLeavesTheStyleAlone)
{
    qApp->setStyleSheet("QLabel { color: red; }");
    EXPECT_FALSE(Skin::apply("qss", QString::fromStdString(m_scratch.path()) + "/does-not-exist"));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel { color: red; }"));
    // Defaults: folder "skin" (resolved), theme "default".
    EXPECT_FALSE(Skin::apply());
    // The call above returned false, yet the configuration already holds the defaults it tried.
    EXPECT_EQ(SkinConfig::instance().theme(), QStringLiteral("default"));
    EXPECT_TRUE(SkinConfig::instance().folder().endsWith(QStringLiteral("/skin")));
}

TEST_F(SkinTest, CssIsPreferredOverQss)
{
    const QString skin = QString::fromStdString(m_scratch.path()) + "/s";
    writeFile(skin + "/t/General.qss", "qss");
    writeFile(skin + "/t/Only.qss", "only qss");
    Skin::apply("t", skin);
    EXPECT_EQ(Skin::readSheet("General"), QStringLiteral("qss"));
    // Written after apply and after a first read, so readSheet has to look at the disk again to
    // find it.
    writeFile(skin + "/t/General.css", "css");
    EXPECT_EQ(Skin::readSheet("General"), QStringLiteral("css"));
    EXPECT_EQ(Skin::readSheet("Only"), QStringLiteral("only qss"));
    EXPECT_EQ(Skin::readSheet("Missing"), QString());
}

TEST_F(SkinTest, ApplyToWidgetUsesTheObjectName)
{
    const QString skin = QString::fromStdString(m_scratch.path()) + "/w";
    writeFile(skin + "/t/General.css", "x");
    writeFile(skin + "/t/sidePanel.css", "QWidget#sidePanel { border: none; }");
    ASSERT_TRUE(Skin::apply("t", skin));

    QWidget panel;
    panel.setObjectName("sidePanel");
    EXPECT_TRUE(Skin::applyToWidget(&panel));
    EXPECT_EQ(panel.styleSheet(), QStringLiteral("QWidget#sidePanel { border: none; }"));

    QWidget unnamed;
    // With neither an object name nor an explicit name there is no sheet to look for.
    EXPECT_FALSE(Skin::applyToWidget(&unnamed));
    EXPECT_FALSE(Skin::applyToWidget(nullptr, "sidePanel"));
    EXPECT_FALSE(Skin::applyToWidget(&panel, "missing"));
    EXPECT_TRUE(Skin::applyToWidget(&unnamed, "sidePanel"));
}

} // namespace
