// The one thread of a runtime task (the sender, the receiver): started
// joinable, so that whoever started it can end it and wait for it before the
// task goes away. Internal to the library.
#ifndef SECS_DETAIL_TASKTHREAD_H
#define SECS_DETAIL_TASKTHREAD_H

#include <ace/Message_Block.h>
#include <ace/Synch_Traits.h>
#include <ace/Task_T.h>

#include <new>

#include "zellib.h"

namespace secs_detail {

// 0, or -1 with "%p\n" "spawn" through the caller's tracer.
inline int startTaskThread(ACE_Task<ACE_MT_SYNCH>& task, const _FunctionTracer& tracer)
{
    if (task.activate(THR_NEW_LWP | THR_JOINABLE, 1) == -1) {
        tracer.aceError("%p\n", "spawn");
        return -1;
    }
    return 0;
}

// Queues the empty block that ends the task's loop (or, when that cannot be
// queued, closes the queue, which ends it too) and waits for the thread. A
// task whose thread never ran returns at once. Never from the task's own
// thread.
inline int stopTaskThread(ACE_Task<ACE_MT_SYNCH>& task)
{
    if (task.thr_count() > 0) {
        ACE_Message_Block* end = new (std::nothrow) ACE_Message_Block(static_cast<size_t>(0));
        if (!end || task.putq(end) == -1) {
            delete end;
            task.msg_queue()->deactivate();
        }
    }
    return task.wait();
}

}  // namespace secs_detail

#endif
