// The thread that runs the process-wide proactor's event loop for the Java
// binding, so that the device runtime's timers expire. Started once, at the
// first open, and kept for every later open; ended only when the process
// ends.
#ifndef WORKER_H
#define WORKER_H

#include <ace/Synch_Traits.h>
#include <ace/Task_T.h>

class Worker : public ACE_Task<ACE_NULL_SYNCH> {
public:
    int svc() override;
};

#endif
