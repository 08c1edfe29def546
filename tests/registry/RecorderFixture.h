#pragma once

// A simulated recorder for the tests of the recorders' web-interface client: one devsim device of
// type "Zyn_NVR" in the test's private network namespace, the process log in a scratch folder,
// and helpers over devsim's journal.

#include "registry/NVRAPIClient.h"

#include "../support/ScratchLog.h"

#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <vector>

namespace zyn::test {

class RecorderTest : public ScratchLog
{
protected:
    void startRecorder() { fleet = startFleet({.count = 1, .types = {"Zyn_NVR"}}); }

    devsim::DeviceState recorder() const { return fleet->device(0); }

    std::unique_ptr<NVRAPIClient> client(const std::string& password = kFleetPassword) const
    {
        const devsim::DeviceState d = recorder();
        auto c = std::make_unique<NVRAPIClient>(d.mac, d.loopback, d.httpPort);
        c->setUser(d.user).setPassword(password);
        return c;
    }

    // The journalled requests to `api`, in order.
    std::vector<devsim::JournalEntry> sent(const std::string& api) const
    {
        std::vector<devsim::JournalEntry> out;
        for (const devsim::JournalEntry& e : fleet->journal())
            if (e.path == api)
                out.push_back(e);
        return out;
    }

    // The text at a path ("request/token") of a journalled body.
    static std::string textAt(const std::string& body, const char* path)
    {
        pugi::xml_document doc;
        doc.load_string(body.c_str());
        return doc.first_element_by_path(path).text().get();
    }

    std::unique_ptr<devsim::Fleet> fleet;
};

} // namespace zyn::test
