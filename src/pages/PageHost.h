#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace zyn {

// What a configuration page asks of the window that holds it: the device credentials, the ticked
// rows, a row's result and the device-list export. The main window implements it; tests fake it.
//
// A page finds its host once, in its constructor, with pageHostOf(parent) and keeps it: the tab
// widget re-parents the page later, so the parent is no longer the window afterwards. A page
// built without a host gets a stand-in that gives empty credentials, no rows and no export.
//
// Threading: GUI thread only. A page's job on another thread takes copies of what it needs before
// it is posted and never calls its host.
class PageHost
{
public:
    virtual ~PageHost() = default;

    // The current device user name and password, never asking the user. True when given (the
    // window always gives them, empty texts included).
    virtual bool getUserPwd(QString& user, QString& password) = 0;

    // The credentials as UTF-8 texts for a batch or a page action. While the window asks for
    // re-entry (and `ask` is true) it first shows its confirmation dialog; false means the user
    // cancelled or typed a wrong pair, of which the window has told the user already: the action
    // ends without a message of its own.
    virtual bool getConfirmedUserPwd(std::string& user, std::string& password, bool ask) = 0;

    // Appends the MACs (UTF-8) of the ticked rows of the shown tree, in tree order, and returns
    // how many it appended. With `clearStatus` it first clears the status icon and text of every
    // row it walks past, ticked or not (every batch and page action passes true).
    virtual int collectCheckedMacs(std::vector<std::string>& macs, bool clearStatus) = 0;

    // The translated text in the device's row, with the success or the failure icon. A MAC
    // without a row changes nothing.
    virtual void setDeviceStatusSuccess(const std::string& mac, const QString& text) = 0;
    virtual void setDeviceStatusFail(const std::string& mac, const QString& text) = 0;

    // Writes the ticked rows as a device-list file at the path; true when it was written.
    virtual bool exportDeviceList(const QString& path) = 0;

    // True while the window runs a batch. A page whose load ends meanwhile stays disabled, so that
    // its button cannot start a second batch beside the first; the window enables it (or loads it
    // again) once the batch is over.
    virtual bool isBusy() const = 0;

    // True while the window runs a batch, after telling the user so in an error box: a page action
    // that talks to devices then ends at once, as every batch does. False, silently, otherwise.
    virtual bool refusedWhileBusy() = 0;

    // A ticket that counts a page job's device requests as under way until its last copy is gone;
    // the job holds it until it has ended (or was dropped unrun). Meanwhile the window starts no
    // upgrade and no network batch, as for its own batches' requests. Null from a host that keeps
    // no count. Taken on the GUI thread; its copies may go on any thread.
    virtual std::shared_ptr<const void> takeRequestTicket() = 0;
};

// The host of a page built under `parent`: the parent itself when it is a host, else the
// stand-in without a window (empty credentials, getConfirmedUserPwd false, no rows, statuses
// dropped, exportDeviceList false, never busy, refuses nothing, no tickets). Never null.
PageHost& pageHostOf(QWidget* parent);

} // namespace zyn
