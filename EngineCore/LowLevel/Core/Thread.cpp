#include "EngineCore/LowLevel/Core/Thread.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace EngineCore {

namespace {
// Linux keeps at most 15 characters of a thread's system name.
const size_t kSystemNameLength = 15;

std::atomic<Thread::CreateFunction> pCreateFunction(&pthread_create);

// The object whose body runs on this thread, so that it cannot wait for itself.
thread_local Thread* pCurrentThread = nullptr;
}  // namespace

Thread::Mutex::Mutex() { pthread_mutex_init(&oMutex, nullptr); }

Thread::Mutex::~Mutex() { pthread_mutex_destroy(&oMutex); }

int Thread::Mutex::Lock() { return pthread_mutex_lock(&oMutex); }

int Thread::Mutex::Unlock() { return pthread_mutex_unlock(&oMutex); }

bool Thread::Mutex::TryLock() {
    // Any failure, not only EBUSY, means the caller does not hold the lock.
    return pthread_mutex_trylock(&oMutex) == 0;
}

Thread::CreateFunction Thread::SetCreateFunction(CreateFunction function) {
    return pCreateFunction.exchange(function ? function : &pthread_create);
}

Thread::Thread() : bRunning(false), fPriority(0.0f), oHandle(), bHandleValid(false) { aName[0] = '\0'; }

Thread::~Thread() {
    oHandleLock.Lock();
    if (bHandleValid) {
        if (IsRunning()) {
            // The body may still use the object being destroyed; waiting here
            // could block forever, so the thread is let go and the fault reported.
            Log::ErrorF(kLogCategoryNone, "Thread '%s' destroyed while running", aName);
            pthread_detach(oHandle);
        } else {
            pthread_join(oHandle, nullptr);
        }
        bHandleValid = false;
    }
    oHandleLock.Unlock();
}

bool Thread::Start() {
    if (IsRunning()) return true;
    return CreateThread();
}

bool Thread::CreateThread() {
    oHandleLock.Lock();
    if (IsRunning()) {
        // Another caller started it between Start's look and this lock.
        oHandleLock.Unlock();
        return true;
    }
    // A previous run has returned from its body; reap its system thread.
    JoinSystemThread();

    // Running is set before the thread exists so that IsRunning is true as
    // soon as Start returns, even before the body has begun.
    bRunning.store(true, std::memory_order_release);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    const int result = pCreateFunction.load()(&oHandle, &attributes, &Thread::EntryPoint, this);
    pthread_attr_destroy(&attributes);

    if (result != 0) {
        bRunning.store(false, std::memory_order_release);
        oHandleLock.Unlock();
        Log::ErrorF(kLogCategoryNone, "Could not start thread '%s': %s", aName, strerror(result));
        return false;
    }
    bHandleValid = true;

    if (aName[0]) {
        char systemName[kSystemNameLength + 1];
        strncpy(systemName, aName, kSystemNameLength);
        systemName[kSystemNameLength] = '\0';
        pthread_setname_np(oHandle, systemName);
    }
    oHandleLock.Unlock();
    // A short body may already have returned; the start itself succeeded.
    return true;
}

bool Thread::Wait() {
    if (pCurrentThread == this) {
        Log::ErrorF(kLogCategoryNone, "Thread '%s' cannot wait for itself", aName);
        return false;
    }
    oHandleLock.Lock();
    const bool joined = JoinSystemThread();
    oHandleLock.Unlock();
    return joined;
}

bool Thread::JoinSystemThread() {
    if (!bHandleValid) return true;
    const int result = pthread_join(oHandle, nullptr);
    bHandleValid = false;
    return result == 0;
}

void Thread::ExitThread() { bRunning.store(false, std::memory_order_release); }

void* Thread::EntryPoint(void* thread) {
    if (!thread) return nullptr;
    Thread* self = static_cast<Thread*>(thread);
    pCurrentThread = self;
    const int result = self->Run();
    pCurrentThread = nullptr;
    // The owner may destroy the object as soon as this returns: nothing below touches it.
    self->ExitThread();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

void Thread::SetName(const char* name) {
    if (!name) name = "";
    // memmove: the caller may hand back our own name.
    const size_t length = strnlen(name, kMaxNameLength);
    memmove(aName, name, length);
    aName[length] = '\0';
}

void Thread::SetPriority(float priority) {
    if (priority < -1.0f) priority = -1.0f;
    if (priority > 1.0f) priority = 1.0f;
    fPriority = priority;
}

}  // namespace EngineCore
}  // namespace Veltane
