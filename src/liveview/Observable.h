#pragma once

// Observer lists of the media port.
//
// `CSyncObservable<T>` keeps its observers under a lock: `notify(value)` calls every observer's
// `update(value, observable)` while holding it, and the destructor detaches the observers one by
// one (`detach(observable)`). `CObservable<T>` keeps a plain list for one thread.
//
// Threading: a `CSyncObservable` may be used from any thread; an observer must not attach or
// detach from inside its own update on another thread's list while that thread waits for it.

#include "common/Mutex.h"

#include <algorithm>
#include <vector>

template <typename T>
class CSyncObservable;

template <typename T>
class CSyncObserver
{
public:
    virtual ~CSyncObserver() = default;
    virtual void update(T value, CSyncObservable<T>* source) = 0;
    virtual void detach(CSyncObservable<T>* source) = 0;
};

template <typename T>
class CSyncObservable
{
public:
    CSyncObservable() = default;
    CSyncObservable(const CSyncObservable&) = delete;
    CSyncObservable& operator=(const CSyncObservable&) = delete;

    virtual ~CSyncObservable()
    {
        zyn::CriticalSectionGuard guard(&m_lock);
        while (!m_observers.empty()) {
            CSyncObserver<T>* observer = m_observers.back();
            m_observers.pop_back();
            observer->detach(this);
        }
    }

    void attach(CSyncObserver<T>* observer)
    {
        zyn::CriticalSectionGuard guard(&m_lock);
        if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
            m_observers.push_back(observer);
    }

    void remove(CSyncObserver<T>* observer)
    {
        zyn::CriticalSectionGuard guard(&m_lock);
        std::erase(m_observers, observer);
    }

    void notify(T value)
    {
        zyn::CriticalSectionGuard guard(&m_lock);
        for (CSyncObserver<T>* observer : m_observers)
            observer->update(value, this);
    }

private:
    zyn::CriticalSection m_lock;
    std::vector<CSyncObserver<T>*> m_observers;
};

template <typename T>
class CObserver
{
public:
    virtual ~CObserver() = default;
    virtual void update(const T& value) = 0;
};

template <typename T>
class CObservable
{
public:
    CObservable() = default;
    virtual ~CObservable() = default;
    CObservable(const CObservable&) = delete;
    CObservable& operator=(const CObservable&) = delete;

    void attach(CObserver<T>* observer)
    {
        if (observer)
            m_observers.push_back(observer);
    }
    void remove(CObserver<T>* observer) { std::erase(m_observers, observer); }
    void notify(const T& value)
    {
        for (CObserver<T>* observer : m_observers)
            observer->update(value);
    }

private:
    std::vector<CObserver<T>*> m_observers;
};
