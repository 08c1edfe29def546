#pragma once

#include "registry/DeviceInfo.h"

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class ZynLineEdit;

namespace zyn {
class MessageThread;
class PageHost;
} // namespace zyn

// The settings tab: imports one configuration file into every ticked device, exports each ticked
// device's configuration as a file of its own ("<MAC without colons>.config.txt") and writes the
// ticked rows as a device-list file through the window. A new-protocol device sends its file in
// Base64: a reply that is not whole Base64 (an error page sent with status 200) or that is empty
// is no backup, so that device fails with IDS_CONFIG_FILE_EXPORT_NOT_A_FILE and no file is written. Unlike the other tabs it does the work
// itself: the checks that stop an action, the ticked rows, the credentials and the registry
// look-ups run on the GUI thread; the requests, one device after the other, on a worker thread the
// page owns, which posts each row's result back. The three action buttons stay disabled until the
// last row; a button that had the keyboard focus when its job started has it again at the end, and
// meanwhile the page itself holds it, which takes no key (no folder field takes the keys typed,
// nor does a window made active again hand it to the first widget of its chain), unless the user
// puts it somewhere, where it then stays. While the window runs a batch, import and export are
// refused (the window says why); a job under way holds a request ticket of the host's
// (takeRequestTicket), so that the window starts no upgrade or network batch beside it.
// The folders shown by default (under the documents folder) are not stored; a folder
// chosen in the dialog is ([CONFIG] ConfigFileDirectory, DevListDirectory of the per-user file).
//
// Threading: setEnabled, enable and disable move themselves to the GUI thread when called
// elsewhere; everything else is GUI thread only.
class DeviceSettingDlg final : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceSettingDlg(QWidget* parent = nullptr);
    ~DeviceSettingDlg() override;

    // Enables or disables the whole page.
    void setEnabled(bool enabled);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }

    // For the window's shutdown: a running job ends after its current device, and the worker
    // thread gets ThreadDispatcher::kStopLimitMs to end; one still running then is kept to the
    // process exit. Safe to call again.
    void stopWorker();

    // The export file's name for a MAC text: the text without ':' plus ".config.txt"; empty for a
    // text that is no MAC (nothing may be written then).
    static QString exportFileName(const std::string& mac);

private slots:
    void on_btnSelectProfile_clicked();
    void on_btnImport_clicked();
    void on_btnSelectOutDir_clicked();
    void on_btnDevListSelectOutDir_clicked();
    void on_btnExport_clicked();
    void on_btnDevListExport_clicked();

private:
    struct Job; // one import or export run, handed to the worker thread

    void buildForm();
    // Collects the ticked rows (clearing every row's status); false, with the box shown, for none.
    bool collectMacs(std::vector<std::string>& macs);
    // The folder named by an edit, created when missing; false, with the box shown, when empty or
    // not creatable.
    bool prepareFolder(const ZynLineEdit* edit, QString& folder);
    // Gate steps on the GUI thread: the records that may go on; the others get their row text.
    std::vector<zyn::DeviceInfoPtr> admitted(const std::vector<std::string>& macs, const char* failKey);
    void startJob(const std::shared_ptr<Job>& job);
    void showRow(const std::string& mac, bool success, const char* key);
    void setActionsEnabled(bool enabled);

    zyn::PageHost& m_host;
    QLabel* m_labelProfile = nullptr;
    ZynLineEdit* m_editProfile = nullptr;
    QPushButton* m_btnSelectProfile = nullptr;
    QPushButton* m_btnImport = nullptr;
    QLabel* m_labelOutDir = nullptr;
    ZynLineEdit* m_editOutDir = nullptr;
    QPushButton* m_btnSelectOutDir = nullptr;
    QPushButton* m_btnExport = nullptr;
    QLabel* m_labelDevListOutDir = nullptr;
    ZynLineEdit* m_editDevListOutDir = nullptr;
    QPushButton* m_btnDevListSelectOutDir = nullptr;
    QPushButton* m_btnDevListExport = nullptr;
    // The action button that had the focus when the job started, which takes it back at the end.
    QPointer<QPushButton> m_focusBack;
    std::shared_ptr<zyn::MessageThread> m_worker;
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
};
