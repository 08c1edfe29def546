// The activation batch: a first password for the ticked devices, then their security questions.
// Older devices are activated first, one request each, and get their questions set afterwards;
// newer devices are activated in one request that carries the password and the answers. Both
// phases run on dispatcher key 1; the question dialog runs on the GUI thread while the worker
// waits for it.
#include "app/AppText.h"
#include "app/GuiHop.h"
#include "app/MainWindow.h"
#include "app/SavedPassword.h"

#include "common/Log.h"
#include "common/ThreadDispatcher.h"
#include "pages/CDeviceActivateDlg.h"
#include "pages/SecurityQuestionDlg.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceApi.h"
#include "registry/DeviceManager.h"
#include "registry/RequestDocument.h"
#include "registry/RetryLoop.h"
#include "widgets/MsgBox.h"

#include <QPointer>

#include <strings.h>

using zyn::translated;

// The security-question state of one batch (key-1 thread only).
struct MainWindow::QuestionRound
{
    std::shared_ptr<const std::atomic<bool>> closing; // the window's flag, read without the window
    QuestionPairs previous; // the list the held answers were given for
    QuestionPairs answers; // of the last accepted dialog
    int attempted = 0;
    int failed = 0;
};

namespace {

constexpr int kActivateTotalMs = 30000;
constexpr int kActivateRequestMs = 5000;

// Why the first phase refuses a device (translated), or an empty text when it may go on.
QString activationRefusal(const zyn::DeviceInfoPtr& device, const std::string& password)
{
    if (!device)
        return translated("IDCS_CONFIG_SET_FAIL");
    if (strcasecmp(device->productSeries.c_str(), "ONVIF") == 0)
        return translated("IDCS_UNSUPPORTED_DEVICETYPE");
    if (device->activated != 0)
        return translated("IDCS_DEVICE_YES_ACTIVATED");
    if (passwordStrength(password) < device->passwordLevel)
        return passwordLevelTip(device->passwordLevel);
    return QString();
}

// The row text of a new device that the second phase passes over: it stays not activated, and the
// row says so and why (the reason's key).
QString notActivatedText(const char* reasonKey)
{
    return translated("IDCS_DEVICE_NOT_ACTIVATED") + QLatin1Char(' ') + translated(reasonKey);
}

// Why "GetSecurityQuestion" gave no questions, by its status.
const char* questionReadFault(int status)
{
    switch (status) {
    case 401: return "IDCS_USERPWD_ERROR";
    case -1: return "IDCS_CONNECT_FAIL";
    default: return "IDCS_SECURITY_QUESTION_GET_FAIL";
    }
}

// Whether an old device says it supports security questions ("GetLoadInfo").
bool supportsSecurityQuestions(const std::string& mac)
{
    CMarkupSTL reply;
    if (zyn::DeviceManager::instance().GetLoadInfo(mac, reply) != 200)
        return false;
    reply.ResetPos();
    if (!reply.FindElem("config") || !reply.IntoElem() || !reply.FindElem("loadInfo") || !reply.IntoElem()
        || !reply.FindElem("supportSecurityQuestion"))
        return false;
    return strcasecmp(reply.GetData().c_str(), "true") == 0;
}

// The questions of a "GetSecurityQuestion" reply: config/types/questionType/enum, the text in the
// attribute "value", the id in the element's text.
MainWindow::QuestionPairs offeredQuestions(CMarkupSTL reply)
{
    MainWindow::QuestionPairs questions;
    reply.ResetPos();
    if (!reply.FindElem("config") || !reply.IntoElem() || !reply.FindElem("types") || !reply.IntoElem()
        || !reply.FindElem("questionType") || !reply.IntoElem())
        return questions;
    while (reply.FindElem("enum"))
        questions.append({QString::fromStdString(reply.GetData()).trimmed().toInt(),
                          QString::fromStdString(reply.GetAttrib("value"))});
    return questions;
}

// The reply of an old device with the answers written into its first items (never more items
// than answers); a reply without config/securityQuestion/question goes back unchanged.
std::string answeredRequest(CMarkupSTL request, const MainWindow::QuestionPairs& answers)
{
    request.ResetPos();
    if (!request.FindElem("config") || !request.IntoElem() || !request.FindElem("securityQuestion")
        || !request.IntoElem() || !request.FindElem("question") || !request.IntoElem())
        return request.GetDoc();
    for (const auto& [id, answer] : answers) {
        if (!request.FindElem("item"))
            break;
        request.IntoElem();
        if (request.FindElem("questionID"))
            request.SetData(id);
        if (request.FindElem("answer"))
            request.SetData(MainWindow::answerDigest(answer), CMarkupSTL::MNF_WITHCDATA);
        request.OutOfElem();
    }
    return request.GetDoc();
}

} // namespace

