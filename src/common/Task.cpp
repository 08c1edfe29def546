/*
 * Runs a job between its started and finished callbacks, all on the calling thread.
 */
#include "common/Task.h"

namespace zyn {

int Task::run()
{
    m_state.store(-1);
    if (m_started)
        m_started(m_name, m_mac);
    setState(doTask());
    if (m_finished)
        return m_finished(m_name, m_mac, m_state.load());
    return -1;
}

void Task::setState(int state)
{
    // One atomic step, so two threads setting the same new state notify once.
    if (m_state.exchange(state) == state)
        return;
    if (m_stateChanged)
        m_stateChanged(m_name, m_mac, state);
}

} // namespace zyn
