#pragma once

// A device object on a simulated device whose answers to commands the test chooses through the
// data knobs, with the commands the device received read back from the journal.

#include "ReplyFixture.h"

#include "../support/NamedRows.h"

#include <functional>
#include <thread>

namespace zyn::test {

// A 32-bit little-endian word as bytes.
inline std::string leWord(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

class CommandTest : public ReplyTest
{
protected:
    void TearDown() override
    {
        if (m_helper.joinable())
            m_helper.join();
        ReplyTest::TearDown();
    }

    // Changes device 0's data knobs.
    void knobs(const std::function<void(devsim::DataKnobs&)>& change)
    {
        change(m_knobs);
        fleet->setDataKnobs(0, m_knobs);
    }
    // The generic knob: `code` answered with these packets (none: silence).
    void answer(uint32_t code, std::vector<std::string> packets)
    {
        knobs([&](devsim::DataKnobs& k) { k.answers[code] = std::move(packets); });
    }
    static std::string reply(uint32_t code, const std::string& data = {})
    {
        return devsim::dataCommandPacket(code, data);
    }

    // The commands of the given code that device 0 received so far, in order.
    std::vector<devsim::DataCommand> received(uint32_t code) const
    {
        std::vector<devsim::DataCommand> out;
        for (const auto& c : devsim::dataCommands(fleet->journal(), 0))
            if (c.code == code)
                out.push_back(c);
        return out;
    }
    bool waitReceived(uint32_t code) const
    {
        return eventually([&] { return !received(code).empty(); });
    }
    // Closes the data connection once the device has received `code`.
    void loseLinkWhenSent(uint32_t code)
    {
        m_helper = std::thread([this, code] {
            if (waitReceived(code))
                fleet->closeDataConnections(0);
        });
    }
    // Runs `task` on a helper thread (joined at the end of the test).
    void alongside(std::function<void()> task) { m_helper = std::thread(std::move(task)); }

    static std::string bytes(std::initializer_list<uint8_t> values)
    {
        return std::string(values.begin(), values.end());
    }

private:
    std::thread m_helper;
    devsim::DataKnobs m_knobs;
};

// Milliseconds a call took.
template <class Call>
long long msTaken(Call&& call)
{
    const auto begin = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
        .count();
}

} // namespace zyn::test