void MainWindow::startActivation(const QStringList& macs)
{
    if (const int fault = m_activatePage->checkPassword(); fault != 0) {
        showErrorBox(translated(fault == 1 ? "IDCS_INCOMPLETE_INFO" : "IDCS_PWD_NOT_EQUAL"));
        return;
    }
    QString user;
    QString unused;
    getUserPwd(user, unused);
    int onvifState = 0;
    const std::string password = m_activatePage->getPassword(onvifState).toStdString();
    // The closure's ticket of batchRequests covers the whole batch on key 1, the security
    // questions included.
    const auto run = [this, macs, user = user.toStdString(), password, onvif = onvifState == 2,
                      closing = m_closing, ticket = m_batchRequests.take()] {
        if (!closing->load())
            activateWorker(macs, user, password, onvif);
    };
    ThreadDispatcher::instance().invoke(1, run);
}

void MainWindow::activateWorker(const QStringList& macs, const std::string& user, const std::string& password,
                                bool onvif)
{
    if (ThreadDispatcher::instance().postIfOtherThread(
            1, [=, this] { activateWorker(macs, user, password, onvif); }))
        return;
    // A device may answer past the shutdown's bounded wait for key 1, when the window is gone: the
    // shared flag, never the window, is read first once a request has returned.
    const std::shared_ptr<const std::atomic<bool>> closing = m_closing;
    enableActivatePage(false);
    QStringList accepted;
    QString message;
    for (const QString& macText : macs) {
        if (closing->load())
            return;
        const std::string mac = macText.toStdString();
        const zyn::DeviceInfoPtr device = zyn::DeviceManager::instance().getDevice(mac);
        const QString refusal = activationRefusal(device, password);
        if (!refusal.isEmpty()) {
            message = refusal;
            setDeviceStatusFail(macText, refusal);
        } else if (zyn::isNewVersionDevice(device)) {
            accepted.append(macText);
        } else {
            const int status =
                zyn::DeviceManager::instance().activateDevice(mac, password, onvif, user, kActivateTotalMs);
            if (closing->load())
                return;
            onOsdResult(mac, status, nullptr);
            if (status == 200)
                accepted.append(macText);
        }
    }
    enableActivatePage(true);
    if (accepted.isEmpty() && !message.isEmpty()) {
        ThreadDispatcher::instance().postToMainIfOtherThread([message] { showErrorBox(message); });
        return;
    }
    HandleSecurityQuestionsV24(accepted, user, password, onvif);
}

void MainWindow::HandleSecurityQuestionsV24(const QStringList& macs, const std::string& user,
                                            const std::string& password, bool onvif)
{
    if (ThreadDispatcher::instance().postIfOtherThread(
            1, [=, this] { HandleSecurityQuestionsV24(macs, user, password, onvif); }))
        return;
    QuestionRound round;
    round.closing = m_closing; // as in activateWorker
    enableActivatePage(false);
    for (const QString& mac : macs)
        if (round.closing->load() || !setDeviceQuestions(mac.toStdString(), user, password, onvif, round))
            break;
    if (round.closing->load())
        return;
    enableActivatePage(true);
    showQuestionSummary(round.attempted, round.failed);
}

void MainWindow::enableActivatePage(bool enabled)
{
    if (zyn::hopToGui(this, [enabled](MainWindow* w) { w->enableActivatePage(enabled); }))
        return;
    // Not while another batch (an upgrade started meanwhile, say) holds the window.
    if (m_activatePage)
        m_activatePage->setEnabled(enabled && !m_busy);
}

// One device of the second phase; a device that does not support or offer questions is passed
// over (a new one is then not activated at all, and its row says so and why).
bool MainWindow::setDeviceQuestions(const std::string& mac, const std::string& user,
                                    const std::string& password, bool onvif, QuestionRound& round)
{
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    const zyn::DeviceInfoPtr device = registry.getDevice(mac);
    if (!device)
        return true;
    const bool isNew = zyn::isNewVersionDevice(device);
    if (!isNew && !supportsSecurityQuestions(mac))
        return true;
    CMarkupSTL reply;
    const int read = registry.GetSecurityQuestion(mac, user, password, reply);
    const QuestionPairs questions = read == 200 ? offeredQuestions(reply) : QuestionPairs();
    if (questions.isEmpty()) {
        if (read == 200)
            ZYN_LOGW("no security question, mac: %s", mac.c_str());
        // A new device is activated only together with its questions: it stays as it was.
        if (isNew)
            setDeviceStatusFail(
                QString::fromStdString(mac),
                notActivatedText(read == 200 ? "IDCS_SECURITY_QUESTION_NONE" : questionReadFault(read)));
        return true;
    }
    if (round.closing->load())
        return false;
    if (questions != round.previous || (round.answers.isEmpty() && !isNew)) {
        if (!askSecurityQuestions(questions, isNew, round.answers))
            return false;
        round.previous = questions;
    }
    if (round.answers.isEmpty() && !isNew)
        return true;
    const bool answered = !round.answers.isEmpty();
    int status = 0;
    if (isNew) {
        status = ActivateDeviceV52(round.answers, mac, password, onvif, user);
        if (round.closing->load())
            return false;
        onOsdResult(mac, status, nullptr);
    } else {
        CMarkupSTL scratch;
        status =
            registry.SetSecurityQuestion(mac, user, password, answeredRequest(reply, round.answers), scratch);
    }
    // Only devices that were given answers count: the summary is about the questions.
    if (answered) {
        ++round.attempted;
        if (status != 200)
            ++round.failed;
    }
    return true;
}

