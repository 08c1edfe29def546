/*
 * Puts the shared busy image into a frameless dialog. The animation is started in the constructor,
 * not when the dialog is shown, and the label must outlive every use of m_movie because it owns
 * it.
 */
#include "widgets/CWaitDlg.h"

#include "widgets/WidgetHelpers.h"

#include <QLabel>
#include <QMovie>
#include <QResizeEvent>

using zyn::kWaitImageSize;

CWaitDlg::CWaitDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags | Qt::FramelessWindowHint)
{
    resize(kWaitImageSize, kWaitImageSize);
    m_label = zyn::makeWaitImage(this);
    m_movie = m_label->movie();
    m_movie->start();
}

void CWaitDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_label->setGeometry(0, 0, kWaitImageSize, kWaitImageSize);
}

void CWaitDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}
