// A page finds its host in the widget it is built under; without one it gets the stand-in.

#include "PageTestSupport.h"

#include "pages/PageHost.h"

#include <gtest/gtest.h>

namespace zyn::test {
namespace {

class PageHostTest : public ::testing::Test
{
protected:
    // Both tests build widgets, which Qt allows only once the application object exists.
    void SetUp() override { pagesApp(); }
};

TEST_F(PageHostTest, WindowThatIsAHostIsFound)
{
    FakePageHost window;
    // The cast matters: the fake is both a widget and a host, and the host part may lie at another
    // address than the widget part.
    EXPECT_EQ(&pageHostOf(&window), static_cast<PageHost*>(&window));
}

TEST_F(PageHostTest, WithoutHostTheStandInGivesEmptyCredentialsAndNoRows)
{
    QWidget plain;
    PageHost& host = pageHostOf(&plain);
    EXPECT_EQ(&host, &pageHostOf(nullptr));

    QString user = QStringLiteral("stale");
    QString password = QStringLiteral("stale");
    EXPECT_TRUE(host.getUserPwd(user, password));
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());

    std::string confirmedUser = "stale";
    std::string confirmedPassword = "stale";
    // The strings are cleared here too, but the result is false, unlike getUserPwd above.
    EXPECT_FALSE(host.getConfirmedUserPwd(confirmedUser, confirmedPassword, true)) << "ends the action";
    EXPECT_TRUE(confirmedUser.empty());
    EXPECT_TRUE(confirmedPassword.empty());

    std::vector<std::string> macs;
    EXPECT_EQ(host.collectCheckedMacs(macs, true), 0);
    EXPECT_TRUE(macs.empty());
    host.setDeviceStatusFail("00:11:22:33:44:55", QStringLiteral("dropped")); // no row, no effect
    EXPECT_FALSE(host.exportDeviceList(QStringLiteral("/nonexistent/list.csv")));
}

} // namespace
} // namespace zyn::test
