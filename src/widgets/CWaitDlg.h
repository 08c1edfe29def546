#pragma once

#include <QDialog>

class QLabel;
class QMovie;

// A 56 x 56 frameless dialog showing the skin's animated busy image in its top-left corner,
// whatever its size. The owner decides modality and when it is shown.
class CWaitDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CWaitDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QLabel* animationLabel() const { return m_label; }
    QMovie* movie() const { return m_movie; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_label = nullptr;
    QMovie* m_movie = nullptr; // child of the label
};
