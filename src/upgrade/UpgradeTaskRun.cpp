// The body of an upgrade task. The transfer over the private protocol is not built yet: until it
// is, a task reports its start and ends with "transfer failed", so a run still starts, reports
// and ends as it will once the transfer exists.
#include "upgrade/UpgradeTask.h"

#include "common/Log.h"

namespace zyn {

int UpgradeTask::doTask()
{
    m_lastProgress.store(-1);
    const int kind = packageKind();
    UpgradeListener* out = listener();
    if (out)
        out->started(mac(), kind);
    ZYN_LOGW("firmware transfer not available, mac: %s", mac().c_str());
    const int result = ResultTransferFailed;
    setState(result);
    if (out) {
        out->stateChanged(mac(), kind, result);
        out->finished(mac(), kind, result);
    }
    return result;
}

} // namespace zyn
