#pragma once

#include <QLineEdit>

class QPushButton;

// A password field with an "eye" button at its right end that shows the text while it is checked.
// Only a click toggles the eye: it takes no keyboard focus and is never a dialog's default button,
// so Return in the field goes to the dialog. Users set the password echo mode and the maximum
// length themselves.
class PasswordLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit PasswordLineEdit(QWidget* parent = nullptr);

    QPushButton* eyeButton() const { return m_eye; }

public slots:
    void on_eye_toggled(bool checked);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* m_eye = nullptr;
};
