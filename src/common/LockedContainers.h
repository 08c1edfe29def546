#pragma once

#include "common/Mutex.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace zyn {

namespace detail {

// Walking a list by iterator and a vector by index keeps the walk valid while a callback, which
// runs under the (re-entrant) lock, appends to the same container.
template <class C>
struct SeqCursor;

template <class S>
struct SeqCursor<std::list<S>>
{
    using Cursor = typename std::list<S>::iterator;
    static Cursor begin(std::list<S>& c) { return c.begin(); }
    static bool valid(std::list<S>& c, Cursor it) { return it != c.end(); }
    static S& at(std::list<S>&, Cursor it) { return *it; }
    static void erase(std::list<S>& c, Cursor it) { c.erase(it); }
};

template <class S>
struct SeqCursor<std::vector<S>>
{
    using Cursor = size_t;
    static Cursor begin(std::vector<S>&) { return 0; }
    static bool valid(std::vector<S>& c, Cursor i) { return i < c.size(); }
    static S& at(std::vector<S>& c, Cursor i) { return c[i]; }
    static void erase(std::vector<S>& c, Cursor i) { c.erase(c.begin() + static_cast<std::ptrdiff_t>(i)); }
};

// The shared body of LockedList and LockedVector.
//
// Every operation holds the container's re-entrant lock for its whole run, callbacks included, so
// a callback may call any operation of the same container on the same thread. Elements removed
// while a walk is in progress are only marked dead and erased when the outermost walk ends, so no
// walk ever steps on an erased element. Every element handed to a callback or to the caller is a
// copy; exceptions thrown by copies, predicates and callbacks never leave an operation.
template <class T, template <class...> class Storage>
class LockedSequence : public Mutex
{
protected:
    struct Slot
    {
        T value;
        bool alive;
    };
    using Container = Storage<Slot>;
    using Traits = SeqCursor<Container>;
    using Guard = std::lock_guard<const Mutex>;

public:
    explicit LockedSequence(bool locked = true) : Mutex(locked) {}
    LockedSequence(const LockedSequence&) = delete;
    LockedSequence& operator=(const LockedSequence&) = delete;

    void pushBack(const T& value)
    {
        Guard g(*this);
        m_items.push_back(Slot{value, true});
        ++m_live;
    }

    size_t size() const
    {
        Guard g(*this);
        return m_live;
    }

    bool empty() const { return size() == 0; }

    void clear()
    {
        Guard g(*this);
        killAll();
    }

    // Calls the deleter on each element in order (each call guarded), then removes them all.
    void clearWith(const std::function<void(const T&)>& deleter)
    {
        Guard g(*this);
        walk([&](const T& v) {
            if (deleter)
                deleter(v);
            return true;
        });
        killAll();
    }

    // Calls fn with a copy of each element in order; stops as soon as fn returns false. A throwing
    // callback counts as having returned true.
    void forEach(const std::function<bool(const T&)>& fn)
    {
        Guard g(*this);
        walk(fn);
    }

    void forEachThenClear(const std::function<void(const T&)>& fn)
    {
        Guard g(*this);
        walk([&](const T& v) {
            if (fn)
                fn(v);
            return true;
        });
        killAll();
    }

    // A copy of the first element for which pred is true, or of the fallback.
    T findIf(const std::function<bool(const T&)>& pred, const T& fallback) const
    {
        Guard g(*this);
        auto* self = const_cast<LockedSequence*>(this);
        std::optional<T> found;
        self->walk([&](const T& v) {
            if (!pred || !pred(v))
                return true;
            try {
                found.emplace(v);
            } catch (...) {}
            return false;
        });
        return found ? *found : fallback;
    }

    bool contains(const T& value) const
    {
        Guard g(*this);
        auto* self = const_cast<LockedSequence*>(this);
        bool hit = false;
        self->walk([&](const T& v) {
            hit = (v == value);
            return !hit;
        });
        return hit;
    }

