#pragma once

// A main window built on the test world's settings (offscreen), for the tests of one duty of the
// window. Construction starts the device search: tests that use it run in a private network
// namespace (ZYN_RUN_IN_PRIVATE_NETNS).

#include "AppTestSupport.h"

#include "app/MainWindow.h"

#include "../support/WindowLeftovers.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace zyn::apptest {

class WindowTest : public ::testing::Test
{
protected:
    // Writes app.ini and selects it as the program settings (the first selection of the process
    // holds), without building a window.
    void selectSettings(const std::string& appIni = testAppIni())
    {
        m_world.writeAppIni(appIni);
        m_world.selectAppIni();
        app();
        boxTexts().clear();
    }

    MainWindow& open(const std::string& appIni = testAppIni())
    {
        selectSettings(appIni);
        return reopen();
    }

    // A new window on the settings already selected.
    MainWindow& reopen()
    {
        m_window.reset();
        m_window = std::make_unique<MainWindow>();
        settle();
        return *m_window;
    }

    template <class W>
    W* child(const char* name) const
    {
        W* found = m_window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Judges what the case left (hidden modal windows, input grabs) while its window still lives.
    void TearDown() override
    {
        zyn::test::expectNoWindowLeftovers();
        m_window.reset();
    }

    World m_world;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace zyn::apptest
