/*
 * Stores device records in insertion order in a vector of slots, with an index from MAC to the
 * lowest live slot that holds it. Operations run under the table's guard, which nested calls take
 * again, so callbacks may come back into the table. Removal only marks a slot dead, which keeps
 * positions stable while a walk or callback is in progress; a depth count records that. Dead slots
 * are dropped when the table is cleared at depth zero, or by remove() once they make up half of
 * the vector.
 */
#include "registry/DeviceTable.h"

#include <algorithm>
#include <utility>

namespace zyn {

namespace {

// Records without a valid MAC are still stored, but index() leaves them out: walks reach them and
// find() does not.
MacAddress macOf(const DeviceInfoPtr& record)
{
    return record ? MacAddress::fromText(record->mac) : MacAddress();
}

} // namespace

// ---- by MAC ---------------------------------------------------------------------------------

DeviceInfoPtr DeviceTable::find(const MacAddress& mac) const
{
    Guard g(*this);
    const auto it = m_index.find(mac);
    return it == m_index.end() ? nullptr : m_items[it->second].value;
}

// Absent means no record has this MAC. Unchanged means `differs` returned false or threw, or the
// record changed during the callback. `previous` is written only on Replaced. Without `differs`
// the record is replaced unconditionally.
DeviceTable::Put
DeviceTable::replaceIf(const MacAddress& mac, const DeviceInfoPtr& next,
                       const std::function<bool(const DeviceInfoPtr&, const DeviceInfoPtr&)>& differs,
                       DeviceInfoPtr& previous)
{
    Guard g(*this);
    auto it = m_index.find(mac);
    if (it == m_index.end())
        return Put::Absent;
    // This copy keeps the record alive through the callback and lets the check afterwards
    // recognise it by pointer.
    const DeviceInfoPtr current = m_items[it->second].value;
    bool diff = true;
    if (differs) {
        Depth d(*this); // the callback may change the table
        try {
            diff = differs(current, next);
        } catch (...) {
            diff = false;
        }
    }
    // The callback may have removed or replaced the record, and slots may have moved.
    it = m_index.find(mac);
    if (!diff || it == m_index.end() || m_items[it->second].value != current)
        return Put::Unchanged;
    previous = current;
    setValue(it->second, next);
    return Put::Replaced;
}

DeviceInfoPtr DeviceTable::remove(const MacAddress& mac)
{
    Guard g(*this);
    const auto it = m_index.find(mac);
    if (it == m_index.end())
        return nullptr;
    // Position and record are copied first, because kill() erases the index entry behind `it` and
    // resets the slot's value.
    const size_t pos = it->second;
    DeviceInfoPtr removed = m_items[pos].value;
    kill(pos);
    compactIfSparse();
    return removed;
}

// ---- as LockedVector ------------------------------------------------------------------------

void DeviceTable::pushBack(const DeviceInfoPtr& value)
{
    Guard g(*this);
    // The slot keeps its own copy of the MAC, so a later change to the record's text does not
    // reach the index. Duplicates are accepted, and find() goes on returning the earlier one.
    m_items.push_back(Slot{value, macOf(value), true});
    ++m_live;
    index(m_items.size() - 1);
}

size_t DeviceTable::size() const
{
    Guard g(*this);
    return m_live;
}

void DeviceTable::clear()
{
    Guard g(*this);
    killAll();
}

void DeviceTable::clearWith(const std::function<void(const DeviceInfoPtr&)>& deleter)
{
    forEachThenClear(deleter);
}

void DeviceTable::forEach(const std::function<bool(const DeviceInfoPtr&)>& fn)
{
    Guard g(*this);
    walk([&](size_t pos) {
        // A copy, because the callback may append and so reallocate the vector. A callback that
        // throws counts as a request to continue.
        const DeviceInfoPtr v = m_items[pos].value;
        try {
            return !fn || fn(v);
        } catch (...) {
            return true;
        }
    });
}

void DeviceTable::forEachThenClear(const std::function<void(const DeviceInfoPtr&)>& fn)
{
    // Held across both steps, so no other thread can add a record that would be cleared without
    // being visited.
    Guard g(*this);
    forEach([&](const DeviceInfoPtr& v) {
        if (fn)
            fn(v);
        return true;
    });
    killAll();
}

DeviceInfoPtr DeviceTable::findIf(const std::function<bool(const DeviceInfoPtr&)>& pred,
                                  const DeviceInfoPtr& fallback) const
{
    Guard g(*this);
    // walk() is non-const because it changes the depth count; the slots themselves are left alone.
    auto* self = const_cast<DeviceTable*>(this);
    DeviceInfoPtr found = fallback;
    self->walk([&](size_t pos) {
        const DeviceInfoPtr v = m_items[pos].value;
        if (!test(pred, v))
            return true;
        found = v;
        return false;
    });
    return found;
}

bool DeviceTable::contains(const DeviceInfoPtr& value) const
{
    Guard g(*this);
    auto* self = const_cast<DeviceTable*>(this);
    bool hit = false;
    self->walk([&](size_t pos) {
        hit = (m_items[pos].value == value);
        return !hit;
    });
    return hit;
}

// Only the first match is considered: if `differs` returns false or throws, the search ends
// without a replacement. A predicate that throws merely counts as no match, and the walk goes on.
bool DeviceTable::updateIf(const std::function<bool(const DeviceInfoPtr&)>& pred,
                           const std::function<bool(const DeviceInfoPtr&, const DeviceInfoPtr&)>& differs,
                           const DeviceInfoPtr& newValue, DeviceInfoPtr& oldValue)
{
    Guard g(*this);
    bool replaced = false;
    walk([&](size_t pos) {
        const DeviceInfoPtr v = m_items[pos].value;
        if (!test(pred, v))
            return true;
        bool diff = false;
        try {
            diff = differs ? differs(v, newValue) : true;
        } catch (...) {
            return false;
        }
        // The callbacks may have removed this record meanwhile.
        if (!diff || !m_items[pos].alive)
            return false;
        oldValue = v;
        setValue(pos, newValue);
        replaced = true;
        return false;
    });
    return replaced;
}

bool DeviceTable::removeFirstIf(const std::function<bool(const DeviceInfoPtr&)>& pred, DeviceInfoPtr& out)
{
    Guard g(*this);
    bool removed = false;
    walk([&](size_t pos) {
        const DeviceInfoPtr v = m_items[pos].value;
        // The predicate may itself have removed the record; the search then moves on to the next
        // one.
        if (!test(pred, v) || !m_items[pos].alive)
            return true;
        out = v;
        kill(pos);
        removed = true;
        return false;
    });
    return removed;
}

size_t DeviceTable::removeIf(const std::function<bool(const DeviceInfoPtr&)>& pred,
                             const std::function<void(const DeviceInfoPtr&)>& onRemove, size_t limit)
{
    Guard g(*this);
    size_t examined = 0;
    size_t removed = 0;
    walk([&](size_t pos) {
        // The limit counts live records tested, not records removed: with a limit of 3, only the
        // first three are looked at, whether or not they match.
        if (examined++ >= limit)
            return false;
        const DeviceInfoPtr v = m_items[pos].value;
        if (!test(pred, v))
            return true;
        if (onRemove) {
            try {
                onRemove(v);
            } catch (...) {}
        }
        // `onRemove` may already have removed this record, which is then not counted here.
        if (m_items[pos].alive) {
            kill(pos);
            ++removed;
        }
        return true;
    });
    return removed;
}

// ---- storage --------------------------------------------------------------------------------

template <class Fn>
void DeviceTable::walk(const Fn& fn)
{
    Depth d(*this);
    // The size is read again on each round, so records appended by a callback are visited too.
    for (size_t pos = 0; pos < m_items.size(); ++pos) {
        if (m_items[pos].alive && !fn(pos))
            break;
    }
}

bool DeviceTable::test(const std::function<bool(const DeviceInfoPtr&)>& pred, const DeviceInfoPtr& v)
{
    try {
        return pred && pred(v);
    } catch (...) {
        return false;
    }
}

void DeviceTable::setValue(size_t pos, const DeviceInfoPtr& value)
{
    MacAddress mac = macOf(value);
    if (mac == m_items[pos].mac) {
        m_items[pos].value = value;
        return;
    }
    // unindex() reads the slot's old MAC and index() the new one, so the change must sit between
    // them.
    unindex(pos);
    m_items[pos].value = value;
    m_items[pos].mac = mac;
    index(pos);
}

void DeviceTable::index(size_t pos)
{
    const MacAddress& mac = m_items[pos].mac;
    if (!mac.isValid())
        return;
    const auto [it, inserted] = m_index.try_emplace(mac, pos);
    if (inserted)
        return;
    // If slot 2 is indexed, adding the same MAC at slot 5 leaves 2, while giving it to slot 1
    // moves the entry to 1. The flag stays set until a clear or compaction and costs no more than
    // extra scans.
    m_hasDuplicates = true;
    it->second = std::min(it->second, pos);
}

void DeviceTable::unindex(size_t pos)
{
    const MacAddress mac = m_items[pos].mac;
    const auto it = m_index.find(mac);
    // The entry belongs to an earlier slot with the same MAC, so it must stay.
    if (it == m_index.end() || it->second != pos)
        return;
    m_index.erase(it);
    if (!m_hasDuplicates)
        return;
    // Another record of that MAC further on becomes the one found.
    for (size_t next = pos + 1; next < m_items.size(); ++next) {
        if (m_items[next].alive && m_items[next].mac == mac) {
            m_index.emplace(mac, next);
            return;
        }
    }
}

void DeviceTable::kill(size_t pos)
{
    Slot& slot = m_items[pos];
    if (!slot.alive)
        return;
    unindex(pos);
    slot.alive = false;
    slot.value.reset();
    --m_live;
    ++m_dead;
}

void DeviceTable::killAll()
{
    m_index.clear();
    m_hasDuplicates = false;
    // With no walk or callback running, the vector can go at once. Otherwise the slots stay as
    // dead entries, because a walk further up the stack still uses their positions.
    if (m_depth == 0) {
        std::vector<Slot> gone;
        gone.swap(m_items);
        m_live = 0;
        m_dead = 0;
        return; // `gone` releases the records here, still under the lock
    }
    for (Slot& slot : m_items) {
        if (slot.alive) {
            slot.alive = false;
            slot.value.reset();
            --m_live;
            ++m_dead;
        }
    }
}

void DeviceTable::compactIfSparse()
{
    // With 10 slots, 4 dead ones are kept (8 < 10) and 5 trigger compaction. Waiting for half
    // spreads the cost of rebuilding the index over many removals.
    if (m_depth != 0 || m_dead == 0 || m_dead * 2 < m_items.size())
        return;
    std::erase_if(m_items, [](const Slot& s) { return !s.alive; });
    m_dead = 0;
    // Erasing shifts positions, so the index is rebuilt from scratch; index() sets the duplicate
    // flag again if it is still needed.
    m_index.clear();
    m_hasDuplicates = false;
    for (size_t pos = 0; pos < m_items.size(); ++pos)
        index(pos);
}

} // namespace zyn
