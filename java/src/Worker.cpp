/*
 * svc() blocks in the proactor's event loop; its thread ends once that loop returns.
 */
#include "Worker.h"

#include <ace/Log_Msg.h>
#include <ace/Proactor.h>

int Worker::svc()
{
    ACE_DEBUG((LM_DEBUG, "(%t) Worker in MORVANE started\n"));
    ACE_Proactor::instance()->proactor_run_event_loop();
    ACE_DEBUG((LM_DEBUG, "(%t) MORVANE work complete\n"));
    return 0;
}
