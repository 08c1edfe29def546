#pragma once

// The registry of OperationsTest with the device search running against the fleet on `lo`, with
// short passes: the records come from the search, and the search library's set commands reach
// the devices (their journal shows each command as it arrived).

#include "registry/DeviceManager.h"

#include "RegistryTestEnv.h"
#include "platform/PindleSearch.h"

#include "OperationsFixture.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zyn::test {

class SearchedFleetTest : public OperationsTest
{
protected:
    // Starts `count` devices and the search (1 s interval, 0.7 s passes); waits until each device
    // has a record.
    void startSearched(int count)
    {
        clearProgramSettings();
        auto s = platform::searchSettings();
        s.interfaces = {"lo"};
        s.spreadMs = 100;
        s.repeatDelayMs = 150;
        s.passWindowMs = 700;
        platform::setSearchSettings(s);
        fleet = startFleet({.count = count, .group = s.group, .searchPort = s.port});
        registry.setAutoSearchInterval(1);
        ASSERT_TRUE(registry.startSearch());
        ASSERT_TRUE(eventually([&] { return registry.getDeviceCount() == static_cast<size_t>(count); },
                               std::chrono::seconds(15)));
    }

    // The set commands the devices received, in order ("restoreDefault", "setConfig", ...).
    std::vector<devsim::JournalEntry> commands(const std::string& command) const
    {
        std::vector<devsim::JournalEntry> out;
        for (const devsim::JournalEntry& e : fleet->journal())
            if (e.service == "search" && e.method == command)
                out.push_back(e);
        return out;
    }

    // Waits for the n-th command of that name (1-based); its text, or "" when it did not come.
    std::string waitForCommand(const std::string& command, size_t n = 1) const
    {
        if (!eventually([&] { return commands(command).size() >= n; }, std::chrono::seconds(10)))
            return {};
        return commands(command)[n - 1].body;
    }

    // The attribute names of the command's element, in order.
    static std::vector<std::string> attributeNames(const pugi::xml_node& element)
    {
        std::vector<std::string> names;
        for (const pugi::xml_attribute& a : element.attributes())
            names.emplace_back(a.name());
        return names;
    }
};

} // namespace zyn::test
