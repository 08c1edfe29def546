#pragma once

#include "registry/DeviceInfo.h"

#include <string>

namespace zyn {

// Observer of firmware upgrades, one report per device and step. Every operation does nothing
// unless overridden. `kind` is the package kind (PackageKind); states, progress values and
// result codes are those of UpgradeTask.
//
// Threading: the reports come from the upgrade pool's workers, several at a time when several
// devices are upgraded; an observer hands work for the user interface to the GUI thread itself.
class UpgradeListener
{
public:
    virtual ~UpgradeListener() = default;

    // The task of this device began.
    virtual void started(const std::string& mac, int kind) {}
    // A second notice of the start, made by the task right after its first state; the upgrade
    // manager does not pass it on.
    virtual void startNotice(const std::string& mac, int kind) {}
    // A state of the task, or its result code at the end.
    virtual void stateChanged(const std::string& mac, int kind, int state) {}
    // The device's percentage minus 1 (-1 to 99), sent when it changed.
    virtual void progress(const std::string& mac, int kind, int progress) {}
    // The device came back upgraded (or back with its version unchanged): the record in which
    // the task read its version after the restart. Sent before the result.
    virtual void versionRead(const std::string& mac, int kind, const DeviceInfoPtr& device) {}
    // The task ended with this result code.
    virtual void finished(const std::string& mac, int kind, int result) {}
};

} // namespace zyn