    // Replaces the first element matching pred when differs(element, newValue); the replaced
    // element is copied into oldValue. Stops at the first match either way.
    bool updateIf(const std::function<bool(const T&)>& pred,
                  const std::function<bool(const T&, const T&)>& differs, const T& newValue, T& oldValue)
    {
        Guard g(*this);
        bool replaced = false;
        walkLive([&](typename Traits::Cursor c, const T& v) {
            if (!test(pred, v))
                return true;
            bool diff = false;
            try {
                diff = differs ? differs(v, newValue) : true;
            } catch (...) {
                return false;
            }
            // The callbacks may have removed this element meanwhile.
            Slot& slot = Traits::at(m_items, c);
            if (!diff || !slot.alive)
                return false;
            try {
                oldValue = v;
                slot.value = newValue;
                replaced = true;
            } catch (...) {}
            return false;
        });
        return replaced;
    }

    // Removes the first element matching pred; it is copied into out.
    bool removeFirstIf(const std::function<bool(const T&)>& pred, T& out)
    {
        Guard g(*this);
        bool removed = false;
        walkLive([&](typename Traits::Cursor c, const T& v) {
            if (!test(pred, v) || !Traits::at(m_items, c).alive)
                return true;
            try {
                out = v;
            } catch (...) {}
            kill(c);
            removed = true;
            return false;
        });
        return removed;
    }

    // Removes every element matching pred (examining at most `limit` elements); onRemove sees
    // each removed element once, before its removal. Returns the number removed.
    size_t removeIf(const std::function<bool(const T&)>& pred,
                    const std::function<void(const T&)>& onRemove = {},
                    size_t limit = std::numeric_limits<size_t>::max())
    {
        Guard g(*this);
        size_t examined = 0;
        size_t removed = 0;
        walkLive([&](typename Traits::Cursor c, const T& v) {
            if (examined++ >= limit)
                return false;
            if (!test(pred, v))
                return true;
            if (onRemove) {
                try {
                    onRemove(v);
                } catch (...) {}
            }
            if (Traits::at(m_items, c).alive) {
                kill(c);
                ++removed;
            }
            return true;
        });
        return removed;
    }

protected:
    // Counts nested walks; the outermost one erases the elements marked dead.
    struct Depth
    {
        explicit Depth(LockedSequence& s) : seq(s) { ++seq.m_depth; }
        ~Depth()
        {
            if (--seq.m_depth == 0 && seq.m_dead > 0)
                seq.compact();
        }
        LockedSequence& seq;
    };

    // Calls fn(cursor, copy) for each live element whose copy could be made, in order, until fn
    // returns false. Removals made meanwhile wait for the outermost walk to end.
    template <class Fn>
    void walkLive(const Fn& fn)
    {
        Depth d(*this);
        for (auto c = Traits::begin(m_items); Traits::valid(m_items, c); ++c) {
            if (!Traits::at(m_items, c).alive)
                continue;
            std::optional<T> copy;
            if (!copyOf(c, copy))
                continue;
            if (!fn(c, *copy))
                break;
        }
    }

    // Calls fn(copy) for each element; a throwing fn counts as having returned true.
    template <class Fn>
    void walk(const Fn& fn)
    {
        walkLive([&](typename Traits::Cursor, const T& v) {
            try {
                return static_cast<bool>(fn(v));
            } catch (...) {
                return true;
            }
        });
    }

    // A predicate that throws counts as false.
    static bool test(const std::function<bool(const T&)>& pred, const T& v)
    {
        try {
            return pred && pred(v);
        } catch (...) {
            return false;
        }
    }

    bool copyOf(typename Traits::Cursor c, std::optional<T>& out)
    {
        try {
            out.emplace(Traits::at(m_items, c).value);
            return true;
        } catch (...) {
            return false;
        }
    }

    // Removes one element: at once outside any walk, else marked dead until the walk ends.
    void kill(typename Traits::Cursor c)
    {
        Slot& slot = Traits::at(m_items, c);
        if (!slot.alive)
            return;
        --m_live;
        if (m_depth == 0) {
            Traits::erase(m_items, c);
            return;
        }
        slot.alive = false;
        ++m_dead;
    }

