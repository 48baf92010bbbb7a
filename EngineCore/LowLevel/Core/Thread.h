#pragma once

#include <pthread.h>

#include <atomic>

#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

// The base of every worker thread. A subclass implements Run; Start launches
// it on a new POSIX thread. The base has no stop request: each subclass polls
// its own stop flag, and its owner sets that flag and then calls Wait before
// destroying anything the thread uses.
class Thread {
public:
    // A plain, non-recursive POSIX mutex: a thread that locks it twice waits for itself.
    class Mutex {
    public:
        // Creates the mutex with default attributes.
        Mutex();
        // Destroys the mutex; it must not be held.
        ~Mutex();

        // Waits for the mutex and takes it; returns the system's result (0 on success).
        int Lock();
        // Releases the mutex; returns the system's result (0 on success).
        int Unlock();
        // Takes the mutex when it is free; true only when this call took it.
        bool TryLock();

    private:
        Mutex(const Mutex&) = delete;
        Mutex& operator=(const Mutex&) = delete;

        pthread_mutex_t oMutex;
    };

    // Longest name kept, without its NUL.
    static const u32 kMaxNameLength = 63;

    // The system call that creates threads; tests replace it to simulate a refusal.
    typedef int (*CreateFunction)(pthread_t* handle, const pthread_attr_t* attributes, void* (*routine)(void*),
                                  void* argument);
    // Replaces the thread creation function (null restores the system's) and returns the previous one.
    static CreateFunction SetCreateFunction(CreateFunction function);

    // Makes a thread that is not running, with priority 0 and an empty name.
    Thread();
    // Does not stop the thread: owners stop it and call Wait first. A thread
    // whose body has already returned is reaped here.
    virtual ~Thread();

    // The thread's body, run on the new thread; the thread ends when it returns.
    virtual int Run() = 0;

    // Launches the thread unless it runs already; true when it runs, false when the system refused.
    bool Start();
    // Waits until the body has returned and the system thread has ended; false when called from the thread itself.
    bool Wait();
    // Returns whether the thread runs: true from Start until Run has returned.
    bool IsRunning() const { return bRunning.load(std::memory_order_acquire); }

    // Keeps at most 63 characters of `name`.
    void SetName(const char* name);
    // Returns the stored name.
    const char* GetName() const { return aName; }
    // Stores the priority limited to -1 ... 1.
    void SetPriority(float priority);
    // Returns the stored priority.
    float GetPriority() const { return fPriority; }

protected:
    // Marks the thread running and creates the system thread; returns whether it runs.
    bool CreateThread();
    // Marks the thread not running; called once Run has returned.
    void ExitThread();
    // The system thread's start routine: runs the object's body, then ExitThread.
    static void* EntryPoint(void* thread);

private:
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Joins the previous system thread, if one is still to be reaped.
    bool JoinSystemThread();

    std::atomic<bool> bRunning;
    float fPriority;
    char aName[kMaxNameLength + 1];
    // The system thread is kept joinable so that owners can wait for its real end.
    Mutex oHandleLock;
    pthread_t oHandle;
    bool bHandleValid;
};

}  // namespace EngineCore
}  // namespace Veltane
