// The asynchronous forms of the registry's device operations: closures for the registry's worker.
#include "registry/DeviceManager.h"

#include "common/Log.h"
#include "platform/CMarkupSTL.h"

#include <utility>

namespace zyn {

// Common way onto the worker for the asynchronous forms. The result tells whether the work was
// accepted, not how it went; the operation's own status reaches the caller only through its
// callback.
bool DeviceManager::postWork(Closure work)
{
    if (worker()->post(work, true))
        return true;
    // The dropped closure is not run, so its callback is not called either. This log line is the
    // only trace where the caller ignores the result, as both helpers below do.
    ZYN_LOGW("device operation dropped: the registry's worker takes no work");
    return false;
}

// Wraps a synchronous operation that fills a reply. `guarded` says whether the operation is
// pointless without a callback: reads pass true, while most writes pass false because their effect
// on the device counts even when nobody listens.
void DeviceManager::postReplyWork(const std::string& mac, ReplyCallback done, bool guarded,
                                  std::function<int(CMarkupSTL& reply)> work)
{
    if (guarded && !done)
        return;
    // The closure runs after this function has returned, so `mac` is copied and both functions are
    // moved in; a reference to the caller's string could dangle by then.
    postWork([mac, done = std::move(done), work = std::move(work)] {
        // The document is created only when the work runs, and it is shared so that a callback can
        // hold on to it after the closure is gone.
        auto reply = std::make_shared<CMarkupSTL>();
        const int status = work(*reply);
        // Called on the thread that runs the closure, for failures as well: `status` may be -1 and
        // `reply` may be empty, so callbacks must check the status first.
        if (done)
            done(mac, status, reply);
    });
}

// The counterpart for operations without a reply document. It has no guard: the operations posted
// through it change the device and run even when `done` is empty.
void DeviceManager::postStatusWork(const std::string& mac, StatusCallback done, std::function<int()> work)
{
    postWork([mac, done = std::move(done), work = std::move(work)] {
        const int status = work();
        if (done)
            done(mac, status);
    });
}

// ---- reply forms ---------------------------------------------------------------------------

void DeviceManager::GetDeviceInfo(const std::string& mac, const std::string& user,
                                  const std::string& password, ReplyCallback done)
{
    // The lambda copies its strings because the parameters are references. `this` is a plain
    // pointer, so the registry must outlive the queued work. Passing the document `r` as last
    // argument selects the synchronous overload rather than this one again. The other forms below
    // follow the same pattern.
    postReplyWork(mac, std::move(done), true, [this, mac, user, password](CMarkupSTL& r) {
        return GetDeviceInfo(mac, user, password, r);
    });
}

void DeviceManager::ModifyPassword(const std::string& mac, const std::string& user,
                                   const std::string& password, const std::string& newPassword,
                                   ReplyCallback done)
{
    // Guarded although it changes the device: without a callback nothing is posted and the
    // password stays as it is.
    postReplyWork(mac, std::move(done), true, [this, mac, user, password, newPassword](CMarkupSTL& r) {
        return ModifyPassword(mac, user, password, newPassword, r);
    });
}

void DeviceManager::ModifyUser(const std::string& mac, const std::string& user, const std::string& password,
                               const std::string& newPassword, bool onvif, ReplyCallback done)
{
    postReplyWork(mac, std::move(done), true, [this, mac, user, password, newPassword, onvif](CMarkupSTL& r) {
        // With `onvif` set, the integrate user is changed first, and a failure there ends the
        // operation before the device's own user is touched.
        if (onvif) {
            // `user` appears twice: once as the login and once as the account to change.
            const int status = ModifyIntegrateUser(mac, user, password, user, newPassword, r);
            if (status != 200)
                return status;
        }
        const int status = ModifyUser(mac, user, password, newPassword, onvif, r);
        // Any status but 200 leads to ModifyPassword, 401 and -1 included. With `onvif` set and
        // answers of 200, 404 and 200, the callback gets the last 200. Both requests use the same
        // reply document.
        return status == 200 ? status : ModifyPassword(mac, user, password, newPassword, r);
    });
}

void DeviceManager::ModifyIntegrateUser(const std::string& mac, const std::string& user,
                                        const std::string& password, const std::string& userToChange,
                                        const std::string& newPassword, ReplyCallback done)
{
    // Unlike in ModifyUser, the account to change may differ from the one that logs in. Also
    // guarded, so an empty `done` means no request.
    postReplyWork(mac, std::move(done), true,
                  [this, mac, user, password, userToChange, newPassword](CMarkupSTL& r) {
                      return ModifyIntegrateUser(mac, user, password, userToChange, newPassword, r);
                  });
}

void DeviceManager::GetStreamCaps(const std::string& mac, const std::string& user,
                                  const std::string& password, ReplyCallback done)
{
    postReplyWork(mac, std::move(done), true, [this, mac, user, password](CMarkupSTL& r) {
        return GetStreamCaps(mac, user, password, r);
    });
}

void DeviceManager::GetVideoStreamConfig(const std::string& mac, const std::string& user,
                                         const std::string& password, ReplyCallback done)
{
    postReplyWork(mac, std::move(done), true, [this, mac, user, password](CMarkupSTL& r) {
        return GetVideoStreamConfig(mac, user, password, r);
    });
}

void DeviceManager::SetVideoStreamConfig(const std::string& mac, const std::string& user,
                                         const std::string& password, const std::string& body,
                                         ReplyCallback done)
{
    // Not guarded: the configuration is sent even without a callback, and the reply is then thrown
    // away.
    postReplyWork(mac, std::move(done), false, [this, mac, user, password, body](CMarkupSTL& r) {
        return SetVideoStreamConfig(mac, user, password, body, r);
    });
}

void DeviceManager::GetBitRateLists(const std::string& mac, const std::string& user,
                                    const std::string& password, int streamId, const std::string& resolution,
                                    const std::string& encodeType, ReplyCallback done)
{
    postReplyWork(mac, std::move(done), true,
                  [this, mac, user, password, streamId, resolution, encodeType](CMarkupSTL& r) {
                      return GetBitRateLists(mac, user, password, streamId, resolution, encodeType, r);
                  });
}

void DeviceManager::GetImageConfig(const std::string& mac, const std::string& user,
                                   const std::string& password, ReplyCallback done, int channel)
{
    // Here `channel` comes after the callback, in the synchronous form after the reply. The
    // fallback to the plain request happens inside that form, so the callback sees only the final
    // status.
    postReplyWork(mac, std::move(done), true, [this, mac, user, password, channel](CMarkupSTL& r) {
        return GetImageConfig(mac, user, password, r, channel);
    });
}

void DeviceManager::SetImageConfig(const std::string& mac, const std::string& user,
                                   const std::string& password, const std::string& body, ReplyCallback done,
                                   int channel)
{
    // `body` is copied into the closure, so the caller may change or free its text as soon as this
    // returns.
    postReplyWork(mac, std::move(done), false, [this, mac, user, password, body, channel](CMarkupSTL& r) {
        return SetImageConfig(mac, user, password, body, r, channel);
    });
}

void DeviceManager::GetImageOsdConfig(const std::string& mac, const std::string& user,
                                      const std::string& password, ReplyCallback done)
{
    postReplyWork(mac, std::move(done), true, [this, mac, user, password](CMarkupSTL& r) {
        return GetImageOsdConfig(mac, user, password, r);
    });
}

void DeviceManager::SetImageOsdConfig(const std::string& mac, const std::string& user,
                                      const std::string& password, const std::string& body,
                                      ReplyCallback done)
{
    postReplyWork(mac, std::move(done), false, [this, mac, user, password, body](CMarkupSTL& r) {
        return SetImageOsdConfig(mac, user, password, body, r);
    });
}

void DeviceManager::GetDateAndTime(const std::string& mac, const std::string& user,
                                   const std::string& password, ReplyCallback done)
{
    postReplyWork(mac, std::move(done), true, [this, mac, user, password](CMarkupSTL& r) {
        return GetDateAndTime(mac, user, password, r);
    });
}

void DeviceManager::SetDateAndTime(const std::string& mac, const std::string& user,
                                   const std::string& password, const std::string& body, ReplyCallback done)
{
    // The request may take up to kDateTimeMs, and it holds the thread running the closure for that
    // long.
    postReplyWork(mac, std::move(done), false, [this, mac, user, password, body](CMarkupSTL& r) {
        return SetDateAndTime(mac, user, password, body, r);
    });
}

void DeviceManager::GetSecurityQuestion(const std::string& mac, const std::string& user,
                                        const std::string& password, ReplyCallback done)
{
    postReplyWork(mac, std::move(done), true, [this, mac, user, password](CMarkupSTL& r) {
        return GetSecurityQuestion(mac, user, password, r);
    });
}

void DeviceManager::SetSecurityQuestion(const std::string& mac, const std::string& user,
                                        const std::string& password, const std::string& body,
                                        ReplyCallback done)
{
    postReplyWork(mac, std::move(done), false, [this, mac, user, password, body](CMarkupSTL& r) {
        return SetSecurityQuestion(mac, user, password, body, r);
    });
}

// ---- status and result forms ---------------------------------------------------------------

void DeviceManager::activateDevice(const std::string& mac, const std::string& newPassword, bool onvif,
                                   const std::string& onvifUser, int totalMs, StatusCallback done)
{
    // `totalMs` starts to count when the closure runs, not when it is posted, so time spent
    // waiting in the queue is not part of it. The callback comes once, after the last try, and not
    // for each try.
    postStatusWork(mac, std::move(done), [this, mac, newPassword, onvif, onvifUser, totalMs] {
        return activateDevice(mac, newPassword, onvif, onvifUser, totalMs);
    });
}

void DeviceManager::formatSDCard(const std::string& mac, const std::string& user, const std::string& password,
                                 StatusCallback done, int totalMs)
{
    // The whole sequence of status reads, pauses, format and polls runs inside one closure. Its
    // pauses alone can reach about a minute, during which that thread does no other work.
    postStatusWork(mac, std::move(done), [this, mac, user, password, totalMs] {
        return formatSDCard(mac, user, password, totalMs);
    });
}

void DeviceManager::loadDefault(const std::string& mac, const std::string& user, const std::string& password,
                                StatusCallback done)
{
    // The device is looked up when the closure runs, so the choice of reset request rests on the
    // record held then, not on the one at the time of posting.
    postStatusWork(mac, std::move(done),
                   [this, mac, user, password] { return loadDefault(mac, user, password); });
}

void DeviceManager::SetNetBasicConfig(const std::string& mac, const std::string& user,
                                      const std::string& password, bool dhcp, const std::string& address,
                                      const std::string& mask, const std::string& gateway,
                                      const std::string& dns1, const std::string& dns2, StatusCallback done)
{
    // All settings are captured by value, giving the request one consistent set even if the caller
    // edits its own strings meanwhile.
    postStatusWork(
        mac, std::move(done), [this, mac, user, password, dhcp, address, mask, gateway, dns1, dns2] {
            return SetNetBasicConfig(mac, user, password, dhcp, address, mask, gateway, dns1, dns2);
        });
}

void DeviceManager::SetIPV6Config(const std::string& mac, const std::string& user,
                                  const std::string& password, bool dhcp, const std::string& address,
                                  int prefixLength, const std::string& gateway, StatusCallback done)
{
    // Runs unguarded like the IPv4 form, so the settings are sent even if nobody waits for the
    // status.
    postStatusWork(mac, std::move(done), [this, mac, user, password, dhcp, address, prefixLength, gateway] {
        return SetIPV6Config(mac, user, password, dhcp, address, prefixLength, gateway);
    });
}

void DeviceManager::checkDevice(const std::string& mac, const std::string& user, const std::string& password,
                                ResultCallback done)
{
    // The test is made here because this form posts directly, without the helpers; the closure
    // below can then call `done` without testing it again.
    if (!done)
        return;
    // The callback gets only the bool and no mac, so a caller checking several devices must bind
    // the mac itself.
    postWork([this, mac, user, password, done = std::move(done)] { done(checkDevice(mac, user, password)); });
}

} // namespace zyn
