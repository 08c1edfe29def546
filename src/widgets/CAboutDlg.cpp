/*
 * Fills the about box with translated texts, the application's version and the compile date, and
 * lays it out by fixed offsets in resizeEvent. The children must exist before the first resize
 * event, which uses them without null checks.
 */
#include "widgets/CAboutDlg.h"

#include "common/App.h"
#include "common/Translator.h"
#include "widgets/Skin.h"
#include "widgets/ZynButton.h"
#include "widgets/ZynLabel.h"

#include <QResizeEvent>

CAboutDlg::CAboutDlg(QWidget* parent, Qt::WindowFlags flags) : FramedDialog(parent, flags, "IDCS_ABOUT_TOOL")
{
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("logo"));
    // An empty path leaves the label without an image set here.
    const QString logo = Translator::instance().findFile(QStringLiteral("skin/logo.png"));
    if (!logo.isEmpty())
        m_logo->setStyleSheet(QStringLiteral("QLabel{ border-image: url(\"%1\");}").arg(logo));

    // The order here is both the order on screen and the index lineText takes, and there must be
    // one entry for each element of m_lines.
    const QString lines[] = {
        QStringLiteral("%1 : %2").arg(text("IDCS_NAME"), text("IDCS_TOOL_NAME")),
        text("IDCS_VERSION") + QStringLiteral(" : ")
            + QString::fromStdString(zyn::App::instance().GetVersionText()),
        QStringLiteral("%1 : %2").arg(text("IDCS_DATE"), formatBuildDate(__DATE__)),
        text("IDCS_COPYRIGHT"),
    };
    for (size_t i = 0; i < m_lines.size(); ++i)
        m_lines[i] = new ZynLabel(lines[i], this);
    m_ok = new ZynButton(text("IDCS_OK"), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::reject); // the run ends with 0, as closing does
    resize(400, 220);
    Skin::applyToWidget(this, QStringLiteral("AboutDlg"));
}

QString CAboutDlg::lineText(int line) const
{
    return m_lines.at(line)->text();
}

QString CAboutDlg::formatBuildDate(const char* compilerDate)
{
    // Folds the two blanks before a one-digit day into one.
    return QString::fromLatin1(compilerDate).simplified();
}

void CAboutDlg::resizeEvent(QResizeEvent* event)
{
    FramedDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    m_logo->setGeometry(40, 86, 60, 60);
    // Rows are 30 pixels high from y = 60, so the fourth starts at 150; each ends 6 pixels before
    // the right edge (146 + w - 152).
    for (size_t i = 0; i < m_lines.size(); ++i)
        m_lines[i]->setGeometry(146, 60 + 30 * static_cast<int>(i), w - 152, 30);
    m_ok->setGeometry(w - 97, h - 43, 84, 30);
}
