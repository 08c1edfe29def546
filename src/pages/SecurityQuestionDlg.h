#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The modal dialog in which the user picks and answers the security questions a device offers,
// one row per question. A frameless top-level window: it blocks the other windows while it runs,
// whether or not its parent is shown. OK ends it as accepted once every answer is filled, with one
// (question id, answer) pair per row in row order; Cancel, hidden until setCancelVisible, also
// accepts but leaves the answers as they were. Escape does not close it.
//
// Question texts and ids come from the device and are only ever shown as combo-box items. A
// device text that holds one of the built-in questions shows that question's translation in its
// place. GUI thread only.
class SecurityQuestionDlg final : public QDialog
{
    Q_OBJECT
public:
    // (question id, question text) as the device offers them, or (question id, answer text).
    using Pairs = QList<QPair<int, QString>>;

    explicit SecurityQuestionDlg(QWidget* parent = nullptr);

    // The 15 built-in questions in their fixed order: English texts that are also the translation
    // keys of their translated forms.
    static QStringList defaultQuestions();

    // Adds `rowCount` question rows ("question_0", ...) below the title band. Every row lists, for
    // each device pair in order, the translation of every built-in question its text contains
    // (case-sensitive; each with the pair's id), or the device text itself when it contains none.
    // Row i starts on item i; a row with fewer items has no current item and answers with id 0.
    void initQuestions(const Pairs& questions, int rowCount);

    // The answers of the accepted OK; empty before it (and after Cancel).
    const Pairs& answers() const { return m_answers; }

    void setCancelVisible(bool visible);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_ok_clicked();
    void on_btnCancel_clicked();

private:
    void buildForm();
    QComboBox* questionList(const Pairs& questions, QWidget* parent) const;

    QVBoxLayout* m_verticalLayout = nullptr;
    QWidget* m_titleBar = nullptr;
    QLabel* m_title = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QList<QWidget*> m_rows;
    Pairs m_answers;
};
