#pragma once

#include <QApplication>
#include <QTest>

namespace zyn::test {

// The toolkit's keyboard input interval (how long after a key a name typed into a view goes on)
// for one case, put back when it ends: long while keys are typed, so that a loaded machine never
// splits a name, and cut short by pass() where the case wants the name to end. GUI thread only.
class KeyboardInputInterval final
{
public:
    KeyboardInputInterval() { typing(); }
    ~KeyboardInputInterval() { QApplication::setKeyboardInputInterval(m_saved); }
    KeyboardInputInterval(const KeyboardInputInterval&) = delete;
    KeyboardInputInterval& operator=(const KeyboardInputInterval&) = delete;

    // The keys typed from now on belong to one name.
    static void typing() { QApplication::setKeyboardInputInterval(kTypingMs); }
    // Lets the interval pass, shortened for that: the name typed so far ends, and the next key
    // starts a new one (the interval stays short until typing()).
    static void pass()
    {
        QApplication::setKeyboardInputInterval(kPauseMs);
        QTest::qWait(2 * kPauseMs);
    }

private:
    static constexpr int kTypingMs = 60000;
    static constexpr int kPauseMs = 20;
    int m_saved = QApplication::keyboardInputInterval();
};

} // namespace zyn::test
