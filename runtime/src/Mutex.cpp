/*
 * Wraps a critical section, which the owning thread may enter again without blocking.
 */
#include "runtime/Mutex.h"

Mutex::Mutex() { InitializeCriticalSection(&m_section); }

Mutex::~Mutex() { DeleteCriticalSection(&m_section); }

void Mutex::lock() { EnterCriticalSection(&m_section); }

void Mutex::unlock() { LeaveCriticalSection(&m_section); }
