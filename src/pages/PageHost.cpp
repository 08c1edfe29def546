#include "pages/PageHost.h"

#include <QWidget>

namespace zyn {

namespace {

// The host of a page that has no window around it (a page shown on its own, as the gallery does).
class NoPageHost final : public PageHost
{
public:
    bool getUserPwd(QString& user, QString& password) override
    {
        user.clear();
        password.clear();
        return true;
    }

    bool getConfirmedUserPwd(std::string& user, std::string& password, bool ask) override
    {
        user.clear();
        password.clear();
        return false; // nobody could confirm them
    }

    int collectCheckedMacs(std::vector<std::string>& macs, bool clearStatus) override { return 0; }
    void setDeviceStatusSuccess(const std::string& mac, const QString& text) override {}
    void setDeviceStatusFail(const std::string& mac, const QString& text) override {}
    bool exportDeviceList(const QString& path) override { return false; }
    bool isBusy() const override { return false; }
    bool refusedWhileBusy() override { return false; }
    std::shared_ptr<const void> takeRequestTicket() override { return {}; }
};

} // namespace

PageHost& pageHostOf(QWidget* parent)
{
    static NoPageHost none;
    if (auto* host = dynamic_cast<PageHost*>(parent))
        return *host;
    return none;
}

} // namespace zyn
