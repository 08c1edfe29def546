#pragma once

// The working state of an upgrade task's run, shared by UpgradeTaskRun.cpp and
// UpgradeTransfer.cpp; nothing outside the task uses it.

#include "common/Digest.h"
#include "common/TickTimer.h"
#include "registry/DeviceInfo.h"
#include "upgrade/UpgradePackage.h"
#include "upgrade/UpgradeTask.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zyn {

// The [CONFIG] values of one run, in seconds.
struct UpgradeTask::Settings
{
    static constexpr int kTrySeconds = 30;
    static constexpr int kModeSeconds = 180;
    static constexpr int kProgressSeconds = 60;
    static constexpr int kCompleteSeconds = 360;

    int trySeconds = kTrySeconds; // new attempts start within this
    int modeSeconds = kModeSeconds; // wait for the device in its upgrade mode
    int progressSeconds = kProgressSeconds; // longest silence between two acknowledged blocks
    int completeSeconds = kCompleteSeconds; // longest wait for 100 % after the last block
    // Build numbers of old-protocol devices that take the last block without the upgrade mode.
    std::vector<int> noModeBuilds;

    static int32_t ms(int seconds);
};

// The attempts of one run.
struct UpgradeTask::Attempts
{
    DeviceInfoPtr device; // the record copy, refreshed before each attempt
    TickTimer deadline; // no attempt starts after it
    int count = 0;
    int result = ResultCancelled;
    int previous = ResultCancelled;
    bool loginFlag = false;
    int wrongCredentials = 0;
    int blocks = 0; // of the last attempt
    int percent = 0; // of the last attempt
};

// One camera transfer.
struct UpgradeTask::Transfer
{
    std::string_view data; // the bytes to send (the trailer is not among them)
    BlockPlan plan;
    int kind = PackageSoftware;
    int32_t bootTime = -1; // the attempt's record's: the device before it may restart
    bool needsUpgradeMode = false; // switch into the upgrade mode before the last block
    int32_t progressMs = 0;
    int32_t completeMs = 0;
    int* blocks = nullptr;
    int* percent = nullptr;
    Md5Context md5{};
    std::string packet; // the block being sent: its number, then its bytes
};

} // namespace zyn
