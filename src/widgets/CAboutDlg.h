#pragma once

#include "widgets/FramedDialog.h"

#include <array>

class QLabel;
class ZynButton;
class ZynLabel;

// The about box: logo, tool name, version, build date and copyright. OK and the close button both
// end the modal run with 0. A skin folder may restyle it with a sheet named "AboutDlg".
class CAboutDlg final : public zyn::FramedDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The four lines: name, version, date, copyright.
    QString lineText(int line) const;
    ZynButton* okButton() const { return m_ok; }

    // A compiler date ("Mmm dd yyyy", the day padded with a blank) as "Mmm d yyyy".
    static QString formatBuildDate(const char* compilerDate);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_logo = nullptr;
    std::array<ZynLabel*, 4> m_lines{};
    ZynButton* m_ok = nullptr;
};
