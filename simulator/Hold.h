// Hold.h - a slim reader/writer lock held exclusively for one scope. The
// trace and the timeline take theirs on the driver's own thread too, so they
// use the system's slim lock rather than a runtime mutex.
#pragma once

#include <windows.h>

namespace kestro_sim {

class Hold {
public:
    explicit Hold(SRWLOCK* lock) : m_lock(lock) { AcquireSRWLockExclusive(m_lock); }
    ~Hold() { ReleaseSRWLockExclusive(m_lock); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    SRWLOCK* m_lock;
};

}  // namespace kestro_sim
