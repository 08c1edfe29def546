#pragma once

#include "common/MacAddress.h"
#include "common/Mutex.h"
#include "registry/DeviceInfo.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

namespace zyn {

// One table of device records: the records in insertion order, and beside them an index from
// MacAddress to the record's place, so that the lookups of the registry cost the same for the
// first record and for the fifty-thousandth.
//
// The generic operations behave as those of LockedVector (same names, same contracts): every
// operation holds the table's re-entrant lock for its whole run, callbacks included, so a
// callback may call any operation of the same table on the same thread; records removed while a
// walk is in progress are only marked dead and dropped later; callbacks get copies; exceptions
// thrown by predicates and callbacks never leave an operation.
//
// Index: a record is indexed under MacAddress::fromText(record->mac) when that is a valid MAC
// (null records and other texts are kept in order but never found by MAC). Should two records of
// one MAC be present (only pushBack can do that), the MAC finds the first, as a walk would. Every
// operation, generic or by MAC, keeps the index under the same lock as the records. Dead slots
// are dropped once they make up half the storage, so removals cost constant time on average.
//
// Threading: any thread; lock the table (std::lock_guard<const Mutex>) to join several
// operations into one step.
class DeviceTable final : public Mutex
{
public:
    DeviceTable() = default;
    DeviceTable(const DeviceTable&) = delete;
    DeviceTable& operator=(const DeviceTable&) = delete;

    // ---- by MAC (constant time) ----
    // The record of that MAC; empty when there is none or the MAC is not valid.
    DeviceInfoPtr find(const MacAddress& mac) const;
    // Replaces the record of that MAC by `next` when differs(current, next); the replaced record
    // is copied into `previous`. Absent: no record of that MAC (nothing changed).
    enum class Put { Absent, Unchanged, Replaced };
    Put replaceIf(const MacAddress& mac, const DeviceInfoPtr& next,
                  const std::function<bool(const DeviceInfoPtr&, const DeviceInfoPtr&)>& differs,
                  DeviceInfoPtr& previous);
    // Removes the record of that MAC and returns it; empty when there was none.
    DeviceInfoPtr remove(const MacAddress& mac);

    // ---- as LockedVector ----
    void pushBack(const DeviceInfoPtr& value);
    size_t size() const;
    bool empty() const { return size() == 0; }
    void clear();
    void clearWith(const std::function<void(const DeviceInfoPtr&)>& deleter);
    void forEach(const std::function<bool(const DeviceInfoPtr&)>& fn);
    void forEachThenClear(const std::function<void(const DeviceInfoPtr&)>& fn);
    DeviceInfoPtr findIf(const std::function<bool(const DeviceInfoPtr&)>& pred,
                         const DeviceInfoPtr& fallback) const;
    bool contains(const DeviceInfoPtr& value) const;
    bool updateIf(const std::function<bool(const DeviceInfoPtr&)>& pred,
                  const std::function<bool(const DeviceInfoPtr&, const DeviceInfoPtr&)>& differs,
                  const DeviceInfoPtr& newValue, DeviceInfoPtr& oldValue);
    bool removeFirstIf(const std::function<bool(const DeviceInfoPtr&)>& pred, DeviceInfoPtr& out);
    size_t removeIf(const std::function<bool(const DeviceInfoPtr&)>& pred,
                    const std::function<void(const DeviceInfoPtr&)>& onRemove = {},
                    size_t limit = std::numeric_limits<size_t>::max());

private:
    struct Slot
    {
        DeviceInfoPtr value;
        MacAddress mac; // parsed once from value->mac; invalid for null records
        bool alive = true;
    };
    using Guard = std::lock_guard<const Mutex>;

    // Counts nested walks; the outermost one drops dead slots when they are many.
    struct Depth
    {
        explicit Depth(DeviceTable& t) : table(t) { ++table.m_depth; }
        ~Depth()
        {
            --table.m_depth;
            table.compactIfSparse();
        }
        DeviceTable& table;
    };

    // Calls fn(position) for each live slot in order until it returns false; appends made by
    // the callbacks are walked too, removals wait for the walk's end.
    template <class Fn>
    void walk(const Fn& fn);
    static bool test(const std::function<bool(const DeviceInfoPtr&)>& pred, const DeviceInfoPtr& v);
    void setValue(size_t pos, const DeviceInfoPtr& value);
    void index(size_t pos);
    void unindex(size_t pos);
    void kill(size_t pos);
    void killAll();
    void compactIfSparse();

    std::vector<Slot> m_items;
    std::unordered_map<MacAddress, size_t> m_index;
    size_t m_live = 0;
    size_t m_dead = 0;
    int m_depth = 0;
    bool m_hasDuplicates = false; // set once two live records shared a MAC; cleared by a rebuild
};

} // namespace zyn
