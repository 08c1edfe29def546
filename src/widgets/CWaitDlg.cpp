#include "widgets/CWaitDlg.h"

#include <QLabel>
#include <QMovie>
#include <QResizeEvent>

namespace {

constexpr int kSize = 56;

} // namespace

CWaitDlg::CWaitDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags | Qt::FramelessWindowHint)
{
    resize(kSize, kSize);
    m_label = new QLabel(this);
    m_movie = new QMovie(QStringLiteral(":/skin/wait.gif"), QByteArray(), this);
    m_label->setMovie(m_movie);
    m_movie->start();
}

void CWaitDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_label->setGeometry(0, 0, kSize, kSize);
}

void CWaitDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}