    void killAll()
    {
        if (m_depth == 0) {
            Container gone;
            gone.swap(m_items);
            m_live = 0;
            m_dead = 0;
            return; // `gone` releases the elements here, still under the lock
        }
        for (auto& slot : m_items) {
            if (slot.alive) {
                slot.alive = false;
                --m_live;
                ++m_dead;
            }
        }
    }

    void compact()
    {
        std::erase_if(m_items, [](const Slot& s) { return !s.alive; });
        m_dead = 0;
    }

    Container m_items;
    size_t m_live = 0;
    size_t m_dead = 0;
    int m_depth = 0;
};

} // namespace detail

// A locked doubly linked list.
template <class T>
class LockedList : public detail::LockedSequence<T, std::list>
{
    using Base = detail::LockedSequence<T, std::list>;
    using Guard = typename Base::Guard;

public:
    explicit LockedList(bool locked = true) : Base(locked) {}

    void pushFront(const T& value)
    {
        Guard g(*this);
        this->m_items.push_front(typename Base::Slot{value, true});
        ++this->m_live;
    }

    // Takes the first element into out; false (out untouched) when the list is empty.
    bool popFront(T& out)
    {
        Guard g(*this);
        for (auto it = this->m_items.begin(); it != this->m_items.end(); ++it) {
            if (!it->alive)
                continue;
            try {
                out = it->value;
            } catch (...) {
                return false;
            }
            this->kill(it);
            return true;
        }
        return false;
    }
};

// A locked growable array that keeps insertion order.
template <class T>
class LockedVector : public detail::LockedSequence<T, std::vector>
{
public:
    explicit LockedVector(bool locked = true) : detail::LockedSequence<T, std::vector>(locked) {}
};

// A locked ordered map.
template <class K, class V>
class LockedMap : public Mutex
{
    using Guard = std::lock_guard<const Mutex>;

public:
    explicit LockedMap(bool locked = true) : Mutex(locked) {}
    LockedMap(const LockedMap&) = delete;
    LockedMap& operator=(const LockedMap&) = delete;

    // Adds the pair only when the key is absent.
    void insert(const K& key, const V& value)
    {
        Guard g(*this);
        m_map.emplace(key, value);
    }

    size_t erase(const K& key)
    {
        Guard g(*this);
        return m_map.erase(key);
    }

    // Replaces the value of an existing key; inserts when absent and insertIfMissing is set.
    // True when the map now holds the value under the key.
    bool set(const K& key, const V& value, bool insertIfMissing)
    {
        Guard g(*this);
        auto it = m_map.find(key);
        if (it != m_map.end()) {
            it->second = value;
            return true;
        }
        if (!insertIfMissing)
            return false;
        m_map.emplace(key, value);
        return true;
    }

    bool get(const K& key, V& out) const
    {
        Guard g(*this);
        auto it = m_map.find(key);
        if (it == m_map.end())
            return false;
        out = it->second;
        return true;
    }

    bool contains(const K& key) const
    {
        Guard g(*this);
        return m_map.count(key) != 0;
    }

    size_t size() const
    {
        Guard g(*this);
        return m_map.size();
    }

    void clear()
    {
        Guard g(*this);
        std::map<K, V> gone;
        gone.swap(m_map);
    }

    // Calls fn(key, value) on a copy of every entry in key order, under the lock; stops when fn
    // returns false. The callback may change the map: the walk goes over the copy.
    void forEach(const std::function<bool(const K&, const V&)>& fn) const
    {
        Guard g(*this);
        std::map<K, V> snapshot;
        try {
            snapshot = m_map;
        } catch (...) {
            return;
        }
        for (const auto& [k, v] : snapshot) {
            bool goOn = true;
            try {
                goOn = fn(k, v);
            } catch (...) {
                goOn = true;
            }
            if (!goOn)
                break;
        }
    }

private:
    std::map<K, V> m_map;
};

} // namespace zyn
