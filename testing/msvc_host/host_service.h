/* The service's round trip for the MSVC-ABI hosts, given the two exports
 * however the host reached them. */
#ifndef HOST_SERVICE_H
#define HOST_SERVICE_H

#include "Quenvale.h"

/* Creates the hook window, finds it by its class, destroys it and finds
 * none. 0 when all of that worked, else the number of the step that did not. */
int RunService(QuenvaleCreateWindowFn create, QuenvaleDestroyWindowFn destroy);

#endif