bool MainWindow::askSecurityQuestions(const QuestionPairs& questions, bool cancelVisible,
                                      QuestionPairs& answers)
{
    struct Outcome
    {
        bool accepted = false;
        QuestionPairs answers;
    };
    auto outcome = std::make_shared<Outcome>();
    zyn::Event done = m_questionDone; // shares the event: the dialog may end after the window
    const std::shared_ptr<const std::atomic<bool>> closing = m_closing; // read after the wait too
    done.reset();
    if (closing->load())
        return false;
    QPointer<MainWindow> self(this);
    postClosure([self, questions, cancelVisible, outcome, done]() mutable {
        if (self) {
            QPointer<SecurityQuestionDlg> dialog = new SecurityQuestionDlg(self);
            dialog->initQuestions(questions, 3);
            dialog->setCancelVisible(cancelVisible);
            const int result = dialog->exec();
            if (dialog) {
                outcome->accepted = result == QDialog::Accepted;
                outcome->answers = dialog->answers();
                delete dialog.data();
            }
        }
        done.set();
    });
    done.wait(-1);
    if (closing->load() || !outcome->accepted)
        return false;
    answers = outcome->answers;
    return true;
}

void MainWindow::showQuestionSummary(int attempted, int failed)
{
    if (attempted == 0)
        return;
    ThreadDispatcher::instance().postToMainIfOtherThread([attempted, failed] {
        const QString title = translated("IDCS_SECURITY_QUESTION");
        const int buttons = MsgBox::Ok | MsgBox::Close;
        if (failed == attempted)
            MsgBox::error(translated("IDCS_SECURITY_QUESTION_SET_FAIL"), title, buttons);
        else if (failed > 0)
            MsgBox::error(translated("IDCS_SECURITY_QUESTION_SET_PARTIAL_FAIL"), title, buttons);
        else
            MsgBox::information(translated("IDCS_SECURITY_QUESTION_SET_SUCCESS"), title, buttons);
    });
}

int MainWindow::ActivateDeviceV52(const QuestionPairs& answers, const std::string& mac,
                                  const std::string& password, bool onvif, const std::string& user)
{
    if (password.empty())
        return -1;
    ZYN_LOGI("activate device, answers: %d, onvif: %d, mac: %s", static_cast<int>(answers.size()),
             onvif ? 1 : 0, mac.c_str());
    const std::string body = activationBodyV52(answers, password, onvif, user);
    return zyn::retryUntilAnswered(kActivateTotalMs, [&](int tries) {
        const std::shared_ptr<DeviceApi> api =
            zyn::DeviceManager::instance().getDeviceApi(mac, user, password, kActivateRequestMs);
        if (!api)
            return -1;
        CMarkupSTL scratch;
        const int status = api->ActiveDeviceConfig(body, scratch);
        if (status == 200)
            ZYN_LOGI("%d times activate device succeed, mac: %s", tries, mac.c_str());
        else
            ZYN_LOGW("%d times activate device failed %d, mac: %s", tries, status, mac.c_str());
        return status;
    });
}

std::string MainWindow::activationBodyV52(const QuestionPairs& answers, const std::string& password,
                                          bool onvif, const std::string& user)
{
    CMarkupSTL xml;
    xml.SetDoc("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
    xml.AddElem("config");
    xml.SetAttrib("version", "1.0");
    xml.SetAttrib("xmlns", DeviceApi::kXmlNamespace);
    xml.IntoElem();
    xml.AddElem("userPassword");
    xml.IntoElem();
    zyn::addDigestPasswords(xml, password, onvif, user.empty() ? DeviceApi::kDefaultAdminName : user);
    xml.OutOfElem();
    if (answers.isEmpty())
        return xml.GetDoc();
    xml.AddElem("securityQuestion");
    xml.IntoElem();
    xml.AddElem("question");
    xml.SetAttrib("type", "list");
    xml.SetAttrib("maxCount", "3");
    xml.SetAttrib("count", "3");
    xml.IntoElem();
    for (int i = 0; i < answers.size(); ++i) {
        xml.AddElem("item");
        xml.IntoElem();
        xml.AddElem("id", i);
        xml.SetAttrib("type", "uint32");
        xml.AddElem("questionID", answers[i].first);
        xml.SetAttrib("type", "questionType");
        xml.AddElem("answer", answerDigest(answers[i].second), CMarkupSTL::MNF_WITHCDATA);
        xml.OutOfElem();
    }
    return xml.GetDoc();
}

std::string MainWindow::answerDigest(const QString& answer)
{
    std::string bytes;
    bytes.reserve(static_cast<size_t>(answer.size()));
    for (const QChar unit : answer)
        bytes.push_back(static_cast<char>(unit.unicode() & 0xFF));
    return zyn::md5Upper(bytes);
}
